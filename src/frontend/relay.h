#pragma once

#include "host/console.h"

#include <string_view>

namespace dorvik {

// Runs one connection through the child, from the start of the key capture
// to the end line; the terminal is back in the mode it was found in when
// this returns or throws.
void RunConnection(Console& console, std::string_view host, std::string_view port);

} // namespace dorvik
