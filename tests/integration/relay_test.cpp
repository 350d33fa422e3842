// The relay loop with fake children under a pseudo-terminal.
#include "harness.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace dorvik::test {
namespace {

constexpr std::string_view kShiftF1 = "\x1b[1;2P";
constexpr std::string_view kShiftF2 = "\x1b[1;2Q";

class RelayTest : public testing::Test {
protected:
    // Starts the test build on a terminal with the fake child in mode.
    Session& Start(const std::string& mode, const std::string& arg = "")
    {
        run.emplace(FakeChildLaunch(dir, mode, arg));
        EXPECT_TRUE(run->WaitForRawMode());
        return *run;
    }
    // The child has started and is reading its input.
    bool ChildReady() const
    {
        return Eventually([&] { return dir.Exists("stdin.bin"); });
    }
    pid_t ChildPid() const { return static_cast<pid_t>(std::stol(dir.Read("pid"))); }
    std::string ChildGot() const { return dir.Read("stdin.bin"); }
    bool ChildGets(const std::string& bytes) const
    {
        return Eventually([&] { return ChildGot() == bytes; });
    }
    // Ends normally with status 0, the terminal as it was found.
    void ExpectOrderlyEnd(std::string_view endLine)
    {
        const std::optional<int> status = run->WaitExit();
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        EXPECT_NE(run->Transcript().find(endLine), std::string::npos) << run->Transcript();
        EXPECT_TRUE(SameAttributes(run->Attributes(), run->InitialAttributes()));
        EXPECT_EQ(run->Stderr(), "");
    }

    TempDir dir;
    std::optional<Session> run;
};

TEST_F(RelayTest, LargeOutputIsShownWholeAndInOrder)
{
    Start("flood", "1000");
    std::string pattern;
    for (int i = 0; i < 1000; ++i) {
        pattern.push_back(static_cast<char>('!' + i % 90));
    }
    EXPECT_TRUE(run->WaitForOutput(pattern));
    run->Type(kShiftF1);
    ExpectOrderlyEnd(">>> connection closed (0) <<<");
}

TEST_F(RelayTest, OutputGoesOutInPiecesOfAtMost255)
{
    if (!CanTrace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    Session traced(TracedLaunch(dir, "flood", "1000"));
    ASSERT_TRUE(traced.WaitForOutput(std::string(1, static_cast<char>('!' + 999 % 90))));
    ASSERT_TRUE(traced.WaitForRawMode());
    traced.Type(kShiftF1);
    ASSERT_TRUE(traced.WaitExit().has_value());
    const std::vector<std::size_t> sizes = ConsoleWriteSizes(dir.Read("trace"));
    ASSERT_EQ(sizes.size(), 7U + 4U + 1U);
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin() + 7, sizes.end() - 1),
              (std::vector<std::size_t>{255, 255, 255, 235}));
}

struct ExitCase {
    const char* name;
    std::string setup; // "fake", "directory", "plain"
    std::string code;
    std::string endLine;
};

class ChildEnds : public RelayTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ChildEnds, EndLineShowsItsStatus)
{
    const ExitCase& c = GetParam();
    Launch launch;
    if (c.setup == "fake") {
        UseFakeChild(dir);
    } else if (c.setup == "directory") {
        dir.MakeDirectory("netcat");
    } else {
        dir.Write("netcat", "#!/bin/sh\nexit 0\n", 0644);
    }
    launch.arguments = {"host", "port"};
    launch.directory = dir.Path();
    launch.environment = {"FAKE_MODE=exit", "FAKE_ARG=" + c.code};
    run.emplace(launch);
    ExpectOrderlyEnd(c.endLine);
}

INSTANTIATE_TEST_SUITE_P(
    Children, ChildEnds,
    testing::Values(ExitCase{"Refused", "fake", "1", ">>> connection failed (1) <<<\r\n\n"},
                    ExitCase{"Zero", "fake", "0", ">>> connection failed (0) <<<\r\n\n"},
                    ExitCase{"ChildIsADirectory", "directory", "", ">>> connection failed (127) <<<\r\n\n"},
                    ExitCase{"ChildNotExecutable", "plain", "", ">>> connection failed (127) <<<\r\n\n"}),
    [](const testing::TestParamInfo<ExitCase>& p) { return std::string(p.param.name); });

TEST_F(RelayTest, TypedBytesReachTheChildAndItsAnswerComesBack)
{
    Start("record");
    ASSERT_TRUE(ChildReady());
    run->Type("hello\r");
    EXPECT_TRUE(ChildGets("hello\r"));
    EXPECT_TRUE(run->WaitForOutput("hello\r"));
    run->Type("\x03\x7f\x1a");
    EXPECT_TRUE(ChildGets("hello\r\x03\x08\x1a")) << "Ctrl-C, DEL as BS, Ctrl-Z go to the child";
    run->Type("\x1bOP");
    EXPECT_TRUE(ChildGets("hello\r\x03\x08\x1a\x1b[11~")) << "F1 arrives translated";
    run->Type(kShiftF1);
    ExpectOrderlyEnd(">>> connection closed (0) <<<\r\n\n");
}

TEST_F(RelayTest, ShiftF1EndsAndNothingOfItsBatchIsSent)
{
    Start("record");
    ASSERT_TRUE(ChildReady());
    run->Type(std::string(kShiftF1) + "xyz");
    ExpectOrderlyEnd(">>> connection closed (0) <<<");
    EXPECT_EQ(ChildGot(), "");
}

TEST_F(RelayTest, ShiftF1WinsOverShiftF2InOneBatch)
{
    Start("record");
    ASSERT_TRUE(ChildReady());
    run->Type(std::string(kShiftF2) + std::string(kShiftF1));
    // Had it slept, nothing would continue it and the wait would run out.
    ExpectOrderlyEnd(">>> connection closed (0) <<<");
}

TEST_F(RelayTest, ShiftF1EndsEvenAChildThatIgnoresSigterm)
{
    Start("stubborn");
    ASSERT_TRUE(ChildReady());
    const pid_t child = ChildPid();
    run->Type(kShiftF1);
    ExpectOrderlyEnd(">>> connection closed (0) <<<\r\n\n");
    EXPECT_FALSE(ProcessExists(child));
}

TEST_F(RelayTest, ShiftF2SleepsWithTheTerminalGivenBack)
{
    Start("record");
    ASSERT_TRUE(ChildReady());
    const termios raw = run->Attributes();
    run->Type(std::string(kShiftF2) + "after");
    ASSERT_TRUE(run->WaitForState('T'));
    EXPECT_TRUE(SameAttributes(run->Attributes(), run->InitialAttributes())) << "saved mode while stopped";
    EXPECT_EQ(ChildGot(), "");
    run->Signal(SIGCONT);
    EXPECT_TRUE(ChildGets("after")) << "the rest of the batch is still sent";
    EXPECT_TRUE(SameAttributes(run->Attributes(), raw)) << "raw again";
    run->Type(kShiftF1);
    ExpectOrderlyEnd(">>> connection closed (0) <<<");
}

TEST_F(RelayTest, FailingStartGivesExceptionOneAndAFailedEnd)
{
    UseFakeChild(dir);
    Launch launch;
    launch.arguments = {"host", "port"};
    launch.directory = dir.Path();
    // Room for the standard three, the key wake-up and one pipe of the three.
    launch.fileLimit = 6;
    launch.plainOutput = true;
    run.emplace(launch);
    ExpectOrderlyEnd("\n\r!! exception 1\r\n\r\n>>> connection failed (0) <<<\r\n\n");
    EXPECT_FALSE(dir.Exists("pid")) << "no child was started";
}

TEST_F(RelayTest, EndOfInputReachesTheChild)
{
    struct InputCase {
        Input input;
        std::string bytes;
    };
    for (const InputCase& c : {InputCase{Input::Null, ""}, InputCase{Input::Pipe, "piped line\n"}}) {
        TempDir here;
        UseFakeChild(here);
        Launch launch;
        launch.arguments = {"host", "port"};
        launch.directory = here.Path();
        launch.input = c.input;
        launch.pipedInput = c.bytes;
        Session piped(launch);
        const std::optional<int> status = piped.WaitExit();
        ASSERT_TRUE(status.has_value()) << "the program ends by itself";
        EXPECT_EQ(here.Read("stdin.bin"), c.bytes) << "every byte, and no byte 26 after them";
        EXPECT_NE(piped.Transcript().find(">>> connection failed (0) <<<"), std::string::npos);
    }
}

} // namespace
} // namespace dorvik::test
