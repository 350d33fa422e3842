// The ways out that are not the orderly end: signals from outside, a
// console that refuses writes, a terminal that goes away, a child that has
// just said its last words. (A killed child is among the exit statuses.)
#include "harness.h"

#include <sys/wait.h>

#include <csignal>
#include <string>

namespace dorvik::test {
namespace {

TEST(LastWords, OutputWrittenJustBeforeTheChildEndsIsShown)
{
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        Session run(FakeChildLaunch(dir, FakeMode::LastWords, "221 Bye\r\n"));
        ASSERT_TRUE(run.WaitExit().has_value());
        EXPECT_NE(run.Transcript().find("221 Bye\r\n\r\n>>> connection failed (0) <<<\r\n\n"), std::string::npos)
            << "round " << round << ": " << run.Transcript();
    }
}

class EndingSignal : public FakeChildTest, public testing::WithParamInterface<int> {};

TEST_P(EndingSignal, RestoresTheTerminalEndsTheChildAndTakesTheDefaultAction)
{
    Session& run = Start();
    const pid_t child = FakeChildPid(dir_);
    run.Signal(GetParam());
    ExpectEndedBySignal(run, GetParam());
    EXPECT_FALSE(ProcessExists(child));
}

INSTANTIATE_TEST_SUITE_P(FromOutside, EndingSignal, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

// What netcat wrote is on standard output when the program ends, even on a
// pipe and even when a signal ends it.
using SignalAfterReplies = FakeChildTest;

TEST_F(SignalAfterReplies, NoReplyAlreadyReadIsLost)
{
    Launch launch = FakeChildLaunch(dir_, FakeMode::Linger);
    launch.input = Input::Pipe;
    launch.pipedInput = "PING\r\n";
    launch.output = Output::Pipe;
    Session& run = Start(launch);
    ASSERT_TRUE(FakeChildGets(dir_, "PING\r\n"));
    EXPECT_TRUE(run.WaitForOutput("PING\r\n")) << "shown while the connection is idle";
    run.Signal(SIGTERM);
    ExpectEndedBySignal(run, SIGTERM);
    EXPECT_EQ(run.Transcript(), ConnectBanner("host", "port") + "PING\r\n");
}

struct RefusedCase {
    const char* name;
    Output output;
    FakeMode mode;
    std::string arg;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedConsole : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedConsole, EndsWith217AReportAndTheTerminalBack)
{
    const RefusedCase& c = GetParam();
    TempDir dir;
    Launch launch = FakeChildLaunch(dir, c.mode, c.arg);
    // Short enough that the start-up texts fit the buffer: the refusal comes later.
    launch.arguments = {"h", "p"};
    launch.output = c.output;
    Session run(launch);
    if (c.output == Output::OtherTerminal) {
        ASSERT_TRUE(run.WaitForRawMode());
        ASSERT_TRUE(run.WaitForOutput("shift-f2 to sleep"));
        run.HangUpOutput();
        run.Type("x"); // the child echoes it, and the console write fails
    }
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    const pid_t child = FakeChildPid(dir);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 217) << "status " << *status;
    EXPECT_EQ(run.Stderr().rfind("dorvik: EInOutError: ", 0), 0U) << run.Stderr();
    EXPECT_EQ(run.Stderr().back(), '\n');
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
    EXPECT_FALSE(ProcessExists(child));
}

INSTANTIATE_TEST_SUITE_P(Outputs, RefusedConsole,
                         testing::Values(RefusedCase{"ClosedPipe", Output::ClosedPipe, FakeMode::Exit, "0"},
                                         RefusedCase{"DiskFull", Output::DevFull, FakeMode::Flood, "1000"},
                                         RefusedCase{"TerminalHungUp", Output::OtherTerminal, FakeMode::Record, ""}),
                         [](const testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

using HangUp = FakeChildTest;

TEST_F(HangUp, TerminalHungUpMidConnectionEndsCleanly)
{
    Session& run = Start();
    const pid_t child = FakeChildPid(dir_);
    run.HangUpTerminal();
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "nothing hangs";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "status " << *status;
    EXPECT_FALSE(ProcessExists(child));
}

// No hang-up signal comes from a terminal that is not the controlling one;
// the read waiting on it fails, and that ends the connection the same way
// (a read that only starts afterwards sees the end of input instead).
TEST_F(HangUp, InputTerminalThatIsNotTheControllingOneHungUp)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.input = Input::OtherTerminal;
    Session& run = Start(launch);
    const pid_t child = FakeChildPid(dir_);
    run.HangUpInput();
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "nothing hangs";
    EXPECT_TRUE((WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) ||
                (WIFEXITED(*status) && WEXITSTATUS(*status) == 0))
        << "status " << *status;
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended too";
}

} // namespace
} // namespace dorvik::test
