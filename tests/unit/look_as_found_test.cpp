// What the way out writes back of the look as found, and what fg pushes
// again, for a remote that pushes and pops the terminal's stacks itself.
#include "frontend/look_as_found.h"

#include "keyboard/key_stage.h"
#include "terminal/screen_modes.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvik {
namespace {

const std::string kPushColours = "\x1b[#P";
const std::string kPopColours = "\x1b[#Q";
const std::string kPushTitle = "\x1b[22;0t";
const std::string kPopTitle = "\x1b[23;0t";

struct StackCase {
    const char* name;
    std::string output;  // the remote's, one read at ground
    std::string before;  // what goes before it
    std::string wayOut;  // after the model's resets
    std::string fgAgain; // before the remote's look after fg
    std::string title;   // the remote's title again after fg
};

void PrintTo(const StackCase& c, std::ostream* out)
{
    *out << c.name;
}

class Stacks : public testing::TestWithParam<StackCase> {};

TEST_P(Stacks, PopToTheUsersLook)
{
    const StackCase& c = GetParam();
    TerminalAnswers answers;
    LookAsFound look;
    look.AskTerminal(answers, true);
    ScreenModes modes;
    const LookAsFound::Pushes pushes{modes.Changes().colourPushes, modes.Changes().titlePushes};
    modes.Follow(c.output);
    EXPECT_EQ(look.Before(modes.Changes(), pushes, /*atGround=*/true), c.before);
    modes.Changes().fresh = 0;
    EXPECT_EQ(look.GiveBack(modes.Changes()), c.wayOut);
    EXPECT_EQ(look.GiveBack(modes.Changes()), "") << "popped once, whatever asks again";
    EXPECT_EQ(look.TakeAgain(modes.Changes()), c.fgAgain);
    EXPECT_EQ(look.TitleAgain(modes.Changes()), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, Stacks,
    testing::Values(StackCase{"Nothing", "text", "", "", "", ""},
                    StackCase{"Background", "\x1b]11;#000000\x07", kPushColours, kPopColours, kPushColours, ""},
                    // The remote's push before its change is above ours: popped first.
                    StackCase{"RemotePushesFirst", "\x1b[#P\x1b]11;#000000\x07", kPushColours,
                              kPopColours + kPopColours, kPushColours, ""},
                    StackCase{"RemoteBalanced", "\x1b]11;#000000\x07\x1b[#P\x1b[#Q", kPushColours, kPopColours,
                              kPushColours, ""},
                    // It popped ours: the user's colours are back, and nothing of the
                    // user's own stack is popped.
                    StackCase{"RemotePopsOurs", "\x1b]11;#000000\x07\x1b[#Q", kPushColours, "", kPushColours, ""},
                    StackCase{"Title", "\x1b]2;remote\x07", kPushTitle, kPopTitle, kPushTitle, "\x1b]2;remote\x1b\\"},
                    StackCase{"BothNames", "\x1b]0;remote\x07", kPushTitle, kPopTitle, kPushTitle,
                              "\x1b]1;remote\x1b\\\x1b]2;remote\x1b\\"},
                    StackCase{"TitlePushedTwiceByTheRemote", "\x1b[22;0t\x1b]2;remote\x07\x1b[22;2t", kPushTitle,
                              kPopTitle + kPopTitle + kPopTitle, kPushTitle, "\x1b]2;remote\x1b\\"},
                    StackCase{"TitlePoppedByTheRemote", "\x1b]2;remote\x07\x1b[23;0t", kPushTitle, "", kPushTitle,
                              "\x1b]2;remote\x1b\\"}),
    [](const testing::TestParamInfo<StackCase>& p) { return std::string(p.param.name); });

// Where standard output is not the terminal of the keys, nothing is asked
// or pushed, and nothing but the resets goes out.
TEST(LookAsFound, NotAskedWritesNothing)
{
    LookAsFound look;
    ScreenModes modes;
    modes.Follow("\x1b[6 q\x1b]11;#000000\x07\x1b]2;remote\x07");
    EXPECT_EQ(look.Before(modes.Changes(), {}, true), "");
    EXPECT_EQ(look.GiveBack(modes.Changes()), "");
    EXPECT_EQ(look.TakeAgain(modes.Changes()), "");
    EXPECT_EQ(look.TitleAgain(modes.Changes()), "");
}

// The cursor as answered, ?12 last; unanswered, nothing beyond the resets.
TEST(LookAsFound, CursorAsAnswered)
{
    TerminalAnswers answers;
    LookAsFound look;
    look.AskTerminal(answers, true);
    ScreenModes modes;
    modes.Follow("\x1b[6 q");
    EXPECT_EQ(look.Before(modes.Changes(), {}, true), "\x1b[c\x1bP$q q\x1b\\\x1b[?12$p\x1b[c");
    EXPECT_EQ(look.GiveBack(modes.Changes()), "");
    // The terminal's answers, as one read the key stage takes.
    KeyRing ring;
    KeyStage stage(ring, answers);
    const std::string_view read = "\x1b[?1;2c\x1bP1$r2 q\x1b\\\x1b[?12;2$y\x1b[?1;2c";
    for (std::size_t i = 0; i < read.size(); ++i) {
        PushKey(ring, static_cast<std::uint8_t>(read[i]), 0, i + 1 == read.size() ? ReadMark::Last : ReadMark::Inside);
    }
    (void)stage.Take();
    look.Learn(answers.TakeAnswers());
    EXPECT_EQ(look.GiveBack(modes.Changes()), "\x1b[2 q\x1b[?12l");
}

// Output that starts inside a sequence cannot have anything put before it.
TEST(LookAsFound, NothingInsideASequence)
{
    TerminalAnswers answers;
    LookAsFound look;
    look.AskTerminal(answers, true);
    ScreenModes modes;
    modes.Follow("\x1b]11;#000000\x07");
    EXPECT_EQ(look.Before(modes.Changes(), {}, /*atGround=*/false), "");
    EXPECT_FALSE(answers.Open());
    EXPECT_EQ(look.GiveBack(modes.Changes()), "");
}

} // namespace
} // namespace dorvik
