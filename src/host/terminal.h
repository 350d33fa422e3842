#pragma once

#include <termios.h>

namespace dorvik {

// The attribute record of a terminal, and whether reading it succeeded: a
// record that was never read is never applied.
struct TerminalMode {
    termios attributes{};
    bool known = false;
};

[[nodiscard]] TerminalMode ReadTerminalMode(int fd) noexcept;

// The usual raw transform: no echo, no line editing, no signals from keys,
// eight clean bits, one byte at a time.
[[nodiscard]] TerminalMode MakeRawMode(const TerminalMode& mode) noexcept;

// Applies at once (TCSANOW); failures are ignored, descriptor 0 need not be
// a terminal. It never stops the program, also not from the background.
// Async-signal-safe.
void ApplyTerminalMode(int fd, const TerminalMode& mode) noexcept;

} // namespace dorvik
