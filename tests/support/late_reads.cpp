// Preloaded into the program under test to stand in for a scheduler that
// runs its capture thread late: each read of standard input waits first.
// It acts only in the process whose executable is named by
// DORVIK_LATE_READS_IN, so netcat, which inherits the environment, reads
// as usual.

// This read is the point of the file, so no fortified inline one beside it.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

useconds_t LateBy()
{
    const char* in = std::getenv("DORVIK_LATE_READS_IN");
    const char* ms = std::getenv("DORVIK_LATE_READ_MS");
    if (in == nullptr || ms == nullptr) {
        return 0;
    }
    std::array<char, 4096> exe{};
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) {
        return 0;
    }
    const std::string_view path(exe.data(), static_cast<std::size_t>(n));
    if (path.substr(path.rfind('/') + 1) != in) {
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
