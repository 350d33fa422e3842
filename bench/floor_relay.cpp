/*
 * Relays between the terminal and a netcat child in one thread, waking for whichever side has
 * data.
 */
#include "floor_relay.h"

#include "netcat_pipes.h"

#include <poll.h>
#include <unistd.h>

#include <array>

namespace dorvik::bench {

int FloorRelay(const char* host, const char* port)
{
    const NetcatOnPipes netcat(host, port);
    if (!netcat.Started()) {
        return 1;
    }
    for (bool open = true; open;) {
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {netcat.Output(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        // When netcat exits with nothing left to read, only POLLHUP is set; the read then returns
        // 0 and ends the loop.
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            open = MoveChunk(netcat.Output(), STDOUT_FILENO);
        }
        if (open && (fds[0].revents & POLLIN) != 0) {
            open = MoveChunk(STDIN_FILENO, netcat.Input());
        }
    }
    return 0;
}

} // namespace dorvik::bench
