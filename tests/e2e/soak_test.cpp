// Long use through the real /bin/netcat: many connections in a row, and a
// paste far larger than every buffer on the way.
#include "harness.h"

#include <sys/wait.h>

#include <set>
#include <string>

namespace dorvik::test {
namespace {

using Soak = NeedsNetcat;

TEST_F(Soak, ThreeHundredConnectionsInARow)
{
    const EchoService service;
    std::optional<std::size_t> descriptors;
    for (int round = 0; round < 300; ++round) {
        Launch launch = NetcatLaunch(service.Port());
        launch.plainOutput = false;
        Session run(launch);
        ASSERT_TRUE(run.WaitForRawMode()) << "round " << round;
        const std::string line = "line " + std::to_string(round) + "\r";
        run.Type(line);
        ASSERT_TRUE(run.WaitForOutput(line)) << "round " << round;

        // Connected and relaying: the program holds the same descriptors every time.
        const std::size_t now = DescriptorCount(run.Pid());
        if (!descriptors) {
            descriptors = now;
        }
        EXPECT_EQ(now, *descriptors) << "round " << round;
        const std::set<pid_t> children = Children(run.Pid());
        EXPECT_EQ(children.size(), 1U) << "round " << round << ": one netcat";

        run.Type(kShiftF1);
        const std::optional<int> status = run.WaitExit();
        ASSERT_TRUE(status.has_value()) << "round " << round;
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "round " << round;
        ASSERT_NE(run.Transcript().find(">>> connection closed (0) <<<"), std::string::npos) << "round " << round;
        ASSERT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes())) << "round " << round;
        for (const pid_t child : children) {
            ASSERT_FALSE(ProcessExists(child)) << "round " << round << ": netcat " << child << " left behind";
        }
    }
}

TEST_F(Soak, LargePasteArrivesExactWhileItsEchoComesBack)
{
    const TempDir dir;
    const EchoService service({"--mode", "echo", "--record", dir.File("received")});
    Session run(NetcatLaunch(service.Port()));
    ASSERT_TRUE(run.WaitForRawMode());
    ASSERT_TRUE(run.WaitForOutput("shift-f2 to sleep"));

    std::string text(1U << 20U, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(' ' + ((i * 7 + i / 101) % 95));
    }
    // A mark that the text cannot hold tells when all of its echo is back.
    const std::string mark = "\x02end\x02";
    run.Paste(text + mark);
    ASSERT_TRUE(run.WaitForOutput(mark)) << "the echo of the end came back";
    EXPECT_TRUE(dir.Read("received") == text + mark) << "byte for byte";
    const std::string& shown = run.Transcript();
    const std::size_t start = shown.find(text.substr(0, 64));
    ASSERT_NE(start, std::string::npos);
    std::size_t same = 0;
    while (start + same < shown.size() && same < text.size() && shown[start + same] == text[same]) {
        ++same;
    }
    EXPECT_EQ(same, text.size()) << "echo differs at " << same << ": "
                                 << testing::PrintToString(shown.substr(start + same, 40)) << " vs "
                                 << testing::PrintToString(text.substr(same, 40));

    run.Type(kShiftF1);
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

} // namespace
} // namespace dorvik::test
