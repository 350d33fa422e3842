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

class JobControl : public FakeChildTest {
protected:
    void Start(const Launch& launch)
    {
        FakeChildTest::Start(launch);
        raw_ = run_->Attributes();
    }
    void Start() { Start(FakeChildLaunch(dir_)); }
    [[nodiscard]] bool Saved() const { return SameAttributes(run_->Attributes(), run_->InitialAttributes()); }
    [[nodiscard]] bool Raw() const { return SameAttributes(run_->Attributes(), raw_); }
    // The fake child makes a process group of its own the terminal's
    // foreground, as the shell does for another job, or gives it back.
    void ChildTakesTheTerminal(bool take) const
    {
        const pid_t child = FakeChildPid(dir_);
        ::kill(child, take ? SIGUSR1 : SIGUSR2);
        EXPECT_TRUE(Eventually([&] { return (run_->ForegroundGroup() == child) == take; }));
    }

    // A key still reaches netcat, and Shift-F1 ends in order.
    void ExpectRelayingUntilShiftF1()
    {
        run_->Type("k");
        EXPECT_TRUE(FakeChildGets(dir_, "k"));
        run_->Type(kShiftF1);
        ExpectOrderlyEnd(*run_, 0, kClosed);
    }

    termios raw_{};
};

class StopFromOutside : public JobControl, public testing::WithParamInterface<int> {};

TEST_P(StopFromOutside, GivesTheTerminalBackAndTakesItAgainWhenContinued)
{
    Start();
    run_->Signal(GetParam());
    ASSERT_TRUE(run_->WaitForState('T'));
    EXPECT_TRUE(Eventually([&] { return Saved(); })) << "the saved mode while stopped";
    EXPECT_TRUE(ProcessExists(FakeChildPid(dir_))) << "netcat runs on";
    run_->Signal(SIGCONT);
    EXPECT_TRUE(Eventually([&] { return Raw(); })) << "raw again once continued";
    ExpectRelayingUntilShiftF1();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopFromOutside, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

// bash's "kill %1" of a job stopped by Shift-F2: SIGTERM, then SIGCONT,
// while the shell has the terminal.
TEST_F(JobControl, TerminatedWhileAsleepInTheBackground)
{
    Start();
    const pid_t child = FakeChildPid(dir_);
    run_->Type(kShiftF2);
    ASSERT_TRUE(run_->WaitForState('T'));
    ChildTakesTheTerminal(true);
    run_->Signal(SIGTERM);
    run_->Signal(SIGCONT);
    ExpectEndedBySignal(*run_, SIGTERM);
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended and collected";
}

// "bg" after Shift-F2: continued without the terminal, the program leaves
// the shell's terminal alone and stops again until it is in the foreground.
TEST_F(JobControl, ContinuedInTheBackgroundWaitsForTheForeground)
{
    Start();
    run_->Type(kShiftF2);
    ASSERT_TRUE(run_->WaitForState('T'));
    ChildTakesTheTerminal(true);
    run_->Signal(SIGCONT);
    ASSERT_TRUE(run_->WaitForState('T')) << "stopped again";
    EXPECT_TRUE(Saved()) << "the other job's terminal untouched";
    ChildTakesTheTerminal(false);
    run_->Signal(SIGCONT);
    EXPECT_TRUE(Eventually([&] { return Raw(); })) << "raw once in the foreground";
    ExpectRelayingUntilShiftF1();
}

// nohup, or a non-interactive shell's background job: what was ignored at
// start stays ignored, in the program and in netcat.
TEST_F(JobControl, SignalIgnoredAtStartStaysIgnored)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.ignoredSignals = {SIGHUP};
    Start(launch);
    const pid_t child = FakeChildPid(dir_);
    const unsigned long ignored = std::stoul(StatusField(child, "SigIgn"), nullptr, 16);
    EXPECT_NE(ignored & (1UL << (SIGHUP - 1)), 0U) << "netcat ignores SIGHUP too";
    EXPECT_EQ(ignored & (1UL << (SIGINT - 1)), 0U) << "and takes SIGINT as it always does";
    run_->Signal(SIGHUP);
    // Both survived the hang-up signal.
    ExpectRelayingUntilShiftF1();
}

// Nobody could continue a program that stopped itself without a terminal.
TEST_F(JobControl, ShiftF2FromAPipeDoesNotStop)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.input = Input::Pipe;
    launch.pipedInput = "a" + std::string(kShiftF2) + "b";
    run_.emplace(launch);
    ExpectOrderlyEnd(*run_, 0, "\r\n>>> connection failed (0) <<<\r\n\n");
    EXPECT_EQ(FakeChildGot(dir_), "ab");
}

} // namespace
} // namespace dorvik::test
