#pragma once

#include <cstdint>
#include <string_view>

namespace dorvik {

// What stands between the program and the terminal, as the environment
// tells it: tmux asks its own terminal for a colour before it answers and
// does not answer ESC Z; GNU screen shows a device control string's text.
enum class Multiplexer : std::uint8_t { None, Tmux, GnuScreen };

// What the environment tells of the terminal the program talks to: the
// program looks once, at its start, and hands this to the parts that need it.
struct TerminalKind {
    Multiplexer multiplexer = Multiplexer::None;
    // Its text is UTF-8, where a C1 byte may continue a character; in any
    // other character set a C1 byte is never text.
    bool utf8 = true;
};

// term: TERM; tmux: TMUX, which tmux sets in its panes (null where unset).
// TERM screen* is GNU screen, or tmux under the TERM it gives by default:
// either way a device control string may be shown, so it is screen's.
// Otherwise tmux where TMUX is not empty or TERM is tmux's own (ssh carries
// TERM but not TMUX).
[[nodiscard]] Multiplexer MultiplexerOf(const char* tmux, const char* term) noexcept;
// codeset: the locale's (host/locale.h). The C locale's ASCII says nothing
// of the bytes above 0x7f, and neither does no name: UTF-8, as terminals
// mostly are.
[[nodiscard]] bool Utf8Text(std::string_view codeset);

} // namespace dorvik
