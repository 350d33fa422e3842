// The shipped program with the real /bin/netcat and the project's service.
#include "harness.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value()) << "ends on its own";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string& out = run.Transcript();
    EXPECT_NE(out.find("HTTP/1.0 200 OK\r\n"), std::string::npos) << out;
    const std::string tail = "hello from the echo service</body></html>\r\n\r\n>>> connection failed (0) <<<\r\n\n";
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
    EXPECT_EQ(dir.Read("received"), "ping\r");
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
}

TEST_F(RealNetcat, RefusedConnectionShowsNetcatsStatus)
{
    // A port that was free a moment ago and has nobody listening.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);

    Session run(NetcatLaunch(std::to_string(ntohs(address.sin_port))));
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
    run.Paste(std::string(std::size_t{8} << 20U, 'p'));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, "\r\n>>> connection closed (0) <<<\r\n\n");
}

} // namespace
} // namespace dorvik::test
