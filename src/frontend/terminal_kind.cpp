#include "frontend/terminal_kind.h"

#include <string>

namespace dorvik {

namespace {

bool StartsWith(const char* text, std::string_view start) noexcept
{
    return text != nullptr && std::string_view(text).starts_with(start);
}

// "UTF-8", "utf8" and "UTF_8" alike: lower case, without '-' and '_'.
std::string Folded(std::string_view codeset)
{
    std::string folded;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    return folded;
}

} // namespace

Multiplexer MultiplexerOf(const char* tmux, const char* term) noexcept
{
    if (StartsWith(term, "screen")) {
        return Multiplexer::GnuScreen;
    }
    if ((tmux != nullptr && *tmux != '\0') || StartsWith(term, "tmux")) {
        return Multiplexer::Tmux;
    }
    return Multiplexer::None;
}

bool Utf8Text(std::string_view codeset)
{
    const std::string folded = Folded(codeset);
    return folded.empty() || folded == "utf8" || folded == "ansix3.41968" || folded == "ascii" || folded == "usascii";
}

} // namespace dorvik
