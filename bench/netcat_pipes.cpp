/*
 * Puts the terminal in raw mode and runs netcat as a child on two pipes while the object lives,
 * and supplies the copy step a relay loops on. The destructor ends and reaps the child before it
 * puts the saved mode back.
 */
#include "netcat_pipes.h"

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>

namespace dorvik::bench {

NetcatOnPipes::NetcatOnPipes(const char* host, const char* port)
{
    // Fails when standard input is not a terminal; the flag then keeps the destructor from setting
    // a mode that was never saved.
    terminal_ = ::tcgetattr(STDIN_FILENO, &savedMode_) == 0;
    if (terminal_) {
        termios raw = savedMode_;
        ::cfmakeraw(&raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    if (::pipe(in.data()) != 0 || ::pipe(out.data()) != 0) {
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        // The child must drop its copy of in[1] above all: while it held that write end, netcat
        // would never see the end of its input.
        for (const int fd : {in[0], in[1], out[0], out[1]}) {
            ::close(fd);
        }
        ::execl("/bin/netcat", "/bin/netcat", host, port, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    (void)::signal(SIGPIPE, SIG_IGN);
}

NetcatOnPipes::~NetcatOnPipes()
{
    if (child_ > 0) {
        ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, 0);
        ::close(input_);
        ::close(output_);
    }
    if (terminal_) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode_);
    }
}

bool MoveChunk(int from, int to)
{
    std::array<char, 255> buffer{};
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n <= 0) {
        return false;
    }
    if (::write(to, buffer.data(), static_cast<std::size_t>(n)) < 0) {
        // Like the program, the anchors do not look at write results.
    }
    return true;
}

} // namespace dorvik::bench
