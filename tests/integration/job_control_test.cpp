// What a shell's job control and a script's parent do to the program: stops
// from outside, the terminal taken by another job, signals left ignored.
#include "harness.h"

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace dorvik::test {
namespace {

const std::string kClosed = "\r\n>>> connection closed (0) <<<\r\n\n";

class JobControl : public testing::Test {
protected:
    Session& Start(const Launch& launch)
    {
        run.emplace(launch);
        EXPECT_TRUE(run->WaitForRawMode());
        EXPECT_TRUE(FakeChildReady(dir)) << "the child runs";
        raw = run->Attributes();
        return *run;
    }
    Session& Start() { return Start(FakeChildLaunch(dir)); }
    bool Saved() const { return SameAttributes(run->Attributes(), run->InitialAttributes()); }
    bool Raw() const { return SameAttributes(run->Attributes(), raw); }
    // The fake child makes a process group of its own the terminal's
    // foreground, as the shell does for another job, or gives it back.
    void ChildTakesTheTerminal(bool take) const
    {
        const pid_t child = FakeChildPid(dir);
        ::kill(child, take ? SIGUSR1 : SIGUSR2);
        EXPECT_TRUE(Eventually([&] { return (run->ForegroundGroup() == child) == take; }));
    }

    TempDir dir;
    std::optional<Session> run;
    termios raw{};
};

class StopFromOutside : public JobControl, public testing::WithParamInterface<int> {};

TEST_P(StopFromOutside, GivesTheTerminalBackAndTakesItAgainWhenContinued)
{
    Start();
    run->Signal(GetParam());
    ASSERT_TRUE(run->WaitForState('T'));
    EXPECT_TRUE(Eventually([&] { return Saved(); })) << "the saved mode while stopped";
    EXPECT_TRUE(ProcessExists(FakeChildPid(dir))) << "netcat runs on";
    run->Signal(SIGCONT);
    EXPECT_TRUE(Eventually([&] { return Raw(); })) << "raw again once continued";
    run->Type("k");
    EXPECT_TRUE(FakeChildGets(dir, "k"));
    run->Type(kShiftF1);
    ExpectOrderlyEnd(*run, 0, kClosed);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopFromOutside, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

// bash's "kill %1" of a job stopped by Shift-F2: SIGTERM, then SIGCONT,
// while the shell has the terminal.
TEST_F(JobControl, TerminatedWhileAsleepInTheBackground)
{
    Start();
    const pid_t child = FakeChildPid(dir);
    run->Type(kShiftF2);
    ASSERT_TRUE(run->WaitForState('T'));
    ChildTakesTheTerminal(true);
    run->Signal(SIGTERM);
    run->Signal(SIGCONT);
    ExpectEndedBySignal(*run, SIGTERM);
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended and collected";
}

// "bg" after Shift-F2: continued without the terminal, the program leaves
// the shell's terminal alone and stops again until it is in the foreground.
TEST_F(JobControl, ContinuedInTheBackgroundWaitsForTheForeground)
{
    Start();
    run->Type(kShiftF2);
    ASSERT_TRUE(run->WaitForState('T'));
    ChildTakesTheTerminal(true);
    run->Signal(SIGCONT);
    ASSERT_TRUE(run->WaitForState('T')) << "stopped again";
    EXPECT_TRUE(Saved()) << "the other job's terminal untouched";
    ChildTakesTheTerminal(false);
    run->Signal(SIGCONT);
    EXPECT_TRUE(Eventually([&] { return Raw(); })) << "raw once in the foreground";
    run->Type("k");
    EXPECT_TRUE(FakeChildGets(dir, "k"));
    run->Type(kShiftF1);
    ExpectOrderlyEnd(*run, 0, kClosed);
}

// nohup, or a non-interactive shell's background job: what was ignored at
// start stays ignored, in the program and in netcat.
TEST_F(JobControl, SignalIgnoredAtStartStaysIgnored)
{
    Launch launch = FakeChildLaunch(dir);
    launch.ignoredSignals = {SIGHUP};
    Start(launch);
    const pid_t child = FakeChildPid(dir);
    const unsigned long ignored = std::stoul(StatusField(child, "SigIgn"), nullptr, 16);
    EXPECT_NE(ignored & (1UL << (SIGHUP - 1)), 0U) << "netcat ignores SIGHUP too";
    EXPECT_EQ(ignored & (1UL << (SIGINT - 1)), 0U) << "and takes SIGINT as it always does";
    run->Signal(SIGHUP);
    run->Type("k");
    EXPECT_TRUE(FakeChildGets(dir, "k")) << "both survived the hang-up signal";
    run->Type(kShiftF1);
    ExpectOrderlyEnd(*run, 0, kClosed);
}

// Nobody could continue a program that stopped itself without a terminal.
TEST_F(JobControl, ShiftF2FromAPipeDoesNotStop)
{
    Launch launch = FakeChildLaunch(dir);
    launch.input = Input::Pipe;
    launch.pipedInput = "a" + std::string(kShiftF2) + "b";
    run.emplace(launch);
    ExpectOrderlyEnd(*run, 0, "\r\n>>> connection failed (0) <<<\r\n\n");
    EXPECT_EQ(FakeChildGot(dir), "ab");
}

} // namespace
} // namespace dorvik::test
