#include "keyboard/check_thread.h"

#include "host/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dorvik {

namespace {

// A terminal that hung up no longer answers as one, but is still a device.
bool IsCharacterDevice(int fd) noexcept
{
    struct stat status{};
    return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

} // namespace

InputReader::InputReader(int fd) noexcept : fd_(fd), terminal_(::isatty(fd) == 1) {}

std::optional<std::uint8_t> InputReader::Take()
{
    if (position_ < end_) {
        return buffer_[position_++];
    }
    position_ = 0;
    end_ = 0;
    for (;;) {
        const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
        if (count > 0) {
            end_ = static_cast<std::size_t>(count);
            position_ = 1;
            return buffer_[0];
        }
        if (count == 0) {
            // Only a file or a pipe ends; what a terminal meant by it is
            // the relay loop's to judge.
            ending_ = terminal_ ? InputEnding::Refused : InputEnding::EndOfInput;
            return std::nullopt;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A parent made it non-blocking: sleep until there is input
            // instead of asking again at once.
            WaitUntilReady(fd_, POLLIN);
            continue;
        }
        // A terminal says EIO both to a background job and after a hang-up.
        ending_ = errno == EIO && IsCharacterDevice(fd_) ? InputEnding::Refused : InputEnding::Failed;
        return std::nullopt;
    }
}

TCheckThread::TCheckThread(KeyRing& ring, int fd, MillisecondSource clock)
    : TThread(false, kStackSize), ring_(ring), reader_(fd), clock_(clock)
{
}

void TCheckThread::Execute()
{
    std::int64_t readAt = 0;
    for (;;) {
        const std::optional<std::uint8_t> key = reader_.Take();
        if (key) {
            // The bytes of one read came at once: one time for them all, so
            // that the hold of a young ESC never cuts a read in two.
            if (reader_.StartedARead()) {
                readAt = clock_();
            }
            // Where a read ends a batch may end; where a full one ends, the
            // rest of a key may be in the next.
            const bool last = reader_.Drained();
            const ReadMark mark = !last ? ReadMark::Inside : reader_.Filled() ? ReadMark::LastOfFull : ReadMark::Last;
            PushKey(ring_, *key, readAt, mark);
            if (last) {
                WakeConsumer(ring_);
            }
            continue;
        }
        if (reader_.Ending() == InputEnding::Refused && WaitAtReadGate(ring_)) {
            continue;
        }
        MarkInputEnded(ring_);
        return;
    }
}

KeyRing& StartKeyCapture()
{
    // Without an eventfd the relay loop falls back to short timed waits.
    processKeyRing.WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Lives until the process ends; nothing joins or frees it. Held here
    // so that it stays reachable once its body has ended.
    static const TCheckThread* const kCapture = CreateThread<TCheckThread>(processKeyRing, STDIN_FILENO).release();
    (void)kCapture;
    return processKeyRing;
}

} // namespace dorvik
