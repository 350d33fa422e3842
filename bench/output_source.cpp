#include "output_source.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace dorvik::bench {

namespace {

constexpr std::size_t kLine = 80;
// The kinds a terminal's output parser meets most.
constexpr std::array<std::string_view, 3> kSequences{"\x1b[1;31m", "\x1b[0m", "\x1b[12;40H"};

} // namespace

std::string OutputBlock(OutputText text, std::size_t bytes)
{
    std::string block(bytes, ' ');
    for (std::size_t i = 0; i < bytes; ++i) {
        block[i] = static_cast<char>('a' + (i % 26));
    }
    if (text == OutputText::Escapes) {
        for (std::size_t at = 0, k = 0; at < bytes; at += kLine, ++k) {
            const std::string_view sequence = kSequences[k % kSequences.size()];
            block.replace(at, std::min(sequence.size(), bytes - at), sequence.substr(0, bytes - at));
        }
    }
    return block;
}

OutputSource::OutputSource(OutputText text, std::size_t bytes)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener_.Valid() || ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), 4) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("output source: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    // Both parameters are captured by value, as the thread outlives the constructor call.
    thread_ = std::thread([this, text, bytes] { Serve(text, bytes); });
}

OutputSource::~OutputSource()
{
    // Ends a wait for a connection; a connection ends when its peer goes.
    ::shutdown(listener_.Get(), SHUT_RDWR);
    thread_.join();
}

void OutputSource::Serve(OutputText text, std::size_t bytes) const
{
    const Fd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.Valid()) {
        return;
    }
    const int fd = connection.Get();
    // Whole lines a block, so the pattern runs on across blocks.
    const std::string block = OutputBlock(text, kLine * 800);
    for (std::size_t left = bytes; left > 0;) {
        // The place in the repeating 64000-byte block: after 64100 bytes the next send starts at
        // 100 and offers at most 63900. A send that took only part thus goes on at the right byte.
        const std::size_t offset = (bytes - left) % block.size();
        const ssize_t n = ::send(fd, block.data() + offset, std::min(left, block.size() - offset), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // MSG_NOSIGNAL makes a vanished peer show up here as an error instead of a SIGPIPE that
        // would end the benchmark.
        if (n <= 0) {
            return;
        }
        left -= static_cast<std::size_t>(n);
    }
    // POLLIN is not asked for, so bytes the peer sends do not end the wait; its hanging up does.
    pollfd gone{fd, POLLRDHUP, 0};
    while (::poll(&gone, 1, -1) < 0 && errno == EINTR) {
    }
}

} // namespace dorvik::bench
