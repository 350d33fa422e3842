#include "frontend/terminal_kind.h"

namespace dorvik {

namespace {

bool StartsWith(const char* text, std::string_view start) noexcept
{
    return text != nullptr && std::string_view(text).starts_with(start);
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

} // namespace dorvik
