// The shipped program inside tmux, which sends real key sequences, with the
// real /bin/netcat and the echo service, driven from an interactive shell.
#include "tmux_pane.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace dorvik::test {
namespace {

// An interactive shell in tmux, which has saved its "stty -a" in the file
// "before", and a remote terminal served by socat.
class TmuxRemote : public Tmux {
protected:
    void SetUp() override
    {
        Tmux::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (RunCommand({"socat", "-V"}).status != 0) {
            GTEST_SKIP() << "socat is not installed";
        }
        ASSERT_TRUE(remote_.Ready());
        tmux_.emplace(dir_);
        ASSERT_TRUE(tmux_->Started());
        ASSERT_TRUE(tmux_->ScreenShows("ready>")) << tmux_->Screen();
        tmux_->Line("stty -a > before");
    }
    // dorvik to the remote, with what follows it on the command line.
    void Connect(const std::string& rest = "")
    {
        tmux_->Line(std::string(DORVIK_PROGRAM) + " 127.0.0.1 " + remote_.Port() + rest);
        ASSERT_TRUE(tmux_->ScreenShows("remote ready")) << tmux_->Screen();
    }

    TempDir dir_;
    RemoteTerminal remote_;
    std::optional<TmuxPane> tmux_;
};

TEST_F(TmuxRemote, RemoteTerminalEchoesErasesAndTakesItsKeys)
{
    Connect();
    const TmuxPane& tmux = *tmux_;
    const TempDir& dir = dir_;

    // The remote echoes; Backspace goes as BS, its erase character; Enter as CR.
    tmux.Keys({"-l", "keyy"});
    tmux.Keys({"BSpace", "Enter"});
    EXPECT_TRUE(tmux.ScreenShows("remote got [key]")) << tmux.Screen();
    tmux.Keys({"F1", "Enter"});
    EXPECT_TRUE(tmux.ScreenShows("remote got [<1b>[11~]")) << tmux.Screen();
    tmux.Keys({"C-c"});
    EXPECT_TRUE(tmux.ScreenShows("remote interrupted")) << tmux.Screen();

    SleepAndContinue(tmux);
    tmux.Line("again");
    EXPECT_TRUE(tmux.ScreenShows("remote got [again]")) << tmux.Screen();
    ExpectShiftF1GivesTheTerminalBack(tmux, dir);
}

TEST_F(Tmux, KeysArriveTranslatedAndTheShellGetsItsTerminalBack)
{
    TempDir dir;
    const EchoService service({"--mode", "echo", "--record", dir.File("received")});
    TmuxPane tmux(dir);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.ScreenShows("ready>")) << tmux.Screen();

    tmux.Line("stty -a > before");
    tmux.Line(std::string(DORVIK_PROGRAM) + " 127.0.0.1 " + service.Port());
    ASSERT_TRUE(tmux.ScreenShows("press shift-f1 to exit"));
    ASSERT_TRUE(Eventually([&] { return tmux.PaneIsRaw(); }));
    tmux.Line("hello");
    ASSERT_TRUE(tmux.ScreenShows("hello")) << tmux.Screen();
    ASSERT_TRUE(Eventually([&] { return dir.Read("received") == "hello\r"; }));

    tmux.Keys({"F1", "Home", "S-F3", "S-F4"});
    const std::string translated = "hello\r\x1b[11~\x1b[1~\x1b[25~\x1b[26~";
    EXPECT_TRUE(Eventually([&] { return dir.Read("received") == translated; })) << dir.Read("received");

    SleepAndContinue(tmux);
    tmux.Line("again");
    EXPECT_TRUE(Eventually([&] { return dir.Read("received") == translated + "again\r"; }))
        << testing::PrintToString(dir.Read("received"));
    ExpectShiftF1GivesTheTerminalBack(tmux, dir);
}

// A session kept in a log: Shift-F2 stops the whole pipeline as Ctrl-Z
// would, so the shell prompts and says so in $?; fg brings it back.
TEST_F(TmuxRemote, ShiftF2InAPipelineGivesThePromptAndFgTheConnection)
{
    Connect(" | tee session.log");
    const TmuxPane& tmux = *tmux_;
    const TempDir& dir = dir_;
    tmux.Line("logged");
    ASSERT_TRUE(tmux.ScreenShows("remote got [logged]")) << tmux.Screen();

    tmux.Keys({"S-F2"});
    ASSERT_TRUE(tmux.ScreenShows("Stopped")) << tmux.Screen();
    tmux.Line("echo rc=$?");
    EXPECT_TRUE(tmux.ScreenShows("rc=148")) << tmux.Screen();
    tmux.Line("fg");
    ASSERT_TRUE(Eventually([&] { return tmux.PaneIsRaw(); })) << "raw again once continued";
    tmux.Line("more");
    EXPECT_TRUE(tmux.ScreenShows("remote got [more]")) << tmux.Screen();
    ExpectShiftF1GivesTheTerminalBack(tmux, dir);
    const std::string log = dir.Read("session.log");
    EXPECT_NE(log.find("remote got [logged]"), std::string::npos) << log;
    EXPECT_NE(log.find("remote got [more]"), std::string::npos) << log;
}

} // namespace
} // namespace dorvik::test
