#include "threaded_relay.h"

#include "netcat_pipes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace dorvik::bench {

namespace {

// One producer, one consumer; 255 usable slots.
struct Ring {
    std::array<char, 256> bytes{};
    std::atomic<std::uint8_t> head{0};
    std::atomic<std::uint8_t> tail{0};
    std::atomic<bool> ended{false};
    int wake = -1;
};

void Wake(const Ring& ring)
{
    const std::uint64_t one = 1;
    if (::write(ring.wake, &one, sizeof one) < 0) {
        // A counter at its most is already a wake-up.
    }
}

// The capture thread: every byte read is stored, then one wake-up per read.
void Capture(Ring& ring)
{
    std::array<char, 256> buffer{};
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            // A parent may have left it non-blocking.
            pollfd ready{STDIN_FILENO, POLLIN, 0};
            (void)::poll(&ready, 1, -1);
            continue;
        }
        if (n <= 0) {
            ring.ended.store(true, std::memory_order_release);
            Wake(ring);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const std::uint8_t head = ring.head.load(std::memory_order_relaxed);
            const auto next = static_cast<std::uint8_t>(head + 1);
            // A full ring: the relay takes it and makes room.
            while (next == ring.tail.load(std::memory_order_acquire)) {
                Wake(ring);
                ring.tail.wait(next, std::memory_order_acquire);
            }
            ring.bytes[head] = buffer[static_cast<std::size_t>(i)];
            ring.head.store(next, std::memory_order_release);
        }
        Wake(ring);
    }
}

// Everything in the ring, in one write; false once the input has ended and all went out.
bool SendKeys(Ring& ring, int to)
{
    std::uint64_t count = 0;
    if (::read(ring.wake, &count, sizeof count) < 0) {
        // Only emptying it matters.
    }
    const bool ended = ring.ended.load(std::memory_order_acquire);
    std::array<char, 256> batch{};
    std::size_t size = 0;
    std::uint8_t tail = ring.tail.load(std::memory_order_relaxed);
    for (; tail != ring.head.load(std::memory_order_acquire); ++tail) {
        batch[size++] = ring.bytes[tail];
    }
    ring.tail.store(tail, std::memory_order_release);
    ring.tail.notify_one();
    if (size > 0 && ::write(to, batch.data(), size) < 0) {
        // Like the program, the anchors do not look at write results.
    }
    return !ended;
}

} // namespace

int ThreadedRelay(const char* host, const char* port)
{
    const NetcatOnPipes netcat(host, port);
    // Shared with the capture thread, which is left in its read at the end
    // until the process's exit takes it.
    const auto shared = std::make_shared<Ring>();
    Ring& ring = *shared;
    ring.wake = ::eventfd(0, EFD_CLOEXEC);
    if (!netcat.Started() || ring.wake < 0) {
        return 1;
    }
    std::thread([shared] { Capture(*shared); }).detach();
    for (bool open = true; open;) {
        std::array<pollfd, 2> fds{{{ring.wake, POLLIN, 0}, {netcat.Output(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            open = MoveChunk(netcat.Output(), STDOUT_FILENO);
        }
        if (open && (fds[0].revents & POLLIN) != 0) {
            open = SendKeys(ring, netcat.Input());
        }
    }
    return 0;
}

} // namespace dorvik::bench
