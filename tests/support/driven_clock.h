#pragma once

#include <cstdint>

namespace dorvik {

// The time and the count of continues that a unit test drives, for the
// parts that take a clock; every fixture sets them before it starts.
inline std::int64_t now = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
inline std::int64_t TestClock()
{
    return now;
}
inline std::uint32_t continues = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
inline std::uint32_t TestContinues()
{
    return continues;
}

} // namespace dorvik
