// A child that misbehaves on purpose, standing in for netcat in tests. It
// works in its working directory: it writes its arguments to argv.bin
// (NUL-separated) and its pid to pid, and does what FAKE_MODE says:
//   record     append standard input to stdin.bin, echo it back; end at EOF
//   flood      write FAKE_ARG bytes in one write, then as record
//   exit       exit at once with status FAKE_ARG
//   lastwords  write FAKE_ARG, then exit 0 at once
//   stubborn   ignore SIGTERM, then as record
// Whatever the mode, it ends by itself within a minute.

#include <fcntl.h>
#include <unistd.h>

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
        (void)::write(fd, bytes.data(), bytes.size());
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

int Record()
{
    WriteFile("stdin.bin", "", O_TRUNC);
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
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
        bytes[i] = static_cast<char>('!' + i % 90);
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
    if (mode == "flood") {
        WriteAll(STDOUT_FILENO, Pattern(static_cast<std::size_t>(std::atol(arg.c_str()))));
    }
    if (mode == "stubborn") {
        ::signal(SIGTERM, SIG_IGN);
    }
    return Record();
}
