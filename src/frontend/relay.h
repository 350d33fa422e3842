#pragma once

#include "host/console.h"

#include <string_view>

namespace dorvik {

// Runs one connection through the child, from the start of the key capture
// to the end line; the terminal is back in the mode it was found in when
// this returns or throws. Returns the program's exit status: 0 after
// Shift-F1, the child's own status when it ended by itself, 128 + n when
// signal n ended it, 217 after a failure (reported on standard error).
[[nodiscard]] int RunConnection(Console& console, std::string_view host, std::string_view port);

} // namespace dorvik
