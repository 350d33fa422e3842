#pragma once

#include "frontend/wait_slots.h"
#include "host/console.h"
#include "host/terminal.h"

#include <cstddef>

namespace dorvik {

// What the connection learns from and asks of the system, beside the key
// ring, the console and netcat's side: the program's are the system's
// (relay.cpp), a test's are fakes on a clock it drives.

// The signals that reached the program, and the job control they ask for.
class JobSignals {
public:
    JobSignals() = default;
    JobSignals(const JobSignals&) = delete;
    JobSignals& operator=(const JobSignals&) = delete;
    virtual ~JobSignals() = default;

    // The first ending signal that arrived, or 0.
    [[nodiscard]] virtual int Ending() const noexcept = 0;
    // The terminal has gone: the hang-up signal it stands for.
    virtual void HangUp() noexcept = 0;
    // A stop asked for from outside, cleared by taking it; 0 for none.
    [[nodiscard]] virtual int TakeStop() noexcept = 0;
    // Continued since the last look, by a continue StopJob did not wait for.
    [[nodiscard]] virtual bool TakeContinued() noexcept = 0;
    // Whether a stop with signal would stop the job at all.
    [[nodiscard]] virtual bool StopWouldHold(int signal) const noexcept = 0;
    // Stops the job; returns once it is continued.
    virtual void StopJob(int signal) noexcept = 0;
};

// The two terminals: standard input's, which the keys come from, and
// standard output's, which the console writes to.
class Terminals {
public:
    Terminals() = default;
    Terminals(const Terminals&) = delete;
    Terminals& operator=(const Terminals&) = delete;
    virtual ~Terminals() = default;

    // Standard input is a terminal whose mode could be read.
    [[nodiscard]] virtual bool KeysKnown() const noexcept = 0;
    [[nodiscard]] virtual TerminalState Keys() const noexcept = 0;
    // Bytes typed that the capture has not read yet.
    [[nodiscard]] virtual std::size_t KeysUnread() const noexcept = 0;
    // Raw mode on standard input's terminal, and its saved mode back: 0, or
    // the system's error when the terminal refused it.
    virtual void EnterRaw() noexcept = 0;
    virtual int Restore() noexcept = 0;
    // Standard output's, when it is a terminal.
    [[nodiscard]] virtual TerminalState Console() const noexcept = 0;
    // Bytes the console's reader has not taken yet (a pipe's reader).
    [[nodiscard]] virtual std::size_t ConsoleUnread() const noexcept = 0;
};

// Standard output goes where nothing stops us writing, or to a terminal
// that is ours.
[[nodiscard]] inline bool ConsoleIsOurs(const Console& console, const Terminals& terminals) noexcept
{
    return !console.IsTerminal() || terminals.Console() == TerminalState::Ours;
}

// Standard input's terminal holds nothing more that the capture could
// read for us: it is none, another job's, or all its bytes were read.
[[nodiscard]] inline bool TypedAllRead(const Terminals& terminals) noexcept
{
    return !terminals.KeysKnown() || terminals.Keys() != TerminalState::Ours || terminals.KeysUnread() == 0;
}

// The one wait of the connection, on the slots, at most timeout
// milliseconds (-1: no bound).
class Waiter {
public:
    Waiter() = default;
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    virtual ~Waiter() = default;

    [[nodiscard]] virtual WaitFound Wait(const WaitSlots& slots, int timeout) = 0;
};

} // namespace dorvik
