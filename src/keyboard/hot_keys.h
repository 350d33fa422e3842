#pragma once

#include <string_view>

namespace dorvik {

// The program's own keys; their sequences never reach the remote end.
inline constexpr std::string_view kShiftF1 = "\x1b[1;2P"; // ends the connection
inline constexpr std::string_view kShiftF2 = "\x1b[1;2Q"; // sleeps until continued

} // namespace dorvik
