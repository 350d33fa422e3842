#pragma once

#include <csignal>
#include <cstdint>
#include <optional>

namespace dorvik {

// The pauses the program has always made: netcat's first moments before the
// loop looks at it, the moment after a continue before the terminal is
// taken raw once more (the shell may have put its own mode back), and the
// moment after netcat is ended, before the end goes on.
inline constexpr std::int64_t kChildStartMilliseconds = 100;
inline constexpr std::int64_t kResumeMilliseconds = 100;
inline constexpr std::int64_t kChildEndMilliseconds = 100;
// What the console holds (the modes switched off, the end line) gets this
// long to reach a terminal or pipe that is slow to take it, before a stop
// and before the terminal's mode goes back at the end. No wait is longer.
inline constexpr std::int64_t kLastBytesMilliseconds = 500;
// A pipe's reader in the job that is about to stop (dorvik | tee log) is
// looked at this often until it has taken our last bytes, and then gets
// this moment to pass them on.
inline constexpr std::int64_t kReaderPollMilliseconds = 5;
inline constexpr std::int64_t kReaderPassOnMilliseconds = 20;

// The delay before the job stops, on the time the caller gives: the
// console's last bytes get their bound, and a console that is a pipe gets
// its reader's moment once the reader has taken them.
class StopDelay {
public:
    // The stop with signal is asked for at now; watchReader: the console is
    // a pipe that took some of the last bytes.
    void Begin(std::int64_t now, int signal, bool watchReader) noexcept;
    // Whether the stop is due, given whether the console's last bytes are
    // shown and, asked only while it matters, whether the pipe's reader has
    // yet to take some.
    template <typename ReaderHolds>
    [[nodiscard]] bool Due(std::int64_t now, bool shown, ReaderHolds readerHolds) noexcept
    {
        const bool bounded = now >= lastBytesUntil_;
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
            passOnUntil_ = now + kReaderPassOnMilliseconds;
        }
        return now >= passOnUntil_;
    }
    // The signal the job stops with.
    [[nodiscard]] int Signal() const noexcept { return signal_; }
    // When the stop is next looked at; consoleEmpty: the console holds nothing.
    [[nodiscard]] std::int64_t Deadline(std::int64_t now, bool consoleEmpty) const noexcept;

private:
    int signal_ = SIGTSTP;
    std::int64_t lastBytesUntil_ = 0;
    bool watchingReader_ = false;
    std::int64_t passOnUntil_ = 0; // 0 until the reader has taken them
};

// The soonest of two deadlines, either of which may be none.
[[nodiscard]] std::optional<std::int64_t> Soonest(std::optional<std::int64_t> a,
                                                  std::optional<std::int64_t> b) noexcept;
// The wait's timeout for a deadline: -1 for none, else the milliseconds
// left, at least 0 and at most kLastBytesMilliseconds.
[[nodiscard]] int WaitTimeout(std::optional<std::int64_t> until, std::int64_t now) noexcept;

} // namespace dorvik
