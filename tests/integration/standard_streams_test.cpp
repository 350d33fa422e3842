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

TEST(NonBlockingInput, TerminalIdlesAndOutputBurstsArriveWhole)
{
    TempDir dir;
    Launch launch = FakeChildLaunch(dir);
    launch.nonBlockingInput = true; // the terminal's open file: output too
    Session run(launch);
    ASSERT_TRUE(run.WaitForRawMode());
    ASSERT_TRUE(FakeChildReady(dir));
    EXPECT_LT(IdleCpuSeconds(run), kSpinning);
    // The child echoes a burst larger than the terminal takes at once.
    const std::string burst(std::size_t{256} * 1024, 'b');
    run.Paste(burst);
    EXPECT_TRUE(run.WaitForOutput(burst));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
}

TEST(NonBlockingInput, PipeIdlesAndItsBytesArrive)
{
    TempDir dir;
    Launch launch = FakeChildLaunch(dir);
    launch.input = Input::OpenPipe;
    launch.nonBlockingInput = true;
    Session run(launch);
    ASSERT_TRUE(FakeChildReady(dir));
    EXPECT_LT(IdleCpuSeconds(run), kSpinning);
    run.Feed("abc");
    EXPECT_TRUE(FakeChildGets(dir, "abc"));
    run.CloseFeed();
    ExpectOrderlyEnd(run, 0, kInputEnded);
}

// A closed standard descriptor is not taken over by one of the program's
// own: closed input reads as empty, closed output swallows the texts.
TEST(ClosedDescriptor, InputIsAnEmptyInput)
{
    TempDir dir;
    Launch launch = FakeChildLaunch(dir);
    launch.input = Input::Closed;
    Session run(launch);
    ExpectOrderlyEnd(run, 0, kInputEnded);
    EXPECT_EQ(FakeChildGot(dir), "");
}

TEST(ClosedDescriptor, OutputSwallowsTheTexts)
{
    TempDir dir;
    Launch launch = FakeChildLaunch(dir);
    launch.output = Output::Closed;
    Session run(launch);
    ASSERT_TRUE(run.WaitForRawMode());
    ASSERT_TRUE(FakeChildReady(dir));
    run.Type("x");
    EXPECT_TRUE(FakeChildGets(dir, "x"));
    run.Type(kShiftF1);
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_EQ(run.Transcript(), "") << "nothing on the terminal the descriptor no longer names";
}

// A read that can never work ends the input: netcat sees its end.
TEST(UnreadableInput, DirectoryEndsTheInput)
{
    TempDir dir;
    Launch launch = FakeChildLaunch(dir);
    launch.input = Input::Directory;
    Session run(launch);
    ExpectOrderlyEnd(run, 0, kInputEnded);
}

TEST(PipedOutput, EachReplyIsSeenWhileTheConnectionIsIdle)
{
    TempDir dir;
    Launch launch = FakeChildLaunch(dir);
    launch.output = Output::Pipe;
    Session run(launch);
    ASSERT_TRUE(run.WaitForRawMode());
    ASSERT_TRUE(FakeChildReady(dir));
    for (const std::string reply : {"first\r\n", "second\r\n"}) {
        run.Type(reply);
        EXPECT_TRUE(run.WaitForOutput(reply)) << testing::PrintToString(run.Transcript());
    }
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
}

} // namespace
} // namespace dorvik::test
