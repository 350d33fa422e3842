#pragma once

#include "host/terminal.h"

#include <sys/types.h>

namespace dorvik {

// While it lives, a signal that ends the program from outside (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT) first puts the terminal back in the saved mode
// and ends the watched child, then takes its default action, so the shell
// sees the status it always did. Its destructor restores the saved mode,
// which covers every other way out of the connection, failures included.
// One at a time: a signal handler can only reach process-wide state.
class ExitGuard {
public:
    explicit ExitGuard(const TerminalMode& saved) noexcept;
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;
    ~ExitGuard();

    // The child to end on such a signal; 0 for none.
    void Watch(pid_t child) noexcept;

    // The signals in question, for threads that must leave them to the main one.
    static void BlockInThisThread() noexcept;
};

} // namespace dorvik
