#include "frontend/wait_slots.h"

#include "host/failure.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace dorvik {

namespace {

enum Slot : std::size_t { ChildOutput, WakeUp, ChildEnd, ChildInput, Console, ChildErrors, Count };

void EmptyWakeUps(int wakeFd) noexcept
{
    std::uint64_t count = 0;
    if (::read(wakeFd, &count, sizeof count) < 0) {
        // Only emptying it matters: a failed read had nothing to empty.
    }
}

} // namespace

WaitFound WaitOn(const WaitSlots& slots, int timeout)
{
    std::array<pollfd, Slot::Count> fds{};
    fds[Slot::ChildOutput] = {slots.childOutput, POLLIN, 0};
    fds[Slot::WakeUp] = {slots.wakeUp, POLLIN, 0};
    fds[Slot::ChildEnd] = {slots.childEnd, POLLIN, 0};
    fds[Slot::ChildInput] = {slots.childInput, POLLOUT, 0};
    fds[Slot::Console] = {slots.console, POLLOUT, 0};
    fds[Slot::ChildErrors] = {slots.childErrors, POLLIN, 0};
    const int count = ::poll(fds.data(), fds.size(), timeout);
    if (count < 0 && errno != EINTR) {
        const int error = errno;
        throw EInOutError("Failed to wait", error);
    }
    WaitFound found;
    found.interrupted = count < 0;
    if (count <= 0) {
        return found;
    }
    if (fds[Slot::WakeUp].revents != 0) {
        EmptyWakeUps(slots.wakeUp);
    }
    found.childOutput = fds[Slot::ChildOutput].revents != 0;
    found.childEnd = fds[Slot::ChildEnd].revents != 0;
    found.childInput = fds[Slot::ChildInput].revents != 0;
    found.console = fds[Slot::Console].revents != 0;
    found.childErrors = fds[Slot::ChildErrors].revents != 0;
    return found;
}

} // namespace dorvik
