#include "host/failure.h"

#include <cstring>

namespace dorvik {

const char* SystemMessage(int error) noexcept
{
    return std::strerror(error);
}

} // namespace dorvik
