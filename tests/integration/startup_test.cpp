// The start-up texts, byte for byte, on a pipe and on a terminal.
#include "harness.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik::test {
namespace {

const std::string kTitle = "\r\n -------------------------------------------- \r\n"
                           "\x1b[1;33m dorvik\x1b[0m - a network communicator using \x1b[1;32mnetcat \x1b[0m\r\n\n";
const std::string kRuleEnd = " -------------------------------------------- \r\n\n";
const std::string kUsage = kTitle + " usage: \x1b[1;36mdorvik <host> <port>\x1b[0m\r\n" + kRuleEnd;
const std::string kMissing = kTitle + " could not locate: \x1b[1;36m/bin/netcat\x1b[0m\r\n" + kRuleEnd;
const std::string kChildEnded = "\r\n>>> connection failed (0) <<<\r\n\n";

struct StartupCase {
    const char* name;
    std::vector<std::string> arguments;
    bool childPresent;
    std::string output;
    int status;
};

const StartupCase kStartupCases[] = {
    {"NoArguments", {}, true, kUsage, 255},
    {"OneArgument", {"host"}, true, kUsage, 255},
    {"ThreeArguments", {"a", "b", "c"}, true, kUsage, 255},
    {"UsageWinsOverMissingChild", {"a"}, false, kUsage, 255},
    {"MissingChild", {"host", "25"}, false, kMissing, 255},
    {"Connect", {"mail.example", "25"}, true, ConnectBanner("mail.example", "25") + kChildEnded, 0},
    {"EmptyHost", {"", "80"}, true, ConnectBanner("", "80") + kChildEnded, 0},
    {"SpacedArgument", {"two words", " 80 "}, true, ConnectBanner("two words", " 80 ") + kChildEnded, 0},
};

struct Case {
    StartupCase startup;
    Output output;
};

class Startup : public testing::TestWithParam<Case> {};

TEST_P(Startup, WritesExactlyTheTexts)
{
    const StartupCase& c = GetParam().startup;
    TempDir dir;
    if (c.childPresent) {
        UseFakeChild(dir);
    }
    Launch launch;
    launch.arguments = c.arguments;
    launch.directory = dir.Path();
    launch.environment = {"FAKE_MODE=exit", "FAKE_ARG=0"};
    launch.output = GetParam().output;
    launch.plainOutput = true;
    Session run(launch);
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), c.status);
    EXPECT_EQ(run.Transcript(), c.output);
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
    if (c.childPresent && c.arguments.size() == 2) {
        std::string argv = "./netcat";
        argv.push_back('\0');
        for (const std::string& a : c.arguments) {
            argv.append(a).push_back('\0');
        }
        EXPECT_EQ(dir.Read("argv.bin"), argv) << "each argument reaches the child whole";
    }
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Output output : {Output::Pipe, Output::Terminal}) {
        for (const StartupCase& c : kStartupCases) {
            cases.push_back({c, output});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Texts, Startup, testing::ValuesIn(AllCases()), [](const testing::TestParamInfo<Case>& p) {
    return std::string(p.param.startup.name) + (p.param.output == Output::Pipe ? "OnPipe" : "OnTerminal");
});

TEST(StartupFlushing, TerminalSeesTheBannerWhileThePipeWaitsForTheEnd)
{
    for (const Output output : {Output::Terminal, Output::Pipe}) {
        TempDir dir;
        UseFakeChild(dir);
        Launch launch;
        launch.arguments = {"host", "port"};
        launch.directory = dir.Path();
        launch.output = output;
        launch.plainOutput = true;
        Session run(launch);
        ASSERT_TRUE(run.WaitForRawMode());
        ASSERT_TRUE(Eventually([&] { return dir.Exists("stdin.bin"); })) << "the child runs";
        const bool seen =
            run.WaitForOutput(ConnectBanner("host", "port"), output == Output::Terminal ? kPatience : 300);
        EXPECT_EQ(seen, output == Output::Terminal);
        run.Type("\x1b[1;2P");
        ASSERT_TRUE(run.WaitExit().has_value());
        EXPECT_EQ(run.Transcript(), ConnectBanner("host", "port") + "\r\n>>> connection closed (0) <<<\r\n\n");
    }
}

TEST(StartupFlushing, EveryStatementIsOneWriteOnATerminal)
{
    if (!CanTrace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    struct Expectation {
        Output output;
        std::vector<std::size_t> sizes;
    };
    const std::string banner = ConnectBanner("h", "p");
    const std::vector<Expectation> expectations = {
        // Seven statements before the relay loop, then the end line.
        {Output::Terminal, {2, 48, 71, 13, 14, 55, 49, 34}},
        // Only when the buffer is full, and at the end.
        {Output::Pipe, {256, banner.size() + 34 - 256}},
    };
    for (const Expectation& e : expectations) {
        TempDir dir;
        Launch launch = TracedLaunch(dir, "exit", "0");
        launch.output = e.output;
        Session run(launch);
        ASSERT_TRUE(run.WaitExit().has_value());
        EXPECT_EQ(ConsoleWriteSizes(dir.Read("trace")), e.sizes);
    }
}

} // namespace
} // namespace dorvik::test
