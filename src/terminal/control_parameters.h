#pragma once

#include <algorithm>
#include <array>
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
bool ParseNumber(std::string_view digits, int& number) noexcept;

// A control sequence's parameter bytes split as tmux splits them; false
// where the sequence counts for nothing.
bool SplitParameters(std::string_view parameters, ControlParameters& out) noexcept;

// The numbers a region or a flag keeps.
std::uint16_t Clamp16(int value) noexcept;

} // namespace dorvik
