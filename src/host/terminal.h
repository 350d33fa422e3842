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
// a terminal. It never stops the program, also not from the background, so
// callers make sure the terminal is theirs first. True if it took the mode.
bool ApplyTerminalMode(int fd, const TerminalMode& mode) noexcept;

// Whose a terminal is: the program's (its process group is the foreground
// one, or the terminal controls no session of ours), another job's, or
// nobody's any more (hung up).
enum class TerminalState { Ours, Background, Gone };
[[nodiscard]] TerminalState StateOfTerminal(int fd) noexcept;

// The one owner of a terminal's mode for a connection: it reads the mode
// once, puts raw mode on when asked, and puts the saved mode back only if
// it put raw mode on and the terminal is still the program's. Another job's
// terminal, or a hung-up one, is never written.
class RawTerminal {
public:
    explicit RawTerminal(int fd) noexcept;
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    ~RawTerminal() { Restore(); }

    [[nodiscard]] bool Known() const noexcept { return SavedTerminalMode.known; }
    [[nodiscard]] bool IsRaw() const noexcept { return raw_; }
    [[nodiscard]] int Handle() const noexcept { return fd_; }
    // Raw mode, if the terminal takes it; only then is there a mode to put back.
    void EnterRaw() noexcept;
    void Restore() noexcept;

    const TerminalMode SavedTerminalMode;
    const TerminalMode RawTerminalMode;

private:
    int fd_;
    bool raw_ = false;
};

} // namespace dorvik
