#include "keyboard/check_thread.h"

#include "host/clock.h"
#include "host/exit_guard.h"
#include "host/job_control.h"
#include "host/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace dorvik {

namespace {

// A terminal that hung up no longer answers as one, but is still a device.
bool IsCharacterDevice(int fd) noexcept
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

} // namespace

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
            ending_ = InputEnding::EndOfInput;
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
        if (errno != EIO || !IsCharacterDevice(fd_)) {
            ending_ = InputEnding::Failed;
        } else if (InBackground(fd_)) {
            // Another job has the terminal; the read would have stopped us.
            ending_ = InputEnding::InBackground;
        } else {
            ending_ = InputEnding::HungUp;
        }
        return std::nullopt;
    }
}

TCheckThread::TCheckThread(KeyRing& ring, int fd) : TThread(false, kStackSize), ring_(ring), reader_(fd) {}

void TCheckThread::Execute()
{
    // Signals from outside are the main thread's to handle, and a read from
    // the background must not stop the process behind its back.
    ExitGuard::BlockInThisThread();
    for (;;) {
        const unsigned resumes = ResumeCount();
        const std::optional<std::uint8_t> key = reader_.Take();
        if (key) {
            ring_.Storing.store(true, std::memory_order_release);
            PushKey(ring_, *key, MillisecondClock);
            if (reader_.Drained()) {
                ring_.Storing.store(false, std::memory_order_release);
                WakeConsumer(ring_);
            }
            continue;
        }
        if (reader_.Ending() == InputEnding::InBackground) {
            // The relay loop stops the program; read again once it is back
            // in the foreground (at once if it came back meanwhile).
            if (ResumeCount() == resumes) {
                RequestStop();
                WakeConsumer(ring_);
                WaitForResumeAfter(resumes);
            }
            continue;
        }
        MarkInputEnded(ring_);
        if (reader_.Ending() == InputEnding::HungUp) {
            // The terminal has gone, as a hang-up signal would have said.
            (void)::kill(::getpid(), SIGHUP);
        }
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
