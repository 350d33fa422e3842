#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dorvik {

// Up to 23 parameters, each missing, a number or (with colons) text; more
// make the sequence count for nothing, as in tmux.
struct ControlParameters { // NOLINT(cppcoreguidelines-pro-type-member-init): see the arrays
    enum class Kind : std::uint8_t { Missing, Number, Text };
    static constexpr std::size_t kMost = 23;
    // Left uninitialised, as one is made for every sequence: only the first
    // count are ever read.
    std::array<int, kMost> numbers;
    std::array<Kind, kMost> kinds;
    std::array<std::uint8_t, kMost> textStarts; // where a Text one starts in text
    std::array<std::uint8_t, kMost> textLengths;
    std::string_view text;
    std::size_t count = 0;

    // The parameter at index as a number: fallback where it is missing, -1
    // where it is text, at least least.
    [[nodiscard]] int Get(std::size_t index, int least, int fallback) const noexcept
    {
        if (index >= count || kinds[index] == Kind::Missing) {
            return fallback;
        }
        if (kinds[index] == Kind::Text) {
            return -1;
        }
        return std::max(numbers[index], least);
    }
    [[nodiscard]] std::string_view Text(std::size_t index) const noexcept
    {
        return text.substr(textStarts[index], textLengths[index]);
    }
};

// Parses digits as tmux does: false past INT_MAX, which makes the whole
// sequence count for nothing.
inline bool ParseNumber(std::string_view digits, int& number) noexcept
{
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > INT_MAX) {
            return false;
        }
    }
    number = static_cast<int>(value);
    return true;
}

// An OSC string's leading number and what follows its ';': false where it
// has no number, as terminals ignore such a string.
inline bool SplitOscString(std::string_view text, int& number, std::string_view& rest) noexcept
{
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digits == 0 || (digits < text.size() && text[digits] != ';') || !ParseNumber(text.substr(0, digits), number)) {
        return false;
    }
    rest = text.substr(std::min(digits + 1, text.size()));
    return true;
}

// A control sequence's parameter bytes split as tmux splits them; false
// where the sequence counts for nothing. Inline, with the parsing of its
// numbers: every sequence the model follows is split here.
inline bool SplitParameters(std::string_view parameters, ControlParameters& out) noexcept
{
    using Kind = ControlParameters::Kind;
    out.count = 0;
    out.text = parameters;
    if (parameters.empty()) {
        return true;
    }
    for (std::size_t start = 0;;) {
        if (out.count == ControlParameters::kMost) {
            return false;
        }
        const std::size_t end = std::min(parameters.find(';', start), parameters.size());
        const std::string_view piece = parameters.substr(start, end - start);
        const std::size_t i = out.count;
        if (piece.find(':') != std::string_view::npos) {
            // At most the parser's 63 parameter bytes: they fit.
            out.kinds[i] = Kind::Text;
            out.textStarts[i] = static_cast<std::uint8_t>(start);
            out.textLengths[i] = static_cast<std::uint8_t>(piece.size());
        } else if (piece.empty()) {
            out.kinds[i] = Kind::Missing;
        } else if (ParseNumber(piece, out.numbers[i])) {
            out.kinds[i] = Kind::Number;
        } else {
            return false;
        }
        ++out.count;
        if (end == parameters.size()) {
            return true;
        }
        start = end + 1;
    }
}

// The numbers a region or a flag keeps.
inline std::uint16_t Clamp16(int value) noexcept
{
    return static_cast<std::uint16_t>(std::clamp(value, 0, 65535));
}

} // namespace dorvik
