#include "keyboard/key_hold.h"

#include "keyboard/key_translation.h"

#include <algorithm>
#include <string_view>

namespace dorvik {

std::string KeyHold::TakeKeys()
{
    const BatchEnd end = TakeKeyBatch(ring_, keys_, clock_);
    // No read has ended since: a cut key's start still stands at the end
    // of the last one.
    const bool newRead = end.at.has_value();
    const std::size_t ready = newRead ? *end.at : cutKey_;
    const bool filled = newRead ? end.readFilled : cutKey_ > 0;
    std::size_t keep = 0;
    if (filled) {
        const std::size_t start = UnfinishedSequenceLength(std::string_view(keys_).substr(0, ready));
        if (start > 0) {
            const std::int64_t now = clock_();
            if (newRead) {
                cutDeadline_ = now + kCutKeyMilliseconds;
            }
            if (now < cutDeadline_) {
                keep = start;
            }
        }
    }
    cutKey_ = keep;
    std::string out = keys_.substr(0, ready - keep);
    keys_.erase(0, ready - keep);
    return out;
}

std::optional<std::int64_t> KeyHold::Deadline() const noexcept
{
    std::optional<std::int64_t> deadline = HeldKeyDeadline(ring_);
    if (cutKey_ > 0) {
        deadline = deadline ? std::min(*deadline, cutDeadline_) : cutDeadline_;
    }
    return deadline;
}

} // namespace dorvik
