#include "keyboard/key_translation.h"

#include <algorithm>

namespace dorvik {

void ReplaceAll(std::string_view find, std::string_view replacement, std::string& text)
{
    if (find.empty()) {
        return;
    }
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find)) {
        text.replace(at, find.size(), replacement);
    }
}

void TranslateKeys(std::string& batch)
{
    for (const KeyTranslation& rule : KeyTranslations) {
        ReplaceAll(rule.find, rule.replacement, batch);
    }
}

std::size_t UnfinishedSequenceLength(std::string_view keys) noexcept
{
    std::size_t longest = 0;
    for (const KeyTranslation& rule : KeyTranslations) {
        const std::size_t most = std::min(keys.size(), rule.find.size() - 1);
        for (std::size_t length = most; length > longest; --length) {
            if (keys.substr(keys.size() - length) == rule.find.substr(0, length)) {
                longest = length;
                break;
            }
        }
    }
    return longest;
}

} // namespace dorvik
