#include "host/exit_guard.h"

#include "host/job_control.h"
#include "host/start_signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

namespace dorvik {

namespace {

constexpr std::array kEndingSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array kStopSignals{SIGTSTP, SIGTTIN, SIGTTOU};
constexpr std::size_t kHandledCount = kEndingSignals.size() + kStopSignals.size();

// Written before the handlers go in and only read by them.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
TerminalMode guardedMode;
Console* guardedConsole = nullptr;
int stopWakeFd = -1;
std::atomic<pid_t> guardedChild{0};
std::array<int, kHandledCount> handledSignals{};
std::array<struct sigaction, kHandledCount> previousActions{};
std::size_t handledCount = 0;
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
    if (guardedConsole != nullptr) {
        guardedConsole->Salvage();
    }
    ApplyTerminalMode(STDIN_FILENO, guardedMode);
    EndChild(guardedChild.exchange(0));
    (void)::signal(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    (void)::raise(signal);
}

extern "C" void OnStopSignal(int /*signal*/)
{
    const int saved = errno;
    RequestStop();
    if (stopWakeFd >= 0) {
        const std::uint64_t one = 1;
        if (::write(stopWakeFd, &one, sizeof one) < 0) {
            // A counter that takes no more is already awake.
        }
    }
    errno = saved;
}

void Handle(int signal, void (*handler)(int)) noexcept
{
    if (IgnoredAtStart(signal)) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler; // NOLINT(cppcoreguidelines-pro-type-union-access)
    ::sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    handledSignals[handledCount] = signal;
    ::sigaction(signal, &action, &previousActions[handledCount]);
    ++handledCount;
}

} // namespace

ExitGuard::ExitGuard(const TerminalMode& saved, Console& console, int wakeFd) noexcept
{
    guardedMode = saved;
    guardedConsole = &console;
    stopWakeFd = wakeFd;
    guardedChild.store(0);
    handledCount = 0;
    for (const int signal : kEndingSignals) {
        Handle(signal, OnEndingSignal);
    }
    for (const int signal : kStopSignals) {
        Handle(signal, OnStopSignal);
    }
}

ExitGuard::~ExitGuard()
{
    for (std::size_t i = 0; i < handledCount; ++i) {
        ::sigaction(handledSignals[i], &previousActions[i], nullptr);
    }
    handledCount = 0;
    guardedChild.store(0);
    guardedConsole = nullptr;
    stopWakeFd = -1;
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
    for (const int signal : kStopSignals) {
        ::sigaddset(&set, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace dorvik
