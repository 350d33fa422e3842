#include "frontend/peer_watch.h"

#include "host/descriptor_copy.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace dorvik {

PeerLook LookForConnection(pid_t pid, int pidfd)
{
    if (pidfd < 0 || pid <= 0) {
        return {Fd(), true};
    }
    for (const int fd : SocketDescriptors(pid)) {
        DescriptorCopy copy = CopyDescriptor(pidfd, fd);
        if (!copy.fd.Valid()) {
            // Closed between the listing and the copy: netcat gave up on
            // one address for the next.
            if (copy.error == EBADF) {
                continue;
            }
            return {Fd(), true};
        }
        if (TcpConnected(copy.fd.Get())) {
            return {std::move(copy.fd), false};
        }
    }
    return {};
}

bool PeerWatch::PeerGone(bool fired, bool output, std::int64_t now)
{
    switch (state_) {
    case State::Watching:
        if (!fired) {
            return false;
        }
        Stop();
        return true;
    case State::Looking: {
        const bool shownConnected = output && (!lastLook_ || now >= *lastLook_ + kFirstRetryMilliseconds);
        if (now >= nextLook_ || shownConnected) {
            Look(now);
        }
        return false;
    }
    case State::Done:
        return false;
    }
    return false;
}

void PeerWatch::Look(std::int64_t now)
{
    PeerLook found = look_();
    if (found.socket.Valid()) {
        socket_ = std::move(found.socket);
        state_ = State::Watching;
    } else if (found.refused) {
        state_ = State::Done;
    } else {
        lastLook_ = now;
        nextLook_ = now + retry_;
        retry_ = std::min(retry_ * 2, kLongestRetryMilliseconds);
    }
}

void PeerWatch::Stop() noexcept
{
    socket_.Reset();
    state_ = State::Done;
}

} // namespace dorvik
