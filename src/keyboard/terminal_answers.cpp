#include "keyboard/terminal_answers.h"

#include <charconv>
#include <utility>

namespace dorvik {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kAttributesRequest = "\x1b[c";

// How far the bytes at a position read as an answer to one of our kinds.
enum class Fit : std::uint8_t { No, Partial, Whole };

bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

bool Printable(char c)
{
    return c >= 0x20 && c <= 0x7e;
}

std::string Numbered(std::string_view before, unsigned number, std::string_view after)
{
    return std::string(before) + std::to_string(number) + std::string(after);
}

} // namespace

std::optional<unsigned> AnswerNumber(std::string_view digits) noexcept
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// An answer, whole or begun: its kind, how many bytes fit (all of it when
// whole), and its parts.
struct ParsedAnswer {
    enum class Kind : std::uint8_t { Attributes, Mode, Status, Colour, Stack } kind = Kind::Attributes;
    Fit fit = Fit::No;
    std::size_t length = 0;
    std::string_view first;  // Mode: its number; Status: Ps; Colour: the OSC number
    std::string_view second; // Mode: its Ps; Status: Pt; Colour: what follows the number; Stack: all
};

namespace {

// CSI ? Ps ; ... c (DA1), CSI ? Pd ; Ps $ y (DECRPM) or CSI ? Pd ; Pm # Q
// (XTREPORTCOLORS).
void ReadPrivateReport(std::string_view text, ParsedAnswer& p)
{
    std::size_t i = 2;
    if (i == text.size()) {
        p.fit = Fit::Partial;
        return;
    }
    if (text[i] != '?') {
        return;
    }
    ++i;
    const std::size_t start = i;
    while (i < text.size() && (Digit(text[i]) || text[i] == ';')) {
        ++i;
    }
    p.length = i;
    if (i == text.size()) {
        p.fit = Fit::Partial;
        return;
    }
    const std::string_view parameters = text.substr(start, i - start);
    const auto final = static_cast<unsigned char>(text[i]);
    if (final >= 0x40 && final <= 0x7e && text[i] != 'c') {
        p.length = i + 1; // some other report, whole
    }
    if (text[i] == 'c') {
        p = {ParsedAnswer::Kind::Attributes, Fit::Whole, i + 1, parameters, {}};
        return;
    }
    if (text[i] != '$' && text[i] != '#') {
        return;
    }
    const bool mode = text[i] == '$';
    p.length = ++i;
    if (i == text.size()) {
        p.fit = Fit::Partial;
        return;
    }
    const std::size_t semi = parameters.find(';');
    p.length = i + 1; // a report, whole, whether ours or not
    if (text[i] != (mode ? 'y' : 'Q') || semi == std::string_view::npos) {
        return;
    }
    if (!mode) {
        p = {ParsedAnswer::Kind::Stack, Fit::Whole, i + 1, {}, parameters};
        return;
    }
    p = {ParsedAnswer::Kind::Mode, Fit::Whole, i + 1, parameters.substr(0, semi), parameters.substr(semi + 1)};
}

// The rest of a string up to its terminator: BEL where allowed, or ST.
void ReadStringEnd(std::string_view text, std::size_t i, bool bel, ParsedAnswer& p)
{
    const std::size_t start = i;
    while (i < text.size() && Printable(text[i])) {
        ++i;
    }
    p.length = i;
    if (i == text.size()) {
        p.fit = Fit::Partial;
        return;
    }
    if (bel && text[i] == '\a') {
        p.second = text.substr(start, i - start);
        p.fit = Fit::Whole;
        p.length = i + 1;
        return;
    }
    if (text[i] != kEsc) {
        return;
    }
    if (i + 1 == text.size()) {
        p.fit = Fit::Partial;
        return;
    }
    if (text[i + 1] == '\\') {
        p.second = text.substr(start, i - start);
        p.fit = Fit::Whole;
        p.length = i + 2;
    }
}

// DCS Ps $ r Pt ST (DECRQSS's answer).
void ReadStatus(std::string_view text, ParsedAnswer& p)
{
    p.kind = ParsedAnswer::Kind::Status;
    constexpr std::string_view kAfterPs = "$r";
    std::size_t i = 2;
    if (i == text.size()) {
        p.fit = Fit::Partial;
        return;
    }
    if (text[i] != '0' && text[i] != '1') {
        return;
    }
    p.first = text.substr(i, 1);
    for (const char c : kAfterPs) {
        p.length = ++i;
        if (i == text.size()) {
            p.fit = Fit::Partial;
            return;
        }
        if (text[i] != c) {
            return;
        }
    }
    ReadStringEnd(text, i + 1, /*bel=*/false, p);
}

// OSC 4 ; ... or OSC 10, 11, 12 ; ..., ended by BEL or ST.
void ReadColour(std::string_view text, ParsedAnswer& p)
{
    p.kind = ParsedAnswer::Kind::Colour;
    std::size_t i = 2;
    while (i < text.size() && Digit(text[i])) {
        ++i;
    }
    const std::string_view number = text.substr(2, i - 2);
    p.length = i;
    const bool ours = number == "4" || number == "10" || number == "11" || number == "12";
    const bool begun = number.empty() || number == "1";
    if (i == text.size() && (ours || begun)) {
        p.fit = Fit::Partial;
        return;
    }
    if (!ours || i == text.size() || text[i] != ';') {
        p.length = 2; // some other string
        return;
    }
    p.first = number;
    ReadStringEnd(text, i + 1, /*bel=*/true, p);
}

// The answer that text, which starts with ESC, starts with, if any.
ParsedAnswer Read(std::string_view text)
{
    ParsedAnswer p;
    p.length = 1;
    if (text.size() > TerminalAnswers::kMostAnswerBytes) {
        text = text.substr(0, TerminalAnswers::kMostAnswerBytes);
    }
    if (text.size() == 1) {
        p.fit = Fit::Partial;
        return p;
    }
    p.length = 2;
    switch (text[1]) {
    case '[':
        ReadPrivateReport(text, p);
        break;
    case 'P':
        ReadStatus(text, p);
        break;
    case ']':
        ReadColour(text, p);
        break;
    default:
        break;
    }
    // Cut off at the bound: too long to be one.
    if (p.fit == Fit::Partial && text.size() == TerminalAnswers::kMostAnswerBytes) {
        p.fit = Fit::No;
    }
    return p;
}

// No key a user types begins like this: terminal output, not keys.
constexpr std::size_t kAnswerShaped = 3;

} // namespace

std::string TerminalAnswers::Ask(std::span<const LookQuestion> questions)
{
    std::string out(kAttributesRequest);
    std::vector<LookAnswer> group;
    for (const LookQuestion& q : questions) {
        switch (q.kind) {
        case LookQuestion::Kind::CursorStyle:
            out += "\x1bP$q q\x1b\\";
            break;
        case LookQuestion::Kind::CursorBlinking:
            out += "\x1b[?12$p";
            break;
        case LookQuestion::Kind::Colour:
            out += Numbered("\x1b]", 10U + q.index, ";?\x1b\\");
            break;
        case LookQuestion::Kind::Palette:
            out += Numbered("\x1b]4;", q.index, ";?\x1b\\");
            break;
        case LookQuestion::Kind::ColourStack:
            out += "\x1b[#R";
            break;
        }
        group.push_back({q, std::nullopt});
    }
    out += kAttributesRequest;
    expected_.push_back(Attributes::OursBefore);
    expected_.push_back(Attributes::OursAfter);
    groups_.push_back(std::move(group));
    return out;
}

std::string TerminalAnswers::Filter(std::string_view keys, bool readFilled)
{
    std::string out;
    const bool wasHeld = !held_.empty();
    if (wasHeld && keys.empty()) {
        if (clock_() >= heldDeadline_) {
            Release(out);
        }
        return out;
    }
    if (expected_.empty() && !wasHeld) {
        return std::string(keys);
    }
    const std::string text = std::exchange(held_, {}) + std::string(keys);
    const std::string_view all(text);
    std::size_t i = 0;
    while (i < all.size() && !expected_.empty()) {
        const std::size_t esc = all.find(kEsc, i);
        if (esc == std::string_view::npos) {
            break;
        }
        out += all.substr(i, esc - i);
        const ParsedAnswer p = Read(all.substr(esc));
        if (p.fit == Fit::Whole) {
            if (Take(p)) {
                out += all.substr(esc, p.length);
            }
            i = esc + p.length;
            continue;
        }
        // Outside our answers only a DA1 answer matters; its first bytes
        // are a key's too, so they wait only where a read was cut.
        const bool mayWait =
            inside_ || (p.kind == ParsedAnswer::Kind::Attributes && (p.length >= kAnswerShaped || readFilled));
        if (p.fit == Fit::Partial && mayWait) {
            held_ = all.substr(esc);
            // The same start still waiting: its deadline stands.
            if (!wasHeld || esc != 0) {
                heldDeadline_ = clock_() + kRestMilliseconds;
            } else if (clock_() >= heldDeadline_) {
                Release(out);
            }
            return out;
        }
        if (inside_ && p.length >= kAnswerShaped) {
            // An answer of ours broken off: nothing a user typed.
            i = esc + p.length;
            continue;
        }
        out += kEsc;
        i = esc + 1;
    }
    out += all.substr(i);
    return out;
}

bool TerminalAnswers::Take(const ParsedAnswer& answer)
{
    if (answer.kind != ParsedAnswer::Kind::Attributes) {
        if (inside_) {
            Record(answer);
        }
        return !inside_;
    }
    const Attributes whose = expected_.front();
    expected_.pop_front();
    switch (whose) {
    case Attributes::Theirs:
        return true;
    case Attributes::OursBefore:
        inside_ = true;
        return false;
    case Attributes::OursAfter:
        CloseGroup();
        return false;
    }
    return true;
}

void TerminalAnswers::Record(const ParsedAnswer& answer)
{
    LookQuestion q;
    std::string_view value = answer.second;
    switch (answer.kind) {
    case ParsedAnswer::Kind::Status:
        if (answer.first != "1" || !value.ends_with(" q")) {
            return;
        }
        value.remove_suffix(2);
        q = {LookQuestion::Kind::CursorStyle, 0};
        break;
    case ParsedAnswer::Kind::Mode:
        if (answer.first != "12") {
            return;
        }
        q = {LookQuestion::Kind::CursorBlinking, 0};
        break;
    case ParsedAnswer::Kind::Colour:
        if (answer.first == "4") {
            const std::size_t semi = value.find(';');
            const std::optional<unsigned> index = AnswerNumber(value.substr(0, semi));
            if (semi == std::string_view::npos || !index) {
                return;
            }
            q = {LookQuestion::Kind::Palette, static_cast<std::uint16_t>(*index)};
            value.remove_prefix(semi + 1);
        } else {
            // ReadColour gives 10, 11 or 12 here.
            q = {LookQuestion::Kind::Colour, static_cast<std::uint16_t>(AnswerNumber(answer.first).value_or(10) - 10)};
        }
        break;
    case ParsedAnswer::Kind::Stack:
        q = {LookQuestion::Kind::ColourStack, 0};
        break;
    case ParsedAnswer::Kind::Attributes:
        return;
    }
    for (LookAnswer& a : groups_.front()) {
        if (a.question == q && !a.value) {
            a.value = std::string(value);
            return;
        }
    }
}

void TerminalAnswers::CloseGroup()
{
    inside_ = false;
    for (LookAnswer& a : groups_.front()) {
        answered_.push_back(std::move(a));
    }
    groups_.pop_front();
}

void TerminalAnswers::Release(std::string& out)
{
    // A key's start (a lone ESC, Alt-[) goes on as typed; an answer's
    // start that may be ours is dropped.
    if (held_.size() < kAnswerShaped || !MaybeOurs()) {
        out += held_;
    }
    held_.clear();
    heldDeadline_ = 0;
}

bool TerminalAnswers::MaybeOurs() const noexcept
{
    return inside_ || (!expected_.empty() && expected_.front() != Attributes::Theirs);
}

std::optional<std::int64_t> TerminalAnswers::Deadline() const noexcept
{
    if (held_.empty()) {
        return std::nullopt;
    }
    return heldDeadline_;
}

void TerminalAnswers::Continued() noexcept
{
    if (!held_.empty()) {
        heldDeadline_ = clock_() + kRestMilliseconds;
    }
}

std::vector<LookAnswer> TerminalAnswers::TakeAnswers()
{
    return std::exchange(answered_, {});
}

} // namespace dorvik
