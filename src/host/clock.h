#pragma once

#include <cstdint>

namespace dorvik {

// Milliseconds of the monotonic clock; the wall clock only if that fails.
// The same clock stamps keys and judges their age.
[[nodiscard]] std::int64_t MillisecondClock() noexcept;

} // namespace dorvik
