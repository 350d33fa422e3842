// Preloaded into the program under test to stand in for a terminal that
// refuses to be put back: the first DORVIK_REFUSED_RESTORES changes to a
// mode with line editing on fail with EIO. Like late_reads, it acts only in
// the process whose executable is named by DORVIK_REFUSED_IN.
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

using SetFunction = int (*)(int, int, const termios*);

int RefusalsWanted()
{
    const char* in = std::getenv("DORVIK_REFUSED_IN");
    const char* count = std::getenv("DORVIK_REFUSED_RESTORES");
    if (in == nullptr || count == nullptr) {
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
