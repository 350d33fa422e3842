#pragma once

namespace dorvik {

// Sleeps until fd is ready for events (POLLIN, POLLOUT), has an error or
// has hung up; for descriptors that someone else made non-blocking.
void WaitUntilReady(int fd, short events) noexcept;

} // namespace dorvik
