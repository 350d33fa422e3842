#include "host/terminal.h"

#include "host/failure.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace dorvik {

TerminalMode ReadTerminalMode(int fd) noexcept
{
    TerminalMode mode;
    mode.known = ::tcgetattr(fd, &mode.attributes) == 0;
    return mode;
}

TerminalMode MakeRawMode(const TerminalMode& mode) noexcept
{
    // The copy carries known along, so a raw mode made from an unread record is refused by
    // ApplyTerminalMode too.
    TerminalMode raw = mode;
    termios& t = raw.attributes;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return raw;
}

int ApplyTerminalMode(int fd, const TerminalMode& mode) noexcept
{
    if (!mode.known) {
        return EINVAL;
    }
    // From the background the change would stop us with SIGTTOU; shells
    // block it the same way to put a terminal back.
    sigset_t ttou;
    sigset_t previous;
    ::sigemptyset(&ttou);
    ::sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    int error = 0;
    while (::tcsetattr(fd, TCSANOW, &mode.attributes) != 0) {
        error = errno;
        if (error != EINTR) {
            break;
        }
        error = 0;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

TerminalState StateOfTerminal(int fd) noexcept
{
    termios attributes{};
    pollfd hangUp{fd, 0, 0};
    // With no events asked for, poll still reports a hang-up or error, and the zero timeout keeps
    // it from waiting.
    if (::tcgetattr(fd, &attributes) != 0 || (::poll(&hangUp, 1, 0) == 1 && hangUp.revents != 0)) {
        return TerminalState::Gone;
    }
    // A terminal that controls no session of ours has no foreground for us.
    const pid_t foreground = ::tcgetpgrp(fd);
    if (foreground < 0) {
        // tcgetattr has already shown that fd is a terminal, so ENOTTY here means only that it is
        // not our controlling one.
        return errno == ENOTTY ? TerminalState::Ours : TerminalState::Gone;
    }
    return foreground == ::getpgrp() ? TerminalState::Ours : TerminalState::Background;
}

bool SameTerminal(int a, int b) noexcept
{
    struct stat first{};
    struct stat second{};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) &&
           first.st_rdev == second.st_rdev;
}

RawTerminal::RawTerminal(int fd) noexcept
    : SavedTerminalMode(ReadTerminalMode(fd)), RawTerminalMode(MakeRawMode(SavedTerminalMode)), fd_(fd)
{
}

void RawTerminal::EnterRaw() noexcept
{
    if (!Known()) {
        return;
    }
    if (ApplyTerminalMode(fd_, RawTerminalMode) == 0) {
        raw_ = true;
    }
}

int RawTerminal::Restore() noexcept
{
    if (!raw_) {
        return 0;
    }
    if (StateOfTerminal(fd_) != TerminalState::Ours) {
        raw_ = false;
        return 0;
    }
    const int error = ApplyTerminalMode(fd_, SavedTerminalMode);
    raw_ = error != 0;
    return error;
}

void ReportRefusedRestore(int error) noexcept
{
    if (error != 0) {
        ReportSystemFailure("Failed to restore terminal mode", error);
    }
}

} // namespace dorvik
