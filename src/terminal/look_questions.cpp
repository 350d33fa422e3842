#include "terminal/look_questions.h"

#include <algorithm>
#include <charconv>

namespace dorvik {

namespace {

// Digits alone as a number; false for anything else.
bool Number(std::string_view digits, unsigned& value) noexcept
{
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

// The text after an introducer, without its terminator (ST, in either
// form, or BEL).
std::string_view Body(std::string_view rest) noexcept
{
    if (rest.ends_with("\x1b\\")) {
        rest.remove_suffix(2);
    } else if (rest.ends_with('\a') || rest.ends_with('\x9c')) {
        rest.remove_suffix(1);
    }
    return rest;
}

// CSI ? 12 ; Ps $ y and CSI ? Pd ; Pm # Q.
LookAnswer Report(std::string_view body) noexcept
{
    LookAnswer a;
    if (!body.starts_with('?')) {
        return a;
    }
    body.remove_prefix(1);
    const std::size_t semi = body.find(';');
    if (semi == std::string_view::npos) {
        return a;
    }
    unsigned first = 0;
    unsigned second = 0;
    if (body.ends_with("$y") && Number(body.substr(0, semi), first) && first == 12 &&
        Number(body.substr(semi + 1, body.size() - semi - 3), second)) {
        return {LookAnswer::Kind::CursorBlinking, 0, second, {}};
    }
    if (body.ends_with("#Q") && Number(body.substr(0, semi), first)) {
        return {LookAnswer::Kind::ColourStack, 0, first, {}};
    }
    return a;
}

// DCS 1 $ r Ps SP q ST.
LookAnswer Status(std::string_view body) noexcept
{
    unsigned style = 0;
    if (!body.starts_with("1$r") || !body.ends_with(" q") || !Number(body.substr(3, body.size() - 5), style) ||
        style > 6) {
        return {};
    }
    return {LookAnswer::Kind::CursorStyle, 0, style, {}};
}

// OSC 10, 11, 12 ; value and OSC 4 ; index ; value, or tmux's OSC 4 ;
// value without the index.
LookAnswer Colour(std::string_view body) noexcept
{
    const std::size_t semi = body.find(';');
    unsigned number = 0;
    if (semi == std::string_view::npos || !Number(body.substr(0, semi), number)) {
        return {};
    }
    const std::string_view value = body.substr(semi + 1);
    if (number >= 10 && number <= 12 && !value.empty()) {
        return {LookAnswer::Kind::Colour, static_cast<std::uint16_t>(number - 10), 0, value};
    }
    if (number != 4) {
        return {};
    }
    const std::size_t next = value.find(';');
    unsigned index = 0;
    if (next != std::string_view::npos && Number(value.substr(0, next), index) && index < 256 &&
        next + 1 < value.size()) {
        return {LookAnswer::Kind::Palette, static_cast<std::uint16_t>(index), 0, value.substr(next + 1)};
    }
    if (next == std::string_view::npos && !value.empty()) {
        return {LookAnswer::Kind::Palette, LookAnswer::kNoIndex, 0, value};
    }
    return {};
}

// One component of an rgb: colour, 1-4 hex digits, as 8 bits where it is
// exactly that: the fraction of its full scale is the same.
bool EightBits(std::string_view digits, unsigned& value) noexcept
{
    unsigned v = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    if (digits.empty() || digits.size() > 4 || error != std::errc() || end != digits.data() + digits.size()) {
        return false;
    }
    const unsigned full = (1U << (4 * digits.size())) - 1;
    value = (v * 255 + full / 2) / full;
    return value * full == v * 255;
}

} // namespace

std::string CursorQuestions()
{
    return "\x1bP$q q\x1b\\\x1b[?12$p";
}

std::string ColourStackQuestion()
{
    return "\x1b[#R";
}

// Ended by BEL: rxvt-unicode ends its answer to a question ended by ST
// with a lone ESC, which no answer's end is and a key's start would be.
std::string ColourQuestion(unsigned which)
{
    return "\x1b]" + std::to_string(10 + which) + ";?\a";
}

std::string PaletteQuestion(unsigned index)
{
    return "\x1b]4;" + std::to_string(index) + ";?\a";
}

std::string ColourToWrite(std::string_view answered)
{
    constexpr std::string_view kRgb = "rgb:";
    if (!answered.starts_with(kRgb)) {
        return std::string(answered);
    }
    std::string_view rest = answered.substr(kRgb.size());
    std::string out = "#";
    for (int i = 0; i < 3; ++i) {
        const std::size_t slash = i < 2 ? rest.find('/') : rest.size();
        unsigned value = 0;
        if (slash == std::string_view::npos || !EightBits(rest.substr(0, slash), value)) {
            return std::string(answered);
        }
        constexpr std::string_view kHex = "0123456789abcdef";
        out += kHex[value >> 4];
        out += kHex[value & 0xf];
        rest.remove_prefix(std::min(slash + 1, rest.size()));
    }
    return out;
}

LookAnswer ReadLookAnswer(std::string_view answer) noexcept
{
    // After S8C1T the terminal answers with C1 introducers.
    char introducer = 0;
    std::string_view rest;
    if (answer.size() >= 2 && answer[0] == '\x1b') {
        introducer = answer[1];
        rest = answer.substr(2);
    } else if (!answer.empty()) {
        const auto c1 = static_cast<unsigned char>(answer[0]);
        introducer = c1 == 0x9b ? '[' : c1 == 0x90 ? 'P' : c1 == 0x9d ? ']' : '\0';
        rest = answer.substr(1);
    }
    switch (introducer) {
    case '[':
        return Report(rest);
    case 'P':
        return Status(Body(rest));
    case ']':
        return Colour(Body(rest));
    default:
        return {};
    }
}

} // namespace dorvik
