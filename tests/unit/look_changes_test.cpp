// What the remote's output does to the look as the terminal held it: the
// parts it changes (what a question or a push must come before), its own
// requests for the device attributes, its pushes and pops.
#include "terminal/screen_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik {
namespace {

struct ChangeCase {
    const char* name;
    std::vector<std::string> pieces; // the output, as split by its reads
    std::uint8_t changed;
    std::uint32_t attributeRequests = 0;
    int titlePushes = 0;
    int colourPushes = 0;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class Changes : public testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, AreFollowed)
{
    ScreenModes modes;
    for (const std::string& piece : GetParam().pieces) {
        modes.Follow(piece);
    }
    const LookChanges& c = modes.Changes();
    EXPECT_EQ(c.changed, GetParam().changed);
    EXPECT_EQ(c.fresh, GetParam().changed);
    EXPECT_EQ(c.attributeRequests, GetParam().attributeRequests);
    EXPECT_EQ(c.titlePushes, GetParam().titlePushes);
    EXPECT_EQ(c.colourPushes, GetParam().colourPushes);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, Changes,
    testing::Values(
        ChangeCase{"Nothing", {"text\x1b[1;31m\x1b[?1049h\x1b[2J"}, 0},
        // The shape it had already is a change as far as anyone can know.
        ChangeCase{"SteadyBlock", {"\x1b[2 q"}, kCursorPart},
        ChangeCase{"ShapeSplitInside", {"\x1b[", "6 ", "q"}, kCursorPart},
        ChangeCase{"BlinkingAmongModes", {"\x1b[?25;12l"}, kCursorPart},
        ChangeCase{"OtherModesOnly", {"\x1b[?25l\x1b[?1h"}, 0},
        // Asking changes nothing; the remote's own questions are its own.
        ChangeCase{"QuestionsOnly", {"\x1b]11;?\x07\x1b]4;1;?\x07\x1bP$q q\x1b\\\x1b[?12$p"}, 0},
        ChangeCase{"SetAndAsk", {"\x1b]10;red;?\x07"}, kColoursPart},
        ChangeCase{"PaletteEntry", {"\x1b]4;1;#00ff00\x07"}, kColoursPart},
        ChangeCase{"PaletteReset", {"\x1b]104\x07"}, kColoursPart},
        ChangeCase{"BackgroundReset", {"\x1b]111\x1b\\"}, kColoursPart},
        ChangeCase{"FullReset",
                   {"\x1b"
                    "c"},
                   kCursorPart | kColoursPart},
        ChangeCase{"Title", {"\x1b]2;remote\x07"}, kTitlePart},
        ChangeCase{"IconName", {"\x1b]1;remote\x07"}, kTitlePart},
        ChangeCase{"Link", {"\x1b]8;;https://example.com/\x07"}, 0},
        // DA1 in every form a first parameter missing or 0 makes; DA2,
        // DA3 and CSI 1 c are not DA1.
        ChangeCase{"AttributeRequests", {"\x1b[c\x1b[0c\x1b[>c\x1b[", "c"}, 0, 3},
        ChangeCase{"AttributeRequestsInEveryForm", {"\x1b[00c\x1b[0;0c\x1b[;1c\x1b[1c\x1b[=c\x1b[0:1c"}, 0, 3},
        ChangeCase{
            "StackPushesAndPops", {"\x1b[22;0t\x1b[22;2t\x1b[23;0t\x1b[#P\x1b[#P\x1b[#Q\x1b[#Q\x1b[#Q"}, 0, 0, 1, -1}),
    [](const testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

// Only the first change of a part is fresh; taken, it stays changed.
TEST(Changes, OnlyTheFirstIsFresh)
{
    ScreenModes modes;
    modes.Follow("\x1b[6 q");
    EXPECT_EQ(modes.TakeFresh(), kCursorPart);
    modes.Follow("\x1b[2 q\x1b]11;#000000\x07");
    EXPECT_EQ(modes.TakeFresh(), kColoursPart);
    EXPECT_EQ(modes.Changes().changed, kCursorPart | kColoursPart);
}

// ESC Z, DA1's old form, is counted apart: not every terminal answers it.
// S8C1T asks for 8-bit answers until S7C1T or a full reset; xterm's soft
// reset (DECSTR) keeps them.
TEST(Changes, IdentifyRequestsAndEightBitAnswers)
{
    ScreenModes modes;
    modes.Follow("\x1bZ\x1b[c\x1b ");
    EXPECT_EQ(modes.Changes().identifyRequests, 1U);
    EXPECT_EQ(modes.Changes().attributeRequests, 1U);
    EXPECT_FALSE(modes.Modes().eightBitAnswers) << "not before the sequence is whole";
    modes.Follow("Gtext\x1b");
    EXPECT_TRUE(modes.Modes().eightBitAnswers);
    modes.Follow("Z");
    EXPECT_EQ(modes.Changes().identifyRequests, 2U);
    modes.Follow("\x1b[!p");
    EXPECT_TRUE(modes.Modes().eightBitAnswers) << "after DECSTR";
    modes.Follow("\x1b F");
    EXPECT_FALSE(modes.Modes().eightBitAnswers);
    modes.Follow("\x1b G\x1b"
                 "c");
    EXPECT_FALSE(modes.Modes().eightBitAnswers);
}

} // namespace
} // namespace dorvik
