#include "host/failure.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace dorvik {

const char* SystemMessage(int error) noexcept
{
    return std::strerror(error);
}

void ReportFailure(const std::exception& failure) noexcept
{
    const auto* known = dynamic_cast<const Failure*>(&failure);
    // No allocation on the way out: the failure may be that memory ran out.
    std::array<char, 512> line{};
    const int length = std::snprintf(line.data(), line.size(), "dorvik: %s: %s\n",
                                     known != nullptr ? known->Kind() : "exception", failure.what());
    if (length <= 0) {
        return;
    }
    const auto size = std::min(static_cast<std::size_t>(length), line.size() - 1);
    if (::write(STDERR_FILENO, line.data(), size) < 0) {
        // Standard error refused too; nothing is left to tell.
    }
}

} // namespace dorvik
