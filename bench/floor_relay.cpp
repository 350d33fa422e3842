#include "floor_relay.h"

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>

namespace dorvik::bench {

namespace {

// One read of up to 255 bytes from one descriptor, written to another;
// false at the end of the input.
bool Move(int from, int to)
{
    std::array<char, 255> buffer{};
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n <= 0) {
        return false;
    }
    if (::write(to, buffer.data(), static_cast<std::size_t>(n)) < 0) {
        // Like the program, the floor does not look at write results.
    }
    return true;
}

} // namespace

int FloorRelay(const char* host, const char* port)
{
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    if (::pipe(in.data()) != 0 || ::pipe(out.data()) != 0) {
        return 1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        for (const int fd : {in[0], in[1], out[0], out[1]}) {
            ::close(fd);
        }
        ::execl("/bin/netcat", "/bin/netcat", host, port, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    (void)::signal(SIGPIPE, SIG_IGN);
    for (bool open = true; open;) {
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {out[0], POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            open = Move(out[0], STDOUT_FILENO);
        }
        if (open && (fds[0].revents & POLLIN) != 0) {
            open = Move(STDIN_FILENO, in[1]);
        }
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    return 0;
}

} // namespace dorvik::bench
