// The relay loop with fake children under a pseudo-terminal.
#include "harness.h"

#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace dorvik::test {
namespace {

const std::string kClosed = "\r\n>>> connection closed (0) <<<\r\n\n";

class RelayTest : public FakeChildTest {
protected:
    [[nodiscard]] bool ChildGets(const std::string& bytes) const { return FakeChildGets(dir_, bytes); }
};

std::string Pattern(std::size_t size)
{
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>('!' + (i % 90)));
    }
    return bytes;
}

TEST_F(RelayTest, LargeOutputIsShownWholeAndInOrder)
{
    Start(FakeMode::Flood, "1000");
    EXPECT_TRUE(run_->WaitForOutput(Pattern(1000)));
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
}

TEST_F(RelayTest, OutputGoesOutInPiecesOfAtMost255)
{
    if (!CanTrace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    Session traced(TracedLaunch(dir_, FakeMode::Flood, "1000"));
    ASSERT_TRUE(traced.WaitForOutput(Pattern(1000).substr(999)));
    ASSERT_TRUE(traced.WaitForRawMode());
    traced.Type(kShiftF1);
    ASSERT_TRUE(traced.WaitExit().has_value());
    const std::vector<std::size_t> sizes = ConsoleWriteSizes(dir_.Read("trace"));
    ASSERT_EQ(sizes.size(), 7U + 4U + 1U);
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin() + 7, sizes.end() - 1),
              (std::vector<std::size_t>{255, 255, 255, 235}));
}

TEST_F(RelayTest, TypedBytesReachTheChildAndItsAnswerComesBack)
{
    Start();
    run_->Type("hello\r");
    EXPECT_TRUE(ChildGets("hello\r"));
    EXPECT_TRUE(run_->WaitForOutput("hello\r"));
    run_->Type("\x03\x7f\x1a");
    EXPECT_TRUE(ChildGets("hello\r\x03\x08\x1a")) << "Ctrl-C, DEL as BS, Ctrl-Z go to the child";
    run_->Type("\x1bOP");
    EXPECT_TRUE(ChildGets("hello\r\x03\x08\x1a\x1b[11~")) << "F1 arrives translated";
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
}

TEST_F(RelayTest, ShiftF1EndsAndNothingOfItsBatchIsSent)
{
    Start();
    run_->Type(std::string(kShiftF1) + "xyz");
    ExpectOrderlyEnd(*run_, 0, kClosed);
    EXPECT_EQ(FakeChildGot(dir_), "");
}

// Output that came while the program was stopped waits in netcat's pipe; a
// Shift-F1 typed meanwhile ends the connection only after it is shown, as
// the pass after the pause looks at the output before the keys.
TEST_F(RelayTest, OutputWaitingBeforeShiftF1IsShownFirst)
{
    run_.emplace(FakeChildLaunch(dir_, FakeMode::FloodLater, "100"));
    ASSERT_TRUE(run_->WaitForRawMode());
    ASSERT_TRUE(Eventually([&] { return dir_.Exists("pid"); })) << "the child runs";
    run_->Signal(SIGSTOP);
    ASSERT_TRUE(run_->WaitForState('T'));
    dir_.Write("go", "");
    ASSERT_TRUE(FakeChildReady(dir_)) << "the child has written";
    run_->Type(kShiftF1);
    run_->Signal(SIGCONT);
    ExpectOrderlyEnd(*run_, 0, Pattern(100) + kClosed);
}

TEST_F(RelayTest, ShiftF1WinsOverShiftF2InOneBatch)
{
    Start();
    run_->Type(std::string(kShiftF2) + std::string(kShiftF1));
    // Had it slept, nothing would continue it and the wait would run out.
    ExpectOrderlyEnd(*run_, 0, kClosed);
}

TEST_F(RelayTest, ShiftF1EndsEvenAChildThatIgnoresSigterm)
{
    Start(FakeMode::Stubborn);
    const pid_t child = FakeChildPid(dir_);
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
    EXPECT_FALSE(ProcessExists(child));
}

TEST_F(RelayTest, ShiftF2SleepsWithTheTerminalGivenBack)
{
    Start();
    const termios raw = run_->Attributes();
    run_->Type(std::string(kShiftF2) + "after");
    ASSERT_TRUE(run_->WaitForState('T'));
    EXPECT_TRUE(SameAttributes(run_->Attributes(), run_->InitialAttributes())) << "saved mode while stopped";
    EXPECT_EQ(FakeChildGot(dir_), "");
    run_->Signal(SIGCONT);
    EXPECT_TRUE(ChildGets("after")) << "the rest of the batch is still sent";
    EXPECT_TRUE(SameAttributes(run_->Attributes(), raw)) << "raw again";
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
}

// A peer that stopped reading (or a netcat still connecting) leaves our
// keys queued; Shift-F1 behind them still ends the connection at once.
TEST_F(RelayTest, ShiftF1EndsWhileTheChildReadsNothing)
{
    Start(FakeMode::NeverReads);
    const pid_t child = FakeChildPid(dir_);
    run_->Paste(std::string(std::size_t{200} * 1024, 'p'));
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
    EXPECT_FALSE(ProcessExists(child));
}

// The keys queued for a netcat that reads nothing come to the bound with
// the start of a key held at the end of a read that filled the buffer:
// nothing is taken until netcat reads, and nothing is due meanwhile.
TEST_F(RelayTest, FullQueueWithAKeyStartHeldSleeps)
{
    Start(FakeMode::NeverReads);
    const pid_t child = FakeChildPid(dir_);
    const auto allRead = [this] { return run_->UnreadInput() == 0; };
    // More than netcat's pipe takes, so the rest is ours to queue.
    const std::size_t first = std::size_t{128} * 1024;
    run_->Paste(std::string(first, 'p'));
    ASSERT_TRUE(Eventually(allRead));
    ASSERT_TRUE(Eventually([&] { return UnreadInPipe(child, STDIN_FILENO) > 0; }));
    const auto inPipe = static_cast<std::size_t>(UnreadInPipe(child, STDIN_FILENO));
    // Just under the bound, then one read of 256 bytes that the ring holds
    // whole for its first ESC and that ends in the start of a key.
    const std::size_t bound = std::size_t{16} * 1024 * 1024;
    run_->Paste(std::string(bound - 128 - (first - inPipe), 'q'));
    ASSERT_TRUE(Eventually(allRead));
    const std::string lead = "[1m";
    run_->Type(lead + std::string(256 - lead.size() - 2, 'r') + "[");
    ASSERT_TRUE(Eventually(allRead));
    const long before = CpuTicks(run_->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long used = CpuTicks(run_->Pid()) - before;
    EXPECT_LE(used, 5) << "clock ticks over two seconds";
    run_->Signal(SIGTERM);
    ExpectEndedBySignal(*run_, SIGTERM);
    EXPECT_FALSE(ProcessExists(child));
}

// A held ESC lets the ring fill; the batch taken then must not end inside
// the key that straddles the ring's edge.
struct EdgeCase {
    std::size_t offset; // where the key starts in the one write
    std::string_view key;
};

void PrintTo(const EdgeCase& c, std::ostream* out)
{
    *out << (c.key == kShiftF1 ? "Shift-F1" : "F1") << " at " << c.offset;
}

class RingEdge : public RelayTest, public testing::WithParamInterface<EdgeCase> {
protected:
    void KeyIsNeverCut(const Launch& launch);
};

TEST_P(RingEdge, KeyIsNeverCut)
{
    KeyIsNeverCut(FakeChildLaunch(dir_));
}

// The rest of the key waits in the terminal's queue for longer than a key
// is ever held, because the capture thread reads late.
TEST_P(RingEdge, KeyIsNeverCutByALateCaptureThread)
{
    if (std::string(LATE_READS).empty()) {
        GTEST_SKIP() << "no preloading beside a sanitizer's runtime";
    }
    Launch launch = FakeChildLaunch(dir_);
    launch.environment.insert(launch.environment.end(),
                              {std::string("LD_PRELOAD=") + LATE_READS, "DORVIK_LATE_READ_MS=80",
                               "DORVIK_LATE_READS_IN=" + std::filesystem::path(DORVIK_UNDER_TEST).filename().string()});
    KeyIsNeverCut(launch);
}

void RingEdge::KeyIsNeverCut(const Launch& launch)
{
    const EdgeCase& c = GetParam();
    Start(launch);
    const std::string lead = "\x1b[1m";
    const std::string text = lead + std::string(c.offset - lead.size(), 't');
    if (c.key == kShiftF1) {
        run_->Type(text + std::string(c.key));
        ExpectOrderlyEnd(*run_, 0, kClosed);
        EXPECT_EQ(FakeChildGot(dir_).find("[1;2P"), std::string::npos) << "no part of Shift-F1 was sent";
        return;
    }
    run_->Type(text + std::string(c.key) + "z");
    EXPECT_TRUE(ChildGets(text + "\x1b[11~z")) << testing::PrintToString(FakeChildGot(dir_));
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
}

std::vector<EdgeCase> EdgeCases()
{
    std::vector<EdgeCase> cases;
    for (const std::string_view key : {kShiftF1, std::string_view("\x1bOP")}) {
        for (std::size_t offset = 248; offset <= 258; ++offset) {
            cases.push_back({offset, key});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Offsets, RingEdge, testing::ValuesIn(EdgeCases()),
                         [](const testing::TestParamInfo<EdgeCase>& p) {
                             return std::string(p.param.key == kShiftF1 ? "ShiftF1At" : "F1At") +
                                    std::to_string(p.param.offset);
                         });

// A key cut at the end of a read that filled the buffer, and between its
// pieces the program sleeps (Shift-F2 at the read's start) or is stopped
// from outside; its rest comes while it is stopped, with more behind it, so
// that after the continue the ring fills with a read not yet ended. The
// key goes out whole: F1 translated, Shift-F1 ending the connection with
// nothing of it sent.
struct CutAcrossStop {
    const char* name;
    bool byShiftF2; // else SIGSTOP from outside
    std::string_view key;
    std::size_t cut; // bytes of the key in the first read
};

void PrintTo(const CutAcrossStop& c, std::ostream* out)
{
    *out << c.name;
}

class CutKeyAcrossAStop : public RelayTest, public testing::WithParamInterface<CutAcrossStop> {};

TEST_P(CutKeyAcrossAStop, GoesOutWhole)
{
    const CutAcrossStop& c = GetParam();
    Start();
    const std::string lead = c.byShiftF2 ? std::string(kShiftF2) : "";
    const std::string filler(256 - lead.size() - c.cut, 'a');
    const std::string rest = std::string(c.key.substr(c.cut)) + std::string(600, 'b');
    run_->Type(lead + filler + std::string(c.key.substr(0, c.cut)));
    if (!c.byShiftF2) {
        ASSERT_TRUE(Eventually([&] { return run_->UnreadInput() == 0; }));
        // Past the young ESC's hold, so the key's start waits in the hold.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        run_->Signal(SIGSTOP);
    }
    ASSERT_TRUE(run_->WaitForState('T'));
    run_->Type(rest);
    // Longer than the cut key may wait, all of it while stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    run_->Signal(SIGCONT);
    if (c.key == kShiftF1) {
        ExpectOrderlyEnd(*run_, 0, kClosed);
        EXPECT_EQ(FakeChildGot(dir_).find("[1;2P"), std::string::npos) << "nothing of Shift-F1 was sent";
        EXPECT_EQ(FakeChildGot(dir_).find('\x1b'), std::string::npos) << testing::PrintToString(FakeChildGot(dir_));
        return;
    }
    EXPECT_TRUE(ChildGets(filler + "\x1b[11~" + std::string(600, 'b'))) << testing::PrintToString(FakeChildGot(dir_));
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
}

INSTANTIATE_TEST_SUITE_P(Stops, CutKeyAcrossAStop,
                         testing::Values(CutAcrossStop{"F1AcrossShiftF2", true, "\x1bOP", 2},
                                         CutAcrossStop{"ShiftF1AcrossShiftF2", true, kShiftF1, 2},
                                         CutAcrossStop{"F1AcrossSigstop", false, "\x1bOP", 2},
                                         CutAcrossStop{"ShiftF1AcrossSigstop", false, kShiftF1, 4}),
                         [](const testing::TestParamInfo<CutAcrossStop>& p) { return std::string(p.param.name); });

// The same in one write: whether the capture thread has read the rest
// before the sleep's stop, during the pause after the continue, or only
// after it is a race, swept over a number of runs.
TEST(CutKeyInOneWrite, GoesOutWholeAcrossShiftF2WhateverTheRaceGives)
{
    const std::string filler(256 - kShiftF2.size() - 2, 'a');
    const std::string rest(600, 'b');
    const std::string typed = std::string(kShiftF2).append(filler).append("\x1bOP").append(rest);
    const std::string sent = std::string(filler).append("\x1b[11~").append(rest);
    for (int round = 0; round < 12; ++round) {
        const TempDir dir;
        Session run(FakeChildLaunch(dir));
        ASSERT_TRUE(run.WaitForRawMode());
        ASSERT_TRUE(FakeChildReady(dir));
        run.Type(typed);
        ASSERT_TRUE(run.WaitForState('T')) << "round " << round;
        run.Signal(SIGCONT);
        EXPECT_TRUE(FakeChildGets(dir, sent)) << "round " << round << ": " << testing::PrintToString(FakeChildGot(dir));
        run.Type(kShiftF1);
        ExpectOrderlyEnd(run, 0, kClosed);
    }
}

// A paste with Shift-F2 in it: what follows it is the remote's, however
// long. Left in the terminal at the stop, the shell would read the rest of
// the paste and run it as its own commands.
TEST_F(RelayTest, PasteAfterShiftF2IsNotLeftToTheShell)
{
    Start();
    const std::string paste = std::string(3000, 'p') + "\recho left to the shell\r";
    run_->Type(std::string(kShiftF2) + paste);
    ASSERT_TRUE(run_->WaitForState('T'));
    EXPECT_EQ(run_->UnreadInput(), 0U) << "the terminal still holds some of the paste for the shell";
    run_->Signal(SIGCONT);
    EXPECT_TRUE(ChildGets(paste)) << FakeChildGot(dir_).size() << " of " << paste.size();
    run_->Type(kShiftF1);
    ExpectOrderlyEnd(*run_, 0, kClosed);
}

// How the connection ended, in the end line and in the exit status.
// The child: one that exits with code at once, one that cannot run, no
// child at all, or one that runs until Shift-F1 or SIGKILL ends it.
enum class ChildSetup { Fake, Directory, NotExecutable, NoPipes, EndedByShiftF1, KilledBySigkill };

struct ExitCase {
    const char* name;
    ChildSetup setup;
    std::string code;
    std::string endLine;
    int status;
};

void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChildEnds : public RelayTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ChildEnds, EndLineAndExitStatusSayHow)
{
    const ExitCase& c = GetParam();
    const bool runs = c.setup == ChildSetup::EndedByShiftF1 || c.setup == ChildSetup::KilledBySigkill;
    Launch launch = FakeChildLaunch(dir_, runs ? FakeMode::Record : FakeMode::Exit, c.code);
    ::unlink(dir_.File("netcat").c_str());
    switch (c.setup) {
    case ChildSetup::Fake:
    case ChildSetup::NoPipes:
    case ChildSetup::EndedByShiftF1:
    case ChildSetup::KilledBySigkill:
        UseFakeChild(dir_);
        break;
    case ChildSetup::Directory:
        dir_.MakeDirectory("netcat");
        break;
    case ChildSetup::NotExecutable:
        dir_.Write("netcat", "#!/bin/sh\nexit 0\n", 0644);
        break;
    }
    if (c.setup == ChildSetup::NoPipes) {
        // Room for the standard three, the key wake-up and one of the child's
        // three pipes. (Fewer would starve the sanitizers' own runtime.)
        launch.fileLimit = 6;
    }
    if (runs) {
        Start(launch);
        if (c.setup == ChildSetup::EndedByShiftF1) {
            run_->Type(kShiftF1);
        } else {
            ::kill(FakeChildPid(dir_), SIGKILL);
        }
    } else {
        run_.emplace(launch);
    }
    const std::optional<int> status = run_->WaitExit();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << "wait status " << *status;
    EXPECT_NE(run_->Transcript().find(c.endLine), std::string::npos) << testing::PrintToString(run_->Transcript());
    EXPECT_TRUE(SameAttributes(run_->Attributes(), run_->InitialAttributes()));
    if (c.setup == ChildSetup::NoPipes) {
        EXPECT_EQ(run_->Stderr(), "dorvik: EProcess: Failed to create pipe: Too many open files\n");
        EXPECT_FALSE(dir_.Exists("pid")) << "no child was started";
    } else {
        EXPECT_EQ(run_->Stderr(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Children, ChildEnds,
    testing::Values(
        ExitCase{"Zero", ChildSetup::Fake, "0", ">>> connection failed (0) <<<\r\n\n", 0},
        ExitCase{"Refused", ChildSetup::Fake, "1", ">>> connection failed (1) <<<\r\n\n", 1},
        ExitCase{"OwnStatus", ChildSetup::Fake, "42", ">>> connection failed (42) <<<\r\n\n", 42},
        ExitCase{"ChildIsADirectory", ChildSetup::Directory, "", ">>> connection failed (127) <<<\r\n\n", 127},
        ExitCase{"ChildNotExecutable", ChildSetup::NotExecutable, "", ">>> connection failed (127) <<<\r\n\n", 127},
        ExitCase{"PipesRefused", ChildSetup::NoPipes, "0",
                 "\n\r!! exception 1\r\n\r\n>>> connection failed (0) <<<\r\n\n", 217},
        ExitCase{"ShiftF1", ChildSetup::EndedByShiftF1, "", ">>> connection closed (0) <<<\r\n\n", 0},
        ExitCase{"KilledBySigkill", ChildSetup::KilledBySigkill, "", ">>> connection failed (0) <<<\r\n\n",
                 128 + SIGKILL}),
    [](const testing::TestParamInfo<ExitCase>& p) { return std::string(p.param.name); });

// So few descriptors that netcat's pipes cannot be made: the failure the
// terminal shows is named on standard error, the wait goes on with the
// slots it has (poll takes no more descriptors than the limit, and it is
// handed only those it watches), and the program ends.
class TooFewDescriptors : public RelayTest, public testing::WithParamInterface<rlim_t> {};

TEST_P(TooFewDescriptors, TheFailureIsNamedAndTheProgramEnds)
{
    if (DORVIK_SANITIZED) {
        GTEST_SKIP() << "a sanitizer's runtime needs more descriptors than this";
    }
    Launch launch = FakeChildLaunch(dir_);
    launch.fileLimit = GetParam();
    run_.emplace(launch);
    const std::optional<int> status = run_->WaitExit();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 217) << "wait status " << *status;
    const std::string& shown = run_->Transcript();
    EXPECT_TRUE(shown.ends_with("\n\r!! exception 1\r\n\r\n>>> connection failed (0) <<<\r\n\n"))
        << testing::PrintToString(shown);
    EXPECT_EQ(run_->Stderr(), "dorvik: EProcess: Failed to create pipe: Too many open files\n");
    EXPECT_TRUE(SameAttributes(run_->Attributes(), run_->InitialAttributes()));
}

INSTANTIATE_TEST_SUITE_P(Limits, TooFewDescriptors, testing::Values(rlim_t{4}, rlim_t{5}),
                         [](const testing::TestParamInfo<rlim_t>& p) { return "Limit" + std::to_string(p.param); });

} // namespace
} // namespace dorvik::test
