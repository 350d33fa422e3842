#include "host/signals.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dorvik {

namespace {

constexpr int kSignalCount = NSIG;

constexpr std::array kNamedEndingSignals{SIGTERM,   SIGHUP,  SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                         SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGXCPU, SIGXFSZ, SIGSTKFLT};
constexpr std::array kStopSignals{SIGTSTP, SIGTTIN, SIGTTOU};

// Written once before any thread exists, read afterwards. Zero, as in tests
// that never record, means the defaults and an empty mask.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
std::array<struct sigaction, kSignalCount> startActions{};
sigset_t startMask{};

// What the handlers record, and the one descriptor they write; nothing else
// is reachable from a handler.
std::atomic<int> endingSignal{0};
std::atomic<int> stopSignal{0};
std::atomic<bool> continued{false};
std::atomic<std::uint32_t> continues{0};
std::atomic<int> wakeFd{-1};

// The dispositions the handlers replaced, for the policy's end.
std::array<struct sigaction, kSignalCount> replacedActions{};
std::array<bool, kSignalCount> handled{};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "set from signal handlers");

extern "C" void OnSignal(int signal, siginfo_t* info, void* /*context*/)
{
    // A write past the file-size limit raises SIGXFSZ in the writer and
    // fails: the failed write is the program's to report, not an end.
    if (signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid()) {
        return;
    }
    const int saved = errno;
    if (signal == SIGCONT) {
        continues.fetch_add(1);
        continued.store(true);
    } else if (IsStopSignal(signal)) {
        stopSignal.store(signal);
    } else {
        int none = 0;
        endingSignal.compare_exchange_strong(none, signal);
    }
    if (const int fd = wakeFd.load(); fd >= 0) {
        const std::uint64_t one = 1;
        if (::write(fd, &one, sizeof one) < 0) {
            // A counter that takes no more is already awake.
        }
    }
    errno = saved;
}

// A continue happens whatever its disposition, so catching SIGCONT changes
// nothing but that the loop learns of it, ignored at start or not.
bool WantsHandler(int signal) noexcept
{
    return signal == SIGCONT || ((IsEndingSignal(signal) || IsStopSignal(signal)) && !IgnoredAtStart(signal));
}

sigset_t HandledSet() noexcept
{
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal = 1; signal < kSignalCount; ++signal) {
        if (WantsHandler(signal)) {
            ::sigaddset(&set, signal);
        }
    }
    return set;
}

// Whatever the program's own disposition, the signal acts as if it had none.
void RaiseAtDefault(int signal, pid_t whom) noexcept
{
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL; // NOLINT(cppcoreguidelines-pro-type-union-access)
    ::sigemptyset(&standard.sa_mask);
    struct sigaction previous{};
    ::sigaction(signal, &standard, &previous);
    (void)::kill(whom, signal);
    ::sigaction(signal, &previous, nullptr);
}

bool IsTerminalOfAnotherSession(int fd) noexcept
{
    return ::isatty(fd) != 0 && ::tcgetsid(fd) != ::getsid(0);
}

pid_t ParentOf(pid_t pid) noexcept
{
    if (pid == ::getpid()) {
        return ::getppid();
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* stat = std::fopen(path.c_str(), "re");
    if (stat == nullptr) {
        return -1;
    }
    // pid (name) state ppid: the name may hold anything, so look behind its last ')'.
    std::array<char, 512> line{};
    const std::size_t length = std::fread(line.data(), 1, line.size() - 1, stat);
    (void)std::fclose(stat);
    const std::string_view text(line.data(), length);
    const std::size_t name = text.rfind(')');
    int parent = -1;
    if (name == std::string_view::npos || std::sscanf(line.data() + name + 1, " %*c %d", &parent) != 1) {
        return -1;
    }
    return parent;
}

// A job's stop holds while something could continue it: a process of the
// group whose parent is in another group of the same session, as a shell is
// to the jobs it started. We look along our own line of parents.
bool GroupHasAParentInTheSession() noexcept
{
    const pid_t group = ::getpgrp();
    const pid_t session = ::getsid(0);
    pid_t pid = ::getpid();
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        const pid_t parent = ParentOf(pid);
        if (parent <= 0 || ::getsid(parent) != session) {
            return false;
        }
        if (::getpgid(parent) != group) {
            return true;
        }
        pid = parent;
    }
    return false;
}

} // namespace

void RecordStartSignals() noexcept
{
    for (int signal = 1; signal < kSignalCount; ++signal) {
        ::sigaction(signal, nullptr, &startActions[static_cast<std::size_t>(signal)]);
    }
    ::pthread_sigmask(SIG_SETMASK, nullptr, &startMask);
}

bool IgnoredAtStart(int signal) noexcept
{
    if (signal <= 0 || signal >= kSignalCount) {
        return false;
    }
    return startActions[static_cast<std::size_t>(signal)].sa_handler ==
           SIG_IGN; // NOLINT(cppcoreguidelines-pro-type-union-access)
}

void RestoreStartSignals() noexcept
{
    for (int signal = 1; signal < kSignalCount; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::sigaction(signal, &startActions[static_cast<std::size_t>(signal)], nullptr);
        }
    }
    ::sigprocmask(SIG_SETMASK, &startMask, nullptr);
}

void IgnoreJobStops() noexcept
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN; // NOLINT(cppcoreguidelines-pro-type-union-access)
    ::sigemptyset(&ignore.sa_mask);
    for (const int signal : kStopSignals) {
        ::sigaction(signal, &ignore, nullptr);
    }
}

std::uint32_t ContinueCount() noexcept
{
    return continues.load();
}

bool IsEndingSignal(int signal) noexcept
{
    return std::ranges::find(kNamedEndingSignals, signal) != kNamedEndingSignals.end() ||
           (signal >= SIGRTMIN && signal <= SIGRTMAX);
}

bool IsStopSignal(int signal) noexcept
{
    return std::ranges::find(kStopSignals, signal) != kStopSignals.end();
}

SignalPolicy::SignalPolicy() noexcept
{
    endingSignal.store(0);
    stopSignal.store(0);
    continued.store(false);
    wakeFd.store(-1);
    const sigset_t set = HandledSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (int signal = 1; signal < kSignalCount; ++signal) {
        const auto index = static_cast<std::size_t>(signal);
        handled[index] = WantsHandler(signal);
        if (!handled[index]) {
            continue;
        }
        struct sigaction action{};
        action.sa_sigaction = OnSignal; // NOLINT(cppcoreguidelines-pro-type-union-access)
        ::sigfillset(&action.sa_mask);
        // No SA_RESTART: a write that a stop signal interrupted must come
        // back to the loop, not be tried again at once.
        action.sa_flags = SA_SIGINFO;
        ::sigaction(signal, &action, &replacedActions[index]);
    }
}

SignalPolicy::~SignalPolicy()
{
    wakeFd.store(-1);
    for (int signal = 1; signal < kSignalCount; ++signal) {
        const auto index = static_cast<std::size_t>(signal);
        if (handled[index]) {
            ::sigaction(signal, &replacedActions[index], nullptr);
            handled[index] = false;
        }
    }
}

// A member, though it reaches only what the handlers share: delivery belongs to a live policy.
void SignalPolicy::Deliver(int fd) noexcept // NOLINT(readability-convert-member-functions-to-static)
{
    wakeFd.store(fd);
    const sigset_t set = HandledSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int SignalPolicy::Ending() const noexcept // NOLINT(readability-convert-member-functions-to-static)
{
    return endingSignal.load();
}

bool SignalPolicy::HangUp() noexcept // NOLINT(readability-convert-member-functions-to-static)
{
    if (IgnoredAtStart(SIGHUP)) {
        return false;
    }
    int none = 0;
    endingSignal.compare_exchange_strong(none, SIGHUP);
    return true;
}

int SignalPolicy::TakeStop() noexcept // NOLINT(readability-convert-member-functions-to-static)
{
    return stopSignal.exchange(0);
}

bool SignalPolicy::TakeContinued() noexcept // NOLINT(readability-convert-member-functions-to-static)
{
    return continued.exchange(false);
}

bool SignalPolicy::StopJob(int fd, int signal) noexcept // NOLINT(readability-convert-member-functions-to-static)
{
    continued.store(false);
    if (IsTerminalOfAnotherSession(fd)) {
        // A terminal of another session: no shell of ours knows it.
        (void)::kill(::getpid(), SIGSTOP);
    } else if (!IgnoredAtStart(signal)) {
        // Our process group is the job: the shell waits until every process
        // of it has stopped. netcat ignores the stop and keeps the connection.
        RaiseAtDefault(signal, 0);
    }
    return continued.exchange(false);
}

bool SignalPolicy::StopWouldHold(int fd, int signal) noexcept
{
    return IsTerminalOfAnotherSession(fd) || (!IgnoredAtStart(signal) && GroupHasAParentInTheSession());
}

void SignalPolicy::TakeDefaultAction() const noexcept
{
    const int signal = Ending();
    if (signal == 0) {
        return;
    }
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL; // NOLINT(cppcoreguidelines-pro-type-union-access)
    ::sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    (void)::raise(signal);
}

} // namespace dorvik
