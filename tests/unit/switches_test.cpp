#include "terminal/screen_modes.h"
#include "terminal/switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace dorvik {
namespace {

// For each row of the table, a remote output that sets what it switches.
const std::map<std::string_view, std::string> kSetBy = {
    {"synchronized output", "\x1b[?2026h"},
    {"mouse tracking", "\x1b[?1002h"},
    {"mouse UTF-8 reports", "\x1b[?1005h"},
    {"mouse SGR reports", "\x1b[?1006h"},
    {"mouse urxvt reports", "\x1b[?1015h"},
    {"focus reports", "\x1b[?1004h"},
    {"bracketed paste", "\x1b[?2004h"},
    {"cursor keys", "\x1b[?1h"},
    {"hidden cursor", "\x1b[?25l"},
    {"keypad", "\x1b="},
    {"keyboard flags pushed", "\x1b[>1u\x1b[>3u"},
    {"keyboard flags at the base", "\x1b[=5u"},
    {"modifyOtherKeys", "\x1b[>4;2m"},
    {"insert", "\x1b[4h"},
    {"no autowrap", "\x1b[?7l"},
    {"reverse video", "\x1b[?5h"},
    // With the rendition 1049 saved on its way in.
    {"alternate screen", "\x1b[1m\x1b[?1049h\x1b[0;4m"},
    {"origin", "\x1b[?6h"},
    {"rendition", "\x1b[1;4:3;38;5;200;48;2;1;2;3m"},
    {"G0 line drawing", "\x1b(0"},
    {"G1 line drawing", "\x1b)0"},
    {"shifted out", "\x0e"},
    {"hyperlink", "\x1b]8;id=1;https://example.com/\x1b\\"},
    {"cursor style", "\x1b[5 q"},
    {"blinking cursor", "\x1b[?12h"},
    {"default foreground", "\x1b]10;#c0c0c0\x07"},
    {"default background", "\x1b]11;rgb:10/20/30\x07"},
    {"cursor colour", "\x1b]12;red\x07"},
    {"palette", "\x1b]4;1;red;200;#00ff00\x07"},
    {"scrolling region", "\x1b[3;20r"},
    {"8-bit answers", "\x1b G"},
};

// Every row both ways: its way out takes the terminal to its start, and
// its way back, from there or from a terminal just started, to the state
// the remote left, saved cursors and all.
TEST(Switches, EachIsSwitchedOffAndOnAgain)
{
    for (const Switch& row : Switches()) {
        SCOPED_TRACE(std::string(row.what));
        const auto sample = kSetBy.find(row.what);
        ASSERT_NE(sample, kSetBy.end()) << "no output sets it here";
        ScreenModes remote;
        remote.Follow(sample->second);
        ASSERT_TRUE(row.isSet(remote));

        ScreenModes terminal = remote;
        terminal.Follow(remote.SwitchOff());
        EXPECT_FALSE(row.isSet(terminal));
        EXPECT_EQ(terminal.Modes(), TerminalModes{});
        terminal.Follow(remote.SwitchOn());
        EXPECT_TRUE(terminal.SameAs(remote));

        ScreenModes started;
        started.Follow(remote.SwitchOn());
        EXPECT_TRUE(started.SameAs(remote));
    }
}

} // namespace
} // namespace dorvik
