#pragma once

#include <sys/types.h>

#include <cstdint>

namespace dorvik {

// What the program was started with: the signal mask and every signal's
// disposition. Recorded once, first thing, before any thread exists.
void RecordStartSignals() noexcept;
[[nodiscard]] bool IgnoredAtStart(int signal) noexcept;
// In a forked child before exec: hands on what the program was given, so a
// signal ignored by whoever started us stays ignored. Async-signal-safe.
void RestoreStartSignals() noexcept;
// In the forked child too: it ignores the job's stops, so that the
// connection stays up while the program sleeps.
void IgnoreJobStops() noexcept;

// How many continues the program has had since its signal policy began,
// counted by the handler before anything else runs once continued. A stop
// cannot be seen as it comes (SIGSTOP is not caught, and the monotonic clock
// runs on meanwhile); the continue after it can.
[[nodiscard]] std::uint32_t ContinueCount() noexcept;
using ContinueSource = std::uint32_t (*)();

// Every asynchronous signal whose default action ends the program, and the
// three that stop it for its terminal's sake.
[[nodiscard]] bool IsEndingSignal(int signal) noexcept;
[[nodiscard]] bool IsStopSignal(int signal) noexcept;

// The signal policy of one connection. Its handlers only record: each sets
// a flag and writes the wake-up descriptor that the relay loop polls, and
// the loop does the work. Handlers go in only for signals not ignored at
// start, and they restart nothing, so a blocked call returns EINTR and the
// loop sees the flag.
class SignalPolicy {
public:
    // Installs the handlers with the signals blocked in this thread, so that
    // a thread created before Deliver starts with them blocked.
    SignalPolicy() noexcept;
    SignalPolicy(const SignalPolicy&) = delete;
    SignalPolicy& operator=(const SignalPolicy&) = delete;
    // Puts back the dispositions the handlers replaced.
    ~SignalPolicy();

    // From now on a signal wakes wakeFd (an eventfd; -1 for none) and
    // reaches this thread.
    void Deliver(int wakeFd) noexcept;

    // The first ending signal that arrived, or 0.
    [[nodiscard]] int Ending() const noexcept;
    // Treats the terminal's going away as the hang-up signal it stands for,
    // unless that signal was ignored at start. True if it ends the program.
    bool HangUp() noexcept;
    // The stop signal asked for from outside, cleared by taking it; 0 for none.
    [[nodiscard]] int TakeStop() noexcept;
    // Continued since the last look, by a continue that StopJob did not
    // wait for (after a SIGSTOP from outside, say).
    [[nodiscard]] bool TakeContinued() noexcept;

    // Stops the job the program is in, as the terminal's own stop key
    // would: the whole process group gets signal at its default action, so
    // a pipeline or a script stops as a whole and the shell sees it stopped
    // (for an orphaned group the kernel discards it and nothing stops).
    // When fd is a terminal of another session than ours, the program stops
    // itself alone with SIGSTOP. A stop signal ignored at start stops
    // nothing: the rest of the job ignores it too, and a shell would wait
    // for them for ever. True once continued after a stop.
    bool StopJob(int fd, int signal) noexcept;
    // Whether StopJob would stop anything: not for a stop ignored at start,
    // nor for an orphaned job, whose stop the kernel discards.
    [[nodiscard]] static bool StopWouldHold(int fd, int signal) noexcept;

    // Ends the program with the recorded ending signal's default action, so
    // the parent sees what that signal does. Returns only if nothing ended it.
    void TakeDefaultAction() const noexcept;
};

} // namespace dorvik
