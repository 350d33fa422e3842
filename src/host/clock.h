#pragma once

#include <cstdint>

namespace dorvik {

// A clock of milliseconds, passed to what measures time so that tests can drive it.
using MillisecondSource = std::int64_t (*)();

// Milliseconds of the monotonic clock; the wall clock only if that fails.
// The same clock stamps keys and judges their age.
[[nodiscard]] std::int64_t MillisecondClock() noexcept;

} // namespace dorvik
