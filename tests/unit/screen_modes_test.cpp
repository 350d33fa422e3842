#include "terminal/screen_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik {
namespace {

// A remote output, and what SwitchOff and SwitchOn give after it.
struct ModesCase {
    const char* name;
    std::string output;
    // Only the state at the end counts, not how it came about: after "\x1b[?1000h\x1b[?1002h" the
    // one tracking mode on is 1002, so off is "\x1b[?1002l" alone. If the output stops inside a
    // sequence or string, the bytes that end it come first.
    std::string off;
    // The order matters. For "\x1b[1m\x1b[?1049h\x1b[0;4m" bold has to be set before 1049 is
    // entered, because entering saves the rendition, and underline follows inside. On is therefore
    // "\x1b[0;1m\x1b[?1049h\x1b[0;4m", and leaving 1049 later finds the bold again.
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
// Setting the scroll region, even back to the whole screen, moves the cursor home, so the sequence
// stands between saving the cursor and restoring it.
const std::string kRegionOff = kSave + "\x1b[r" + kRestore;

// Builds the rows that count parameters: "1;" 22 times and then "25" make 23 parameters, which are
// followed; 23 times make 24, and the sequence is dropped.
std::string Repeated(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

class ScreenModesFollow : public testing::TestWithParam<ModesCase> {
protected:
    // Takes the object as const: asking for off must not change what on gives next.
    static void ExpectFollowed(const ScreenModes& modes)
    {
        EXPECT_EQ(modes.SwitchOff(), GetParam().off);
        EXPECT_EQ(modes.SwitchOn(), GetParam().on);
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
    // The bound is inclusive, so an empty first piece and an empty second piece are tried as well.
    // Each cut gets a new object, or modes left by the cut before it could hide a mistake.
    for (std::size_t cut = 0; cut <= output.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ScreenModes modes;
        // Cut after four bytes, "\x1b[?25l" becomes "\x1b[?2" and "5l". The first piece leaves the
        // parser inside a sequence, and the cursor is hidden only if that state lasts until the
        // second call.
        modes.Follow(std::string_view(output).substr(0, cut));
        modes.Follow(std::string_view(output).substr(cut));
        ExpectFollowed(modes);
    }
}

TEST_P(ScreenModesFollow, OutputOneByteAtATime)
{
    ScreenModes modes;
    for (const char c : GetParam().output) {
        // The view needs its length of 1, as no terminator follows a single char. With this test
        // every sequence longer than a byte has to be put together from state kept between calls.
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
    const std::string off = modes.SwitchOff();
    const std::string on = modes.SwitchOn();
    TerminalModes before = modes.Modes();
    modes.Follow(off);
    EXPECT_EQ(modes.Modes(), TerminalModes{});
    EXPECT_EQ(modes.CutOff(), VtParser::Cut::None);
    EXPECT_EQ(modes.SwitchOff(), "");
    EXPECT_EQ(modes.SwitchOn(), "");
    modes.Follow(on);
    TerminalModes after = modes.Modes();
    // A look whose string was not kept is reset, never made again.
    before.look = before.look.Kept();
    after.look = after.look.Kept();
    EXPECT_EQ(after, before);
    EXPECT_EQ(modes.SwitchOn(), on);
}

// Shared by all tables of this suite; the names must be unique only within one table, as the
// table's own prefix tells the rest apart.
std::string CaseName(const testing::TestParamInfo<ModesCase>& p)
{
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ScreenModesFollow,
    testing::Values(
        ModesCase{"PlainText", "hello, world\r\n\tnext\x07\b", "", ""},
        ModesCase{"UnrelatedSequences",
                  "\x1b[H\x1b[2J\x1b[10;5H\x1b[K\x1b[3A" + kSave + kRestore + "\x1b[?7h\x1b[?1034h\x1b[4l\x1b[6n", "",
                  ""},
        ModesCase{"CursorKeys", "\x1b[?1h", "\x1b[?1l", "\x1b[?1h"},
        ModesCase{"HiddenCursor", "\x1b[?25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"CursorShownAgain", "\x1b[?25lbusy\x1b[?25h", "", ""}, ModesCase{"Keypad", "\x1b=", "\x1b>", "\x1b="},
        ModesCase{"KeypadNormalAgain", "\x1b=\x1b>", "", ""},
        ModesCase{"SeveralInOneSequence", "\x1b[?1049;1000;1006h", "\x1b[?1000l\x1b[?1006l\x1b[?1049l",
                  "\x1b[?1049h\x1b[?1006h\x1b[?1000h"},
        ModesCase{"SeveralOffInOneSequence", "\x1b[?1000;1006;2004h\x1b[?2004;1006;1000l", "", ""},
        ModesCase{"UnknownAmongKnown", "\x1b[?7;1004;1034h", "\x1b[?1004l", "\x1b[?1004h"},
        ModesCase{"LeadingZeros", "\x1b[?0002004h", "\x1b[?2004l", "\x1b[?2004h"},
        ModesCase{"FocusAndPaste", "\x1b[?2004h\x1b[?1004h", "\x1b[?1004l\x1b[?2004l", "\x1b[?2004h\x1b[?1004h"},
        ModesCase{"InsertMode", "\x1b[4h", "\x1b[4l", "\x1b[4h"},
        ModesCase{"InsertModeOffAgain", "\x1b[4;20h\x1b[4l", "", ""},
        ModesCase{"AutowrapOff", "\x1b[?7l", "\x1b[?7h", "\x1b[?7l"},
        ModesCase{"OriginMode", "\x1b[?6h", "\x1b[?6l", "\x1b[?6h"},
        ModesCase{"ReverseVideo", "\x1b[?5h", "\x1b[?5l", "\x1b[?5h"},
        ModesCase{"SynchronizedOutputFirstOffLastOn", "\x1b[?2026h\x1b[?25l", "\x1b[?2026l\x1b[?25h",
                  "\x1b[?25l\x1b[?2026h"},
        ModesCase{"Everything",
                  "\x1b[?1049h\x1b[?47h\x1b[?1h\x1b[?25l\x1b[?1000;1006h\x1b[?1004h\x1b[?2004h\x1b=\x1b(0\x1b[2;"
                  "23r\x1b[1;33m",
                  // 1049 puts back the rendition it saved: the default one.
                  "\x1b[?1000l\x1b[?1006l\x1b[?1004l\x1b[?2004l\x1b[?1l\x1b[?25h\x1b>\x1b[?1049l\x1b(B" + kRegionOff,
                  kSave + "\x1b[2;23r" + kRestore +
                      "\x1b[?1049h\x1b[0;1;33m\x1b(0\x1b=\x1b[?25l\x1b[?1h\x1b[?2004h\x1b[?1004h\x1b[?1006h\x1b[?"
                      "1000h"},
        ModesCase{"EverythingOffAgainByTheRemote",
                  "\x1b[?1049h\x1b[?1h\x1b[?25l\x1b[?1000h\x1b=\x1b(0\x1b[2;23r\x1b[1m\x1b[4h\x1b[?7l" // on
                  "\x1b[m\x1b(B\x1b[r\x1b>\x1b[?1000;1l\x1b[?25h\x1b[?1049l\x1b[4l\x1b[?7h",           // off
                  "", ""},
        // A full reset keeps the alternate screen, as tmux does; xterm
        // leaves it, and 1047 leaves it in both without moving the cursor.
        ModesCase{"FullReset",
                  "\x1b[?1049h\x1b[?25l\x1b=\x1b(0\x1b[2;23r\x1b[1m\x1b[4h\x1b[>4;2m\x1b"
                  "c",
                  "\x1b[?1047l", "\x1b[?1049h"}),
    CaseName);

// One alternate screen, entered by the first of 47, 1047 and 1049 and left
// by any of them.
INSTANTIATE_TEST_SUITE_P(
    Alternate, ScreenModesFollow,
    testing::Values(ModesCase{"Entered", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?1049h"},
                    ModesCase{"Left", "\x1b[?1049hfull screen\x1b[?1049l", "", ""},
                    ModesCase{"EnteredTwiceLeftOnce", "\x1b[?1049h\x1b[?47h", "\x1b[?1049l", "\x1b[?1049h"},
                    ModesCase{"FirstEntryCounts", "\x1b[?1047h\x1b[?1049h\x1b[?1047h", "\x1b[?1047l", "\x1b[?1047h"},
                    ModesCase{"LeftByAnotherMode", "\x1b[?47h\x1b[?1049h\x1b[?47l", "", ""},
                    ModesCase{"LeftByFortySeven", "\x1b[?1049hx\x1b[?47l", "", ""},
                    ModesCase{"LeftTwice", "\x1b[?1049h\x1b[?1049l\x1b[?1049l", "", ""},
                    // Leaving 1049 gives back the bold saved on the way in.
                    ModesCase{"RenditionSavedOnTheWayIn", "\x1b[1m\x1b[?1049h\x1b[0;4m", "\x1b[?1049l\x1b[0m",
                              "\x1b[0;1m\x1b[?1049h\x1b[0;4m"},
                    ModesCase{"RenditionPutBackOnTheWayOut", "\x1b[1m\x1b[?1049h\x1b[0m\x1b[?1049l", "\x1b[0m",
                              "\x1b[0;1m"},
                    // After a full reset on it, 1047 leaves it: 1049 puts
                    // back nothing in xterm but the reset's home.
                    ModesCase{"FullResetOnIt",
                              "\x1b[1m\x1b[?1049h\x1b"
                              "c\x1b[5;5H",
                              "\x1b[?1047l", "\x1b[0;1m\x1b[?1049h\x1b[0m"},
                    ModesCase{"FullResetOnItEnteredBy1047",
                              "\x1b[?1047h\x1b"
                              "c",
                              "\x1b[?1047l", "\x1b[?1047h"},
                    ModesCase{"EnteredAgainAfterAFullResetThereWasLeft",
                              "\x1b[?1049h\x1b"
                              "c\x1b[?1047l\x1b[?1049h",
                              "\x1b[?1049l", "\x1b[?1049h"},
                    ModesCase{"EnteredAfterAFullReset",
                              "\x1b"
                              "c\x1b[?1049h",
                              "\x1b[?1049l", "\x1b[?1049h"},
                    ModesCase{"LeftByTheRemoteAfterAFullReset",
                              "\x1b[?1049h\x1b"
                              "c\x1b[?1049l",
                              "", ""}),
    CaseName);

// Mouse tracking is one setting: the last mode set wins, and resetting any
// of them ends it.
INSTANTIATE_TEST_SUITE_P(
    Mouse, ScreenModesFollow,
    testing::Values(ModesCase{"Clicks", "\x1b[?1000h", "\x1b[?1000l", "\x1b[?1000h"},
                    ModesCase{"ClicksThenDrags", "\x1b[?1000h\x1b[?1002h", "\x1b[?1002l", "\x1b[?1002h"},
                    ModesCase{"AnyResetEnds", "\x1b[?1003h\x1b[?1000l", "", ""},
                    ModesCase{"EveryMode",
                              "\x1b[?9h\x1b[?1000h\x1b[?1001h\x1b[?1002h\x1b[?1003h\x1b[?1005h\x1b[?1006h\x1b[?1015h",
                              "\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l",
                              "\x1b[?1015h\x1b[?1006h\x1b[?1005h\x1b[?1003h"},
                    ModesCase{"X10", "\x1b[?9h", "\x1b[?9l", "\x1b[?9h"},
                    ModesCase{"Highlight", "\x1b[?1001h", "\x1b[?1001l", "\x1b[?1001h"},
                    // tmux has neither: they leave the mode on alone.
                    ModesCase{"X10ReplacesNothing", "\x1b[?1000h\x1b[?9h", "\x1b[?1000l", "\x1b[?1000h"},
                    ModesCase{"X10EndLeavesOthers", "\x1b[?1000h\x1b[?9l", "\x1b[?1000l", "\x1b[?1000h"},
                    ModesCase{"HighlightEndEndsAll", "\x1b[?1002h\x1b[?1001l", "", ""}),
    CaseName);

// "\x1b(" names the set for G0 and "\x1b)" the one for G1; "0" is line drawing and "B" is ASCII.
// Byte 0x0e switches to G1 and 0x0f back to G0, and this is followed apart from the sets: in
// ShiftedInAgain G1 still holds line drawing, so off resets it but sends no 0x0f. A shift inside a
// sequence acts at once and the sequence goes on, so "\x1b[?2\x0e" and "5l" both shift and hide
// the cursor. In "\x1b(%0" the "%" makes the name a different one, and nothing changes.
INSTANTIATE_TEST_SUITE_P(CharacterSets, ScreenModesFollow,
                         testing::Values(ModesCase{"LineDrawing", "\x1b(0lqqk", "\x1b(B", "\x1b(0"},
                                         ModesCase{"LineDrawingThenAscii", "\x1b(0lqqk\x1b(Bhello", "", ""},
                                         ModesCase{"G1LineDrawing", "\x1b)0", "\x1b)B", "\x1b)0"},
                                         ModesCase{"ShiftedOutToLineDrawing", "\x1b)0\x0eqqq", "\x1b)B\x0f",
                                                   "\x1b)0\x0e"},
                                         ModesCase{"ShiftedInAgain",
                                                   "\x1b)0\x0eqqq\x0f"
                                                   "xyz",
                                                   "\x1b)B", "\x1b)0"},
                                         ModesCase{"ShiftInsideASequence",
                                                   "\x1b[?2\x0e"
                                                   "5l",
                                                   "\x1b[?25h\x0f", "\x0e\x1b[?25l"},
                                         ModesCase{"OtherSetsAreNotFollowed", "\x1b(A\x1b)<", "", ""},
                                         ModesCase{"TwoByteCharacterSetName", "\x1b(%0", "", ""}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(
    Region, ScreenModesFollow,
    testing::Values(ModesCase{"TopAndBottom", "\x1b[3;20r", kRegionOff, kSave + "\x1b[3;20r" + kRestore},
                    ModesCase{"TopOnly", "\x1b[5r", kRegionOff, kSave + "\x1b[5r" + kRestore},
                    ModesCase{"TopZeroIsOne", "\x1b[0;12r", kRegionOff, kSave + "\x1b[1;12r" + kRestore},
                    ModesCase{"ResetEmpty", "\x1b[3;20r\x1b[r", "", ""},
                    ModesCase{"ResetDefaults", "\x1b[3;20r\x1b[;r", "", ""},
                    // tmux reads a bottom of 0 as 1: a region it refuses.
                    ModesCase{"BottomZeroIsRefused", "\x1b[3;20r\x1b[1;0r", kRegionOff,
                              kSave + "\x1b[3;20r" + kRestore},
                    ModesCase{"UpsideDownIsRefused", "\x1b[20;3r", "", ""},
                    // Past any screen's height both lines are the last one.
                    ModesCase{"BothPastAnyScreenAreRefused", "\x1b[100200;100640r", "", ""}),
    CaseName);

// modifyOtherKeys, and the extended keyboard protocol's stack of flags.
INSTANTIATE_TEST_SUITE_P(Keyboard, ScreenModesFollow,
                         testing::Values(ModesCase{"ModifyOtherKeys", "\x1b[>4;2m", "\x1b[>4m", "\x1b[>4;2m"},
                                         ModesCase{"ModifyOtherKeysReset", "\x1b[>4;1m\x1b[>4m", "", ""},
                                         ModesCase{"ModifyOtherKeysDisabled", "\x1b[>4;1m\x1b[>4n", "", ""},
                                         ModesCase{"OtherModifierResource", "\x1b[>1;2m", "", ""},
                                         ModesCase{"Pushed", "\x1b[>1u", "\x1b[<1u", "\x1b[>1u"},
                                         ModesCase{"PushedAndPopped", "\x1b[>1u\x1b[<u", "", ""},
                                         ModesCase{"PushedTwice", "\x1b[>1u\x1b[>11u", "\x1b[<2u", "\x1b[>1u\x1b[>11u"},
                                         ModesCase{"PoppedPastTheBottom", "\x1b[>1u\x1b[<5u", "", ""},
                                         ModesCase{"BaseSet", "\x1b[=5u", "\x1b[=0;1u", "\x1b[=5;1u"},
                                         ModesCase{"TopOredAndCleared", "\x1b[>1u\x1b[=12;2u\x1b[=4;3u", "\x1b[<1u",
                                                   "\x1b[>9u"},
                                         ModesCase{"QueryChangesNothing", "\x1b[?u", "", ""}),
                         CaseName);

// On always starts with 0, so it doesn't add to what the terminal has. Parameters are read from
// left to right: "7;0;4" sets reverse, clears everything and sets underline, which leaves
// "\x1b[0;4m". Colours take the numbers behind them: in "1;38;2;10;0;0;0" three belong to the
// colour, and only the last 0 is a reset. An index of 300 gives the default colour, so the red
// before it goes as well. Colours written with colons come back with semicolons, but the underline
// style "4:3" keeps its colon, since "4;3" would mean underline and italic.
INSTANTIATE_TEST_SUITE_P(
    Rendition, ScreenModesFollow,
    testing::Values(
        ModesCase{"Bold", "\x1b[1m", "\x1b[0m", "\x1b[0;1m"}, ModesCase{"ResetByZero", "\x1b[1mbold\x1b[0m", "", ""},
        ModesCase{"ResetByNothing", "\x1b[1m\x1b[m", "", ""},
        ModesCase{"ResetByEmptyParameters", "\x1b[1m\x1b[;m", "", ""},
        ModesCase{"ResetByZeros", "\x1b[1m\x1b[00;0m", "", ""},
        ModesCase{"BoldThenNormal", "\x1b[1mbold\x1b[22m", "", ""},
        ModesCase{"EveryAttributeOffOneByOne", "\x1b[1;3;4;5;7;8;9;53m\x1b[22;23;24;25;27;28;29;55m", "", ""},
        ModesCase{"ResetThenBold", "\x1b[0;1m", "\x1b[0m", "\x1b[0;1m"},
        ModesCase{"EndsInReset", "\x1b[1;31;0m", "", ""}, ModesCase{"EndsInEmptyParameter", "\x1b[1;m", "", ""},
        ModesCase{"SeveralSequencesAddUp", "\x1b[1m\x1b[4m", "\x1b[0m", "\x1b[0;1;4m"},
        ModesCase{"ResetInsideKeepsWhatFollows", "\x1b[1;31m\x1b[7;0;4m", "\x1b[0m", "\x1b[0;4m"},
        ModesCase{"ColoursBackToDefault", "\x1b[31;42;58;5;3m\x1b[39;49;59m", "", ""},
        ModesCase{"BrightColours", "\x1b[91;104m", "\x1b[0m", "\x1b[0;91;104m"},
        ModesCase{"IndexedColourZero", "\x1b[38;5;0m", "\x1b[0m", "\x1b[0;38;5;0m"},
        ModesCase{"DirectColourZeros", "\x1b[48;2;0;0;0m", "\x1b[0m", "\x1b[0;48;2;0;0;0m"},
        ModesCase{"ResetAfterDirectColour", "\x1b[1;38;2;10;0;0;0m", "", ""},
        ModesCase{"ResetAfterIndexedColour", "\x1b[38;5;0;0m", "", ""},
        ModesCase{"IndexedOutOfRangeIsDefault", "\x1b[31m\x1b[38;5;300m", "", ""},
        ModesCase{"SubParameters", "\x1b[4:3;58:5:1m", "\x1b[0m", "\x1b[0;4:3;58;5;1m"},
        ModesCase{"DirectColourWithColons", "\x1b[38:2::1:2:3m", "\x1b[0m", "\x1b[0;38;2;1;2;3m"},
        ModesCase{"LastOfManyChanges", "\x1b[1m\x1b[31m\x1b[32m\x1b[7m\x1b[27m", "\x1b[0m", "\x1b[0;1;32m"},
        ModesCase{"QueryIsNoRendition", "\x1b[?4m", "", ""}),
    CaseName);

const std::string kSt = "\x1b\\";
const std::string kLong(VtParser::kMostStringBytes, 'a');

// The cursor, the terminal's colours and a hyperlink: reset on the way out
// where the remote changed them, made again from the remote's own strings.
INSTANTIATE_TEST_SUITE_P(
    Look, ScreenModesFollow,
    testing::Values(
        ModesCase{"BarCursor", "\x1b[5 q", "\x1b[0 q", "\x1b[5 q"},
        ModesCase{"CursorShapeBackToOwn", "\x1b[5 q\x1b[0 q", "", ""},
        ModesCase{"CursorShapeWithoutParameterIsOwn", "\x1b[2 q\x1b[ q", "", ""},
        ModesCase{"CursorShapeUnknown", "\x1b[7 q\x1b[5;2 q", "\x1b[0 q", "\x1b[5 q"},
        ModesCase{"BlinkingCursor", "\x1b[?12h", "\x1b[?12l", "\x1b[?12h"},
        ModesCase{"BlinkingCursorOffAgain", "\x1b[?12h\x1b[?12l", "", ""},
        ModesCase{"CursorColourEndedByBell", "\x1b]12;red\x07", "\x1b]112" + kSt, "\x1b]12;red" + kSt},
        ModesCase{"BackgroundEndedBySt", "\x1b]11;rgb:10/20/30" + kSt, "\x1b]111" + kSt, "\x1b]11;rgb:10/20/30" + kSt},
        ModesCase{"ForegroundReset", "\x1b]10;#ffffff\x07\x1b]110\x07", "", ""},
        ModesCase{"LastColourCounts", "\x1b]11;red\x07\x1b]11;blue\x07", "\x1b]111" + kSt, "\x1b]11;blue" + kSt},
        ModesCase{"EveryColour", "\x1b]12;red\x07\x1b]10;blue\x07\x1b]11;#000\x07",
                  "\x1b]110" + kSt + "\x1b]111" + kSt + "\x1b]112" + kSt,
                  "\x1b]10;blue" + kSt + "\x1b]11;#000" + kSt + "\x1b]12;red" + kSt},
        // An ESC or CAN ends the string in tmux, and sets the colour.
        ModesCase{"ColourEndedByAnEscape", "\x1b]11;red\x1b[?25l", "\x1b[?25h\x1b]111" + kSt,
                  "\x1b]11;red" + kSt + "\x1b[?25l"},
        ModesCase{"ColourEndedByCancel", "\x1b]11;red\x18", "\x1b]111" + kSt, "\x1b]11;red" + kSt},
        ModesCase{"ControlsInsideAreDropped",
                  "\x1b]11;r\x01\x0e"
                  "ed\x07",
                  "\x1b]111" + kSt, "\x1b]11;red" + kSt},
        ModesCase{"EmptySpecChangesNothing", "\x1b]11;\x07\x1b]11\x07", "", ""},
        ModesCase{"QueriesChangeNothing", "\x1b]11;?\x07\x1b]10;?" + kSt + "\x1b]12;?\x07\x1b]4;1;?;2;?\x07", "", ""},
        ModesCase{"QueryAfterASetKeepsIt", "\x1b]11;red\x07\x1b]11;?\x07", "\x1b]111" + kSt, "\x1b]11;red" + kSt},
        // xterm sets the next colour with each value, tmux none: both reset,
        // and the remote's string makes them again.
        ModesCase{"SpecsForTheNextColours", "\x1b]10;red;blue\x07", "\x1b]110" + kSt + "\x1b]111" + kSt,
                  "\x1b]10;red;blue" + kSt},
        // A query among them is left out of what makes them again, its
        // place kept: tmux reads "red;" as it read "red;?", as no colour.
        ModesCase{"SpecThenAQuery", "\x1b]10;red;?\x07", "\x1b]110" + kSt, "\x1b]10;red;" + kSt},
        ModesCase{"SpecAfterAQuery", "\x1b]10;?;blue\x07", "\x1b]111" + kSt, "\x1b]10;;blue" + kSt},
        ModesCase{"QueryBetweenSpecs", "\x1b]10;red;?;blue" + kSt, "\x1b]110" + kSt + "\x1b]112" + kSt,
                  "\x1b]10;red;;blue" + kSt},
        ModesCase{"CursorColourAfterAQuery", "\x1b]11;?;#102030\x07", "\x1b]112" + kSt, "\x1b]11;;#102030" + kSt},
        ModesCase{"EmptySpecBeforeASpec", "\x1b]10;;blue\x07", "\x1b]111" + kSt, "\x1b]10;;blue" + kSt},
        // What is kept is the string without its queries.
        ModesCase{"QueriesBeforeALongSpec",
                  "\x1b]10;?;?;" + std::string(TerminalLook::kMostColourBytes - 2, 'a') + "\x07", "\x1b]112" + kSt,
                  "\x1b]10;;;" + std::string(TerminalLook::kMostColourBytes - 2, 'a') + kSt},
        // What a later reset took back stays reset after fg.
        ModesCase{"NextColourResetSince", "\x1b]10;red;blue\x07\x1b]111\x07", "\x1b]110" + kSt,
                  "\x1b]10;red;blue" + kSt + "\x1b]111" + kSt},
        ModesCase{"NextColourSetSince", "\x1b]10;red;?\x07\x1b]11;blue\x07", "\x1b]110" + kSt + "\x1b]111" + kSt,
                  "\x1b]10;red;" + kSt + "\x1b]11;blue" + kSt},
        ModesCase{"PaletteEntries", "\x1b]4;1;red;200;#00ff00\x07", "\x1b]104;1;200" + kSt,
                  "\x1b]4;1;red" + kSt + "\x1b]4;200;#00ff00" + kSt},
        ModesCase{"PaletteEntryReset", "\x1b]4;1;red;2;blue\x07\x1b]104;1\x07", "\x1b]104;2" + kSt,
                  "\x1b]4;2;blue" + kSt},
        ModesCase{"WholePaletteReset", "\x1b]4;1;red;2;blue\x07\x1b]104\x07", "", ""},
        // tmux stops at a question, xterm goes on: what follows it is
        // reset, and not made again.
        ModesCase{"PaletteEntriesAroundAQuestion", "\x1b]4;1;red;2;?;3;blue\x07", "\x1b]104;1;3" + kSt,
                  "\x1b]4;1;red" + kSt},
        ModesCase{"PaletteEntrySetAgainAfterAQuestion", "\x1b]4;1;red\x07\x1b]4;2;?;1;blue\x07\x1b]4;3;green\x07",
                  "\x1b]104;1;3" + kSt, "\x1b]4;3;green" + kSt},
        ModesCase{"PaletteBadIndexEndsThePairs", "\x1b]4;1;red;300;blue;2;green\x07", "\x1b]104;1" + kSt,
                  "\x1b]4;1;red" + kSt},
        // Indices as tmux reads them, with strtol: nothing is 0, and blanks
        // and a sign may come first, but nothing after.
        ModesCase{"PaletteEmptyIndexIsZero", "\x1b]4;;#00ff00\x07", "\x1b]104;0" + kSt, "\x1b]4;0;#00ff00" + kSt},
        ModesCase{"PaletteSignedIndex", "\x1b]4;+1;#00ff00\x07", "\x1b]104;1" + kSt, "\x1b]4;1;#00ff00" + kSt},
        ModesCase{"PaletteIndexAfterBlanks", "\x1b]4; 1;red;  +2;blue\x07", "\x1b]104;1;2" + kSt,
                  "\x1b]4;1;red" + kSt + "\x1b]4;2;blue" + kSt},
        ModesCase{"PaletteMinusZeroIsZero", "\x1b]4;-0;red\x07", "\x1b]104;0" + kSt, "\x1b]4;0;red" + kSt},
        ModesCase{"PaletteBlankAfterIndexEndsThePairs", "\x1b]4;2;red;1 ;blue\x07", "\x1b]104;2" + kSt,
                  "\x1b]4;2;red" + kSt},
        ModesCase{"PaletteSignAloneIsNoIndex", "\x1b]4;+;red;-1;blue\x07\x1b]4; ;red\x07", "", ""},
        ModesCase{"PaletteEntryResetBySignedIndex", "\x1b]4;1;red;2;blue\x07\x1b]104;+1\x07", "\x1b]104;2" + kSt,
                  "\x1b]4;2;blue" + kSt},
        ModesCase{"PaletteEntryResetByEmptyIndex", "\x1b]4;0;red;1;blue\x07\x1b]104;;\x07", "\x1b]104;1" + kSt,
                  "\x1b]4;1;blue" + kSt},
        ModesCase{"PaletteEntryResetAfterBlanks", "\x1b]4;0;red;1;blue\x07\x1b]104; 1\x07", "\x1b]104;0" + kSt,
                  "\x1b]4;0;red" + kSt},
        ModesCase{"PaletteResetEndsAtALastSemicolon", "\x1b]4;0;red;1;blue\x07\x1b]104;1;\x07", "\x1b]104;0" + kSt,
                  "\x1b]4;0;red" + kSt},
        ModesCase{"PaletteResetEmptyIndexBetween", "\x1b]4;0;red;1;blue;2;green\x07\x1b]104;1;;2\x07", "", ""},
        ModesCase{"PaletteResetBadIndexEndsThem", "\x1b]4;0;red;1;blue;2;green\x07\x1b]104;2;1 ;0\x07",
                  "\x1b]104;0;1" + kSt, "\x1b]4;0;red" + kSt + "\x1b]4;1;blue" + kSt},
        ModesCase{"Hyperlink", "\x1b]8;id=1;https://example.com/" + kSt + "link", "\x1b]8;;" + kSt,
                  "\x1b]8;id=1;https://example.com/" + kSt},
        ModesCase{"HyperlinkClosed", "\x1b]8;;https://example.com/\x07link\x1b]8;;\x07", "", ""},
        ModesCase{"HyperlinkWithoutParametersIsNone", "\x1b]8;https://example.com/\x07", "", ""},
        ModesCase{"OtherStringsChangeNothing", "\x1b]2;a title\x07\x1b]52;c;YQ==\x07\x1b]7;file://h/\x07", "", ""},
        // The cursor's style and blinking go back to the terminal's own, in
        // xterm and tmux alike.
        ModesCase{"FullResetKeepsTheColours",
                  "\x1b]11;red\x07\x1b[5 q\x1b[?12h\x1b"
                  "c",
                  "\x1b]111" + kSt, "\x1b]11;red" + kSt},
        ModesCase{"CursorStyleAfterAFullReset",
                  "\x1b[?12h\x1b"
                  "c\x1b[3 q",
                  "\x1b[0 q", "\x1b[3 q"},
        // The palette goes, as in tmux 3.3a and xterm; the default colours
        // and the cursor's stay.
        ModesCase{"FullResetClearsThePalette",
                  "\x1b]4;1;#00ff00\x07\x1b]11;red\x07\x1b]12;blue\x07\x1b"
                  "c",
                  "\x1b]111" + kSt + "\x1b]112" + kSt, "\x1b]11;red" + kSt + "\x1b]12;blue" + kSt},
        ModesCase{"FullResetClearsAPaletteTooLongToKeep",
                  "\x1b]4;1;" + kLong +
                      "\x07\x1b"
                      "c",
                  "", ""},
        ModesCase{"PaletteSetAfterAFullReset",
                  "\x1b]4;1;red\x07\x1b"
                  "c\x1b]4;2;blue\x07",
                  "\x1b]104;2" + kSt, "\x1b]4;2;blue" + kSt},
        // What follows a string too long to keep is read afresh.
        ModesCase{"ColourAfterALongHyperlink", "\x1b]8;;" + kLong + "\x1b]11;red\x07",
                  "\x1b]8;;" + kSt + "\x1b]111" + kSt, "\x1b]11;red" + kSt}),
    CaseName);

// Output cut off in the middle is ended before the program's own bytes.
INSTANTIATE_TEST_SUITE_P(
    CutOff, ScreenModesFollow,
    testing::Values(
        ModesCase{"InsideAControlSequence", "\x1b[?1049", "\x18", ""},
        ModesCase{"AfterALoneEscape", "\x1b", "\x18", ""}, ModesCase{"AfterAnIntermediate", "\x1b(", "\x18", ""},
        ModesCase{"InsideATitle", "\x1b]2;a title", "\x18\x1b\\", ""},
        ModesCase{"InsideADeviceString", "\x1bP1$rabc", "\x18\x1b\\", ""},
        ModesCase{"InsideADeviceStringsIntroducer", "\x1bP1$", "\x18\x1b\\", ""},
        ModesCase{"AfterAnEscapeInADeviceString", "\x1bPq#0\x1b", "\x18\x1b\\", ""},
        ModesCase{"InsideAnApplicationString", "\x1b_abc", "\x18\x1b\\", ""},
        ModesCase{"WithModesOn", "\x1b[?25l\x1b]0;t", "\x18\x1b\\\x1b[?25h", "\x1b[?25l"},
        // Ending it sets what it held, as tmux does: that is reset
        // too, and what was half set is never made again.
        ModesCase{"InsideAColour", "\x1b]11;red\x07\x1b]11;rgb:ff", "\x18\x1b\\\x1b]111\x1b\\", "\x1b]11;red\x1b\\"},
        ModesCase{"InsideAHyperlink", "\x1b]8;;https://exa", "\x18\x1b\\\x1b]8;;\x1b\\", ""},
        ModesCase{"InsideAQuery", "\x1b]11;?", "\x18\x1b\\", ""},
        // Only ST ends a device control string; CAN and ESC are its data.
        ModesCase{"DeviceStringHoldingCancel", "\x1bP1$rab\x18\x1b[?25l", "\x18\x1b\\", ""},
        ModesCase{"DeviceStringHoldingEscapeEscapeBackslash", "\x1bPq\x1b\x1b\\\x1b[?25l", "\x18\x1b\\", ""}),
    CaseName);

// A sequence that breaks a limit is dropped whole, and the next one is followed again. 59 zeros
// and "1049" make 63 digits, which are accepted with the "?"; one more zero is too many. The
// largest number is 2147483647. In a rendition, though, a too large number with colons loses only
// its own parameter, so the 0 after it still resets. After CAN (0x18) or SUB (0x1a) the rest,
// "49h", is plain text, while a backspace inside a sequence acts and the sequence goes on. Mode
// text inside a title or another string changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Parsing, ScreenModesFollow,
    testing::Values(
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
        // An ESC ends these strings in tmux, and starts what follows.
        ModesCase{"TitleCutShortBySequence", "\x1b]0;title\x1b[?25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"ApplicationStringCutShort", "\x1b_x\x1b[?1049h", "\x1b[?1049l", "\x1b[?1049h"},
        ModesCase{"PrivacyMessageCutShort", "\x1b^x\x1b[?1000h", "\x1b[?1000l", "\x1b[?1000h"},
        ModesCase{"StartOfStringCutShort", "\x1bXx\x1b[?25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"DeviceStringAbortedBeforeItsFinalByte", "\x1bP\x1b[?25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"LongestParameters", "\x1b[?" + std::string(59, '0') + "1049h", "\x1b[?1049l", "\x1b[?1049h"},
        ModesCase{"OverLongParameters", "\x1b[?" + std::string(60, '0') + "1049h", "", ""},
        ModesCase{"OverLongThenNext", "\x1b[?" + std::string(300, ';') + "1049h\x1b[?25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"OverLongRendition", "\x1b[1m\x1b[" + std::string(70, '0') + "m", "\x1b[0m", "\x1b[0;1m"},
        ModesCase{"TwentyThreeParameters", "\x1b[?" + Repeated("1;", 22) + "25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"TwentyFourParametersAreTooMany", "\x1b[?" + Repeated("1;", 23) + "25l", "", ""},
        ModesCase{"LargestNumber", "\x1b[?2147483647;25l", "\x1b[?25h", "\x1b[?25l"},
        ModesCase{"NumberTooLarge", "\x1b[?2147483648;25l", "", ""},
        ModesCase{"TooLargeWithColonsSkipsOnlyItself", "\x1b[1m\x1b[4:2147483648;0m", "", ""},
        ModesCase{"IntermediateMakesAnother", "\x1b[?1049$h", "", ""},
        ModesCase{"ParameterAfterIntermediate", "\x1b[?10 49h", "", ""},
        ModesCase{"SubParameterInMode", "\x1b[?1049:1h", "", ""},
        ModesCase{"MarkerInTheMiddle", "\x1b[?10?49h\x1b[1?049h", "", ""},
        ModesCase{"NotPrivate", "\x1b[1049h\x1b[25l", "", ""},
        // tmux skips bytes 0x80-0xff inside a sequence; there are no C1 controls.
        ModesCase{"EightBitBytesInsideAreSkipped",
                  "\x1b[?10\xc3\xa9"
                  "49h",
                  "\x1b[?1049l", "\x1b[?1049h"},
        ModesCase{"EightBitByteAfterEscape", "\x1b\x9b=", "\x1b>", "\x1b="},
        ModesCase{"EightBitIntroducer", "\x9b?1049h", "", ""}),
    CaseName);

// However long the remote went on changing the rendition, what puts it
// back is one sequence of bounded length.
TEST(ScreenModesRendition, ManyChangesComeBackAsOne)
{
    ScreenModes modes;
    for (int i = 0; i < 200; ++i) {
        // Each round replaces both colours of the one before. The last, i = 199, leaves foreground
        // 199 and background 40 + 199 % 8 = 47.
        modes.Follow("\x1b[38;5;" + std::to_string(i) + "m\x1b[4" + std::to_string(i % 8) + "m");
    }
    modes.Follow("\x1b[1m");
    // The parts don't stand in the order they came: bold was set last, yet it follows right after
    // the 0.
    EXPECT_EQ(modes.SwitchOn(), "\x1b[0;1;38;5;199;47m");
    // A single reset ends all of it, so off stays as short as for one attribute.
    EXPECT_EQ(modes.SwitchOff(), "\x1b[0m");
}

// Strings longer than the model keeps are reset all the same; what they
// set is not made again.
struct LongCase {
    const char* name;
    std::string output;
    std::string off;
};

void PrintTo(const LongCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScreenModesLongString : public testing::TestWithParam<LongCase> {};

TEST_P(ScreenModesLongString, IsResetButNotMadeAgain)
{
    ScreenModes modes;
    modes.Follow(GetParam().output);
    EXPECT_EQ(modes.SwitchOff(), GetParam().off);
    EXPECT_EQ(modes.SwitchOn(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Strings, ScreenModesLongString,
    testing::Values(LongCase{"Hyperlink", "\x1b]8;;https://" + kLong + "\x07text", "\x1b]8;;" + kSt},
                    LongCase{"Palette", "\x1b]4;1;" + kLong + "\x07", "\x1b]104" + kSt},
                    LongCase{"PaletteResetCutShort",
                             "\x1b]4;1;red;2;blue\x07\x1b]104;1;" + Repeated("3;", 2100) + "2\x07", "\x1b]104;2" + kSt},
                    LongCase{"ColourSpec", "\x1b]11;" + std::string(TerminalLook::kMostColourBytes + 1, 'a') + "\x07",
                             "\x1b]111" + kSt},
                    LongCase{"ColoursSpilledFromALongOne", "\x1b]10;" + kLong + "\x07",
                             "\x1b]110" + kSt + "\x1b]111" + kSt + "\x1b]112" + kSt}),
    [](const testing::TestParamInfo<LongCase>& p) { return std::string(p.param.name); });

// The longest hyperlink the model keeps comes back whole.
TEST(ScreenModesLongString, LongestKeptHyperlinkIsMadeAgain)
{
    const std::string link = ";;https://" + std::string(VtParser::kMostStringBytes - 11, 'a');
    ScreenModes modes;
    modes.Follow("\x1b]8" + link + "\x1b\\");
    EXPECT_EQ(modes.SwitchOn(), "\x1b]8" + link + "\x1b\\");
}

} // namespace
} // namespace dorvik
