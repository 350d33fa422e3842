#include "frontend/key_translation.h"

namespace dorvik {

using std::literals::string_view_literals::operator""sv;

const std::array<KeyTranslation, 10> KeyTranslations{{
    {"\x1bOP"sv, "\x1b[11~"sv},    // F1
    {"\x1bOQ"sv, "\x1b[12~"sv},    // F2
    {"\x1bOR"sv, "\x1b[13~"sv},    // F3
    {"\x1bOS"sv, "\x1b[14~"sv},    // F4
    {"\x1b[H"sv, "\x1b[1~"sv},     // Home
    {"\x1b[F"sv, "\x1b[4~"sv},     // End
    {"\x1b[1;2P"sv, ""sv},         // Shift-F1, ours
    {"\x1b[1;2Q"sv, ""sv},         // Shift-F2, ours
    {"\x1b[1;2R"sv, "\x1b[25~"sv}, // Shift-F3, sent as F13
    {"\x1b[1;2S"sv, "\x1b[26~"sv}, // Shift-F4, sent as F14
}};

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

} // namespace dorvik
