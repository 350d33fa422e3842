// The ways out that are not the orderly end: signals from outside, a
// console that refuses writes, a terminal that goes away, a child that has
// just said its last words. (A killed child is among the exit statuses.)
#include "harness.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace dorvik::test {
namespace {

TEST(LastWords, OutputWrittenJustBeforeTheChildEndsIsShown)
{
    for (int round = 0; round < 20; ++round) {
        const TempDir dir;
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

// Every other asynchronous signal whose default action ends a process ends
// the program the same way, instead of leaving the terminal raw.
INSTANTIATE_TEST_SUITE_P(AllOthers, EndingSignal,
                         testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU, SIGXFSZ,
                                         SIGRTMIN + 2),
                         [](const testing::TestParamInfo<int>& p) {
                             const char* name = sigabbrev_np(p.param);
                             return name != nullptr ? std::string(name) : "RT" + std::to_string(p.param);
                         });

// The first moments of a connection and its end: a SIGTERM that finds
// netcat half started, or the connection half ended, still leaves no netcat
// and the terminal as it was found.
struct Moment {
    const char* name;
    bool atEnd; // after Shift-F1, or after raw mode went on
    int afterMicroseconds;
};

void PrintTo(const Moment& m, std::ostream* out)
{
    *out << m.name;
}

class SigtermAt : public testing::TestWithParam<Moment> {};

TEST_P(SigtermAt, LeavesNoNetcatAndTheTerminalBack)
{
    const Moment& m = GetParam();
    for (int round = 0; round < 50; ++round) {
        TempDir dir;
        Session run(FakeChildLaunch(dir));
        ASSERT_TRUE(run.WaitForRawMode());
        if (m.atEnd) {
            ASSERT_TRUE(FakeChildReady(dir));
            run.Type(kShiftF1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(m.afterMicroseconds));
        run.Signal(SIGTERM);
        const std::optional<int> status = run.WaitExit();
        ASSERT_TRUE(status.has_value()) << "round " << round;
        EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes())) << "round " << round;
        EXPECT_TRUE(Eventually([&] { return ProcessesWorkingIn(dir.Path()).empty(); }))
            << "round " << round << ": netcat left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, SigtermAt,
                         testing::Values(Moment{"Raw0us", false, 0}, Moment{"Raw100us", false, 100},
                                         Moment{"Raw200us", false, 200}, Moment{"Raw300us", false, 300},
                                         Moment{"End0ms", true, 0}, Moment{"End50ms", true, 50000},
                                         Moment{"End100ms", true, 100000}, Moment{"End105ms", true, 105000}),
                         [](const testing::TestParamInfo<Moment>& p) { return std::string(p.param.name); });

// Standard output is a pipe whose reader stopped reading (a pager scrolled
// back): the loop never waits for it, so every way out still works.
struct StalledReaderCase {
    const char* name;
    int signal;           // sent from outside; 0 for the hot key
    std::string_view key; // typed instead
};

void PrintTo(const StalledReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class StalledReader : public FakeChildTest, public testing::WithParamInterface<StalledReaderCase> {};

TEST_P(StalledReader, DoesNotHoldTheProgram)
{
    const StalledReaderCase& c = GetParam();
    Launch launch = FakeChildLaunch(dir_);
    launch.output = Output::StalledPipe;
    Session& run = Start(launch);
    const pid_t child = FakeChildPid(dir_);
    // The echo fills the pipe, the program stops reading netcat, netcat
    // stops reading its input, and the keys wait in the program.
    run.Paste(std::string(std::size_t{512} * 1024, 'p'));
    if (c.signal != 0) {
        run.Signal(c.signal);
        ExpectEndedBySignal(run, c.signal);
    } else {
        run.Type(c.key);
        if (c.key == kShiftF2) {
            ASSERT_TRUE(run.WaitForState('T'));
            ::kill(-run.Pid(), SIGCONT);
            ASSERT_TRUE(run.WaitForRawMode());
            run.Type(kShiftF1);
        }
        EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "the connection ended at once";
        EXPECT_TRUE(Eventually([&] { return SameAttributes(run.Attributes(), run.InitialAttributes()); }))
            << "the terminal back while the end line waits for the reader";
        run.ReadStalledOutput();
        ExpectOrderlyEnd(run, 0, "\r\n>>> connection closed (0) <<<\r\n\n");
    }
    EXPECT_TRUE(Eventually([&] { return ProcessesWorkingIn(dir_.Path()).empty(); })) << "netcat left behind";
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, StalledReader,
    testing::Values(StalledReaderCase{"Sigterm", SIGTERM, ""}, StalledReaderCase{"Sighup", SIGHUP, ""},
                    StalledReaderCase{"Sigint", SIGINT, ""}, StalledReaderCase{"Sigquit", SIGQUIT, ""},
                    StalledReaderCase{"ShiftF1", 0, kShiftF1}, StalledReaderCase{"ShiftF2ThenShiftF1", 0, kShiftF2}),
    [](const testing::TestParamInfo<StalledReaderCase>& p) { return std::string(p.param.name); });

// Shift-F2 gives the console its last bytes within a bound before the job
// stops; an ending signal meanwhile ends the program then and there, however
// long the reader of standard output takes.
struct SignalWhileSettling {
    int signal;
    int afterMs;
};

void PrintTo(const SignalWhileSettling& c, std::ostream* out)
{
    *out << sigabbrev_np(c.signal) << " " << c.afterMs << " ms after";
}

class SignalAfterShiftF2 : public FakeChildTest, public testing::WithParamInterface<SignalWhileSettling> {};

TEST_P(SignalAfterShiftF2, EndsWhileTheConsoleWaitsForItsReader)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.output = Output::StalledPipe;
    Session& run = Start(launch);
    const pid_t child = FakeChildPid(dir_);
    run.Paste(std::string(std::size_t{512} * 1024, 'p'));
    run.Type(kShiftF2);
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().afterMs));
    run.Signal(GetParam().signal);
    // A machine slow enough to let the bound pass first has stopped the
    // job; kill %1 continues it, and the signal ends it then.
    ASSERT_TRUE(Eventually([&] { return !ProcessExists(run.Pid()) || ProcessState(run.Pid()) == 'T'; }));
    if (ProcessExists(run.Pid()) && ProcessState(run.Pid()) == 'T') {
        ::kill(-run.Pid(), SIGCONT);
    }
    ExpectEndedBySignal(run, GetParam().signal);
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended";
}

INSTANTIATE_TEST_SUITE_P(Moments, SignalAfterShiftF2,
                         testing::Values(SignalWhileSettling{SIGTERM, 50}, SignalWhileSettling{SIGTERM, 200},
                                         SignalWhileSettling{SIGTERM, 400}, SignalWhileSettling{SIGINT, 200},
                                         SignalWhileSettling{SIGHUP, 200}),
                         [](const testing::TestParamInfo<SignalWhileSettling>& p) {
                             return std::string(sigabbrev_np(p.param.signal)) + std::to_string(p.param.afterMs) + "ms";
                         });

// netcat's complaints on standard error are read and dropped as they come:
// a full error pipe would stop netcat, and with it the connection.
using NetcatStderr = FakeChildTest;

TEST_F(NetcatStderr, IsReadAndDroppedSoNetcatNeverBlocksOnIt)
{
    Session& run = Start(FakeMode::Complain, std::to_string(std::size_t{1} << 20U));
    run.Type("after");
    EXPECT_TRUE(FakeChildGets(dir_, "after"));
    EXPECT_TRUE(run.WaitForOutput("after"));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, "\r\n>>> connection closed (0) <<<\r\n\n");
}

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
    bool readerGoes = false; // the pipe's reader goes away mid-connection
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedConsole : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedConsole, EndsWith217AReportAndTheTerminalBack)
{
    const RefusedCase& c = GetParam();
    const TempDir dir;
    Launch launch = FakeChildLaunch(dir, c.mode, c.arg);
    // Short enough that the start-up texts fit the buffer: off a terminal
    // they go out at the first wait, and on one the refusal comes later.
    launch.arguments = {"h", "p"};
    launch.output = c.output;
    Session run(launch);
    if (c.output == Output::OtherTerminal || c.readerGoes) {
        ASSERT_TRUE(run.WaitForRawMode());
        ASSERT_TRUE(run.WaitForOutput("shift-f2 to sleep"));
        if (c.readerGoes) {
            run.CloseOutputPipe();
        } else {
            run.HangUpOutput();
        }
        run.Type("x"); // the child echoes it, and the console write fails
    }
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 217) << "status " << *status;
    const std::string report = run.Stderr();
    EXPECT_EQ(report.rfind("dorvik: EInOutError: ", 0), 0U) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << "one line: " << report;
    EXPECT_EQ(report.back(), '\n');
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
    // The first refused write can come before netcat got as far as saying
    // its pid; if it did, it is gone.
    if (const std::string child = dir.Read("pid"); !child.empty()) {
        EXPECT_FALSE(ProcessExists(static_cast<pid_t>(std::stol(child))));
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, RefusedConsole,
                         testing::Values(RefusedCase{"ClosedPipe", Output::ClosedPipe, FakeMode::Exit, "0"},
                                         RefusedCase{"DiskFull", Output::DevFull, FakeMode::Flood, "1000"},
                                         RefusedCase{"FileSizeLimit", Output::SmallFile, FakeMode::Flood, "100000"},
                                         RefusedCase{"TerminalHungUp", Output::OtherTerminal, FakeMode::Record, ""},
                                         RefusedCase{"ReaderGoneMidAnswer", Output::Pipe, FakeMode::Record, "", true}),
                         [](const testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

// The report of a failure comes once the terminal has its mode back, so it
// starts on a line of its own (ulimit -f 1; dorvik ... > file).
TEST(FailureReport, ComesOnceTheTerminalIsBack)
{
    if (!CanTrace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const TempDir dir;
    Launch launch = TracedLaunch(dir, FakeMode::Flood, "1000", "write,ioctl");
    launch.output = Output::DevFull;
    Session run(launch);
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 217) << "status " << *status;
    const std::string trace = dir.Read("trace");
    const std::size_t report = trace.find("write(2, \"dorvik: EInOutError");
    ASSERT_NE(report, std::string::npos) << trace;
    const std::size_t raw = trace.find("TCSETS, {");
    const std::size_t restore = trace.rfind("TCSETS, {", report);
    ASSERT_NE(raw, std::string::npos) << trace;
    EXPECT_LT(raw, restore) << "raw, then the mode put back, then the report: " << trace;
    EXPECT_EQ(trace.find("TCSETS, {", report), std::string::npos) << trace;
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
}

// A terminal that refuses its mode back once: the refusal is said in one
// line after everything else on standard error, the status is what it
// would be, and the mode goes back at the next try.
enum class Way : std::uint8_t { ShiftF1, Sleep, PipesRefused };

struct RefusedRestoreCase {
    const char* name;
    Way way;
    int status;
    std::string before; // on standard error before the refusal's line
};

void PrintTo(const RefusedRestoreCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedRestore : public testing::TestWithParam<RefusedRestoreCase> {};

TEST_P(RefusedRestore, IsSaidOnceAndTriedAgain)
{
    if (std::string(REFUSED_RESTORES).empty()) {
        GTEST_SKIP() << "no preloading beside a sanitizer's runtime";
    }
    const RefusedRestoreCase& c = GetParam();
    const std::string refused = "dorvik: Failed to restore terminal mode: Input/output error\n";
    const TempDir dir;
    Launch launch = FakeChildLaunch(dir);
    launch.environment.insert(launch.environment.end(),
                              {std::string("LD_PRELOAD=") + REFUSED_RESTORES, "DORVIK_REFUSED_RESTORES=1",
                               "DORVIK_REFUSED_IN=" + std::filesystem::path(DORVIK_UNDER_TEST).filename().string()});
    if (c.way == Way::PipesRefused) {
        launch.fileLimit = 6; // as in the exit statuses' case
    }
    Session run(launch);
    // Without pipes the connection ends as it starts, with nothing to wait for.
    if (c.way != Way::PipesRefused) {
        ASSERT_TRUE(run.WaitForRawMode());
        ASSERT_TRUE(FakeChildReady(dir));
    }
    if (c.way == Way::Sleep) {
        run.Type(kShiftF2);
        ASSERT_TRUE(run.WaitForState('T'));
        EXPECT_TRUE(Eventually([&] { return run.Stderr() == refused; })) << run.Stderr();
        EXPECT_FALSE(SameAttributes(run.Attributes(), run.InitialAttributes())) << "still raw";
        ::kill(-run.Pid(), SIGCONT);
        ASSERT_TRUE(run.WaitForRawMode());
        run.Type("k");
        EXPECT_TRUE(FakeChildGets(dir, "k")) << "keys after fg reach netcat";
    }
    if (c.way != Way::PipesRefused) {
        run.Type(kShiftF1);
    }
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << "status " << *status;
    EXPECT_EQ(run.Stderr(), c.before + refused);
    EXPECT_NE(run.Transcript().find(c.way == Way::PipesRefused ? ">>> connection failed (0) <<<\r\n\n"
                                                               : ">>> connection closed (0) <<<\r\n\n"),
              std::string::npos)
        << testing::PrintToString(run.Transcript());
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes())) << "put back at the next try";
}

INSTANTIATE_TEST_SUITE_P(Ways, RefusedRestore,
                         testing::Values(RefusedRestoreCase{"AtTheEnd", Way::ShiftF1, 0, ""},
                                         RefusedRestoreCase{"BeforeASleep", Way::Sleep, 0, ""},
                                         RefusedRestoreCase{
                                             "AfterAFailure", Way::PipesRefused, 217,
                                             "dorvik: EProcess: Failed to create pipe: Too many open files\n"}),
                         [](const testing::TestParamInfo<RefusedRestoreCase>& p) { return std::string(p.param.name); });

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

// The terminal goes while the program sleeps: nothing is left behind, and
// the program ends as the hang-up says.
TEST_F(HangUp, TerminalHungUpWhileAsleepEndsCleanly)
{
    Session& run = Start();
    const pid_t child = FakeChildPid(dir_);
    run.Type(kShiftF2);
    ASSERT_TRUE(run.WaitForState('T'));
    run.HangUpTerminal();
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "nothing hangs";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "status " << *status;
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended";
}

// No hang-up signal comes from a terminal that is not the controlling one;
// the read waiting on it fails (or, begun afterwards, reads nothing), and
// that ends the connection the same way.
TEST_F(HangUp, InputTerminalThatIsNotTheControllingOneHungUp)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.input = Input::OtherTerminal;
    Session& run = Start(launch);
    const pid_t child = FakeChildPid(dir_);
    run.HangUpInput();
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "nothing hangs";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "status " << *status;
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended too";
}

// A terminal that hangs up while the program is stopped, with no hang-up
// signal to tell of it: once continued, the read that comes back with
// nothing is the hang-up, not an end of input that leaves netcat (which
// stays after its input ends) running for good.
struct StoppedHangUp {
    const char* name;
    Input input;
    bool controllingTerminal;
    bool shellPassesHangUp;
    bool byShiftF2 = false; // else SIGSTOP
};

void PrintTo(const StoppedHangUp& c, std::ostream* out)
{
    *out << c.name;
}

class HangUpWhileStopped : public FakeChildTest, public testing::WithParamInterface<StoppedHangUp> {};

TEST_P(HangUpWhileStopped, EndsAsTheHangUpSignalWouldOnceContinued)
{
    const StoppedHangUp& c = GetParam();
    Launch launch = FakeChildLaunch(dir_, FakeMode::Linger);
    launch.input = c.input;
    launch.controllingTerminal = c.controllingTerminal;
    launch.shellPassesHangUp = c.shellPassesHangUp;
    Session& run = Start(launch);
    const pid_t child = FakeChildPid(dir_);
    if (c.input == Input::Terminal) {
        run.Type("k");
        ASSERT_TRUE(FakeChildGets(dir_, "k"));
    }
    if (c.byShiftF2) {
        run.Type(kShiftF2);
    } else {
        run.Signal(SIGSTOP);
    }
    ASSERT_TRUE(run.WaitForState('T'));
    (void)run.ReadOutput(0);
    run.ForgetTranscript();
    if (c.input == Input::OtherTerminal) {
        run.HangUpInput();
    } else {
        run.HangUpTerminal();
    }
    run.Signal(SIGCONT);
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "status " << *status;
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended";
    EXPECT_EQ(FakeChildGot(dir_), c.input == Input::Terminal ? "k" : "") << "nothing more sent to netcat";
    EXPECT_EQ(run.Transcript(), "") << "nothing more written";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, HangUpWhileStopped,
    testing::Values(StoppedHangUp{"NoControllingTerminal", Input::Terminal, false, true},
                    StoppedHangUp{"InputIsNotTheControllingTerminal", Input::OtherTerminal, true, true},
                    StoppedHangUp{"ControllingTerminalShellKeepsTheHangUp", Input::Terminal, true, false},
                    StoppedHangUp{"NoControllingTerminalAfterShiftF2", Input::Terminal, false, true, true}),
    [](const testing::TestParamInfo<StoppedHangUp>& p) { return std::string(p.param.name); });

// The terminal goes while the remote's output flows: whichever finds it
// gone first, a write of that output or the capture thread's read, the
// connection ends as the hang-up signal would, with nothing on standard
// error. With that signal ignored it goes on without the terminal until
// netcat ends, and the status is netcat's.
struct FlowingHangUp {
    const char* name;
    bool controllingTerminal;
    bool sessionLeader;
    bool hangUpIgnored;
};

void PrintTo(const FlowingHangUp& c, std::ostream* out)
{
    *out << c.name;
}

class HangUpWithOutputFlowing : public FakeChildTest, public testing::WithParamInterface<FlowingHangUp> {};

TEST_P(HangUpWithOutputFlowing, EndsAsOnTheHangUpSignal)
{
    const FlowingHangUp& c = GetParam();
    Launch launch = FakeChildLaunch(dir_, FakeMode::Flood, std::to_string(64 * 1024 * 1024));
    launch.controllingTerminal = c.controllingTerminal;
    launch.sessionLeader = c.sessionLeader;
    if (c.hangUpIgnored) {
        launch.ignoredSignals = {SIGHUP};
    }
    Session& run = run_.emplace(launch);
    ASSERT_TRUE(run.WaitForRawMode());
    const pid_t child = FakeChildPid(dir_);
    ASSERT_TRUE(Eventually([&] {
        (void)run.ReadOutput(10);
        return run.Transcript().size() > std::size_t{256} * 1024;
    })) << "the remote's output flows";
    run.HangUpTerminal();
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "nothing hangs";
    if (c.hangUpIgnored) {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "netcat's status, not " << *status;
    } else {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "status " << *status;
    }
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended";
}

INSTANTIATE_TEST_SUITE_P(Terminals, HangUpWithOutputFlowing,
                         testing::Values(FlowingHangUp{"NoControllingTerminal", false, false, false},
                                         FlowingHangUp{"ControllingTerminal", true, false, false},
                                         FlowingHangUp{"SessionLeader", true, true, false},
                                         FlowingHangUp{"IgnoredNoControllingTerminal", false, false, true},
                                         FlowingHangUp{"IgnoredControllingTerminal", true, false, true},
                                         FlowingHangUp{"IgnoredSessionLeader", true, true, true}),
                         [](const testing::TestParamInfo<FlowingHangUp>& p) { return std::string(p.param.name); });

// With the hang-up signal ignored and the terminal idle when it goes, the
// remote's end comes after: its end line would go to a terminal that is
// gone, and the status is netcat's.
TEST_F(HangUp, IgnoredThenNetcatsEndGivesNetcatsStatus)
{
    Launch launch = FakeChildLaunch(dir_);
    launch.ignoredSignals = {SIGHUP};
    Session& run = Start(launch);
    const pid_t child = FakeChildPid(dir_);
    run.HangUpTerminal();
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "nothing hangs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "netcat's status, not " << *status;
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); })) << "netcat ended";
}

} // namespace
} // namespace dorvik::test
