#include "host/clock.h"

#include <sys/time.h>

namespace dorvik {

std::int64_t Milliseconds(const timespec& time, bool roundUp) noexcept
{
    const long part = roundUp ? 999999 : 0;
    return (static_cast<std::int64_t>(time.tv_sec) * 1000) + ((time.tv_nsec + part) / 1000000);
}

namespace {

std::int64_t Clock(bool roundUp) noexcept
{
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
        return Milliseconds(now, roundUp);
    }
    timeval wall{};
    ::gettimeofday(&wall, nullptr);
    timespec asTime{};
    asTime.tv_sec = wall.tv_sec;
    asTime.tv_nsec = static_cast<long>(wall.tv_usec) * 1000;
    return Milliseconds(asTime, roundUp);
}

} // namespace

std::int64_t MillisecondClock() noexcept
{
    return Clock(false);
}

std::int64_t MillisecondClockRoundedUp() noexcept
{
    return Clock(true);
}

} // namespace dorvik
