// The shipped program with the real /bin/netcat and the project's service.
#include "harness.h"

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace dorvik::test {
namespace {

using RealNetcat = NeedsNetcat;

TEST_F(RealNetcat, PipedRequestShowsTheWholeAnswerAndEnds)
{
    const EchoService service({"--mode", "http"});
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
    const TempDir dir;
    const EchoService service({"--mode", "echo", "--record", dir.File("received")});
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
    const EchoService service({"--mode", "stall"});
    Session run(NetcatLaunch(service.Port()));
    ASSERT_TRUE(run.WaitForRawMode());
    ASSERT_TRUE(run.WaitForOutput("shift-f2 to sleep"));
    run.Paste(std::string(std::size_t{8} << 20U, 'p'));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, "\r\n>>> connection closed (0) <<<\r\n\n");
}

// What the service took in one receive each, from its netstrings; nothing
// of a piece not yet whole.
std::vector<std::string> Pieces(const std::string& recorded)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (;;) {
        const std::size_t colon = recorded.find(':', at);
        if (colon == std::string::npos) {
            return pieces;
        }
        const std::size_t size = std::strtoul(recorded.c_str() + at, nullptr, 10);
        if (colon + 1 + size >= recorded.size()) {
            return pieces;
        }
        pieces.push_back(recorded.substr(colon + 1, size));
        at = colon + size + 2;
    }
}

// Keys that start with ESC, each typed as a read of its own once the one
// before has reached the remote end: each arrives there whole and alone, a
// lone ESC too, as netcat's write of its own.
struct EscapeKeys {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> arrivals; // none: the reads as typed
};

void PrintTo(const EscapeKeys& keys, std::ostream* out)
{
    *out << keys.name;
}

class RealNetcatKeys : public NeedsNetcat, public testing::WithParamInterface<EscapeKeys> {};

TEST_P(RealNetcatKeys, ReachTheRemoteWholeAndAlone)
{
    TempDir dir;
    const EchoService service({"--mode", "sink", "--record", dir.File("received"), "--pieces"});
    Session run(NetcatLaunch(service.Port()));
    ASSERT_TRUE(run.WaitForRawMode());
    ASSERT_TRUE(run.WaitForOutput("shift-f2 to sleep"));
    const EscapeKeys& keys = GetParam();
    for (std::size_t i = 0; i < keys.reads.size(); ++i) {
        run.Type(keys.reads[i]);
        EXPECT_TRUE(Eventually([&] { return Pieces(dir.Read("received")).size() > i; })) << "read " << i;
    }
    EXPECT_EQ(Pieces(dir.Read("received")), keys.arrivals.empty() ? keys.reads : keys.arrivals);
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, "\r\n>>> connection closed (0) <<<\r\n\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, RealNetcatKeys,
                         testing::Values(EscapeKeys{"LoneEsc", {"\x1b"}, {}}, EscapeKeys{"AltKey", {"\x1bx"}, {}},
                                         EscapeKeys{"LoneEscThenAltKey", {"\x1b", "\x1bx", "\x1b"}, {}},
                                         EscapeKeys{"F1", {"\x1bOP"}, {"\x1b[11~"}},
                                         EscapeKeys{"LetterThenLoneEsc", {"a", "\x1b", "b"}, {}}),
                         [](const testing::TestParamInfo<EscapeKeys>& p) { return std::string(p.param.name); });

} // namespace
} // namespace dorvik::test
