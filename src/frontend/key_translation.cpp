#include "frontend/key_translation.h"

namespace dorvik {

const std::array<KeyTranslation, 10> KeyTranslations{{
    {"\x1bOP", "\x1b[11~"},    // F1
    {"\x1bOQ", "\x1b[12~"},    // F2
    {"\x1bOR", "\x1b[13~"},    // F3
    {"\x1bOS", "\x1b[14~"},    // F4
    {"\x1b[H", "\x1b[1~"},     // Home
    {"\x1b[F", "\x1b[4~"},     // End
    {"\x1b[1;2P", ""},         // Shift-F1, ours
    {"\x1b[1;2Q", ""},         // Shift-F2, ours
    {"\x1b[1;2R", "\x1b[25~"}, // Shift-F3, sent as F13
    {"\x1b[1;2S", "\x1b[26~"}, // Shift-F4, sent as F14
}};

void ReplaceAll(std::string_view find, std::string_view replacement, std::string& text)
{
    if (find.empty()) {
        return;
    }
    // Restarting catches a match formed when a removal joins the bytes around it.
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

} // namespace dorvik
