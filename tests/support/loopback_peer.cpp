#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace dorvik::test {

namespace {

// Large enough for any goodbye a test sends at once.
constexpr int kSendBuffer = 1 << 20;

} // namespace

LoopbackPeer::LoopbackPeer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener_.Valid() || ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), 1) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("loopback peer: no listener");
    }
    port_ = std::to_string(ntohs(address.sin_port));
}

bool LoopbackPeer::Accept(int timeoutMs)
{
    pollfd ready{listener_.Get(), POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) != 1) {
        return false;
    }
    connection_ = Fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection_.Valid()) {
        return false;
    }
    (void)::setsockopt(connection_.Get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    return true;
}

bool LoopbackPeer::Send(std::string_view bytes) const
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(connection_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void LoopbackPeer::ShutDownSending() const
{
    (void)::shutdown(connection_.Get(), SHUT_WR);
}

std::string LoopbackPeer::Received()
{
    std::array<char, 4096> buffer{};
    while (connection_.Valid() && !sawEnd_) {
        const ssize_t n = ::recv(connection_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            sawEnd_ = n == 0 || errno == ECONNRESET;
            break;
        } else if (errno == EAGAIN) {
            break;
        }
    }
    return received_;
}

} // namespace dorvik::test
