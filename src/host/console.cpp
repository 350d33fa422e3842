#include "host/console.h"

#include "host/failure.h"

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
            const std::size_t room = buffer_.size() - used_;
            const std::size_t n = std::min(room, piece.size());
            std::copy_n(piece.data(), n, buffer_.data() + used_);
            used_ += n;
            piece.remove_prefix(n);
            if (used_ == buffer_.size()) {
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
    if (used_ == 0) {
        return;
    }
    const std::size_t size = used_;
    used_ = 0;
    ssize_t written = 0;
    do {
        written = ::write(fd_, buffer_.data(), size);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        throw EInOutError(SystemMessage(errno));
    }
    if (static_cast<std::size_t>(written) != size) {
        throw EInOutError("console write incomplete");
    }
}

} // namespace dorvik
