#pragma once

#include "host/console.h"
#include "host/terminal.h"

#include <sys/types.h>

namespace dorvik {

// While it lives, a signal that ends the program from outside (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT) first shows what the console still holds, puts
// the terminal back in the saved mode and ends the watched child, then
// takes its default action, so the shell sees the status it always did. A
// stop from outside (SIGTSTP, SIGTTIN, SIGTTOU) becomes a stop request for
// the relay loop, woken through wakeFd. A signal ignored at start stays
// ignored. The destructor restores the saved mode, which covers every other
// way out of the connection, failures included. One at a time: a signal
// handler can only reach process-wide state.
class ExitGuard {
public:
    ExitGuard(const TerminalMode& saved, Console& console, int wakeFd) noexcept;
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;
    ~ExitGuard();

    // The child to end on such a signal; 0 for none.
    void Watch(pid_t child) noexcept;

    // The signals in question, for threads that must leave them to the main one.
    static void BlockInThisThread() noexcept;
};

} // namespace dorvik
