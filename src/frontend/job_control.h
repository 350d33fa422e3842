#pragma once

#include "frontend/pauses.h"
#include "frontend/sources.h"
#include "host/console.h"

#include <cstddef>
#include <cstdint>

namespace dorvik {

// Job control: a stop (Shift-F2, a stop from outside, a read from the
// background), the delay before it, the job's sleep, and the pause after
// the continue before the terminal is looked at again. The connection's
// phase says which of them is under way; this part says when it is due.
class JobControl {
public:
    JobControl(JobSignals& signals, Terminals& terminals, Console& console) noexcept
        : signals_(signals), terminals_(terminals), console_(console)
    {
    }

    // A stop with signal is asked for: false where it would stop nothing
    // (an orphaned job, a stop ignored at start).
    [[nodiscard]] bool Ask(int signal) noexcept;
    // The remote's modes are off: the delay before the stop begins at now.
    void BeginStop(std::int64_t now) noexcept;
    // Whether the job stops at now; typedTaken: the terminal holds nothing
    // more that was typed for the remote.
    [[nodiscard]] bool StopDue(std::int64_t now, bool typedTaken);
    // When the stop is next looked at.
    [[nodiscard]] std::int64_t StopDeadline(std::int64_t now) const noexcept
    {
        return delay_.Deadline(now, console_.Pending() == 0);
    }
    // The terminal's mode back, and the job asleep until it is continued.
    void Stop() noexcept;
    // Continued in the background: asleep again, as a job that reads its
    // terminal is, until brought to the foreground.
    void StopAgain() noexcept;
    // A stop asked for from outside, carried out at once; true if the job
    // slept.
    bool StopIfAsked() noexcept;

    // Continued, or still waiting for the terminal: the pause before it is
    // looked at again begins at now, and ends at once where atOnce.
    void BeginResume(std::int64_t now, bool atOnce) noexcept
    {
        resumeUntil_ = now + (atOnce ? 0 : kResumeMilliseconds);
    }
    [[nodiscard]] bool ResumeDue(std::int64_t now) const noexcept { return now >= resumeUntil_; }
    [[nodiscard]] std::int64_t ResumeDeadline() const noexcept { return resumeUntil_; }

private:
    JobSignals& signals_;
    Terminals& terminals_;
    Console& console_;
    StopDelay delay_;
    int signal_ = 0;
    std::size_t pendingBeforeStop_ = 0; // what the console held when the stop was asked for
    std::int64_t resumeUntil_ = 0;
};

} // namespace dorvik
