// The ways out that are not the orderly end: signals from outside, a
// console that refuses writes, a child that has just said its last words.
#include "harness.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace dorvik::test {
namespace {

pid_t ChildPid(const TempDir& dir)
{
    // Waits for content, not just for the file: a file can exist before its text is written, and
    // stol throws on an empty string.
    if (!Eventually([&] { return !dir.Read("pid").empty(); })) {
        ADD_FAILURE() << "the child never ran";
        return -1;
    }
    return static_cast<pid_t>(std::stol(dir.Read("pid")));
}

TEST(LastWords, OutputWrittenJustBeforeTheChildEndsIsShown)
{
    // The child's last output and its end race each other, so a single round could pass by luck.
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        Session run(FakeChildLaunch(dir, "lastwords", "221 Bye\r\n"));
        ASSERT_TRUE(run.WaitExit().has_value());
        // One unbroken string, so the child's text must come whole and directly before the closing
        // message.
        EXPECT_NE(run.Transcript().find("221 Bye\r\n\r\n>>> connection failed (0) <<<\r\n\n"), std::string::npos)
            << "round " << round << ": " << run.Transcript();
    }
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, RestoresTheTerminalEndsTheChildAndTakesTheDefaultAction)
{
    TempDir dir;
    Session run(FakeChildLaunch(dir, "record"));
    ASSERT_TRUE(run.WaitForRawMode());
    const pid_t child = ChildPid(dir);
    run.Signal(GetParam());
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    // The wait status must show death by that very signal; an ordinary exit with a code such as
    // 143 for SIGTERM would not do.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam()) << "status " << *status;
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
    EXPECT_FALSE(ProcessExists(child));
}

INSTANTIATE_TEST_SUITE_P(FromOutside, EndingSignal, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

// The mode and arg are handed to the fake child; output selects the kind of console that refuses
// the writes.
struct RefusedCase {
    const char* name;
    Output output;
    std::string mode;
    std::string arg;
};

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
    // Only this console works at first, so the test has to break it. Waiting for the last start-up
    // text puts the hang-up after those writes, and the typed key then causes the write that
    // fails.
    if (c.output == Output::OtherTerminal) {
        ASSERT_TRUE(run.WaitForRawMode());
        ASSERT_TRUE(run.WaitForOutput("shift-f2 to sleep"));
        run.HangUpOutput();
        run.Type("x"); // the child echoes it, and the console write fails
    }
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    // Can be read after the end, as the pid file stays in the directory when the child is gone.
    const pid_t child = ChildPid(dir);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 217) << "status " << *status;
    // rfind from position 0 matches only at the start, so nothing may come before the report on
    // stderr.
    EXPECT_EQ(run.Stderr().rfind("dorvik: EInOutError: ", 0), 0U) << run.Stderr();
    EXPECT_EQ(run.Stderr().back(), '\n');
    // The refusal concerns the output; the terminal that supplies the input must still get its
    // first attributes back.
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
    EXPECT_FALSE(ProcessExists(child));
}

INSTANTIATE_TEST_SUITE_P(Outputs, RefusedConsole,
                         testing::Values(RefusedCase{"ClosedPipe", Output::ClosedPipe, "exit", "0"},
                                         RefusedCase{"DiskFull", Output::DevFull, "flood", "1000"},
                                         RefusedCase{"TerminalHungUp", Output::OtherTerminal, "record", ""}),
                         [](const testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace dorvik::test
