#include "host/exit_guard.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

namespace dorvik {

namespace {

constexpr std::array kEndingSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Written before the handlers go in and only read by them.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
TerminalMode guardedMode;
std::atomic<pid_t> guardedChild{0};
std::array<struct sigaction, kEndingSignals.size()> previousActions{};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Only if the process is still our child, running or not yet collected: a
// collected pid may already belong to someone else.
bool StillOurs(pid_t child) noexcept
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

void EndChild(pid_t child) noexcept
{
    if (child <= 0 || !StillOurs(child)) {
        return;
    }
    ::kill(child, SIGTERM);
    if (::waitpid(child, nullptr, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

extern "C" void OnEndingSignal(int signal)
{
    ApplyTerminalMode(STDIN_FILENO, guardedMode);
    EndChild(guardedChild.exchange(0));
    (void)::signal(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    (void)::raise(signal);
}

} // namespace

ExitGuard::ExitGuard(const TerminalMode& saved) noexcept
{
    guardedMode = saved;
    guardedChild.store(0);
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    ::sigfillset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        ::sigaction(kEndingSignals[i], &action, &previousActions[i]);
    }
}

ExitGuard::~ExitGuard()
{
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    }
    guardedChild.store(0);
    ApplyTerminalMode(STDIN_FILENO, guardedMode);
}

// A member, though it reaches only process-wide state: watching belongs to a live guard.
void ExitGuard::Watch(pid_t child) noexcept // NOLINT(readability-convert-member-functions-to-static)
{
    guardedChild.store(child);
}

void ExitGuard::BlockInThisThread() noexcept
{
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : kEndingSignals) {
        ::sigaddset(&set, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace dorvik
