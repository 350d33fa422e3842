// Whatever a parent leaves on the standard descriptors: non-blocking files,
// closed descriptors, a directory, pipes.
#include "harness.h"

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

namespace dorvik::test {
namespace {

const std::string kClosed = "\r\n>>> connection closed (0) <<<\r\n\n";
const std::string kInputEnded = "\r\n>>> connection failed (0) <<<\r\n\n";

// CPU seconds the program spends in a second while nothing happens; a
// program that waits properly spends next to none, one that spins nearly one.
double IdleCpuSeconds(const Session& run)
{
    const std::int64_t before = TreeCpuNs(run.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return static_cast<double>(TreeCpuNs(run.Pid()) - before) / 1e9;
}

constexpr double kSpinning = 0.25; // a quarter of a core: far above waiting, far below spinning

using NonBlockingInput = FakeChildTest;
using ClosedDescriptor = FakeChildTest;
using PipedOutput = FakeChildTest;
using ModeSetUnderUs = FakeChildTest;

TEST_F(NonBlockingInput, TerminalIdlesAndOutputBurstsArriveWhole)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.nonBlockingInput = true; // the terminal's open file: output too
    Session& run = Start(launch);
    EXPECT_LT(IdleCpuSeconds(run), kSpinning);
    // The child echoes a burst larger than the terminal takes at once.
    const std::string burst(std::size_t{256} * 1024, 'b');
    run.Paste(burst);
    EXPECT_TRUE(run.WaitForOutput(burst));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
}

TEST_F(NonBlockingInput, PipeIdlesAndItsBytesArrive)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.input = Input::OpenPipe;
    launch.nonBlockingInput = true;
    Session& run = Start(launch);
    EXPECT_LT(IdleCpuSeconds(run), kSpinning);
    run.Feed("abc");
    EXPECT_TRUE(FakeChildGets(dir_, "abc"));
    run.CloseFeed();
    ExpectOrderlyEnd(run, 0, kInputEnded);
}

// Another program sets a mode on the terminal whose reads give nothing at
// once (stty min 0): that is no end of input, and reading again in it
// without end would spin; raw mode goes back on instead.
TEST_F(ModeSetUnderUs, ReadsOfNothingNeitherEndNorSpin)
{
    Session& run = Start();
    termios mode = run.Attributes();
    mode.c_cc[VMIN] = 0;
    run.SetAttributes(mode);
    // The read under way still waits for this; the next one gives nothing.
    run.Type("a");
    EXPECT_TRUE(FakeChildGets(dir_, "a"));
    EXPECT_LT(IdleCpuSeconds(run), kSpinning);
    run.Type("b");
    EXPECT_TRUE(FakeChildGets(dir_, "ab"));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
}

// Input that is there but ends at once, closed (not taken over by one of
// the program's own descriptors), or that can never be read: netcat sees
// the end of its input, and the connection ends by itself.
class EndedInput : public testing::TestWithParam<Input> {};

TEST_P(EndedInput, NetcatSeesTheEnd)
{
    const TempDir dir;
    Launch launch = FakeChildLaunch(dir);
    launch.input = GetParam();
    Session run(launch);
    ExpectOrderlyEnd(run, 0, kInputEnded);
    EXPECT_EQ(FakeChildGot(dir), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, EndedInput, testing::Values(Input::Null, Input::Closed, Input::Directory),
                         [](const testing::TestParamInfo<Input>& p) {
                             return std::string(p.param == Input::Null     ? "DevNull"
                                                : p.param == Input::Closed ? "Closed"
                                                                           : "Directory");
                         });

// Closed output is not taken over either: the texts go nowhere.
TEST_F(ClosedDescriptor, OutputSwallowsTheTexts)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.output = Output::Closed;
    Session& run = Start(launch);
    run.Type("x");
    EXPECT_TRUE(FakeChildGets(dir_, "x"));
    run.Type(kShiftF1);
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_EQ(run.Transcript(), "") << "nothing on the terminal the descriptor no longer names";
}

TEST_F(PipedOutput, EachReplyIsSeenWhileTheConnectionIsIdle)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.output = Output::Pipe;
    Session& run = Start(launch);
    for (const std::string reply : {"first\r\n", "second\r\n"}) {
        run.Type(reply);
        EXPECT_TRUE(run.WaitForOutput(reply)) << testing::PrintToString(run.Transcript());
    }
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
}

} // namespace
} // namespace dorvik::test
