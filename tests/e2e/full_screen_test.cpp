// A real full-screen program on the remote end (less, on a pseudo-terminal
// served over TCP), in tmux: whatever it switched on in the terminal, tmux's
// own view of the pane is as before once dorvik has given it back, after
// Shift-F1 and while asleep; after fg the program has its modes again.
#include "tmux_pane.h"

#include <string>

namespace dorvik::test {
namespace {

class FullScreen : public Tmux {
protected:
    void SetUp() override
    {
        Tmux::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (RunCommand({"socat", "-V"}).status != 0 || RunCommand({"less", "--version"}).status != 0) {
            GTEST_SKIP() << "socat or less is not installed";
        }
        std::string text;
        for (int line = 1; line <= 200; ++line) {
            text += "line " + std::to_string(line) + " of the remote file\n";
        }
        dir_.Write("text", text);
        remote_.emplace("less --mouse " + dir_.File("text"), "stty rows 30 cols 100; export TERM=xterm");
        ASSERT_TRUE(remote_->Ready());
        tmux_.emplace(dir_);
        ASSERT_TRUE(tmux_->Started());
        ASSERT_TRUE(tmux_->ScreenShows("ready>")) << tmux_->Screen();
        before_ = tmux_->Modes();
        tmux_->Line(std::string(DORVIK_PROGRAM) + " 127.0.0.1 " + remote_->Port());
        ASSERT_TRUE(tmux_->ScreenShows("line 3 of the remote file")) << tmux_->Screen();
        ASSERT_TRUE(Eventually([&] { return tmux_->Modes() != before_; })) << "less switched nothing on";
        during_ = tmux_->Modes();
    }

    TempDir dir_;
    std::optional<RemoteTerminal> remote_;
    std::optional<TmuxPane> tmux_;
    std::string before_;
    std::string during_;
};

TEST_F(FullScreen, ShiftF1InTheMiddleLeavesThePaneAsItWas)
{
    tmux_->Keys({"S-F1"});
    ASSERT_TRUE(tmux_->ScreenShows(">>> connection closed (0) <<<")) << tmux_->Screen();
    EXPECT_EQ(tmux_->Modes(), before_) << "less had " << during_;
}

TEST_F(FullScreen, AsleepThePaneIsAsItWasAndFgGivesTheProgramItsModes)
{
    tmux_->Keys({"S-F2"});
    ASSERT_TRUE(tmux_->ScreenShows("Stopped")) << tmux_->Screen();
    EXPECT_EQ(tmux_->Modes(), before_) << "less had " << during_;
    tmux_->Line("fg");
    EXPECT_TRUE(Eventually([&] { return tmux_->Modes() == during_; })) << tmux_->Modes();
    tmux_->Keys({"S-F1"});
    ASSERT_TRUE(tmux_->ScreenShows(">>> connection closed (0) <<<")) << tmux_->Screen();
    EXPECT_EQ(tmux_->Modes(), before_);
}

} // namespace
} // namespace dorvik::test
