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

enum Slot : std::size_t { ChildOutput, WakeUp, ChildEnd, ChildInput, Console, ChildErrors, Peer, Count };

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
    std::array<pollfd, Slot::Count> all{};
    all[Slot::ChildOutput] = {slots.childOutput, POLLIN, 0};
    all[Slot::WakeUp] = {slots.wakeUp, POLLIN, 0};
    all[Slot::ChildEnd] = {slots.childEnd, POLLIN, 0};
    all[Slot::ChildInput] = {slots.childInput, POLLOUT, 0};
    all[Slot::Console] = {slots.console, POLLOUT, 0};
    all[Slot::ChildErrors] = {slots.childErrors, POLLIN, 0};
    // Its close alone: the bytes before it are netcat's to read.
    all[Slot::Peer] = {slots.peer, POLLRDHUP, 0};
    // Only the slots in use: poll refuses more entries than the descriptor
    // limit, which a parent may have set low.
    std::array<pollfd, Slot::Count> fds{};
    std::array<std::size_t, Slot::Count> slotOf{};
    std::size_t used = 0;
    for (std::size_t slot = 0; slot < all.size(); ++slot) {
        if (all[slot].fd >= 0) {
            slotOf[used] = slot;
            fds[used++] = all[slot];
        }
    }
    const int count = ::poll(fds.data(), used, timeout);
    if (count < 0 && errno != EINTR) {
        const int error = errno;
        throw EInOutError("Failed to wait", error);
    }
    WaitFound found;
    found.interrupted = count < 0;
    if (count <= 0) {
        return found;
    }
    std::array<bool, Slot::Count> fired{};
    for (std::size_t i = 0; i < used; ++i) {
        fired[slotOf[i]] = fds[i].revents != 0;
    }
    if (fired[Slot::WakeUp]) {
        EmptyWakeUps(slots.wakeUp);
    }
    found.childOutput = fired[Slot::ChildOutput];
    found.childEnd = fired[Slot::ChildEnd];
    found.childInput = fired[Slot::ChildInput];
    found.console = fired[Slot::Console];
    found.childErrors = fired[Slot::ChildErrors];
    found.peer = fired[Slot::Peer];
    return found;
}

} // namespace dorvik
