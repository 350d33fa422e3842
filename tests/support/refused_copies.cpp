// Preloaded into the shipped program to stand in for a system that does not
// let it copy netcat's descriptors: pidfd_getfd fails with the error
// DORVIK_REFUSED_COPY names (EPERM, as under a stricter ptrace policy, or
// ENOSYS, as on an older kernel or behind a filter). Other calls go through.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <string_view>

namespace {

using SyscallFunction = long (*)(long, ...);

int Refusal()
{
    const char* name = std::getenv("DORVIK_REFUSED_COPY");
    if (name == nullptr) {
        return 0;
    }
    return std::string_view(name) == "EPERM" ? EPERM : ENOSYS;
}

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name,cert-dcl50-cpp): the C library's own form
extern "C" long syscall(long number, ...)
{
    static const auto kSyscall = reinterpret_cast<SyscallFunction>(::dlsym(RTLD_NEXT, "syscall"));
    static const int kRefusal = Refusal();
    if (number == SYS_pidfd_getfd && kRefusal != 0) {
        errno = kRefusal;
        return -1;
    }
    // The kernel takes at most six arguments; the C library reads six.
    va_list arguments;
    va_start(arguments, number);
    std::array<long, 6> a{};
    for (long& argument : a) {
        argument = va_arg(arguments, long);
    }
    va_end(arguments);
    return kSyscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
