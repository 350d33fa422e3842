/*
 * Polls one descriptor without a timeout, starting over when a signal interrupts.
 */
#include "host/wait.h"

#include <poll.h>

#include <cerrno>

namespace dorvik {

void WaitUntilReady(int fd, short events) noexcept
{
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

} // namespace dorvik
