#include "frontend/screen_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik {
namespace {

// A remote output, and what SwitchOff and SwitchOn give after it.
struct ModesCase {
    const char* name;
    std::string output;
    std::string off;
    std::string on;
};

void PrintTo(const ModesCase& c, std::ostream* out)
{
    *out << c.name;
}

// Literals of their own, as a hex escape would swallow the digit after it.
const std::string kSave = "\x1b"
                          "7";
const std::string kRestore = "\x1b"
                             "8";
const std::string kRegionOff = kSave + "\x1b[r" + kRestore;

class ScreenModesFollow : public testing::TestWithParam<ModesCase> {
protected:
    static void ExpectFollowed(const ScreenModes& modes)
    {
        EXPECT_EQ(modes.SwitchOff(), GetParam().off);
        EXPECT_EQ(modes.SwitchOn(), GetParam().on);
        EXPECT_EQ(modes.AnyOn() || modes.Unfinished(), !GetParam().off.empty());
    }
};

TEST_P(ScreenModesFollow, WholeOutput)
{
    ScreenModes modes;
    modes.Follow(GetParam().output);
    ExpectFollowed(modes);
}

TEST_P(ScreenModesFollow, OutputSplitAtEveryByte)
{
    const std::string& output = GetParam().output;
    for (std::size_t cut = 0; cut <= output.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ScreenModes modes;
        modes.Follow(std::string_view(output).substr(0, cut));
        modes.Follow(std::string_view(output).substr(cut));
        ExpectFollowed(modes);
    }
}

TEST_P(ScreenModesFollow, OutputOneByteAtATime)
{
    ScreenModes modes;
    for (const char c : GetParam().output) {
        modes.Follow(std::string_view(&c, 1));
    }
    ExpectFollowed(modes);
}

// What the relay writes around a stop must mean to the terminal what it
// means here: off leaves nothing on, on puts back exactly what was on.
TEST_P(ScreenModesFollow, OwnBytesSwitchOffAndOnAgain)
{
    ScreenModes modes;
    modes.Follow(GetParam().output);
    // A cut-off sequence is ended once and for all: it does not come back.
    std::string off = modes.SwitchOff();
    const std::string on = modes.SwitchOn();
    modes.Follow(off);
    EXPECT_FALSE(modes.AnyOn());
    EXPECT_EQ(modes.SwitchOff(), "");
    modes.Follow(on);
    if (off.starts_with('\x18')) {
        off.erase(0, 1);
    }
    EXPECT_EQ(modes.SwitchOff(), off);
    EXPECT_EQ(modes.SwitchOn(), on);
}

std::string CaseName(const testing::TestParamInfo<ModesCase>& p)
{
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ScreenModesFollow,
    testing::Values(
        ModesCase{"PlainText", "hello, world\r\n\tnext\x07\b", "", ""},
        ModesCase{"UnrelatedSequences",
                  "\x1b[H\x1b[2J\x1b[10;5H\x1b[K\x1b[3A" + kSave + kRestore + "\x1b[?7h\x1b[?12h\x1b[4h\x1b[6n", "",
                  ""},
        ModesCase{"CursorKeys", "\x1b[?1h", "\x1b[?1l", "\x1b[?1h"},
        ModesCase{"HiddenCursor", "\x1b[?25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"CursorShownAgain", "\x1b[?25lbusy\x1b[?25h", "", ""}, ModesCase{"Keypad", "\x1b=", "\x1b>", "\x1b="},
        ModesCase{"KeypadNormalAgain", "\x1b=\x1b>", "", ""},
        ModesCase{"AlternateScreen", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?1049h"},
        ModesCase{"AlternateScreenLeft", "\x1b[?1049hfull screen\x1b[?1049l", "", ""},
        ModesCase{"AlternatesLeftLastInFirstOut", "\x1b[?1049h\x1b[?47h", "\x1b[?47l\x1b[?1049l",
                  "\x1b[?1049h\x1b[?47h"},
        ModesCase{"AlternateEnteredAgainKeepsItsPlace", "\x1b[?1047h\x1b[?1049h\x1b[?1047h", "\x1b[?1049l\x1b[?1047l",
                  "\x1b[?1047h\x1b[?1049h"},
        ModesCase{"AlternateLeftFromTheMiddle", "\x1b[?47h\x1b[?1049h\x1b[?47l", "\x1b[?1049l", "\x1b[?1049h"},
        ModesCase{"SeveralInOneSequence", "\x1b[?1049;1000;1006h", "\x1b[?1000l\x1b[?1006l\x1b[?1049l",
                  "\x1b[?1049h\x1b[?1006h\x1b[?1000h"},
        ModesCase{"SeveralOffInOneSequence", "\x1b[?1000;1006;2004h\x1b[?2004;1006;1000l", "", ""},
        ModesCase{"UnknownAmongKnown", "\x1b[?7;1004;12h", "\x1b[?1004l", "\x1b[?1004h"},
        ModesCase{"LeadingZeros", "\x1b[?0002004h", "\x1b[?2004l", "\x1b[?2004h"},
        ModesCase{"EveryMouseMode",
                  "\x1b[?9h\x1b[?1000h\x1b[?1001h\x1b[?1002h\x1b[?1003h\x1b[?1005h\x1b[?1006h\x1b[?1015h",
                  "\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l\x1b[?9l\x1b[?1005l\x1b[?1006l\x1b[?1015l",
                  "\x1b[?1015h\x1b[?1006h\x1b[?1005h\x1b[?9h\x1b[?1003h\x1b[?1002h\x1b[?1001h\x1b[?1000h"},
        ModesCase{"FocusAndPaste", "\x1b[?2004h\x1b[?1004h", "\x1b[?1004l\x1b[?2004l", "\x1b[?2004h\x1b[?1004h"},
        ModesCase{"LineDrawing", "\x1b(0lqqk", "\x1b(B", "\x1b(0"},
        ModesCase{"LineDrawingThenAscii", "\x1b(0lqqk\x1b(Bhello", "", ""},
        ModesCase{"OtherCharacterSetSlot", "\x1b)0", "", ""}, ModesCase{"TwoByteCharacterSetName", "\x1b(%0", "", ""},
        ModesCase{"ScrollingRegion", "\x1b[3;20r", kRegionOff, kSave + "\x1b[3;20r" + kRestore},
        ModesCase{"RegionTopOnly", "\x1b[5r", kRegionOff, kSave + "\x1b[5r" + kRestore},
        ModesCase{"RegionFromZero", "\x1b[0;12r", kRegionOff, kSave + "\x1b[1;12r" + kRestore},
        ModesCase{"RegionResetEmpty", "\x1b[3;20r\x1b[r", "", ""},
        ModesCase{"RegionResetDefaults", "\x1b[3;20r\x1b[;r", "", ""},
        ModesCase{"RegionResetFromOne", "\x1b[3;20r\x1b[1;0r", "", ""},
        ModesCase{"RegionRefusedUpsideDown", "\x1b[20;3r", "", ""},
        ModesCase{"Everything",
                  "\x1b[?1049h\x1b[?47h\x1b[?1h\x1b[?25l\x1b[?1000;1006h\x1b[?1004h\x1b[?2004h\x1b=\x1b(0\x1b[2;"
                  "23r\x1b[1;33m",
                  "\x1b[?1000l\x1b[?1006l\x1b[?1004l\x1b[?2004l\x1b[?1l\x1b[?25h\x1b>\x1b[?47l\x1b[?1049l" +
                      kRegionOff + "\x1b(B\x1b[0m",
                  "\x1b[1;33m\x1b(0" + kSave + "\x1b[2;23r" + kRestore +
                      "\x1b[?1049h\x1b[?47h\x1b=\x1b[?25l\x1b[?1h\x1b[?2004h\x1b[?1004h\x1b[?1006h\x1b[?1000h"},
        ModesCase{"EverythingOffAgainByTheRemote",
                  "\x1b[?1049h\x1b[?1h\x1b[?25l\x1b[?1000h\x1b=\x1b(0\x1b[2;23r\x1b[1m" // on
                  "\x1b[m\x1b(B\x1b[r\x1b>\x1b[?1000;1l\x1b[?25h\x1b[?1049l",           // off
                  "", ""},
        ModesCase{"FullReset",
                  "\x1b[?1049h\x1b[?25l\x1b=\x1b(0\x1b[2;23r\x1b[1m\x1b"
                  "c",
                  "", ""}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Rendition, ScreenModesFollow,
    testing::Values(ModesCase{"Bold", "\x1b[1m", "\x1b[0m", "\x1b[1m"},
                    ModesCase{"ResetByZero", "\x1b[1mbold\x1b[0m", "", ""},
                    ModesCase{"ResetByNothing", "\x1b[1m\x1b[m", "", ""},
                    ModesCase{"ResetByEmptyParameters", "\x1b[1m\x1b[;m", "", ""},
                    ModesCase{"ResetByZeros", "\x1b[1m\x1b[00;0m", "", ""},
                    ModesCase{"ResetThenBold", "\x1b[0;1m", "\x1b[0m", "\x1b[1m"},
                    ModesCase{"ResetThenBoldThenReset", "\x1b[0;1mx\x1b[0m", "", ""},
                    ModesCase{"EndsInReset", "\x1b[1;31;0m", "", ""},
                    ModesCase{"EndsInEmptyParameter", "\x1b[1;m", "", ""},
                    ModesCase{"SeveralSequencesAddUp", "\x1b[1m\x1b[4m", "\x1b[0m", "\x1b[1m\x1b[4m"},
                    ModesCase{"ResetInsideKeepsWhatFollows", "\x1b[1;31m\x1b[7;0;4m", "\x1b[0m", "\x1b[4m"},
                    ModesCase{"IndexedColourZero", "\x1b[38;5;0m", "\x1b[0m", "\x1b[38;5;0m"},
                    ModesCase{"DirectColourZeros", "\x1b[48;2;0;0;0m", "\x1b[0m", "\x1b[48;2;0;0;0m"},
                    ModesCase{"ResetAfterDirectColour", "\x1b[1;38;2;10;0;0;0m", "", ""},
                    ModesCase{"ResetAfterIndexedColour", "\x1b[38;5;0;0m", "", ""},
                    ModesCase{"SubParameters", "\x1b[4:3;58:5:1m", "\x1b[0m", "\x1b[4:3;58:5:1m"},
                    ModesCase{"KeyModifiersAreNoRendition", "\x1b[>4;1m", "", ""},
                    ModesCase{"QueryIsNoRendition", "\x1b[?4m", "", ""}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Parsing, ScreenModesFollow,
    testing::Values(
        ModesCase{"Unfinished", "\x1b[?1049", "\x18", ""}, ModesCase{"LoneEscape", "\x1b", "\x18", ""},
        ModesCase{"CancelAborts",
                  "\x1b[?10\x18"
                  "49h",
                  "", ""},
        ModesCase{"SubstituteAborts",
                  "\x1b[?10\x1a"
                  "49h",
                  "", ""},
        ModesCase{"EscapeRestarts", "\x1b[?10\x1b[?1000h", "\x1b[?1000l", "\x1b[?1000h"},
        ModesCase{"EscapeRestartsAnEscape", "\x1b(\x1b=", "\x1b>", "\x1b="},
        ModesCase{"ControlInsideActsAndGoesOn", "\x1b[?10\b49h", "\x1b[?1049l", "\x1b[?1049h"},
        ModesCase{"TitleHoldingModeText", "\x1b]0;vim [?1049h [?25l\x07", "", ""},
        ModesCase{"TitleEndedByStringTerminator", "\x1b]2;x[?1000h\x1b\\", "", ""},
        ModesCase{"DeviceStringHoldingModeText", "\x1bP1$r[?1049h=\x1b\\", "", ""},
        ModesCase{"ApplicationStringHoldingModeText", "\x1b_[?2004h\x1b\\", "", ""},
        ModesCase{"ModeAfterTitle", "\x1b]0;title\x07\x1b[?25l", "\x1b[?25h", "\x1b[?25l"},
        // An ESC ends a string in the terminal too, and starts what follows.
        ModesCase{"TitleCutShortBySequence", "\x1b]0;title\x1b[?25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"LongestParameters", "\x1b[?" + std::string(59, '0') + "1049h", "\x1b[?1049l", "\x1b[?1049h"},
        ModesCase{"OverLongParameters", "\x1b[?" + std::string(60, '0') + "1049h", "", ""},
        ModesCase{"OverLongThenNext", "\x1b[?" + std::string(300, ';') + "1049h\x1b[?25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"OverLongRendition", "\x1b[1m\x1b[" + std::string(70, '0') + "m", "\x1b[0m", "\x1b[1m"},
        ModesCase{"IntermediateMakesAnother", "\x1b[?1049$h", "", ""},
        ModesCase{"ParameterAfterIntermediate", "\x1b[?10 49h", "", ""},
        ModesCase{"SubParameterInMode", "\x1b[?1049:1h", "", ""},
        ModesCase{"MarkerInTheMiddle", "\x1b[?10?49h\x1b[1?049h", "", ""},
        ModesCase{"NotPrivate", "\x1b[1049h\x1b[25l", "", ""},
        ModesCase{"NonAsciiInside",
                  "\x1b[?10\xc3\xa9"
                  "49h",
                  "", ""},
        ModesCase{"EightBitIntroducer", "\x9b?1049h", "", ""}),
    CaseName);

// Output that stops inside a sequence or a string would swallow what the
// program writes next; it is told apart from output that stopped between.
TEST(ScreenModesParsing, SaysWhenOutputStopsInsideASequenceOrAString)
{
    struct Case {
        std::string output;
        bool unfinished;
        bool afterText; // still so once text follows: inside a string
    };
    const std::vector<Case> cases = {
        {"plain text", false, false},
        {"\x1b", true, false},
        {"\x1b[?10", true, false},
        {"\x1b[?1049h", false, false},
        {"\x1b(", true, false},
        {"\x1b]2;a title", true, true},
        {"\x1b]2;a title\x07", false, false},
        {"\x1b]2;cut\x18", false, false},
        {"\x1bP1$r", true, true},
        {"\x1bP1$r\x1b\\", false, false},
        // BEL and other escapes do not end these; only ST does.
        {"\x1bPzz\x07", true, true},
        {"\x1b_a\x1bxb", true, true},
        {"\x1b^pm\x1a", false, false},
    };
    for (const Case& c : cases) {
        ScreenModes modes;
        modes.Follow(c.output);
        EXPECT_EQ(modes.Unfinished(), c.unfinished) << testing::PrintToString(c.output);
        modes.Follow("after");
        EXPECT_EQ(modes.Unfinished(), c.afterText) << testing::PrintToString(c.output) << " then text";
    }
}

// However many attribute changes come without a reset, what is kept to put
// them back stays bounded, ends with the newest, and reads back the same.
TEST(ScreenModesRendition, LongRunStaysBounded)
{
    ScreenModes modes;
    for (int i = 0; i < 200; ++i) {
        modes.Follow("\x1b[38;5;" + std::to_string(i) + "m");
    }
    modes.Follow("\x1b[1m");
    const std::string on = modes.SwitchOn();
    EXPECT_LE(on.size(), ScreenModes::kMostRenditionBytes + 3);
    EXPECT_TRUE(on.ends_with("\x1b[1m")) << on;
    EXPECT_EQ(modes.SwitchOff(), "\x1b[0m");
    ScreenModes again;
    again.Follow(on);
    EXPECT_EQ(again.SwitchOn(), on);
}

} // namespace
} // namespace dorvik
