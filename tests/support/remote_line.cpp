// A harmless program for the far end of a terminal served over TCP: it
// reads lines on its pseudo-terminal, whose erase character it sets to BS
// as many device consoles have it, and answers each with the bytes it got
// (control bytes as <xx>). SIGINT from the terminal's Ctrl-C makes it say
// so. It takes no commands and ends by itself within a minute.

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

// Set by the handler, which can reach nothing else.
volatile std::sig_atomic_t interrupted = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void OnInterrupt(int /*signal*/)
{
    interrupted = 1;
}

void Say(const std::string& text)
{
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) {
        // The connection has gone; the loop ends at the next read.
    }
}

std::string Shown(const char* bytes, std::size_t size)
{
    std::string shown;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            std::array<char, 8> hex{};
            (void)std::snprintf(hex.data(), hex.size(), "<%02x>", c);
            shown += hex.data();
        } else {
            shown.push_back(static_cast<char>(c));
        }
    }
    return shown;
}

} // namespace

int main()
{
    ::alarm(60);
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        mode.c_cc[VERASE] = '\b';
        mode.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &action, nullptr);

    Say("remote ready\r\n");
    std::array<char, 512> line{};
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, line.data(), line.size());
        if (interrupted != 0) {
            interrupted = 0;
            Say("remote interrupted\r\n");
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        Say("remote got [" + Shown(line.data(), static_cast<std::size_t>(n)) + "]\r\n");
    }
}
