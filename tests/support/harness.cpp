#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace dorvik::test {

namespace {

using Clock = std::chrono::steady_clock;

void Check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Appends what can be read from fd without waiting; false at its end.
bool Drain(int fd, std::string& into)
{
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void SetNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "dorvik-test-XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const
{
    return path_ + "/" + std::string(name);
}

std::string TempDir::Read(std::string_view name) const
{
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool TempDir::Exists(std::string_view name) const
{
    return ::access(File(name).c_str(), F_OK) == 0;
}

void TempDir::Write(std::string_view name, std::string_view bytes, mode_t mode) const
{
    const std::string file = File(name);
    std::ofstream(file, std::ios::binary) << bytes;
    ::chmod(file.c_str(), mode);
}

void TempDir::Link(std::string_view name, const std::string& target) const
{
    Check(::symlink(target.c_str(), File(name).c_str()) == 0, "symlink");
}

void TempDir::MakeDirectory(std::string_view name) const
{
    Check(::mkdir(File(name).c_str(), 0755) == 0, "mkdir");
}

Session::Session(const Launch& launch)
{
    Check(::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0, "openpty");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    SetNonBlocking(master_);
    if (launch.plainOutput) {
        termios plain{};
        ::tcgetattr(slave_, &plain);
        plain.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(slave_, TCSANOW, &plain);
    }
    ::tcgetattr(slave_, &initial_);

    std::array<int, 2> errPipe{};
    Check(::pipe2(errPipe.data(), O_CLOEXEC) == 0, "pipe");
    stderrRead_ = errPipe[0];
    SetNonBlocking(stderrRead_);

    int out = slave_;
    int outSlave = -1;
    std::array<int, 2> outPipe{-1, -1};
    switch (launch.output) {
    case Output::Terminal:
        outputRead_ = master_;
        break;
    case Output::Pipe:
    case Output::ClosedPipe:
        Check(::pipe2(outPipe.data(), O_CLOEXEC) == 0, "pipe");
        out = outPipe[1];
        outputRead_ = outPipe[0];
        SetNonBlocking(outputRead_);
        if (launch.output == Output::ClosedPipe) {
            ::close(outputRead_);
            outputRead_ = -1;
        }
        break;
    case Output::DevFull:
        out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        Check(out >= 0, "open /dev/full");
        break;
    case Output::OtherTerminal:
        Check(::openpty(&outputMaster_, &outSlave, nullptr, nullptr, nullptr) == 0, "openpty");
        ::fcntl(outputMaster_, F_SETFD, FD_CLOEXEC);
        ::fcntl(outSlave, F_SETFD, FD_CLOEXEC);
        SetNonBlocking(outputMaster_);
        out = outSlave;
        outputRead_ = outputMaster_;
        break;
    }

    int in = slave_;
    std::array<int, 2> inPipe{-1, -1};
    if (launch.input == Input::Null) {
        in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else if (launch.input == Input::Pipe) {
        Check(::pipe2(inPipe.data(), O_CLOEXEC) == 0, "pipe");
        in = inPipe[0];
    }

    std::vector<std::string> argv{launch.program};
    argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), launch.environment.begin(), launch.environment.end());
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(env);

    pid_ = ::fork();
    Check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // Only what the test gives it: nothing inherited from the test runner.
        ::close_range(3, ~0U, 0);
        if (::chdir(launch.directory.c_str()) != 0) {
            ::_exit(126);
        }
        if (launch.fileLimit) {
            const rlimit limit{*launch.fileLimit, *launch.fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(126);
    }
    ::close(errPipe[1]);
    if (out != slave_) {
        ::close(out);
    }
    if (in != slave_) {
        ::close(in);
    }
    if (launch.input == Input::Pipe) {
        const std::string& bytes = launch.pipedInput;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(inPipe[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(inPipe[1]);
    }
}

Session::~Session()
{
    if (!exited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {master_, slave_, outputMaster_, stderrRead_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (outputRead_ >= 0 && outputRead_ != master_ && outputRead_ != outputMaster_) {
        ::close(outputRead_);
    }
}

void Session::Type(std::string_view bytes) const
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Session::Paste(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        Pump(n > 0 ? 0 : 1);
    }
}

void Session::HangUpTerminal()
{
    if (outputRead_ == master_) {
        outputRead_ = -1;
    }
    ::close(master_);
    master_ = -1;
}

void Session::Pump(int timeoutMs)
{
    std::array<pollfd, 2> fds{{{outputRead_, POLLIN, 0}, {stderrRead_, POLLIN, 0}}};
    ::poll(fds.data(), fds.size(), timeoutMs);
    if (outputRead_ >= 0 && !Drain(outputRead_, transcript_) && outputRead_ != master_ &&
        outputRead_ != outputMaster_) {
        ::close(outputRead_);
        outputRead_ = -1;
    }
    if (stderrRead_ >= 0 && !Drain(stderrRead_, stderr_)) {
        ::close(stderrRead_);
        stderrRead_ = -1;
    }
}

bool Session::WaitForOutput(std::string_view text, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (transcript_.find(text) == std::string::npos) {
        if (Clock::now() > end) {
            return false;
        }
        Pump(10);
    }
    return true;
}

std::optional<int> Session::WaitExit(int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!exited_) {
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            break;
        }
        if (Clock::now() > end) {
            return std::nullopt;
        }
        Pump(5);
    }
    Pump(0);
    return status_;
}

bool Session::WaitForState(char state, int timeoutMs) const
{
    return Eventually(
        [&] {
            std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() && line[close + 2] == state;
        },
        timeoutMs);
}

bool Session::WaitForRawMode(int timeoutMs) const
{
    return Eventually([&] { return (Attributes().c_lflag & ICANON) == 0; }, timeoutMs);
}

std::string Session::Stderr()
{
    Pump(0);
    return stderr_;
}

termios Session::Attributes() const
{
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
}

void Session::Signal(int signal) const
{
    ::kill(pid_, signal);
}

void Session::HangUpOutput()
{
    if (outputMaster_ >= 0) {
        ::close(outputMaster_);
        outputMaster_ = -1;
        outputRead_ = -1;
    }
}

EchoService::EchoService(std::vector<std::string> arguments)
{
    std::array<int, 2> out{};
    Check(::pipe2(out.data(), O_CLOEXEC) == 0, "pipe");
    std::vector<std::string> argv{ECHO_SERVICE, "--lifetime", "300"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers = Pointers(argv);
    pid_ = ::fork();
    Check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(126);
    }
    ::close(out[1]);
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        port_.push_back(c);
    }
    ::close(out[0]);
    if (port_.empty()) {
        throw std::runtime_error("echo service did not start");
    }
}

EchoService::~EchoService()
{
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

CommandResult RunCommand(const std::vector<std::string>& command)
{
    std::vector<std::string> argv = command;
    std::vector<char*> pointers = Pointers(argv);
    std::array<int, 2> out{};
    Check(::pipe2(out.data(), O_CLOEXEC) == 0, "pipe");
    const pid_t pid = ::fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(out[1]);
    CommandResult result;
    std::array<char, 4096> buffer{};
    for (ssize_t n = 0; (n = ::read(out[0], buffer.data(), buffer.size())) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        result.output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool ProcessExists(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

bool SameAttributes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

bool Eventually(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void UseFakeChild(const TempDir& dir)
{
    dir.Link("netcat", FAKE_NETCAT);
}

Launch FakeChildLaunch(const TempDir& dir, const std::string& mode, const std::string& arg)
{
    UseFakeChild(dir);
    Launch launch;
    launch.arguments = {"host", "port"};
    launch.directory = dir.Path();
    launch.environment = {"FAKE_MODE=" + mode, "FAKE_ARG=" + arg};
    launch.plainOutput = true;
    return launch;
}

Launch TracedLaunch(const TempDir& dir, const std::string& mode, const std::string& arg)
{
    Launch launch = FakeChildLaunch(dir, mode, arg);
    launch.program = "/usr/bin/strace";
    launch.arguments = {"-e", "trace=write", "-o", dir.File("trace"), DORVIK_UNDER_TEST, "h", "p"};
    launch.plainOutput = false;
    return launch;
}

bool CanTrace()
{
    return RunCommand({"strace", "-o", "/dev/null", "true"}).status == 0;
}

std::vector<std::size_t> ConsoleWriteSizes(const std::string& straceLog)
{
    std::vector<std::size_t> sizes;
    std::istringstream lines(straceLog);
    const std::regex write(R"(^write\(1, .*\) += (\d+)$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, write)) {
            sizes.push_back(std::stoul(match[1].str()));
        }
    }
    return sizes;
}

std::string ConnectBanner(std::string_view host, std::string_view port)
{
    std::string s = "\r\n -------------------------------------------- \r\n"
                    "\x1b[1;33m dorvik\x1b[0m - a network communicator using \x1b[1;32mnetcat \x1b[0m\r\n\n"
                    "   host = ";
    s.append(host).append("\r\n   port = ").append(port).append("\r\n\n");
    s.append(" \x1b[7mpress shift-f1 to exit, or shift-f2 to sleep\x1b[0m\r\n");
    s.append(" -------------------------------------------- \r\n\n");
    return s;
}

} // namespace dorvik::test
