#include "host/start_signals.h"

#include <array>
#include <csignal>

namespace dorvik {

namespace {

constexpr std::array kRecordedSignals{SIGPIPE, SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

// Written once before any thread exists, read afterwards. Zero, as in tests
// that never record, means the defaults and an empty mask.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
std::array<struct sigaction, kRecordedSignals.size()> startActions{};
sigset_t startMask{};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

} // namespace

void RecordStartSignals() noexcept
{
    for (std::size_t i = 0; i < kRecordedSignals.size(); ++i) {
        ::sigaction(kRecordedSignals[i], nullptr, &startActions[i]);
    }
    ::pthread_sigmask(SIG_SETMASK, nullptr, &startMask);
}

bool IgnoredAtStart(int signal) noexcept
{
    for (std::size_t i = 0; i < kRecordedSignals.size(); ++i) {
        if (kRecordedSignals[i] == signal) {
            return startActions[i].sa_handler == SIG_IGN; // NOLINT(cppcoreguidelines-pro-type-union-access)
        }
    }
    return false;
}

void RestoreStartSignals() noexcept
{
    for (std::size_t i = 0; i < kRecordedSignals.size(); ++i) {
        ::sigaction(kRecordedSignals[i], &startActions[i], nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &startMask, nullptr);
}

} // namespace dorvik
