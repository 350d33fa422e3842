// What the environment tells of the terminal: the multiplexer from TMUX and
// TERM, and whether its text is UTF-8 from the locale's character set.
#include "frontend/terminal_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dorvik {
namespace {

struct MultiplexerCase {
    const char* name;
    std::optional<std::string> tmux; // none: unset
    std::optional<std::string> term;
    Multiplexer expected;
};

void PrintTo(const MultiplexerCase& c, std::ostream* out)
{
    *out << c.name;
}

class MultiplexerRule : public testing::TestWithParam<MultiplexerCase> {};

TEST_P(MultiplexerRule, FromTmuxAndTerm)
{
    const MultiplexerCase& c = GetParam();
    EXPECT_EQ(MultiplexerOf(c.tmux ? c.tmux->c_str() : nullptr, c.term ? c.term->c_str() : nullptr), c.expected);
}

const std::string kTmuxServer = "/tmp/tmux-1000/default,4242,0";

INSTANTIATE_TEST_SUITE_P(
    Environments, MultiplexerRule,
    testing::Values(MultiplexerCase{"Xterm", std::nullopt, "xterm-256color", Multiplexer::None},
                    MultiplexerCase{"NoTerm", std::nullopt, std::nullopt, Multiplexer::None},
                    MultiplexerCase{"TmuxPane", kTmuxServer, "xterm", Multiplexer::Tmux},
                    // Emptied to start a tmux inside: no server is named.
                    MultiplexerCase{"TmuxEmptied", "", "xterm", Multiplexer::None},
                    // Through ssh from a tmux pane: TERM comes along, TMUX does not.
                    MultiplexerCase{"TmuxTermOverSsh", std::nullopt, "tmux-256color", Multiplexer::Tmux},
                    MultiplexerCase{"GnuScreen", std::nullopt, "screen.xterm-256color", Multiplexer::GnuScreen},
                    // tmux's own default TERM, or screen inside tmux: either may
                    // show a device control string.
                    MultiplexerCase{"ScreenTermInsideTmux", kTmuxServer, "screen", Multiplexer::GnuScreen}),
    [](const testing::TestParamInfo<MultiplexerCase>& p) { return p.param.name; });

TEST(TextRule, Utf8WhereTheCodesetSaysSoOrSaysNothing)
{
    for (const char* codeset : {"UTF-8", "utf8", "UTF8", "ANSI_X3.4-1968", ""}) {
        EXPECT_TRUE(Utf8Text(codeset)) << codeset;
    }
    for (const char* codeset : {"ISO-8859-1", "iso88591", "ISO-8859-15", "KOI8-R", "CP1252"}) {
        EXPECT_FALSE(Utf8Text(codeset)) << codeset;
    }
}

} // namespace
} // namespace dorvik
