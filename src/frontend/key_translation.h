#pragma once

#include <array>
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
extern const std::array<KeyTranslation, 10> KeyTranslations;

// Applies every rule of KeyTranslations, in order, to the whole batch.
void TranslateKeys(std::string& batch);

} // namespace dorvik
