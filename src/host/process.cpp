#include "host/process.h"

#include "host/signals.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

extern char** environ; // NOLINT(readability-redundant-declaration,cppcoreguidelines-avoid-non-const-global-variables)

namespace dorvik {

namespace {

struct Pipe {
    Fd read;
    Fd write;
};

// Close-on-exec, so no descriptor of ours leaks into the child except the
// three it is given; and above 2, so placing them on 0, 1 and 2 in the child
// never overwrites one still to be placed.
Fd AboveStandard(int fd)
{
    if (fd > 2) {
        return Fd(fd);
    }
    const Fd low(fd);
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
        throw EProcess("Failed to create pipe", errno);
    }
    return Fd(moved);
}

Pipe MakePipe()
{
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw EProcess("Failed to create pipe", errno);
    }
    Fd read(ends[0]);
    Fd write(ends[1]);
    return Pipe{AboveStandard(read.Release()), AboveStandard(write.Release())};
}

Fd OpenPidFd(pid_t pid) noexcept
{
#ifdef SYS_pidfd_open
    return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return Fd();
#endif
}

} // namespace

std::size_t TInputPipeStream::NumBytesAvailable() const noexcept
{
    int count = 0;
    if (::ioctl(fd_.Get(), FIONREAD, &count) != 0 || count < 0) {
        return 0;
    }
    return static_cast<std::size_t>(count);
}

std::size_t TInputPipeStream::Read(char* into, std::size_t count) noexcept
{
    ssize_t n = 0;
    do {
        n = ::read(fd_.Get(), into, count);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t TOutputPipeStream::Write(std::string_view bytes) noexcept
{
    full_ = false;
    if (!fd_.Valid()) {
        return 0;
    }
    ssize_t n = 0;
    do {
        n = ::write(fd_.Get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        full_ = errno == EAGAIN || errno == EWOULDBLOCK;
        return 0;
    }
    return static_cast<std::size_t>(n);
}

TProcess::~TProcess()
{
    stderr_.Close();
    output_.Close();
    input_.Close();
    if (pid_ > 0 && !collected_) {
        ::kill(pid_, SIGKILL);
        WaitBlocking();
    }
}

void TProcess::Execute()
{
    const bool usePipes = (Options & poUsePipes) != 0;
    Pipe in;
    Pipe out;
    Pipe err;
    if (usePipes) {
        in = MakePipe();
        out = MakePipe();
        err = MakePipe();
        // Our end only: netcat's read end keeps its own, blocking, flags.
        // A write that waited for a full pipe would hold the whole loop.
        if (::fcntl(in.write.Get(), F_SETFL, O_NONBLOCK) != 0) {
            throw EProcess("Failed to create pipe", errno);
        }
    }

    // Everything the child needs is built before the fork: after it, only
    // async-signal-safe calls.
    std::vector<char*> argv;
    argv.reserve(Parameters.size() + 2);
    argv.push_back(Executable.data());
    for (std::string& parameter : Parameters) {
        argv.push_back(parameter.data());
    }
    argv.push_back(nullptr);

    // No handler of ours may run in the child before it has the defaults.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Not even a SIGKILL of ours leaves the child behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // A netcat on the wrong descriptors would talk to our terminal.
        if (usePipes && (::dup2(in.read.Get(), STDIN_FILENO) < 0 || ::dup2(out.write.Get(), STDOUT_FILENO) < 0 ||
                         ::dup2(err.write.Get(), STDERR_FILENO) < 0)) {
            ::_exit(127);
        }
        // What we were given, not what we made of it: exec resets our
        // handlers, this puts back what we ignored or blocked ourselves.
        RestoreStartSignals();
        IgnoreJobStops();
        ::execve(Executable.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        throw EProcess(SystemMessage(forkError), forkError);
    }

    pid_ = pid;
    pidfd_ = OpenPidFd(pid);
    if (usePipes) {
        input_ = TOutputPipeStream(std::move(in.write));
        output_ = TInputPipeStream(std::move(out.read));
        stderr_ = TInputPipeStream(std::move(err.read));
    }
}

bool TProcess::Running() noexcept
{
    if (pid_ <= 0 || collected_) {
        return false;
    }
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        Collect(status);
        return false;
    }
    return true;
}

void TProcess::Terminate() noexcept
{
    if (pid_ <= 0 || collected_) {
        return;
    }
    if (::kill(pid_, SIGTERM) != 0) {
        return;
    }
    if (Running()) {
        if (::kill(pid_, SIGKILL) != 0) {
            return;
        }
        WaitBlocking();
    }
    exitCode_ = 0;
    exitSignal_ = 0;
}

void TProcess::Collect(int status) noexcept
{
    collected_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    exitSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void TProcess::WaitBlocking() noexcept
{
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        Collect(status);
    } else {
        collected_ = true;
    }
}

} // namespace dorvik
