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
        if (start > 0 && !newRead && RestCame()) {
            // The read with its rest is still being stored; its end wakes us.
            keep = start;
        } else if (start > 0) {
            const Moment moment = ReadMoment();
            if (newRead || moment.continues != continuesAtCut_) {
                cutDeadline_ = moment.now + kCutKeyMilliseconds;
                continuesAtCut_ = moment.continues;
            }
            if (moment.now < cutDeadline_) {
                keep = start;
            }
        }
    }
    cutKey_ = keep;
    endedAtFullRead_ = filled && keep == 0;
    std::string out = keys_.substr(0, ready - keep);
    keys_.erase(0, ready - keep);
    return out;
}

// A continue between the two counts could be one the reading came before.
KeyHold::Moment KeyHold::ReadMoment() const noexcept
{
    Moment moment{};
    do {
        moment.continues = continues_();
        moment.now = clock_();
    } while (moment.continues != continues_());
    return moment;
}

std::optional<std::int64_t> KeyHold::Deadline() const noexcept
{
    std::optional<std::int64_t> deadline = HeldKeyDeadline(ring_);
    if (cutKey_ > 0 && !RestCame()) {
        deadline = deadline ? std::min(*deadline, cutDeadline_) : cutDeadline_;
    }
    return deadline;
}

} // namespace dorvik
