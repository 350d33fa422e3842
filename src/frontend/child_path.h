#pragma once

// The child the program runs. The shipped program always runs /bin/netcat;
// the test build of the same sources is compiled with a path of its own.
#ifndef DORVIK_CHILD_PATH
#define DORVIK_CHILD_PATH "/bin/netcat"
#endif

namespace dorvik {

inline constexpr const char* kChildExecutable = DORVIK_CHILD_PATH;

} // namespace dorvik
