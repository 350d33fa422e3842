#include "host/descriptor_copy.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace dorvik {

namespace {

// The calls added since Linux 5.1 have one number on every architecture
// but alpha: 438 on x86-64 and on i386 alike.
#ifdef SYS_pidfd_getfd
constexpr long kPidfdGetfd = SYS_pidfd_getfd;
#else
constexpr long kPidfdGetfd = 438;
#endif
static_assert(kPidfdGetfd == 438);

// Closes the directory stream it owns.
struct DirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

} // namespace

DescriptorCopy CopyDescriptor(int pidfd, int targetFd) noexcept
{
    const long fd = ::syscall(kPidfdGetfd, pidfd, targetFd, 0U);
    if (fd < 0) {
        return {Fd(), errno};
    }
    return {Fd(static_cast<int>(fd)), 0};
}

std::vector<int> SocketDescriptors(pid_t pid)
{
    std::vector<int> sockets;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
    if (!directory) {
        return sockets;
    }
    constexpr std::string_view kSocket = "socket:[";
    std::array<char, 64> target{};
    while (const dirent* entry = ::readdir(directory.get())) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') {
            continue;
        }
        const ssize_t n = ::readlinkat(::dirfd(directory.get()), entry->d_name, target.data(), target.size());
        if (n > 0 && std::string_view(target.data(), static_cast<std::size_t>(n)).starts_with(kSocket)) {
            sockets.push_back(static_cast<int>(fd));
        }
    }
    return sockets;
}

bool TcpConnected(int fd) noexcept
{
    tcp_info info{};
    socklen_t length = sizeof info;
    // Only a TCP socket answers this.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return false;
    }
    return info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_CLOSE_WAIT;
}

} // namespace dorvik
