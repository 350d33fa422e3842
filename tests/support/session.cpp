#include "session.h"

#include "process_tools.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ; // NOLINT(readability-redundant-declaration,cppcoreguidelines-avoid-non-const-global-variables)

namespace dorvik::test {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it has to follow the failed call directly.
void Check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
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
        // Nothing more for now is true; end of file and other errors are false.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void SetNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

struct PipeEnds {
    Fd read;
    Fd write;
};

PipeEnds MakePipe()
{
    std::array<int, 2> ends{};
    Check(::pipe2(ends.data(), O_CLOEXEC) == 0, "pipe");
    return {Fd(ends[0]), Fd(ends[1])};
}

struct PtyEnds {
    Fd master;
    Fd slave;
};

PtyEnds MakePty()
{
    int master = -1;
    int slave = -1;
    // openpty takes no flags, so close-on-exec is set afterwards. Only the master becomes
    // non-blocking; the slave, which the program gets, keeps the usual blocking behaviour.
    Check(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "openpty");
    PtyEnds ends{Fd(master), Fd(slave)};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    SetNonBlocking(master);
    return ends;
}

Fd OpenCloseOnExec(const char* path, int flags)
{
    Fd fd(::open(path, flags | O_CLOEXEC, 0644)); // NOLINT(cppcoreguidelines-pro-type-vararg)
    Check(fd.Valid(), path);
    return fd;
}

Fd Duplicate(const Fd& fd)
{
    // Asks for number 3 or higher, clear of the standard streams that Spawn overwrites. The copy
    // shares its file status flags with the original.
    Fd copy(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 3));
    Check(copy.Valid(), "dup");
    return copy;
}

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "dorvik-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const
{
    return path_ + "/" + std::string(name);
}

std::string TempDir::Read(std::string_view name) const
{
    const std::ifstream in(File(name), std::ios::binary);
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
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its mode changes.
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

namespace {

// The job's process group, for the shell's hang-up handler.
pid_t jobGroup = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void PassHangUpOn(int /*signal*/)
{
    ::kill(-jobGroup, SIGHUP);
    ::kill(-jobGroup, SIGCONT);
}

// A shell's part, as far as the tests need it, in the forked session leader:
// the program becomes a job of its own process group in the terminal's
// foreground, so its group is not orphaned; a hang-up is passed on to the
// job as shells do, or ignored; and the shell ends as the job ended, so the
// test sees the program's own status. Returns only in the job, which goes
// on to exec. Async-signal-safe calls only: the test process may have
// threads.
void RunAsJob(int tty, int report, bool passHangUp)
{
    (void)::signal(SIGTTOU, SIG_IGN);
    const pid_t job = ::fork();
    if (job < 0) {
        ::_exit(126);
    }
    if (job == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(tty, ::getpid());
        (void)::signal(SIGTTOU, SIG_DFL);
        return;
    }
    ::setpgid(job, job);
    ::tcsetpgrp(tty, job);
    jobGroup = job;
    (void)::signal(SIGHUP, passHangUp ? PassHangUpOn : SIG_IGN);
    if (::write(report, &job, sizeof job) != sizeof job) {
        ::_exit(126);
    }
    // Nothing of the program's streams stays open here but the terminal.
    const auto kept = static_cast<unsigned>(tty);
    if (kept > 0) {
        ::close_range(0, kept - 1, 0);
    }
    ::close_range(kept + 1, ~0U, 0);
    int status = 0;
    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    // The terminal back first: a leader that ends hangs up its foreground.
    ::tcsetpgrp(tty, ::getpgrp());
    if (WIFEXITED(status)) {
        ::_exit(WEXITSTATUS(status));
    }
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int signal = WTERMSIG(status);
    (void)::signal(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)::raise(signal);
    ::_exit(128 + signal);
}

} // namespace

Session::Session(const Launch& launch) : output_(launch.output)
{
    OpenTerminal(launch);
    // The test's copies of the program's ends live until the constructor returns; while they are
    // open, the pipes cannot show an end of file.
    const ChildStreams streams = PrepareStreams(launch);
    Spawn(launch, streams);
    FeedPipedInput(launch);
}

void Session::OpenTerminal(const Launch& launch)
{
    PtyEnds pty = MakePty();
    master_ = std::move(pty.master);
    // Kept open for the whole session, so the attributes can still be read after the program has
    // gone.
    slave_ = std::move(pty.slave);
    termios mode{};
    ::tcgetattr(slave_.Get(), &mode);
    if (launch.rawTerminal) {
        ::cfmakeraw(&mode);
    }
    // Without OPOST a "\n" arrives as written and does not become "\r\n".
    if (launch.plainOutput) {
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    }
    ::tcsetattr(slave_.Get(), TCSANOW, &mode);
    ::tcgetattr(slave_.Get(), &initial_);
}

Session::ChildStreams Session::PrepareStreams(const Launch& launch)
{
    ChildStreams streams;
    // Standard error has its own pipe in each setup, so messages never mix with the transcript.
    PipeEnds err = MakePipe();
    stderrPipe_ = std::move(err.read);
    SetNonBlocking(stderrPipe_.Get());
    streams.err = std::move(err.write);

    switch (launch.output) {
    case Output::Terminal:
    case Output::Closed:
        streams.out = Duplicate(slave_);
        break;
    case Output::Pipe:
    case Output::StalledPipe:
    case Output::ClosedPipe: {
        PipeEnds out = MakePipe();
        streams.out = std::move(out.write);
        // For ClosedPipe the read end closes at the end of this block, and the program's writes
        // fail with EPIPE. For StalledPipe it is kept, but OutputFd does not offer it, so the pipe
        // can fill up.
        if (launch.output != Output::ClosedPipe) {
            outputPipe_ = std::move(out.read);
            SetNonBlocking(outputPipe_.Get());
        }
        break;
    }
    case Output::DevFull:
        streams.out = OpenCloseOnExec("/dev/full", O_WRONLY);
        break;
    case Output::SmallFile:
        streams.out = OpenCloseOnExec((launch.directory + "/console.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        break;
    case Output::OtherTerminal: {
        PtyEnds other = MakePty();
        outputMaster_ = std::move(other.master);
        streams.out = std::move(other.slave);
        break;
    }
    }

    switch (launch.input) {
    case Input::Terminal:
    // Closed starts out like Terminal; Spawn closes the descriptor after putting it in place.
    case Input::Closed:
        streams.in = Duplicate(slave_);
        break;
    case Input::Null:
        streams.in = OpenCloseOnExec("/dev/null", O_RDONLY);
        break;
    case Input::Pipe:
    case Input::OpenPipe: {
        PipeEnds in = MakePipe();
        streams.in = std::move(in.read);
        // For OpenPipe the write end stays with the test, for Feed and CloseFeed; for Pipe,
        // FeedPipedInput fills and closes it.
        inputPipe_ = std::move(in.write);
        break;
    }
    case Input::Directory:
        streams.in = OpenCloseOnExec(launch.directory.c_str(), O_RDONLY | O_DIRECTORY);
        break;
    case Input::OtherTerminal: {
        PtyEnds other = MakePty();
        inputMaster_ = std::move(other.master);
        streams.in = std::move(other.slave);
        break;
    }
    }
    return streams;
}

void Session::Spawn(const Launch& launch, const ChildStreams& streams)
{
    std::vector<std::string> argv{launch.program};
    argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
    // A variable of the launch's takes the place of ours of that name.
    const auto named = [&launch](std::string_view variable) {
        const std::string_view name = variable.substr(0, variable.find('='));
        return std::ranges::any_of(launch.environment, [name](const std::string& v) {
            return std::string_view(v).substr(0, v.find('=')) == name;
        });
    };
    // Not tmux's, where the tests run inside it: the program asks less there.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!named(*e) && !std::string_view(*e).starts_with("TMUX=")) {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), launch.environment.begin(), launch.environment.end());
    std::vector<char*> argvPointers = ArgvPointers(argv);
    std::vector<char*> envPointers = ArgvPointers(env);

    std::array<int, 2> report{};
    Check(::pipe2(report.data(), O_CLOEXEC) == 0, "pipe");
    const Fd reportRead(report[0]);
    Fd reportWrite(report[1]);
    const bool underShell = !launch.sessionLeader && launch.controllingTerminal;
    shell_ = ::fork();
    Check(shell_ >= 0, "fork");
    if (shell_ != 0) {
        reportWrite.Reset();
        pid_ = shell_;
        if (underShell) {
            pid_t job = -1;
            while (::read(reportRead.Get(), &job, sizeof job) < 0 && errno == EINTR) {
            }
            Check(job > 0, "starting the job");
            pid_ = job;
        }
        return;
    }
    ::setsid();
    if (launch.controllingTerminal) {
        ::ioctl(slave_.Get(), TIOCSCTTY, 0);
    }
    if (underShell) {
        RunAsJob(slave_.Get(), reportWrite.Get(), launch.shellPassesHangUp);
    }
    ::dup2(streams.in.Get(), STDIN_FILENO);
    ::dup2(streams.out.Get(), STDOUT_FILENO);
    ::dup2(streams.err.Get(), STDERR_FILENO);
    if (launch.input == Input::Closed) {
        ::close(STDIN_FILENO);
    }
    if (launch.output == Output::Closed) {
        ::close(STDOUT_FILENO);
    }
    if (launch.nonBlockingInput) {
        SetNonBlocking(STDIN_FILENO);
    }
    // Only what the test gives it: nothing inherited from the test runner.
    ::close_range(3, ~0U, 0);
    if (::chdir(launch.directory.c_str()) != 0) {
        ::_exit(126);
    }
    if (launch.fileLimit) {
        const rlimit limit{*launch.fileLimit, *launch.fileLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (launch.output == Output::SmallFile) {
        const rlimit limit{kSmallFileBytes, kSmallFileBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    (void)::signal(SIGPIPE, SIG_DFL);
    for (const int signal : launch.ignoredSignals) {
        (void)::signal(signal, SIG_IGN);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
    ::_exit(126);
}

void Session::FeedPipedInput(const Launch& launch)
{
    if (launch.input != Input::Pipe) {
        return;
    }
    Feed(launch.pipedInput);
    inputPipe_.Reset();
}

Session::~Session()
{
    // Once the shell has been waited for, its pid may belong to another process and must not be
    // signalled.
    if (!exited_ && shell_ > 0) {
        // The program's children too, so no netcat outlives its session.
        for (const pid_t pid : ProcessTree(shell_)) {
            ::kill(pid, SIGKILL);
        }
        ::waitpid(shell_, nullptr, 0);
    }
}

int Session::OutputFd() const
{
    switch (output_) {
    case Output::Terminal:
        return master_.Get();
    case Output::Pipe:
        return outputPipe_.Get();
    case Output::OtherTerminal:
        return outputMaster_.Get();
    // Stalled and closed outputs, files and devices have nothing to read; poll skips a negative
    // descriptor.
    default:
        return -1;
    }
}

void Session::Type(std::string_view bytes) const
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_.Get(), bytes.data(), bytes.size());
        // The master is non-blocking, so a full line shows as EAGAIN and is tried again after a
        // moment. Output is not read meanwhile; Paste is for text long enough for that to matter.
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
        const ssize_t n = ::write(master_.Get(), bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        // Reading between the pieces keeps the program from blocking on its own output while input
        // still waits. 10000 bytes go as 4096, 4096 and 1808 if each write is taken whole; a
        // refused write waits up to 1 ms.
        Pump(n > 0 ? 0 : 1);
    }
}

std::size_t Session::UnreadInput() const
{
    int unread = 0;
    return ::ioctl(slave_.Get(), FIONREAD, &unread) == 0 && unread > 0 ? static_cast<std::size_t>(unread) : 0;
}

void Session::ReadUnreadInput() const
{
    ::tcflush(slave_.Get(), TCIFLUSH);
}

void Session::Feed(std::string_view bytes) const
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(inputPipe_.Get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Session::CloseFeed()
{
    inputPipe_.Reset();
}

void Session::HangUpTerminal()
{
    master_.Reset();
}

void Session::HangUpOutput()
{
    outputMaster_.Reset();
}

void Session::HangUpInput()
{
    inputMaster_.Reset();
}

void Session::CloseOutputPipe()
{
    if (output_ == Output::Pipe) {
        // Takes what was already written into the transcript before the reader disappears.
        Pump(0);
        outputPipe_.Reset();
        output_ = Output::ClosedPipe;
    }
}

void Session::ReadStalledOutput()
{
    if (output_ == Output::StalledPipe) {
        // From now on OutputFd offers the pipe, and the next Pump takes what has piled up.
        output_ = Output::Pipe;
    }
}

void Session::Pump(int timeoutMs)
{
    std::array<pollfd, 2> fds{{{OutputFd(), POLLIN, 0}, {stderrPipe_.Get(), POLLIN, 0}}};
    ::poll(fds.data(), fds.size(), timeoutMs);
    // A pipe at its end is dropped, or poll would return at once each time and the waits would
    // spin. A terminal's master is kept, since typing and attribute checks still need the
    // terminal.
    if (OutputFd() >= 0 && !Drain(OutputFd(), transcript_) && output_ == Output::Pipe) {
        outputPipe_.Reset();
    }
    if (stderrPipe_.Valid() && !Drain(stderrPipe_.Get(), stderr_)) {
        stderrPipe_.Reset();
    }
}

std::size_t Session::ReadOutput(int timeoutMs)
{
    const std::size_t before = transcript_.size();
    Pump(timeoutMs);
    return transcript_.size() - before;
}

bool Session::WaitForOutput(std::string_view text, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Searches the whole transcript, so text that came before the call counts too.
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
        // Reaps the shell once and keeps the status, so later calls return the same value without
        // waiting again.
        if (::waitpid(shell_, &status_, WNOHANG) == shell_) {
            exited_ = true;
            break;
        }
        if (Clock::now() > end) {
            return std::nullopt;
        }
        // Keeps reading, because a program blocked on a full terminal or pipe would never get to
        // its exit.
        Pump(5);
    }
    // Picks up what was written between the last read and the exit.
    Pump(0);
    return status_;
}

bool Session::WaitForState(char state, int timeoutMs) const
{
    return Eventually([&] { return ProcessState(pid_) == state; }, timeoutMs);
}

bool Session::WaitForRawMode(int timeoutMs) const
{
    // Canonical mode going off is taken as the sign; other attributes are not looked at.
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
    ::tcgetattr(slave_.Get(), &now);
    return now;
}

void Session::SetAttributes(const termios& mode) const
{
    ::tcsetattr(slave_.Get(), TCSANOW, &mode);
}

pid_t Session::ForegroundGroup() const
{
    // Asked of the master, as the slave answers only a process whose controlling terminal it is.
    return ::tcgetpgrp(master_.Get());
}

void Session::Signal(int signal) const
{
    ::kill(pid_, signal);
}

EchoService::EchoService(std::vector<std::string> arguments)
{
    PipeEnds out = MakePipe();
    std::vector<std::string> argv{ECHO_SERVICE, "--lifetime", "300"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers = ArgvPointers(argv);
    pid_ = ::fork();
    Check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        ::dup2(out.write.Get(), STDOUT_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(126);
    }
    // With the test's write end closed, a service that ends early gives end of file here, and the
    // empty port below becomes an error.
    out.write.Reset();
    char c = 0;
    // The first line of the service's output is its port, read byte by byte up to the newline.
    while (::read(out.read.Get(), &c, 1) == 1 && c != '\n') {
        port_.push_back(c);
    }
    if (port_.empty()) {
        throw std::runtime_error("echo service did not start");
    }
}

EchoService::~EchoService()
{
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::string FreeLoopbackPort()
{
    const Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    Check(probe.Get() >= 0 && ::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "bind");
    return std::to_string(ntohs(address.sin_port));
}

bool Listening(const std::string& port)
{
    std::ifstream table("/proc/net/tcp");
    std::array<char, 8> hex{};
    (void)std::snprintf(hex.data(), hex.size(), ":%04X", static_cast<unsigned>(std::stoul(port)));
    // The table shows addresses in hexadecimal: port 8080 ends the local address with ":1F90", and
    // 0A is the listening state. It covers IPv4 sockets.
    constexpr std::string_view kListen = "0A";
    std::string line;
    // Skips the column headings.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        fields >> slot >> local >> remote >> state;
        if (local.ends_with(hex.data()) && state == kListen) {
            return true;
        }
    }
    return false;
}

bool SameAttributes(const termios& a, const termios& b)
{
    // Compared field by field, because the structure may hold padding that means nothing.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

bool Eventually(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tried before the clock is looked at, so it runs at least once, even with a
    // timeout of 0.
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace dorvik::test
