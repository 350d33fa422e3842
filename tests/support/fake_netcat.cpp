// A child that misbehaves on purpose, standing in for netcat in tests. It
// works in its working directory: it writes its arguments to argv.bin
// (NUL-separated) and, once it answers SIGUSR1 and SIGUSR2, its pid to pid,
// and does what FAKE_MODE says:
//   record     append standard input to stdin.bin, echo it back; end at EOF
//   flood      write FAKE_ARG bytes in one write, then as record
//   exit       exit at once with status FAKE_ARG
//   lastwords  write FAKE_ARG, then exit 0 at once
//   stubborn   ignore SIGTERM, then as record
//   neverreads never read standard input, as a peer that stopped reading
//   linger     as record, but stay after the end of input until ended
//   complain   write FAKE_ARG bytes to standard error, then as record
//   floodlater as flood, once a file named go appears
//   script     write the NUL-separated pieces of the file script one at a
//              time, a moment apart (so each is a read of its own), then as
//              record; FAKE_ARG "exit" ends it after the last piece instead,
//              "linger" stays after the end of input as linger does; the file
//              written appears once the last piece is written
// On SIGUSR1 it makes a process group of its own the terminal's foreground,
// as a shell's other job would; on SIGUSR2 it gives it back to its parent's.
// Whatever the mode, it ends by itself within a minute.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void WriteFile(const char* name, std::string_view bytes, int flags)
{
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd >= 0) {
        if (::write(fd, bytes.data(), bytes.size()) < 0) {
            // A test looks at the file; a missing line shows there.
        }
        ::close(fd);
    }
}

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void SetForeground(pid_t group)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty >= 0) {
        ::tcsetpgrp(tty, group);
        ::close(tty);
    }
}

extern "C" void OnTakeForeground(int /*signal*/)
{
    ::setpgid(0, 0);
    SetForeground(::getpgrp());
}

extern "C" void OnGiveForeground(int /*signal*/)
{
    SetForeground(::getpgid(::getppid()));
}

void Idle()
{
    for (;;) {
        ::pause();
    }
}

int Record(bool linger)
{
    WriteFile("stdin.bin", "", O_TRUNC);
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (linger) {
                Idle();
            }
            return 0;
        }
        const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
        WriteFile("stdin.bin", bytes, O_APPEND);
        WriteAll(STDOUT_FILENO, bytes);
    }
}

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('!' + (i % 90));
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    ::alarm(60);
    std::string arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(argv[i]).push_back('\0');
    }
    WriteFile("argv.bin", arguments, O_TRUNC);

    // Changing the terminal's foreground from a background group is allowed
    // only with SIGTTOU ignored.
    (void)::signal(SIGTTOU, SIG_IGN);
    (void)::signal(SIGUSR1, OnTakeForeground);
    (void)::signal(SIGUSR2, OnGiveForeground);
    // Only now: a test signals the pid as soon as it can read it, and
    // SIGUSR1 before its handler would end the child.
    WriteFile("pid", std::to_string(::getpid()), O_TRUNC);

    const char* modeValue = std::getenv("FAKE_MODE");
    const char* argValue = std::getenv("FAKE_ARG");
    const std::string_view mode = modeValue != nullptr ? modeValue : "record";
    const std::string arg = argValue != nullptr ? argValue : "";

    if (mode == "exit") {
        return std::atoi(arg.c_str());
    }
    if (mode == "lastwords") {
        WriteAll(STDOUT_FILENO, arg);
        return 0;
    }
    if (mode == "floodlater") {
        while (::access("go", F_OK) != 0) {
            ::usleep(1000);
        }
    }
    if (mode == "flood" || mode == "floodlater") {
        WriteAll(STDOUT_FILENO, Pattern(static_cast<std::size_t>(std::atol(arg.c_str()))));
    }
    if (mode == "script") {
        std::string script;
        std::array<char, 4096> chunk{};
        const int fd = ::open("script", O_RDONLY | O_CLOEXEC);
        for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, chunk.data(), chunk.size())) > 0;) {
            script.append(chunk.data(), static_cast<std::size_t>(n));
        }
        if (fd >= 0) {
            ::close(fd);
        }
        for (std::size_t at = 0; at < script.size();) {
            const std::size_t end = std::min(script.find('\0', at), script.size());
            WriteAll(STDOUT_FILENO, std::string_view(script).substr(at, end - at));
            ::usleep(20000);
            at = end + 1;
        }
        WriteFile("written", "", O_TRUNC);
        if (arg == "exit") {
            return 0;
        }
    }
    if (mode == "complain") {
        WriteAll(STDERR_FILENO, std::string(static_cast<std::size_t>(std::atol(arg.c_str())), 'e'));
    }
    if (mode == "stubborn") {
        (void)::signal(SIGTERM, SIG_IGN);
    }
    if (mode == "neverreads") {
        WriteFile("stdin.bin", "", O_TRUNC);
        Idle();
    }
    return Record(mode == "linger" || (mode == "script" && arg == "linger"));
}
