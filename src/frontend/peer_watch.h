#pragma once

#include "host/fd.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace dorvik {

// What a look at netcat's descriptors found: a copy of its connected
// socket, or none yet; refused when the system does not let us take one
// (no pidfd_getfd, a stricter ptrace policy, a filter), so that no later
// look would do better.
struct PeerLook {
    Fd socket;
    bool refused = false;
};
// A look at netcat's descriptors now: the program's looks at its process
// (NetcatSide::FindConnection), a test's finds what the test put there.
using PeerLooker = std::function<PeerLook()>;

// Looks through netcat's descriptors for a TCP socket that has connected.
[[nodiscard]] PeerLook LookForConnection(pid_t pid, int pidfd);

// netcat notices that the remote closed only when a send fails, so a dead
// connection would wait for the user's next key, and the keys after it
// would reach the local shell. The watch holds a copy of netcat's socket
// and is told by the one wait when its peer has closed (POLLRDHUP); it never
// reads from it, so every byte the remote sent is still netcat's to pass on.
//
// netcat connects at a moment we do not see, and before it has there is no
// peer to lose: the first look is in the first pass that relays, after netcat's
// first moments; while it has not connected the next look waits twice as
// long as the one before (bounded), or comes at once when netcat's output
// shows that it has. Once the copy is taken the watch costs nothing until
// the peer closes.
class PeerWatch {
public:
    static constexpr std::int64_t kFirstRetryMilliseconds = 100;
    static constexpr std::int64_t kLongestRetryMilliseconds = 10000;

    explicit PeerWatch(PeerLooker look) : look_(std::move(look)) {}

    // The wait's slot: our copy of netcat's socket, -1 while there is none.
    [[nodiscard]] int Handle() const noexcept { return socket_.Get(); }
    // When the next look is due; none once the copy is taken or will never be.
    [[nodiscard]] std::optional<std::int64_t> Deadline() const noexcept
    {
        return state_ == State::Looking ? std::optional(nextLook_) : std::nullopt;
    }
    // After a wait while relaying, at the pass's now, with whether the slot
    // fired and whether netcat's output came: looks when due, and is true
    // once, when the peer has closed or reset the connection. The copy is
    // gone then.
    bool PeerGone(bool fired, bool output, std::int64_t now);
    // The way out: our copy goes, so the connection never outlives netcat.
    void Stop() noexcept;

private:
    enum class State : std::uint8_t { Looking, Watching, Done };

    void Look(std::int64_t now);

    PeerLooker look_;
    State state_ = State::Looking;
    Fd socket_;
    std::int64_t nextLook_ = 0; // the first is due at once
    std::optional<std::int64_t> lastLook_;
    std::int64_t retry_ = kFirstRetryMilliseconds;
};

} // namespace dorvik
