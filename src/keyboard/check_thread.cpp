#include "keyboard/check_thread.h"

#include "host/clock.h"
#include "host/exit_guard.h"
#include "host/failure.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace dorvik {

std::optional<std::uint8_t> InputReader::Take()
{
    if (position_ < end_) {
        return buffer_[position_++];
    }
    ssize_t count = 0;
    do {
        count = ::read(fd_, buffer_.data(), buffer_.size());
    } while (count < 0 && (errno == EINTR || errno == EAGAIN));
    position_ = 0;
    end_ = 0;
    if (count < 0) {
        throw EInOutError(SystemMessage(errno));
    }
    if (count == 0) {
        return std::nullopt;
    }
    end_ = static_cast<std::size_t>(count);
    position_ = 1;
    return buffer_[0];
}

TCheckThread::TCheckThread(KeyRing& ring, int fd) : TThread(false, kStackSize), ring_(ring), reader_(fd) {}

void TCheckThread::Execute()
{
    // Signals from outside are the main thread's to handle.
    ExitGuard::BlockInThisThread();
    for (;;) {
        const std::optional<std::uint8_t> key = reader_.Take();
        if (!key) {
            MarkInputEnded(ring_);
            return;
        }
        PushKey(ring_, *key, MillisecondClock);
        if (reader_.Drained()) {
            WakeConsumer(ring_);
        }
    }
}

void StartKeyCapture()
{
    // Without an eventfd the relay loop falls back to short timed waits.
    Keys.WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Lives until the process ends; nothing joins or frees it.
    (void)CreateThread<TCheckThread>(Keys, STDIN_FILENO).release();
}

} // namespace dorvik
