// The shipped program with the real /bin/netcat and the project's service.
#include "harness.h"

#include <sys/wait.h>

#include <string>

namespace dorvik::test {
namespace {

using RealNetcat = NeedsNetcat;

TEST_F(RealNetcat, PipedRequestShowsTheWholeAnswerAndEnds)
{
    EchoService service({"--mode", "http"});
    Launch launch = NetcatLaunch(service.Port());
    launch.input = Input::Pipe;
    launch.pipedInput = "GET / HTTP/1.0\r\n\r\n";
    launch.output = Output::Pipe;
    Session run(launch);
    // No key is typed here: the end must follow from the piped input and the service's answer
    // alone.
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "ends on its own";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string& out = run.Transcript();
    EXPECT_NE(out.find("HTTP/1.0 200 OK\r\n"), std::string::npos) << out;
    // An end that Shift-F1 did not ask for reads "connection failed", even with status 0; the
    // tests that press the key expect "connection closed".
    const std::string tail = "hello from the echo service</body></html>\r\n\r\n>>> connection failed (0) <<<\r\n\n";
    // Guards the subtraction below, which would wrap around if the output were shorter than the
    // tail.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(RealNetcat, TypedLineComesBackAndShiftF1Closes)
{
    TempDir dir;
    EchoService service({"--mode", "echo", "--record", dir.File("received")});
    Session run(NetcatLaunch(service.Port()));
    ASSERT_TRUE(run.WaitForRawMode());
    ASSERT_TRUE(run.WaitForOutput("shift-f2 to sleep"));
    run.Type("ping\r");
    EXPECT_TRUE(run.WaitForOutput("ping\r"));
    run.Type(kShiftF1);
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_NE(run.Transcript().find("\r\n>>> connection closed (0) <<<\r\n\n"), std::string::npos);
    // Compares the whole record, so it also shows that Enter went out as a bare CR and that no
    // byte of Shift-F1 reached the service.
    EXPECT_EQ(dir.Read("received"), "ping\r");
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
}

TEST_F(RealNetcat, RefusedConnectionShowsNetcatsStatus)
{
    // The number in the end line is netcat's own exit status, 1 here, and the program is expected
    // to end with the same one.
    Session run(NetcatLaunch(FreeLoopbackPort()));
    ExpectOrderlyEnd(run, 1, "\r\n>>> connection failed (1) <<<\r\n\n");
}

// A peer that accepts and never reads: netcat stops reading us once the
// socket's buffers are full, and a large paste waits in our queue; Shift-F1
// behind it still ends everything.
TEST_F(RealNetcat, ShiftF1EndsWhileThePeerReadsNothing)
{
    EchoService service({"--mode", "stall"});
    Session run(NetcatLaunch(service.Port()));
    ASSERT_TRUE(run.WaitForRawMode());
    ASSERT_TRUE(run.WaitForOutput("shift-f2 to sleep"));
    // 8 << 20 is 8388608 bytes, meant to be more than the socket buffers hold, so that part of the
    // paste is still queued when the key arrives.
    run.Paste(std::string(std::size_t{8} << 20U, 'p'));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, "\r\n>>> connection closed (0) <<<\r\n\n");
}

} // namespace
} // namespace dorvik::test
