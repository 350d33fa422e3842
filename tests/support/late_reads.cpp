// Preloaded into the program under test to stand in for a scheduler that
// runs its capture thread late: each read of standard input waits first.
// It acts only in the process whose executable is named by
// DORVIK_LATE_READS_IN, so netcat, which inherits the environment, reads
// as usual.

// This read is the point of the file, so no fortified inline one beside it.
#undef _FORTIFY_SOURCE

#include "preload_target.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

useconds_t LateBy()
{
    const char* ms = std::getenv("DORVIK_LATE_READ_MS");
    if (ms == nullptr || !IsPreloadTarget("DORVIK_LATE_READS_IN")) {
        return 0;
    }
    return static_cast<useconds_t>(std::strtoul(ms, nullptr, 10) * 1000);
}

} // namespace

extern "C" ssize_t read(int fd, void* buf, size_t nbytes)
{
    static const auto kRead = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
    static const useconds_t kLateBy = LateBy();
    if (fd == STDIN_FILENO && kLateBy > 0) {
        ::usleep(kLateBy);
    }
    return kRead(fd, buf, nbytes);
}
