#include "frontend/pauses.h"

#include <algorithm>

namespace dorvik {

void Pauses::Settle(int signal, bool watchReader) noexcept
{
    sleepSignal_ = signal;
    settleUntil_ = Now() + kLastBytesMilliseconds;
    watchingReader_ = watchReader;
    passOnUntil_ = 0;
    Enter(Phase::Settling);
}

std::optional<std::int64_t> Pauses::Deadline(bool consoleEmpty) const noexcept
{
    switch (phase_) {
    case Phase::Relaying:
    case Phase::Draining:
    case Phase::Done:
        return std::nullopt;
    case Phase::Settling:
        if (passOnUntil_ != 0) {
            return passOnUntil_;
        }
        if (watchingReader_ && consoleEmpty) {
            return std::min(settleUntil_, Now() + kReaderPollMilliseconds);
        }
        return settleUntil_;
    default:
        return deadline_;
    }
}

std::optional<std::int64_t> Soonest(std::optional<std::int64_t> a, std::optional<std::int64_t> b) noexcept
{
    if (a && b) {
        return std::min(*a, *b);
    }
    return a ? a : b;
}

int WaitTimeout(std::optional<std::int64_t> until, std::int64_t now) noexcept
{
    if (!until) {
        return -1;
    }
    return static_cast<int>(std::clamp<std::int64_t>(*until - now, 0, kLastBytesMilliseconds));
}

} // namespace dorvik
