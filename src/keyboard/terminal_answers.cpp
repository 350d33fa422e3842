#include "keyboard/terminal_answers.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace dorvik {

namespace {

constexpr char kEsc = '\x1b';
// The C1 forms of CSI, DCS, OSC and ST, as a terminal answers after S8C1T.
constexpr char kCsi8 = '\x9b';
constexpr char kDcs8 = '\x90';
constexpr char kOsc8 = '\x9d';
constexpr char kStringTerminator = '\x9c';
constexpr std::string_view kAttributesRequest = "\x1b[c";
// Where an answer may start: ESC, and the C1 introducers of the answers.
constexpr std::string_view kIntroducers = "\x1b\x9b\x90\x9d";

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

bool Continuation(char c)
{
    const auto byte = static_cast<std::uint8_t>(c);
    return byte >= 0x80 && byte <= 0xbf;
}

} // namespace

// An answer, whole or begun: its kind, how many bytes fit (all of it when
// whole), and its parts.
struct ParsedAnswer {
    enum class Kind : std::uint8_t { Attributes, Mode, Status, Colour, Stack } kind = Kind::Attributes;
    Fit fit = Fit::No;
    std::size_t length = 0;
    std::size_t body = 2;    // where it starts after its introducer: ESC and a byte, or one C1 byte
    std::string_view first;  // Mode: its number; Status: Ps; Colour: the OSC number
    std::string_view second; // Mode: its Ps; Status: Pt; Colour: what follows the number; Stack: all
};

namespace {

// CSI ? Ps ; ... c (DA1), CSI ? Pd ; Ps $ y (DECRPM) or CSI ? Pd ; Pm # Q
// (XTREPORTCOLORS).
void ReadPrivateReport(std::string_view text, ParsedAnswer& p)
{
    std::size_t i = p.body;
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
        p = {ParsedAnswer::Kind::Attributes, Fit::Whole, i + 1, p.body, parameters, {}};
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
        p = {ParsedAnswer::Kind::Stack, Fit::Whole, i + 1, p.body, {}, parameters};
        return;
    }
    p = {ParsedAnswer::Kind::Mode, Fit::Whole, i + 1, p.body, parameters.substr(0, semi), parameters.substr(semi + 1)};
}

// The rest of a string up to its terminator: BEL where allowed, or ST
// (ESC \, or its C1 form).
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
    if (text[i] == kStringTerminator) {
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
    std::size_t i = p.body;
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
    std::size_t i = p.body;
    while (i < text.size() && Digit(text[i])) {
        ++i;
    }
    const std::string_view number = text.substr(p.body, i - p.body);
    p.length = i;
    const bool ours = number == "4" || number == "10" || number == "11" || number == "12";
    const bool begun = number.empty() || number == "1";
    if (i == text.size() && (ours || begun)) {
        p.fit = Fit::Partial;
        return;
    }
    if (!ours || i == text.size() || text[i] != ';') {
        p.length = p.body; // some other string
        return;
    }
    p.first = number;
    ReadStringEnd(text, i + 1, /*bel=*/true, p);
}

// The answer that text, which starts with ESC or a C1 introducer, starts
// with, if any.
ParsedAnswer Read(std::string_view text)
{
    ParsedAnswer p;
    p.length = 1;
    if (text.size() > TerminalAnswers::kMostAnswerBytes) {
        text = text.substr(0, TerminalAnswers::kMostAnswerBytes);
    }
    char introducer = '\0';
    if (text[0] != kEsc) {
        p.body = 1;
        introducer = text[0] == kCsi8 ? '[' : text[0] == kDcs8 ? 'P' : ']';
    } else if (text.size() == 1) {
        p.fit = Fit::Partial;
        return p;
    } else {
        p.length = 2;
        introducer = text[1];
    }
    switch (introducer) {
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

// No key a user types begins like this (ESC [ ?, or the C1 CSI and ?):
// terminal output, not keys.
constexpr std::size_t kAnswerShaped = 3;

bool Shaped(const ParsedAnswer& p)
{
    return p.length + (2 - p.body) >= kAnswerShaped;
}

bool ShapedStart(std::string_view held)
{
    return held.size() + (held[0] == kEsc ? 0 : 1) >= kAnswerShaped;
}

} // namespace

std::string TerminalAnswers::Ask(std::string_view questions, std::int64_t now)
{
    Expire(now);
    std::string out(kAttributesRequest);
    out += questions;
    out += kAttributesRequest;
    const std::int64_t until = Until(now);
    expected_.push_back({Attributes::OursBefore, now, until, true});
    expected_.push_back({Attributes::OursAfter, now, until, true});
    groups_.emplace_back();
    return out;
}

void TerminalAnswers::RemoteAsksAttributes(std::int64_t now)
{
    expected_.push_back({Attributes::Theirs, now, Until(now), true});
}

// The answers come in the order asked, and are given up in that order:
// none is given up before one asked earlier.
std::int64_t TerminalAnswers::Until(std::int64_t now) const noexcept
{
    const std::int64_t until = now + Bound();
    return expected_.empty() ? until : std::max(until, expected_.back().until);
}

std::int64_t TerminalAnswers::Bound() const noexcept
{
    if (longestRoundTrip_ < 0) {
        return kUnmeasuredWaitMilliseconds;
    }
    return std::max(kLeastWaitMilliseconds, 2 * longestRoundTrip_);
}

std::size_t TerminalAnswers::NextStart(std::string_view text, std::size_t at, const ReadEnds& reads) noexcept
{
    if (!C1Answers()) {
        return text.find(kEsc, at);
    }
    if (!utf8_) {
        return text.find_first_of(kIntroducers, at);
    }
    if (at == 0) {
        claim_ = carried_;
    }
    for (std::size_t i = at; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        // A continuation that a character begun before claims, unless the
        // character breaks off right after it: an answer's next byte is
        // ASCII.
        const bool text8 = claim_.owed > 0 && byte >= claim_.low && byte <= claim_.high &&
                           (claim_.owed == 1 || i + 1 == text.size() || Continuation(text[i + 1]));
        claim_ = text8 ? Utf8Claim{static_cast<std::uint8_t>(claim_.owed - 1)} : LeadClaim(byte);
        if (!text8 && (text[i] == kEsc || text[i] == kCsi8 || text[i] == kDcs8 || text[i] == kOsc8)) {
            return i;
        }
        if (reads.At(i)) {
            claim_ = {};
        }
    }
    return std::string_view::npos;
}

// The well-formed forms only: no overlong form, surrogate or code point
// past U+10FFFF.
TerminalAnswers::Utf8Claim TerminalAnswers::LeadClaim(std::uint8_t byte) noexcept
{
    if (byte >= 0xc2 && byte <= 0xdf) {
        return {1};
    }
    if (byte >= 0xe0 && byte <= 0xef) {
        return {2, static_cast<std::uint8_t>(byte == 0xe0 ? 0xa0 : 0x80),
                static_cast<std::uint8_t>(byte == 0xed ? 0x9f : 0xbf)};
    }
    if (byte >= 0xf0 && byte <= 0xf4) {
        return {3, static_cast<std::uint8_t>(byte == 0xf0 ? 0x90 : 0x80),
                static_cast<std::uint8_t>(byte == 0xf4 ? 0x8f : 0xbf)};
    }
    return {};
}

void TerminalAnswers::KeysEnd(std::string_view text, bool readFilled) noexcept
{
    carried_ = {};
    if (!readFilled || !utf8_ || !C1Answers()) {
        return;
    }
    // The last lead byte among the last three, and what came after it.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        if (Continuation(text[text.size() - back])) {
            continue;
        }
        Utf8Claim claim = LeadClaim(static_cast<std::uint8_t>(text[text.size() - back]));
        if (claim.owed < back) {
            return;
        }
        for (std::size_t i = text.size() - back + 1; i < text.size(); ++i) {
            const auto byte = static_cast<std::uint8_t>(text[i]);
            if (byte < claim.low || byte > claim.high) {
                return;
            }
            claim = {static_cast<std::uint8_t>(claim.owed - 1)};
        }
        carried_ = claim;
        return;
    }
}

TerminalAnswers::Verdict TerminalAnswers::Judge(std::string_view text, bool readFilled, std::int64_t now)
{
    const ParsedAnswer p = Read(text);
    if (p.fit == Fit::Whole) {
        return {Take(p, text.substr(0, p.length), now) ? Verdict::Act::Pass : Verdict::Act::Drop, p.length};
    }
    // Outside our answers only a DA1 answer matters; its first bytes are a
    // key's too, so they wait only where a read was cut.
    const bool mayWait = inside_ || (p.kind == ParsedAnswer::Kind::Attributes && (Shaped(p) || readFilled));
    if (p.fit == Fit::Partial && mayWait) {
        return {Verdict::Act::Hold, 0};
    }
    if (inside_ && Shaped(p)) {
        // An answer of ours broken off: nothing a user typed.
        return {Verdict::Act::Drop, p.length};
    }
    return {Verdict::Act::Key, 1};
}

bool TerminalAnswers::Take(const ParsedAnswer& answer, std::string_view bytes, std::int64_t now)
{
    if (answer.kind != ParsedAnswer::Kind::Attributes) {
        if (inside_) {
            groups_.front().emplace_back(bytes);
        }
        return !inside_;
    }
    const Awaited awaited = expected_.front();
    expected_.pop_front();
    if (awaited.timed) {
        longestRoundTrip_ = std::max(longestRoundTrip_, now - awaited.askedAt);
    }
    Settle();
    switch (awaited.whose) {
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

void TerminalAnswers::Expire(std::int64_t now)
{
    while (!expected_.empty() && now >= expected_.front().until) {
        const Attributes whose = expected_.front().whose;
        expected_.pop_front();
        if (whose == Attributes::OursBefore) {
            // Its closing fence, asked with it, goes with it.
            expected_.pop_front();
        }
        if (whose != Attributes::Theirs) {
            CloseGroup();
        }
    }
    Settle();
}

void TerminalAnswers::CloseGroup()
{
    inside_ = false;
    for (std::string& a : groups_.front()) {
        answered_.push_back(std::move(a));
    }
    groups_.pop_front();
}

bool TerminalAnswers::HeldIsKeys(std::string_view held) const noexcept
{
    return !ShapedStart(held) || !MaybeOurs();
}

bool TerminalAnswers::MaybeOurs() const noexcept
{
    return inside_ || (!expected_.empty() && expected_.front().whose != Attributes::Theirs);
}

void TerminalAnswers::Continued(std::int64_t now) noexcept
{
    const std::int64_t until = now + Bound();
    for (Awaited& awaited : expected_) {
        awaited.until = until;
        awaited.timed = false;
    }
}

std::optional<std::int64_t> TerminalAnswers::OpenUntil() const noexcept
{
    std::optional<std::int64_t> until;
    for (const Awaited& awaited : expected_) {
        if (awaited.whose != Attributes::Theirs) {
            until = awaited.until;
        }
    }
    return until;
}

std::vector<std::string> TerminalAnswers::TakeAnswers()
{
    return std::exchange(answered_, {});
}

} // namespace dorvik
