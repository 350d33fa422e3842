/*
 * Echoes whatever one loopback connection sends, on a background thread, and hands the receive
 * time of each chunk to the measuring thread. The times travel through a pipe as raw 8-byte
 * integers, so the pipe is both the queue and the wake-up between the two threads. The constructor
 * listens before it starts the thread, so a client may connect as soon as it returns.
 */
#include "arrival_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace dorvik::bench {

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ArrivalService::ArrivalService() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::array<int, 2> notify{};
    // The zeroed address asks for port 0, so the kernel picks a free one; getsockname() then
    // writes that choice back into the same struct.
    if (!listener_.Valid() || ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), 4) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(notify.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("arrival service: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    notifyRead_ = Fd(notify[0]);
    notifyWrite_ = Fd(notify[1]);
    // Started last, because Serve() uses the listener and the pipe's write end.
    thread_ = std::thread([this] { Serve(); });
}

ArrivalService::~ArrivalService()
{
    // Ends a wait for a connection; a connection ends when its peer goes.
    ::shutdown(listener_.Get(), SHUT_RDWR);
    thread_.join();
}

std::optional<std::int64_t> ArrivalService::NextArrival(int timeoutMs) const
{
    pollfd fd{notifyRead_.Get(), POLLIN, 0};
    std::int64_t at = 0;
    // A timeout gives nothing. Writes this small are atomic on a pipe, so stamps never interleave
    // or arrive in halves.
    if (::poll(&fd, 1, timeoutMs) != 1 || ::read(notifyRead_.Get(), &at, sizeof at) != sizeof at) {
        return std::nullopt;
    }
    return at;
}

void ArrivalService::Serve()
{
    const Fd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.Valid()) {
        return;
    }
    const int fd = connection.Get();
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Taken before the echo, so the cost of sending it back is not counted in the arrival
        // time.
        const std::int64_t at = NowNs();
        if (n <= 0) {
            return;
        }
        if (::send(fd, buffer.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) < 0 ||
            ::write(notifyWrite_.Get(), &at, sizeof at) < 0) {
            return;
        }
    }
}

} // namespace dorvik::bench
