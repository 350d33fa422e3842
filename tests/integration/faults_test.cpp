// Hostile conditions: the terminal goes away, the child is killed.
#include "harness.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace dorvik::test {
namespace {

pid_t ReadyChild(const TempDir& dir)
{
    // The pid is read only after stdin.bin appears, so the child has to have written pid by then.
    // The check is not fatal because ASSERT_TRUE cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(Eventually([&] { return dir.Exists("stdin.bin"); })) << "the child runs";
    return static_cast<pid_t>(std::stol(dir.Read("pid")));
}

TEST(Faults, TerminalHungUpMidConnectionEndsCleanly)
{
    TempDir dir;
    Session run(FakeChildLaunch(dir, "record"));
    ASSERT_TRUE(run.WaitForRawMode());
    // Taken before the hang-up, while the child is sure to be needed still, to look for it after
    // the end.
    const pid_t child = ReadyChild(dir);
    run.HangUpTerminal();
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "nothing hangs";
    // The hang-up signal ends it, or the child's end does.
    EXPECT_TRUE((WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) ||
                (WIFEXITED(*status) && WEXITSTATUS(*status) == 0))
        << "status " << *status;
    // Asked once, without Eventually: the child must already be gone when the program's own end is
    // seen.
    EXPECT_FALSE(ProcessExists(child));
}

TEST(Faults, ChildKilledFromOutsideIsAFailedConnection)
{
    TempDir dir;
    Session run(FakeChildLaunch(dir, "record"));
    ASSERT_TRUE(run.WaitForRawMode());
    ::kill(ReadyChild(dir), SIGKILL);
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    // The exit status is 0 even so; only the message in the transcript tells the failure.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_NE(run.Transcript().find("\r\n>>> connection failed (0) <<<\r\n\n"), std::string::npos);
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
}

} // namespace
} // namespace dorvik::test
