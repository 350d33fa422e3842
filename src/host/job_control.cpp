#include "host/job_control.h"

#include <unistd.h>

#include <atomic>

namespace dorvik {

namespace {

// Reached from signal handlers and both threads, so process-wide.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<bool> stopRequested{false};
std::atomic<unsigned> resumeCount{0};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

static_assert(std::atomic<bool>::is_always_lock_free, "set from signal handlers");

} // namespace

void RequestStop() noexcept
{
    stopRequested.store(true, std::memory_order_release);
}

bool TakeStopRequest() noexcept
{
    return stopRequested.exchange(false, std::memory_order_acq_rel);
}

unsigned ResumeCount() noexcept
{
    return resumeCount.load(std::memory_order_acquire);
}

void NoteResumed() noexcept
{
    // A request made while we were away is answered by this return.
    stopRequested.store(false, std::memory_order_release);
    resumeCount.fetch_add(1, std::memory_order_acq_rel);
    resumeCount.notify_all();
}

void WaitForResumeAfter(unsigned count) noexcept
{
    resumeCount.wait(count, std::memory_order_acquire);
}

bool InBackground(int fd) noexcept
{
    const pid_t foreground = ::tcgetpgrp(fd);
    return foreground > 0 && foreground != ::getpgrp();
}

} // namespace dorvik
