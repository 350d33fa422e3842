// scripts/demo as a new user meets it: in tmux from an interactive shell,
// and with no terminal at all.
#include "tmux_pane.h"

#include <sys/wait.h>

#include <filesystem>
#include <string>

namespace dorvik::test {
namespace {

std::string DemoScript()
{
    return (std::filesystem::path(__FILE__).parent_path() / "../../scripts/demo").lexically_normal().string();
}

// The tree the programs under test were built in (the echo service is
// beside the program), which the demo takes.
std::string BuildTree()
{
    return std::filesystem::path(DORVIK_PROGRAM).parent_path().string();
}

using Demo = Tmux;
using DemoWithoutTerminal = NeedsNetcat;

// The line as the screen shows it after what was typed, and the line
// after it.
bool ShowsLineThen(const std::string& screen, const std::string& line, const std::string& next)
{
    return screen.find("\n" + line + "\n" + next + "\n") != std::string::npos;
}

TEST_F(Demo, RemoteEchoesErasesStartsNewLinesAndShiftF1EndsIt)
{
    const TempDir dir;
    TmuxPane tmux(dir);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.ScreenShows("ready>")) << tmux.Screen();
    tmux.Line("stty -a > before");
    tmux.Line(DemoScript() + " " + BuildTree());
    ASSERT_TRUE(tmux.ScreenShows("Shift-F1 ends")) << tmux.Screen();
    ASSERT_TRUE(tmux.ScreenShows("press shift-f1 to exit")) << tmux.Screen();
    ASSERT_TRUE(Eventually([&] { return tmux.PaneIsRaw(); }));

    // The remote's echo, its erase of the x, then Enter: the line once as
    // typed, once repeated, each on a line of its own.
    tmux.Keys({"-l", "hellx"});
    tmux.Keys({"BSpace"});
    EXPECT_TRUE(Eventually([&] { return tmux.Screen().find("\nhell\n") != std::string::npos; })) << tmux.Screen();
    tmux.Line("o");
    EXPECT_TRUE(Eventually([&] { return ShowsLineThen(tmux.Screen(), "hello", "hello"); })) << tmux.Screen();
    EXPECT_EQ(tmux.Screen().find("hellx"), std::string::npos) << tmux.Screen();

    tmux.Keys({"F1", "Enter"});
    EXPECT_TRUE(Eventually([&] { return ShowsLineThen(tmux.Screen(), "^[[11~", "^[[11~"); })) << tmux.Screen();

    // The demo runs under a shell script: the stop takes the whole job.
    SleepAndContinue(tmux);
    tmux.Line("again");
    EXPECT_TRUE(Eventually([&] { return ShowsLineThen(tmux.Screen(), "again", "again"); })) << tmux.Screen();
    ExpectShiftF1GivesTheTerminalBack(tmux, dir);
}

TEST_F(DemoWithoutTerminal, EndsByItself)
{
    // Standard input is /dev/null; timeout only bounds a hang.
    const CommandResult result = RunCommand({"timeout", "60", DemoScript(), BuildTree()});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("no terminal on standard input"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(">>> connection failed (0) <<<"), std::string::npos) << result.output;
}

} // namespace
} // namespace dorvik::test
