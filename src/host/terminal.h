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

// Applies at once (TCSANOW); descriptor 0 need not be a terminal. It never
// stops the program, also not from the background, so callers make sure the
// terminal is theirs first. 0 if it took the mode, else the system's error
// (EINVAL for a mode that was never read).
int ApplyTerminalMode(int fd, const TerminalMode& mode) noexcept;

// Whose a terminal is: the program's (its process group is the foreground
// one, or the terminal controls no session of ours), another job's, or
// nobody's any more (hung up).
enum class TerminalState { Ours, Background, Gone };
[[nodiscard]] TerminalState StateOfTerminal(int fd) noexcept;

// Both descriptors are the same terminal.
[[nodiscard]] bool SameTerminal(int a, int b) noexcept;

// The one owner of a terminal's mode for a connection: it reads the mode
// once, puts raw mode on when asked, and puts the saved mode back only if
// it put raw mode on and the terminal is still the program's. Another job's
// terminal, or a hung-up one, is never written. A terminal that refused the
// saved mode is still raw: a later Restore, the destructor's too, tries again.
class RawTerminal {
public:
    explicit RawTerminal(int fd) noexcept;
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    ~RawTerminal() { (void)Restore(); }

    [[nodiscard]] bool Known() const noexcept { return SavedTerminalMode.known; }
    [[nodiscard]] bool IsRaw() const noexcept { return raw_; }
    [[nodiscard]] int Handle() const noexcept { return fd_; }
    // Raw mode, if the terminal takes it; only then is there a mode to put back.
    void EnterRaw() noexcept;
    // 0, or the system's error when the terminal refused the saved mode.
    int Restore() noexcept;

    const TerminalMode SavedTerminalMode;
    const TerminalMode RawTerminalMode;

private:
    int fd_;
    bool raw_ = false;
};

// One line on standard error for a Restore that the terminal refused
// (error not 0); nothing otherwise.
void ReportRefusedRestore(int error) noexcept;

} // namespace dorvik
