// The answer filter in its place on the key path, on a clock the test
// drives: between the hold and the hot keys, its wait joined to theirs.
#include "keyboard/outgoing_keys.h"
#include "driven_clock.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace dorvik {
namespace {

constexpr std::int64_t kStart = 1000;
constexpr std::size_t kReadSize = 256;
const std::string kAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kSteadyBlock = "\x1bP1$r2 q\x1b\\";

class KeyPath : public testing::Test {
protected:
    void SetUp() override
    {
        now = kStart;
        continues = 0;
    }

    // One read of the capture thread, padded to fill its buffer when full;
    // a full ring is taken from meanwhile, as the connection would.
    void Read(std::string bytes, bool full = false)
    {
        if (full) {
            bytes.insert(0, kReadSize - bytes.size(), 'x');
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool last = i + 1 == bytes.size();
            const ReadMark mark = !last ? ReadMark::Inside : full ? ReadMark::LastOfFull : ReadMark::Last;
            if (static_cast<std::uint8_t>(ring_.KeyHead.load() + 1) == ring_.KeyTail.load()) {
                early_ += keys_.Take(now, continues).keys;
            }
            PushKey(ring_, static_cast<std::uint8_t>(bytes[i]), now, mark);
        }
        // Past the lone ESC's hold: the reads here bring whole sequences.
        now += kEscapeHoldMilliseconds;
    }

    KeyBatch Take()
    {
        KeyBatch batch = keys_.Take(now, continues);
        batch.keys.insert(0, std::exchange(early_, {}));
        return batch;
    }

    std::string early_;

    KeyRing ring_;
    OutgoingKeys keys_{ring_, continues};
};

const std::string kStyle = "\x1bP$q q\x1b\\";

TEST_F(KeyPath, NothingAskedPassesAnswersAsKeys)
{
    Read("a" + kAttributes + "b");
    const KeyBatch batch = Take();
    EXPECT_EQ(batch.keys, "a" + kAttributes + "b");
    EXPECT_TRUE(keys_.Answers().Idle());
}

// An answer of ours never reaches the hot keys: Shift-F2 typed after it in
// the same read is seen, and nothing of the answer is left in the keys.
TEST_F(KeyPath, AnswersLeaveBeforeTheHotKeys)
{
    (void)keys_.Answers().Ask(kStyle, now);
    Read("a" + kAttributes + kSteadyBlock + kAttributes + std::string(kShiftF2) + "b");
    const KeyBatch batch = Take();
    EXPECT_EQ(batch.keys, "a" + std::string(kShiftF2) + "b");
    EXPECT_TRUE(batch.shiftF2);
    EXPECT_FALSE(batch.shiftF1);
    const auto answers = keys_.Answers().TakeAnswers();
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0], kSteadyBlock);
}

// A full read cuts the answer: its start waits with the key path's
// deadline, its rest joins it, and none of it is typed.
TEST_F(KeyPath, CutAnswerWaitsOnTheKeyPathsDeadline)
{
    (void)keys_.Answers().Ask(kStyle, now);
    const std::string group = kAttributes + kSteadyBlock + kAttributes;
    const std::size_t cut = kAttributes.size() + 4;
    Read(group.substr(0, cut), /*full=*/true);
    EXPECT_EQ(Take().keys, std::string(kReadSize - cut, 'x'));
    EXPECT_EQ(keys_.Deadline(), now + TerminalAnswers::kRestMilliseconds);
    now += 30;
    Read(group.substr(cut) + "z");
    EXPECT_EQ(Take().keys, "z");
    EXPECT_EQ(keys_.Deadline(), std::nullopt);
    EXPECT_FALSE(keys_.Answers().Open());
}

// A stop can come between the cut and its rest: the wait starts again at
// the first take after the continue, and the rest is still taken out.
TEST_F(KeyPath, ContinueRestartsTheCutAnswersWait)
{
    (void)keys_.Answers().Ask(kStyle, now);
    const std::string group = kAttributes + kSteadyBlock + kAttributes;
    const std::size_t cut = kAttributes.size() + 2;
    Read(group.substr(0, cut), /*full=*/true);
    (void)Take();
    now += 500;
    ++continues;
    EXPECT_EQ(Take().keys, "");
    EXPECT_EQ(keys_.Deadline(), now + TerminalAnswers::kRestMilliseconds);
    Read(group.substr(cut));
    EXPECT_EQ(Take().keys, "");
    EXPECT_FALSE(keys_.Answers().Open());
}

} // namespace
} // namespace dorvik
