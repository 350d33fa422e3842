#include "host/clock.h"

#include <sys/time.h>

#include <ctime>

namespace dorvik {

std::int64_t MillisecondClock() noexcept
{
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    timeval wall{};
    ::gettimeofday(&wall, nullptr);
    return static_cast<std::int64_t>(wall.tv_sec) * 1000 + wall.tv_usec / 1000;
}

} // namespace dorvik
