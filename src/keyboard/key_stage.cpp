#include "keyboard/key_stage.h"

#include "keyboard/key_translation.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace dorvik {

namespace {

constexpr char kEsc = '\x1b';

} // namespace

KeyBatch KeyStage::Take(std::int64_t now, std::uint32_t continueCount)
{
    const BatchEnd end = TakeKeyBatch(ring_, keys_, now);
    // The first take after a continue: every wait starts again.
    if (continueCount != continuesSeen_) {
        continuesSeen_ = continueCount;
        answers_.Continued(now);
        holdUntil_ = now + kCutKeyMilliseconds;
    }
    const bool newRead = end.at.has_value();
    if (!newRead && (hold_ == Hold::None || keys_.size() > held_)) {
        // Nothing whole yet: no read has ended, or the read that brings a
        // held start's rest is still being stored; its end wakes us.
        return {};
    }
    const std::size_t ready = newRead ? *end.at : held_;
    const bool filled = !newRead || end.readFilled;
    bool answering = answers_.Awaiting(now);

    // One scan: each ESC (or, with 8-bit answers, C1 introducer) is an
    // answer awaited or a key; an answer of ours is cut out of the copy.
    const std::string_view view = std::string_view(keys_).substr(0, ready);
    std::string cut;
    std::size_t copied = 0;
    bool dropped = false;
    KeyBatch batch;
    std::optional<std::size_t> answerAt;
    // After S8C1T a key may start with a C1 introducer: the hot keys take
    // their 7-bit form here, which the rest of the key path knows.
    const bool c1 = answers_.C1Answers();
    for (std::size_t i = 0;;) {
        const std::size_t at = answering || c1 ? answers_.NextStart(view, i, end.reads) : view.find(kEsc, i);
        if (at == std::string_view::npos) {
            break;
        }
        if (answering) {
            const TerminalAnswers::Verdict v = answers_.Judge(view.substr(at), filled, now);
            if (v.act == TerminalAnswers::Verdict::Act::Hold) {
                answerAt = at;
                break;
            }
            if (v.act == TerminalAnswers::Verdict::Act::Drop) {
                cut.append(view, copied, at - copied);
                copied = at + v.length;
                dropped = true;
            }
            // Past the last answer awaited, the rest are keys.
            answering = !answers_.Idle();
            if (v.act != TerminalAnswers::Verdict::Act::Key) {
                i = at + v.length;
                continue;
            }
        }
        const std::string_view rest = view.substr(at);
        if (view[at] == kEsc) {
            batch.shiftF1 = batch.shiftF1 || rest.starts_with(kShiftF1);
            batch.shiftF2 = batch.shiftF2 || rest.starts_with(kShiftF2);
        } else if (rest.starts_with(kShiftF1EightBit) || rest.starts_with(kShiftF2EightBit)) {
            cut.append(view, copied, at - copied);
            cut.append(rest.starts_with(kShiftF1EightBit) ? kShiftF1 : kShiftF2);
            copied = at + kShiftF1EightBit.size();
            dropped = true;
            i = copied;
            continue;
        }
        i = at + 1;
    }

    // What waits at the batch's end, by its own rule.
    std::size_t out = ready;
    Hold hold = Hold::None;
    if (answerAt) {
        // The same start still waiting: its deadline stands.
        if (hold_ == Hold::None || *answerAt != 0) {
            holdUntil_ = now + TerminalAnswers::kRestMilliseconds;
            hold = Hold::Answer;
            out = *answerAt;
        } else if (now < holdUntil_) {
            hold = Hold::Answer;
            out = 0;
        } else if (!answers_.HeldIsKeys(view)) {
            // An answer's start that may be ours: nothing a user typed.
            cut.append(view, copied, *answerAt - copied);
            copied = ready;
            dropped = true;
        }
    } else if (filled) {
        const std::size_t start = UnfinishedSequenceLength(view);
        if (start > 0) {
            if (newRead) {
                holdUntil_ = now + kCutKeyMilliseconds;
            }
            if (now < holdUntil_) {
                hold = Hold::Key;
                out = ready - start;
            }
        }
    }
    hold_ = hold;
    held_ = ready - out;
    if (newRead) {
        answers_.KeysEnd(view, end.readFilled);
    }

    if (dropped) {
        cut.append(view, copied, std::max(out, copied) - copied);
        batch.keys = std::move(cut);
        batch.shiftF1 = batch.keys.find(kShiftF1) != std::string::npos;
        batch.shiftF2 = batch.keys.find(kShiftF2) != std::string::npos;
    } else if (out == keys_.size()) {
        batch.keys = std::exchange(keys_, {});
        return batch;
    } else {
        batch.keys.assign(keys_, 0, out);
    }
    keys_.erase(0, std::max(out, copied));
    return batch;
}

std::optional<std::int64_t> KeyStage::Deadline() const noexcept
{
    std::optional<std::int64_t> deadline = HeldKeyDeadline(ring_);
    if (hold_ != Hold::None && keys_.size() == held_) {
        deadline = deadline ? std::min(*deadline, holdUntil_) : holdUntil_;
    }
    return deadline;
}

} // namespace dorvik
