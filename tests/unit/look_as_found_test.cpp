// What the way out writes back of the look as found, and what fg pushes
// again: the stacks pushed and popped around the remote's own pushes, the
// cursor and the colours as the terminal answered, a first change cut by a
// read held back and asked about before it goes on.
#include "terminal/look_as_found.h"

#include "terminal/look_keeper.h"
#include "terminal/look_questions.h"
#include "terminal/screen_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik {
namespace {

const std::string kPushColours = "\x1b[#P";
const std::string kPopColours = "\x1b[#Q";
const std::string kPushTitle = "\x1b[22;0t";
const std::string kPopTitle = "\x1b[23;0t";
const std::string kSt = "\x1b\\";

struct StackCase {
    const char* name;
    std::string output;  // the remote's, one read at ground
    std::string before;  // the pushes that go before it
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
    LookAsFound look;
    look.MayAsk(true, true);
    ScreenModes modes;
    const LookAsFound::Pushes pushes{modes.Changes().colourPushes, modes.Changes().titlePushes};
    modes.Follow(c.output);
    EXPECT_EQ(look.Before(modes.TakeFresh(), modes.TakeTouched(), pushes).pushes, c.before);
    EXPECT_EQ(look.GiveBack(modes.Changes()), c.wayOut);
    EXPECT_EQ(look.GiveBack(modes.Changes()), "") << "popped once, whatever asks again";
    EXPECT_EQ(look.TakeAgain(modes.Changes()), c.fgAgain);
    EXPECT_EQ(look.TitleAgain(modes.Changes()), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, Stacks,
    testing::Values(StackCase{"Nothing", "text", "", "", "", ""},
                    StackCase{"Background", "\x1b]11;#000000\x07", kPushColours, kPopColours, kPushColours, ""},
                    // The remote's push before its change is above ours: popped
                    // first, and pushed again after fg.
                    StackCase{"RemotePushesFirst", "\x1b[#P\x1b]11;#000000\x07", kPushColours,
                              kPopColours + kPopColours, kPushColours + kPushColours, ""},
                    StackCase{"RemoteBalanced", "\x1b]11;#000000\x07\x1b[#P\x1b[#Q", kPushColours, kPopColours,
                              kPushColours, ""},
                    // Above ours: popped, and pushed again after fg with the
                    // colours it held.
                    StackCase{"RemotePushesAfter", "\x1b]11;#000000\x07\x1b[#P\x1b]11;#111111\x07", kPushColours,
                              kPopColours + kPopColours, kPushColours + "\x1b]11;#000000" + kSt + kPushColours, ""},
                    // It popped ours: the user's colours are back, and nothing of the
                    // user's own stack is popped.
                    StackCase{"RemotePopsOurs", "\x1b]11;#000000\x07\x1b[#Q", kPushColours, "", kPushColours, ""},
                    StackCase{"Title", "\x1b]2;remote\x07", kPushTitle, kPopTitle, kPushTitle, "\x1b]2;remote\x1b\\"},
                    StackCase{"BothNames", "\x1b]0;remote\x07", kPushTitle, kPopTitle, kPushTitle,
                              "\x1b]1;remote\x1b\\\x1b]2;remote\x1b\\"},
                    StackCase{"TitlePushedTwiceByTheRemote", "\x1b[22;0t\x1b]2;remote\x07\x1b[22;2t", kPushTitle,
                              kPopTitle + kPopTitle + kPopTitle,
                              kPushTitle + kPushTitle + "\x1b]2;remote" + kSt + kPushTitle, "\x1b]2;remote\x1b\\"},
                    StackCase{"TitlePoppedByTheRemote", "\x1b]2;remote\x07\x1b[23;0t", kPushTitle, "", kPushTitle,
                              "\x1b]2;remote\x1b\\"}),
    [](const testing::TestParamInfo<StackCase>& p) { return std::string(p.param.name); });

// A remote (vim in a title of its own) pushes and pops its own entries
// across a sleep: after fg they are on the stack again above ours, so that
// its pop finds its own and the way out the user's.
TEST(LookKeeper, RemotesOwnPushesAcrossASleep)
{
    LookKeeper keeper;
    LookKeeper::Shown s = keeper.Show("\x1b[22;0t\x1b]2;vim\x07\x1b[#P\x1b]11;#102030\x07", 0);
    EXPECT_EQ(s.pushes, kPushColours + kPushTitle);
    EXPECT_EQ(keeper.SwitchOff(), "\x1b]111" + kSt + kPopColours + kPopColours + kPopTitle + kPopTitle);
    EXPECT_EQ(keeper.SwitchBackOn(),
              kPushColours + kPushColours + kPushTitle + kPushTitle + "\x1b]11;#102030" + kSt + "\x1b]2;vim" + kSt);
    s = keeper.Show("\x1b[23;0t\x1b]2;bash\x07\x1b[#Q\x1b]11;#405060\x07", 0);
    EXPECT_EQ(s.pushes, "");
    EXPECT_EQ(keeper.SwitchOff(), "\x1b]111" + kSt + kPopColours + kPopTitle) << "ours, the remote's popped already";
}

const std::string kStyleAsked = "\x1bP$q q\x1b\\\x1b[?12$p";

// What the terminal answered comes back after the resets: the colours
// only where its colour stack did not keep them (st, VTE: no stack), the
// cursor as answered.
struct AnswerCase {
    const char* name;
    std::string output;
    std::string questions;
    std::vector<std::string> answers;
    std::string wayOut;
};

void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class Answered : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answered, WrittenBackAfterTheResets)
{
    const AnswerCase& c = GetParam();
    LookKeeper keeper;
    keeper.MayAsk(true, true);
    const LookKeeper::Shown s = keeper.Show(c.output, 0);
    EXPECT_EQ(s.questions, c.questions);
    for (const std::string& answer : c.answers) {
        keeper.Learn(answer);
    }
    EXPECT_EQ(keeper.SwitchOff(), c.wayOut);
}

const std::string kBackground = "\x1b]11;rgb:1111/2222/3333";
const std::string kBackgroundBack = "\x1b]11;#112233";
// The stack and the three default colours, asked at the first change of one.
const std::string kColoursAsked = "\x1b[#R\x1b]10;?\a\x1b]11;?\a\x1b]12;?\a";

INSTANTIATE_TEST_SUITE_P(
    Terminals, Answered,
    testing::Values(
        AnswerCase{"XtermKeepsTheStack",
                   "\x1b]11;#000000\x07",
                   kColoursAsked,
                   {"\x1b[?1;1#Q", kBackground + kSt},
                   "\x1b]111" + kSt + kPopColours},
        AnswerCase{"StNoStackBelAnswer",
                   "\x1b]11;#000000\x07\x1b]4;1;#00ff00\x07",
                   kColoursAsked + "\x1b]4;1;?\a",
                   {kBackground + "\a", "\x1b]4;1;rgb:cdcd/0000/0000\a"},
                   "\x1b]111" + kSt + "\x1b]104;1" + kSt + kPopColours + kBackgroundBack + kSt + "\x1b]4;1;#cd0000" +
                       kSt},
        // tmux names no entry in its answer: the entries come in the order asked.
        AnswerCase{"TmuxPaletteWithoutItsIndex",
                   "\x1b]4;3;#000000;1;#00ff00\x07",
                   kColoursAsked + "\x1b]4;1;?\a\x1b]4;3;?\a",
                   {"\x1b]4;rgb:0101/0101/0101" + kSt, "\x1b]4;rgb:0303/0303/0303" + kSt},
                   "\x1b]104;1;3" + kSt + kPopColours + "\x1b]4;1;#010101" + kSt + "\x1b]4;3;#030303" + kSt},
        AnswerCase{"CursorAnswered",
                   "\x1b[6 q",
                   kStyleAsked,
                   {"\x1bP1$r2 q\x1b\\", "\x1b[?12;2$y"},
                   "\x1b[0 q\x1b[2 q\x1b[?12l"},
        // rxvt-unicode: no style, but its blinking; its reset blinks.
        AnswerCase{"OnlyTheBlinkingAnswered", "\x1b[6 q", kStyleAsked, {"\x1b[?12;2$y"}, "\x1b[0 q\x1b[2 q\x1b[?12l"},
        AnswerCase{"NothingAnswered",
                   "\x1b[6 q\x1b]12;red\x07",
                   kColoursAsked + kStyleAsked,
                   {},
                   "\x1b[0 q\x1b]112" + kSt + kPopColours}),
    [](const testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

// A first change a read cut is held back, unshown, and asked about before
// it goes on: when its end comes, or at its deadline.
TEST(LookKeeper, CutFirstChangeIsHeldAndAskedFirst)
{
    LookKeeper keeper;
    keeper.MayAsk(true, true);
    LookKeeper::Shown s = keeper.Show("text\x1b[5", 0);
    EXPECT_EQ(s.rest, "text");
    EXPECT_EQ(keeper.Deadline(), LookKeeper::kCutMilliseconds);
    s = keeper.Show(" qmore", 30);
    EXPECT_TRUE(s.learnFirst);
    EXPECT_EQ(s.questions, kStyleAsked);
    EXPECT_EQ(s.held + std::string(s.head) + std::string(s.rest), "\x1b[5 qmore");
    EXPECT_EQ(keeper.Deadline(), std::nullopt);
}

TEST(LookKeeper, CutStartWhoseEndIsLateIsAskedAboutAtItsDeadline)
{
    LookKeeper keeper;
    keeper.MayAsk(true, true);
    (void)keeper.Show("\x1b[5", 0);
    const LookKeeper::Shown s = keeper.Release();
    EXPECT_EQ(s.held, "\x1b[5");
    EXPECT_EQ(s.questions, kStyleAsked);
    const LookKeeper::Shown end = keeper.Show(" q", 300);
    EXPECT_EQ(end.head, " q");
    EXPECT_EQ(end.questions, "") << "asked already";
}

// Once the cursor is asked for, a cut sequence goes on at once.
TEST(LookKeeper, NothingHeldOnceLearned)
{
    LookKeeper keeper;
    keeper.MayAsk(true, true);
    (void)keeper.Show("\x1b[5 q\x1b]11;#000000\x07\x1b]2;t\x07", 0);
    const LookKeeper::Shown s = keeper.Show("\x1b[1", 0);
    EXPECT_EQ(s.rest, "\x1b[1");
    EXPECT_EQ(keeper.Deadline(), std::nullopt);
}

// Where nothing may be asked the stacks are pushed all the same (through a
// pipe), and the cursor gets the reset alone.
TEST(LookKeeper, NotAskedPushesTheStacks)
{
    LookKeeper keeper;
    const LookKeeper::Shown s = keeper.Show("\x1b[6 q\x1b]11;#000000\x07\x1b]2;remote\x07", 0);
    EXPECT_EQ(s.pushes, kPushColours + kPushTitle);
    EXPECT_EQ(s.questions, "");
    EXPECT_EQ(keeper.SwitchOff(), "\x1b[0 q\x1b]111" + kSt + kPopColours + kPopTitle);
}

struct ReadCase {
    const char* name;
    std::string answer;
    LookAnswer::Kind kind;
    unsigned index;
    unsigned number;
    std::string value;
};

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class Reads : public testing::TestWithParam<ReadCase> {};

TEST_P(Reads, WhatAnAnswerSays)
{
    const ReadCase& c = GetParam();
    const LookAnswer a = ReadLookAnswer(c.answer);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.index, c.index);
    EXPECT_EQ(a.number, c.number);
    EXPECT_EQ(a.value, c.value);
}

using K = LookAnswer::Kind;
INSTANTIATE_TEST_SUITE_P(
    Forms, Reads,
    testing::Values(ReadCase{"Style", "\x1bP1$r2 q\x1b\\", K::CursorStyle, 0, 2, ""},
                    ReadCase{"StyleNotKnown", "\x1bP0$r\x1b\\", K::None, 0, 0, ""},
                    ReadCase{"Blinking", "\x1b[?12;1$y", K::CursorBlinking, 0, 1, ""},
                    ReadCase{"OtherMode", "\x1b[?25;1$y", K::None, 0, 0, ""},
                    ReadCase{"Stack", "\x1b[?1;2#Q", K::ColourStack, 0, 1, ""},
                    ReadCase{"BackgroundSt", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\", K::Colour, 1, 0, "rgb:ffff/ffff/ffff"},
                    ReadCase{"CursorColourBel", "\x1b]12;rgb:0000/0000/0000\a", K::Colour, 2, 0, "rgb:0000/0000/0000"},
                    ReadCase{"Palette", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", K::Palette, 1, 0, "rgb:cdcd/0000/0000"},
                    ReadCase{"PaletteWithoutIndex", "\x1b]4;rgb:cdcd/0000/0000\x1b\\", K::Palette, LookAnswer::kNoIndex,
                             0, "rgb:cdcd/0000/0000"},
                    ReadCase{"StyleEightBit", std::string("\x90") + "1$r2 q\x9c", K::CursorStyle, 0, 2, ""},
                    ReadCase{"BackgroundEightBit", std::string("\x9d") + "11;rgb:ffff/ffff/ffff\x9c", K::Colour, 1, 0,
                             "rgb:ffff/ffff/ffff"},
                    ReadCase{"PaletteOutOfRange", "\x1b]4;256;rgb:cdcd/0000/0000\x1b\\", K::None, 0, 0, ""}),
    [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

// konsole sets no colour given in rgb: form, which is how terminals answer:
// what says the same colour as #rrggbb goes back so, the rest as answered.
struct WriteCase {
    const char* name;
    std::string answered;
    std::string written;
};

void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

class Writes : public testing::TestWithParam<WriteCase> {};

TEST_P(Writes, AnsweredColourWrittenBack)
{
    EXPECT_EQ(ColourToWrite(GetParam().answered), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Forms, Writes,
                         testing::Values(WriteCase{"SixteenBitsThatAreEight", "rgb:c0c0/0000/ffff", "#c000ff"},
                                         WriteCase{"SixteenBitsFiner", "rgb:c0c1/0000/ffff", "rgb:c0c1/0000/ffff"},
                                         // rxvt-unicode's answer: what it sets again.
                                         WriteCase{"HighBytesOnly", "rgb:1200/3400/5600", "rgb:1200/3400/5600"},
                                         WriteCase{"EightBits", "rgb:12/ab/00", "#12ab00"},
                                         WriteCase{"FourBits", "rgb:f/0/8", "#ff0088"},
                                         WriteCase{"TwelveBitsThatAreEight", "rgb:fff/111/000", "#ff1100"},
                                         WriteCase{"TwelveBitsFiner", "rgb:123/111/000", "rgb:123/111/000"},
                                         WriteCase{"Mixed", "rgb:ff/0000/f", "#ff00ff"},
                                         WriteCase{"Sharp", "#123456", "#123456"},
                                         WriteCase{"TwoParts", "rgb:ff/ff", "rgb:ff/ff"},
                                         WriteCase{"FourParts", "rgb:ff/ff/ff/ff", "rgb:ff/ff/ff/ff"},
                                         WriteCase{"NotHex", "rgb:gg/00/00", "rgb:gg/00/00"},
                                         WriteCase{"EmptyPart", "rgb:ff//00", "rgb:ff//00"},
                                         WriteCase{"TooManyDigits", "rgb:fffff/0/0", "rgb:fffff/0/0"}),
                         [](const testing::TestParamInfo<WriteCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace dorvik
