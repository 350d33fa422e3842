// What a shell's job control and a script's parent do to the program: stops
// from outside, the terminal taken by another job, signals left ignored.
#include "harness.h"

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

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
    void ExpectRelayingUntilShiftF1(const std::string& before = "")
    {
        run_->Type("k");
        EXPECT_TRUE(FakeChildGets(dir_, before + "k")) << FakeChildGot(dir_);
        run_->Type(kShiftF1);
        ExpectOrderlyEnd(*run_, 0, kClosed);
    }
    // What fg does: continue the whole job in the foreground.
    void ContinueJob() const { ::kill(-run_->Pid(), SIGCONT); }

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

// The shell considers a job stopped only once every process of it is: the
// program stops its whole process group, as Ctrl-Z would, but netcat, which
// keeps the connection.
struct WholeJob {
    const char* name;
    std::string command; // run by sh -c; @ stands for the program and its arguments
};

void PrintTo(const WholeJob& job, std::ostream* out)
{
    *out << job.name;
}

class ShiftF2InAJob : public JobControl, public testing::WithParamInterface<WholeJob> {};

TEST_P(ShiftF2InAJob, StopsEveryProcessButNetcat)
{
    std::string command = GetParam().command;
    if (const std::size_t at = command.find('@'); at != std::string::npos) {
        command.replace(at, 1, std::string(DORVIK_UNDER_TEST) + " host port");
    }
    dir_.Write("Makefile", "all:\n\t" + std::string(DORVIK_UNDER_TEST) + " host port\n");
    Launch launch = FakeChildLaunch(dir_);
    launch.program = "/bin/sh";
    launch.arguments = {"-c", command};
    Start(launch);
    const pid_t netcat = FakeChildPid(dir_);
    run_->Type(kShiftF2);
    const std::vector<pid_t> job = ProcessTree(run_->Pid());
    ASSERT_GE(job.size(), 3U) << "the shell, the program and netcat at least";
    for (const pid_t pid : job) {
        if (pid != netcat) {
            EXPECT_TRUE(Eventually([&] { return ProcessState(pid) == 'T'; })) << "process " << pid << " stopped";
        }
    }
    EXPECT_TRUE(Saved()) << "the shell's mode while stopped";
    EXPECT_NE(ProcessState(netcat), 'T') << "netcat runs on";
    ContinueJob();
    EXPECT_TRUE(Eventually([&] { return Raw(); })) << "raw again once continued";
    run_->Type("k");
    EXPECT_TRUE(FakeChildGets(dir_, "k"));
    run_->Type(kShiftF1);
    const std::optional<int> status = run_->WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_TRUE(SameAttributes(run_->Attributes(), run_->InitialAttributes()));
}

INSTANTIATE_TEST_SUITE_P(Jobs, ShiftF2InAJob,
                         testing::Values(WholeJob{"Pipeline", "@ | cat > log"},
                                         WholeJob{"Script", "@; echo done > log"}, WholeJob{"MakeRecipe", "make -s"}),
                         [](const testing::TestParamInfo<WholeJob>& p) { return std::string(p.param.name); });

// As the leader of its own session (ssh -t, a login session) nobody could
// continue a stopped program: the kernel drops the stop, and it goes on.
TEST_F(JobControl, ShiftF2AsItsSessionsLeaderDoesNotStopForGood)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.sessionLeader = true;
    Start(launch);
    run_->Type("a" + std::string(kShiftF2));
    EXPECT_TRUE(FakeChildGets(dir_, "a"));
    EXPECT_TRUE(Eventually([&] { return Raw(); }));
    ExpectRelayingUntilShiftF1("a");
}

// A parent that ignores the stop (trap '' TSTP) ignores it for the whole
// job: stopping the program alone would leave the shell waiting for ever.
TEST_F(JobControl, ShiftF2WithTheStopIgnoredAtStartGoesOn)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.ignoredSignals = {SIGTSTP};
    Start(launch);
    run_->Type("a" + std::string(kShiftF2));
    EXPECT_TRUE(FakeChildGets(dir_, "a"));
    EXPECT_TRUE(Eventually([&] { return Raw(); }));
    ExpectRelayingUntilShiftF1("a");
}

// SIGSTOP cannot be caught: once continued, the program finds the mode the
// shell put on the terminal meanwhile and takes it raw again, also where
// whoever started it ignored SIGCONT.
class ContinuedAfterASigstop : public JobControl, public testing::WithParamInterface<bool> {};

TEST_P(ContinuedAfterASigstop, IsRawAgain)
{
    Launch launch = FakeChildLaunch(dir_);
    if (GetParam()) {
        launch.ignoredSignals = {SIGCONT};
    }
    Start(launch);
    run_->Signal(SIGSTOP);
    ASSERT_TRUE(run_->WaitForState('T'));
    run_->SetAttributes(run_->InitialAttributes());
    ContinueJob();
    EXPECT_TRUE(Eventually([&] { return Raw(); }));
    ExpectRelayingUntilShiftF1();
}

INSTANTIATE_TEST_SUITE_P(FromOutside, ContinuedAfterASigstop, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? std::string("ContinueIgnoredAtStart") : std::string("Plain");
                         });

// A Ctrl-D typed while the shell's mode is on the terminal, just before the
// continue: the read it ends gives nothing, but the terminal is still there,
// so the keys after it reach netcat and nothing ends.
struct CtrlDCase {
    const char* name;
    bool byShiftF2; // else SIGSTOP from outside, and the shell puts its mode back
};

void PrintTo(const CtrlDCase& c, std::ostream* out)
{
    *out << c.name;
}

class CtrlDAroundASleep : public JobControl, public testing::WithParamInterface<CtrlDCase> {};

TEST_P(CtrlDAroundASleep, EndsNothing)
{
    Start();
    if (GetParam().byShiftF2) {
        run_->Type(kShiftF2);
    } else {
        run_->Signal(SIGSTOP);
    }
    ASSERT_TRUE(run_->WaitForState('T'));
    if (!GetParam().byShiftF2) {
        run_->SetAttributes(run_->InitialAttributes());
    }
    ASSERT_TRUE(Eventually([&] { return Saved(); }));
    run_->Type("\x04");
    ContinueJob();
    EXPECT_TRUE(Eventually([&] { return Raw(); })) << "raw again once continued";
    run_->Type("k");
    // Raw mode put back before the read would turn the Ctrl-D into a NUL.
    EXPECT_TRUE(Eventually([&] {
        std::string got = FakeChildGot(dir_);
        std::erase(got, '\0');
        return got == "k";
    })) << testing::PrintToString(FakeChildGot(dir_));
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
}

INSTANTIATE_TEST_SUITE_P(Stops, CtrlDAroundASleep,
                         testing::Values(CtrlDCase{"ShiftF2", true}, CtrlDCase{"SigstopFromOutside", false}),
                         [](const testing::TestParamInfo<CtrlDCase>& p) { return std::string(p.param.name); });

// "kill %1" (SIGTERM or another ending signal, then SIGCONT) while asleep,
// with another job in the foreground that has set a mode of its own: that
// job's terminal is left alone.
class EndedWhileAsleep : public JobControl, public testing::WithParamInterface<int> {};

TEST_P(EndedWhileAsleep, LeavesTheOtherJobsModeAlone)
{
    Start();
    const pid_t child = FakeChildPid(dir_);
    run_->Type(kShiftF2);
    ASSERT_TRUE(run_->WaitForState('T'));
    ChildTakesTheTerminal(true);
    termios editor = run_->InitialAttributes();
    editor.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    editor.c_cc[VMIN] = 1;
    run_->SetAttributes(editor);
    run_->Signal(GetParam());
    run_->Signal(SIGCONT);
    const std::optional<int> status = run_->WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam()) << "wait status " << *status;
    EXPECT_TRUE(SameAttributes(run_->Attributes(), editor)) << "the other job's mode unchanged";
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedWhileAsleep, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGUSR1),
                         [](const testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

// bg then fg in quick succession, with a key typed while another job had
// the terminal: the refused read is never taken for a hang-up, and no key
// is lost.
TEST_F(JobControl, TerminalTakenAndGivenBackQuicklyNeverEndsTheConnection)
{
    Start();
    std::string typed;
    for (int round = 0; round < 50; ++round) {
        ChildTakesTheTerminal(true);
        run_->Type("x");
        typed += 'x';
        run_->Signal(SIGCONT);
        ChildTakesTheTerminal(false);
        ContinueJob();
    }
    // A stop that came after the last continue waits for one more.
    EXPECT_TRUE(Eventually([&] {
        if (ProcessState(run_->Pid()) == 'T') {
            ContinueJob();
        }
        return Raw() && FakeChildGot(dir_) == typed;
    })) << FakeChildGot(dir_).size()
        << " of " << typed.size() << " keys";
    ExpectRelayingUntilShiftF1(typed);
}

// A second stop soon after a continue, while the program still pauses
// before it relays again: it is carried out, and never stops netcat.
class StopAfterContinue : public JobControl, public testing::WithParamInterface<int> {};

TEST_P(StopAfterContinue, IsCarriedOut)
{
    Start();
    const pid_t child = FakeChildPid(dir_);
    run_->Signal(SIGTSTP);
    ASSERT_TRUE(run_->WaitForState('T'));
    ASSERT_TRUE(Eventually([&] { return Saved(); }));
    ContinueJob();
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    run_->Signal(SIGTSTP);
    EXPECT_TRUE(Eventually([&] { return ProcessState(run_->Pid()) == 'T' && Saved(); })) << "stopped again";
    EXPECT_NE(ProcessState(child), 'T') << "netcat never stops";
    ContinueJob();
    EXPECT_TRUE(Eventually([&] { return Raw(); }));
    ExpectRelayingUntilShiftF1();
}

INSTANTIATE_TEST_SUITE_P(Window, StopAfterContinue, testing::Values(20, 50, 80),
                         [](const testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "ms"; });

// fg after Shift-F2: the terminal is raw again at once, so what is typed
// right away, during the pause before relaying, Ctrl-C and Ctrl-Z above
// all, is the remote's and is echoed by the remote alone (the fake netcat
// echoes), never by the local terminal.
struct TypedAfterFg {
    const char* name;
    int afterMs;
    std::string keys;
};

void PrintTo(const TypedAfterFg& c, std::ostream* out)
{
    *out << c.name;
}

class TypedRightAfterFg : public JobControl, public testing::WithParamInterface<TypedAfterFg> {};

TEST_P(TypedRightAfterFg, ReachesTheRemoteAlone)
{
    const TypedAfterFg& c = GetParam();
    Start();
    run_->Type(kShiftF2);
    ASSERT_TRUE(run_->WaitForState('T'));
    ASSERT_TRUE(Eventually([&] { return Saved(); }));
    run_->ReadOutput(100);
    run_->ForgetTranscript();
    ContinueJob();
    // Typed once the program has had the moment it needs to take the
    // terminal, which a loaded machine can stretch past the pause.
    const auto continued = std::chrono::steady_clock::now();
    ASSERT_TRUE(Eventually([&] { return Raw(); })) << "raw again at once";
    std::this_thread::sleep_until(continued + std::chrono::milliseconds(c.afterMs));
    run_->Type(c.keys);
    EXPECT_TRUE(FakeChildGets(dir_, c.keys)) << testing::PrintToString(FakeChildGot(dir_));
    EXPECT_TRUE(run_->WaitForOutput(c.keys)) << "the remote's echo";
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
    EXPECT_EQ(run_->Transcript(), c.keys + kClosed) << "nothing echoed locally";
    EXPECT_EQ(FakeChildGot(dir_), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Keys, TypedRightAfterFg,
                         testing::Values(TypedAfterFg{"CtrlC10ms", 10, "\x03"}, TypedAfterFg{"CtrlC30ms", 30, "\x03"},
                                         TypedAfterFg{"CtrlC60ms", 60, "\x03"}, TypedAfterFg{"CtrlZ30ms", 30, "\x1a"},
                                         TypedAfterFg{"Text10ms", 10, "abc"}, TypedAfterFg{"Text30ms", 30, "abc\r"},
                                         TypedAfterFg{"Text60ms", 60,
                                                      "abc\x03"
                                                      "def"}),
                         [](const testing::TestParamInfo<TypedAfterFg>& p) { return std::string(p.param.name); });

// With tostop, writing netcat's output while another job has the terminal
// stops the program, as a background read does, instead of trying again
// for ever; given the terminal back, the output is all there.
TEST_F(JobControl, WriteFromTheBackgroundUnderTostopStops)
{
    run_.emplace(FakeChildLaunch(dir_, FakeMode::FloodLater, "100000"));
    ASSERT_TRUE(run_->WaitForRawMode());
    termios tostop = run_->Attributes();
    tostop.c_lflag |= TOSTOP;
    run_->SetAttributes(tostop);
    ChildTakesTheTerminal(true);
    dir_.Write("go", "");
    ASSERT_TRUE(run_->WaitForState('T')) << "stopped by its own write";
    ChildTakesTheTerminal(false);
    ContinueJob();
    std::string pattern;
    for (std::size_t i = 0; i < 100000; ++i) {
        pattern.push_back(static_cast<char>('!' + (i % 90)));
    }
    EXPECT_TRUE(run_->WaitForOutput(pattern)) << "every byte of the output, in order";
    run_->Type(kShiftF1);
    const std::optional<int> status = run_->WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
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
