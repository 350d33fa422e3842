#pragma once

#include "host/fd.h"

#include <sys/types.h>

#include <vector>

namespace dorvik {

// A copy of another process's descriptor: the same open file, close-on-exec
// here, or none and the system's error.
struct DescriptorCopy {
    Fd fd;
    int error = 0;
};

// Takes a copy of descriptor targetFd of the process behind pidfd
// (pidfd_getfd, Linux 5.6): allowed where we may trace that process, as a
// parent may its child under the default ptrace rules. ENOSYS where the
// kernel or a filter has no such call.
[[nodiscard]] DescriptorCopy CopyDescriptor(int pidfd, int targetFd) noexcept;

// The descriptors of process pid that are sockets, as its /proc entry lists
// them; none once it has ended.
[[nodiscard]] std::vector<int> SocketDescriptors(pid_t pid);

// A TCP connection that is up, or whose peer has closed it already and that
// is still open on our side.
[[nodiscard]] bool TcpConnected(int fd) noexcept;

} // namespace dorvik
