// Preloaded into the program under test to stand in for a terminal that
// refuses to be put back: the first DORVIK_REFUSED_RESTORES changes to a
// mode with line editing on fail with EIO. Like late_reads, it acts only in
// the process whose executable is named by DORVIK_REFUSED_IN.
#include "preload_target.h"

#include <dlfcn.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using SetFunction = int (*)(int, int, const termios*);

int RefusalsWanted()
{
    const char* count = std::getenv("DORVIK_REFUSED_RESTORES");
    if (count == nullptr || !IsPreloadTarget("DORVIK_REFUSED_IN")) {
        return 0;
    }
    return static_cast<int>(std::strtol(count, nullptr, 10));
}

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the C library's are reserved names
extern "C" int tcsetattr(int fd, int when, const termios* mode)
{
    static const auto kSet = reinterpret_cast<SetFunction>(::dlsym(RTLD_NEXT, "tcsetattr"));
    static std::atomic<int> refusalsLeft{RefusalsWanted()};
    if ((mode->c_lflag & ICANON) != 0 && refusalsLeft.fetch_sub(1) > 0) {
        errno = EIO;
        return -1;
    }
    return kSet(fd, when, mode);
}
