#pragma once

#include "keyboard/hot_keys.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace dorvik {

// Replaces every occurrence of find in text, searching again from the start
// after each replacement. An empty find changes nothing.
void ReplaceAll(std::string_view find, std::string_view replacement, std::string& text);

struct KeyTranslation {
    std::string_view find;
    std::string_view replacement;
};

// xterm-style function keys rewritten for the remote end, and the program's
// own hot keys removed. The order is part of the table.
inline constexpr std::array<KeyTranslation, 10> KeyTranslations{{
    {"\x1bOP", "\x1b[11~"},    // F1
    {"\x1bOQ", "\x1b[12~"},    // F2
    {"\x1bOR", "\x1b[13~"},    // F3
    {"\x1bOS", "\x1b[14~"},    // F4
    {"\x1b[H", "\x1b[1~"},     // Home
    {"\x1b[F", "\x1b[4~"},     // End
    {kShiftF1, ""},            // ours
    {kShiftF2, ""},            // ours
    {"\x1b[1;2R", "\x1b[25~"}, // Shift-F3, sent as F13
    {"\x1b[1;2S", "\x1b[26~"}, // Shift-F4, sent as F14
}};

// ReplaceAll searches from the start again after each replacement, so a
// replacement that holds any find could rewrite itself for ever.
constexpr bool NoReplacementHoldsAFind()
{
    for (const KeyTranslation& rule : KeyTranslations) {
        for (const KeyTranslation& other : KeyTranslations) {
            if (rule.replacement.find(other.find) != std::string_view::npos) {
                return false;
            }
        }
    }
    return true;
}
static_assert(NoReplacementHoldsAFind());

// Applies every rule of KeyTranslations, in order, to the whole batch.
void TranslateKeys(std::string& batch);

// How many bytes at the end of keys are the start, but not the whole, of a
// sequence of KeyTranslations: a key whose rest has not been taken yet.
[[nodiscard]] std::size_t UnfinishedSequenceLength(std::string_view keys) noexcept;

} // namespace dorvik
