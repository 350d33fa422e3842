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
static_assert(sizeof(WaitSlots) == Slot::Count * sizeof(int), "an entry for each slot");

void EmptyWakeUps(int wakeFd) noexcept
{
    std::uint64_t count = 0;
    if (::read(wakeFd, &count, sizeof count) < 0) {
        // Only emptying it matters: a failed read had nothing to empty.
    }
}

// poll on the slots in use alone: it refuses more entries than the
// descriptor limit, which a parent may have set low.
int PollInUse(std::array<pollfd, Slot::Count>& all, int timeout) noexcept
{
    std::array<pollfd, Slot::Count> used{};
    std::array<std::size_t, Slot::Count> slotOf{};
    std::size_t count = 0;
    for (std::size_t slot = 0; slot < all.size(); ++slot) {
        if (all[slot].fd >= 0) {
            slotOf[count] = slot;
            used[count++] = all[slot];
        }
    }
    const int ready = ::poll(used.data(), count, timeout);
    for (std::size_t i = 0; i < count; ++i) {
        all[slotOf[i]].revents = used[i].revents;
    }
    return ready;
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
    // Its close alone: the bytes before it are netcat's to read.
    fds[Slot::Peer] = {slots.peer, POLLRDHUP, 0};
    // poll skips the slots left out; only under a low descriptor limit are
    // they taken out of the entries first, as that costs the loop each pass.
    int count = ::poll(fds.data(), fds.size(), timeout);
    if (count < 0 && errno == EINVAL) {
        count = PollInUse(fds, timeout);
    }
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
    found.peer = fds[Slot::Peer].revents != 0;
    return found;
}

} // namespace dorvik
