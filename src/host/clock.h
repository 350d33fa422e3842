#pragma once

#include <cstdint>
#include <ctime>

namespace dorvik {

// A clock of milliseconds, passed to what measures time so that tests can drive it.
using MillisecondSource = std::int64_t (*)();

// Milliseconds of the monotonic clock; the wall clock only if that fails.
// The same clock stamps keys and judges their age: truncated where an age
// is judged, rounded up where a key is stamped, so that an age of 50 is
// never less than 50 ms.
[[nodiscard]] std::int64_t MillisecondClock() noexcept;
[[nodiscard]] std::int64_t MillisecondClockRoundedUp() noexcept;
// A time in milliseconds, truncated or rounded up.
[[nodiscard]] std::int64_t Milliseconds(const timespec& time, bool roundUp) noexcept;

} // namespace dorvik
