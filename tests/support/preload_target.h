#pragma once

// Whether this process is the one a preloaded stand-in acts in: the one
// whose executable is named by the variable, so that netcat, which
// inherits the environment, runs as usual.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

inline bool IsPreloadTarget(const char* variable)
{
    const char* name = std::getenv(variable);
    if (name == nullptr) {
        return false;
    }
    std::array<char, 4096> exe{};
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) {
        return false;
    }
    const std::string_view path(exe.data(), static_cast<std::size_t>(n));
    return path.substr(path.rfind('/') + 1) == name;
}
