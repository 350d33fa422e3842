#pragma once

#include "host/clock.h"

#include <csignal>
#include <cstdint>
#include <optional>

namespace dorvik {

// What the connection is doing, and so what the one wait waits for.
enum class Phase : std::uint8_t {
    Starting, // netcat's first moments; keys and its output wait
    Relaying,
    Settling, // before a sleep: the console's last bytes go out
    Resuming, // continued: the pause before relaying again, or before stopping again in the background
    Reaping,  // the way out: netcat is ended, and the pause after it
    Closing,  // the end line goes out within a bound; then the terminal's mode goes back
    Draining, // the end line waits for a slow reader
    Done,
};

// The pauses the program has always made: netcat's first moments before the
// loop looks at it, the moment after a continue before the terminal is
// taken raw once more (the shell may have put its own mode back), and the
// moment after netcat is ended, before the end goes on.
inline constexpr std::int64_t kChildStartMilliseconds = 100;
inline constexpr std::int64_t kResumeMilliseconds = 100;
inline constexpr std::int64_t kChildEndMilliseconds = 100;
// What the console holds (the modes switched off, the end line) gets this
// long to reach a terminal or pipe that is slow to take it, before a sleep
// and before the terminal's mode goes back at the end. No wait is longer.
inline constexpr std::int64_t kLastBytesMilliseconds = 500;
// A pipe's reader in the job that is about to stop (dorvik | tee log) is
// looked at this often until it has taken our last bytes, and then gets
// this moment to pass them on.
inline constexpr std::int64_t kReaderPollMilliseconds = 5;
inline constexpr std::int64_t kReaderPassOnMilliseconds = 20;

// The connection's phase and the pause it makes, on the connection's clock:
// each phase is entered here, with the moment its pause ends.
class Pauses {
public:
    explicit Pauses(MillisecondSource clock) noexcept : clock_(clock) {}

    [[nodiscard]] Phase Current() const noexcept { return phase_; }
    [[nodiscard]] std::int64_t Now() const noexcept { return clock_(); }

    // netcat has just been started.
    void Start() noexcept { Enter(Phase::Starting, kChildStartMilliseconds); }
    void Relay() noexcept { Enter(Phase::Relaying); }
    // Before the stop with signal: the console's last bytes within their
    // bound, and a pipe's reader's moment when the console is one that
    // took some of them.
    void Settle(int signal, bool watchReader) noexcept;
    // Continued (or started in the background: at once).
    void Resume(bool now) noexcept { Enter(Phase::Resuming, now ? 0 : kResumeMilliseconds); }
    // netcat has just been ended.
    void Reap() noexcept { Enter(Phase::Reaping, kChildEndMilliseconds); }
    // The end line has been written.
    void Close() noexcept { Enter(Phase::Closing, kLastBytesMilliseconds); }
    void Drain() noexcept { Enter(Phase::Draining); }
    void Finish() noexcept { Enter(Phase::Done); }

    // The phase's pause is over.
    [[nodiscard]] bool Over() const noexcept { return Now() >= deadline_; }
    // Settling: whether the stop is due, given whether the console's last
    // bytes are shown and, asked only while it matters, whether the pipe's
    // reader has yet to take some.
    template <typename ReaderHolds>
    [[nodiscard]] bool SleepDue(bool shown, ReaderHolds readerHolds) noexcept
    {
        const bool bounded = Now() >= settleUntil_;
        if (!shown && !bounded) {
            return false;
        }
        if (!watchingReader_) {
            return true;
        }
        if (passOnUntil_ == 0) {
            if (!bounded && readerHolds()) {
                return false;
            }
            passOnUntil_ = Now() + kReaderPassOnMilliseconds;
        }
        return Now() >= passOnUntil_;
    }
    // The signal the settled sleep stops with.
    [[nodiscard]] int SleepSignal() const noexcept { return sleepSignal_; }

    // When the phase's pause is due to end; none for the phases that wait
    // only for events. consoleEmpty: the console holds nothing.
    [[nodiscard]] std::optional<std::int64_t> Deadline(bool consoleEmpty) const noexcept;

private:
    void Enter(Phase phase, std::int64_t milliseconds = 0) noexcept
    {
        phase_ = phase;
        deadline_ = Now() + milliseconds;
    }

    MillisecondSource clock_;
    Phase phase_ = Phase::Starting;
    std::int64_t deadline_ = 0;
    // The sleep's own pause: the bound on the console's last bytes, and the
    // pipe's reader's moment once it has taken them.
    int sleepSignal_ = SIGTSTP;
    std::int64_t settleUntil_ = 0;
    bool watchingReader_ = false;
    std::int64_t passOnUntil_ = 0;
};

// The soonest of two deadlines, either of which may be none.
[[nodiscard]] std::optional<std::int64_t> Soonest(std::optional<std::int64_t> a,
                                                  std::optional<std::int64_t> b) noexcept;
// The wait's timeout for a deadline: -1 for none, else the milliseconds
// left, at least 0 and at most kLastBytesMilliseconds.
[[nodiscard]] int WaitTimeout(std::optional<std::int64_t> until, std::int64_t now) noexcept;

} // namespace dorvik
