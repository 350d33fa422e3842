#include "host/console.h"

#include "host/failure.h"
#include "host/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dorvik {

namespace {

constexpr std::size_t kBufferSize = 256;
// A pipe that polls writable takes this much without blocking.
constexpr std::size_t kMostPerWrite = 4096;

bool IsTerminalDescriptor(int fd) noexcept
{
    termios attributes{};
    return ::tcgetattr(fd, &attributes) == 0;
}

void WaitForRoom(int fd) noexcept
{
    pollfd room{fd, POLLOUT, 0};
    while (::poll(&room, 1, -1) < 0 && errno == EINTR) {
    }
}

} // namespace

Console::Console(int fd) noexcept : fd_(fd), terminal_(IsTerminalDescriptor(fd))
{
    buffer_.reserve(4 * kBufferSize);
}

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
    if (refused_) {
        return;
    }
    for (const std::string_view piece : pieces) {
        buffer_.append(piece);
        while (!deferred_ && !terminal_ && buffer_.size() >= kBufferSize) {
            if (!WriteOnce(kBufferSize)) {
                WaitForRoom(fd_);
            }
        }
    }
    if (!deferred_ && terminal_) {
        Flush();
    } else if (terminal_ && !buffer_.empty() && (statementEnds_.empty() || statementEnds_.back() != buffer_.size())) {
        statementEnds_.push_back(buffer_.size());
    }
}

void Console::Flush()
{
    while (!buffer_.empty() && !refused_) {
        if (!WriteOnce(buffer_.size())) {
            WaitForRoom(fd_);
        }
    }
}

bool Console::Due(bool idle) const noexcept
{
    return DueBytes(idle) > 0;
}

std::size_t Console::DueBytes(bool idle) const noexcept
{
    // Off a terminal the buffer goes out when full, as it always has, and
    // what is left when the program is about to wait.
    if (terminal_) {
        return statementEnds_.empty() ? buffer_.size() : statementEnds_.front();
    }
    if (idle && buffer_.size() < kBufferSize) {
        return buffer_.size();
    }
    return buffer_.size() / kBufferSize * kBufferSize;
}

void Console::Send(bool idle)
{
    if (const std::size_t due = DueBytes(idle); due > 0 && !refused_) {
        (void)WriteOnce(due);
    }
}

void Console::SendWhatFits() noexcept
{
    pollfd room{fd_, POLLOUT, 0};
    if (!buffer_.empty() && !refused_ && ::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) != 0) {
        if (::write(fd_, buffer_.data(), std::min(buffer_.size(), kMostPerWrite)) < 0) {
            // The program is ending; nobody is left to tell.
        }
    }
    buffer_.clear();
    statementEnds_.clear();
}

bool Console::WriteOnce(std::size_t count)
{
    const ssize_t written = ::write(fd_, buffer_.data(), std::min(count, kMostPerWrite));
    if (written > 0) {
        const auto done = static_cast<std::size_t>(written);
        buffer_.erase(0, done);
        std::erase_if(statementEnds_, [done](std::size_t end) { return end <= done; });
        for (std::size_t& end : statementEnds_) {
            end -= done;
        }
        return true;
    }
    // Interrupted (the loop looks at why), or made non-blocking by someone
    // else and full: the bytes wait for the next try.
    if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return false;
    }
    const int error = written == 0 ? EIO : errno;
    // EIO from a terminal that is still there (a write from an orphaned
    // background job) is a refusal like any other.
    if (hangUpIsGone_ && terminal_ && error == EIO && StateOfTerminal(fd_) == TerminalState::Gone) {
        HangUp();
        return true;
    }
    buffer_.clear();
    statementEnds_.clear();
    refused_ = true;
    throw EInOutError(SystemMessage(error), error);
}

} // namespace dorvik
