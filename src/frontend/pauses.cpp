#include "frontend/pauses.h"

#include <algorithm>

namespace dorvik {

void StopDelay::Begin(std::int64_t now, int signal, bool watchReader) noexcept
{
    signal_ = signal;
    lastBytesUntil_ = now + kLastBytesMilliseconds;
    watchingReader_ = watchReader;
    passOnUntil_ = 0;
}

std::int64_t StopDelay::Deadline(std::int64_t now, bool consoleEmpty) const noexcept
{
    if (passOnUntil_ != 0) {
        return passOnUntil_;
    }
    if (watchingReader_ && consoleEmpty) {
        return std::min(lastBytesUntil_, now + kReaderPollMilliseconds);
    }
    return lastBytesUntil_;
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
