#pragma once

#include "host/console.h"

#include <span>
#include <string_view>

namespace dorvik {

// Shows the banner and either the usage text, the missing-netcat text or
// the connection details with the hint. True when the connection may start.
[[nodiscard]] bool ShowStartup(Console& console, std::span<const std::string_view> arguments);

} // namespace dorvik
