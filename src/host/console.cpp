#include "host/console.h"

#include "host/failure.h"
#include "host/wait.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dorvik {

namespace {

bool IsTerminalDescriptor(int fd) noexcept
{
    termios attributes{};
    return ::tcgetattr(fd, &attributes) == 0;
}

} // namespace

Console::Console(int fd) noexcept : fd_(fd), terminal_(IsTerminalDescriptor(fd)) {}

Console::~Console()
{
    // Orderly ends flush explicitly; this only saves what a failure left.
    try {
        Flush();
    } catch (const Failure&) {
    }
}

void Console::Write(std::initializer_list<std::string_view> pieces)
{
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const std::size_t used = used_.load(std::memory_order_relaxed);
            const std::size_t n = std::min(buffer_.size() - used, piece.size());
            std::copy_n(piece.data(), n, buffer_.data() + used);
            used_.store(used + n, std::memory_order_release);
            piece.remove_prefix(n);
            if (used + n == buffer_.size()) {
                Drain();
            }
        }
    }
    if (terminal_) {
        Drain();
    }
}

void Console::Flush()
{
    Drain();
}

void Console::Drain()
{
    const std::size_t size = used_.load(std::memory_order_relaxed);
    if (size == 0) {
        return;
    }
    draining_.store(true, std::memory_order_release);
    std::size_t done = 0;
    int error = 0;
    while (done < size && error == 0) {
        const ssize_t written = ::write(fd_, buffer_.data() + done, size - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Made non-blocking by someone else and full: wait for room.
            WaitUntilReady(fd_, POLLOUT);
        } else if (written < 0 && errno != EINTR) {
            error = errno;
        } else if (written == 0) {
            error = EIO;
        }
    }
    used_.store(0, std::memory_order_release);
    draining_.store(false, std::memory_order_release);
    if (error != 0) {
        throw EInOutError(SystemMessage(error));
    }
}

void Console::Salvage() noexcept
{
    // Drain has them in hand already; the interrupted write keeps its bytes.
    if (draining_.load(std::memory_order_acquire)) {
        return;
    }
    const std::size_t size = used_.load(std::memory_order_acquire);
    pollfd room{fd_, POLLOUT, 0};
    if (size == 0 || ::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) {
        return;
    }
    if (::write(fd_, buffer_.data(), size) < 0) {
        // The program is ending; nobody is left to tell.
    }
    used_.store(0, std::memory_order_release);
}

} // namespace dorvik
