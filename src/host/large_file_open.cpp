// The C++ runtime is linked in, and Debian's 32-bit one was built without
// large-file support: its one open() (in random_device, which the program
// never uses) would import the entry point with 32-bit offsets. The linker
// sends that call here (--wrap=open), and it goes on to open64.

#include <fcntl.h>

#include <cstdarg>

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        std::va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return ::open64(path, flags, mode); // NOLINT(cppcoreguidelines-pro-type-vararg)
}
