// The start-up texts, byte for byte, on a pipe and on a terminal, and the
// arguments that are refused.
#include "harness.h"

#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dorvik::test {
namespace {

const std::string kTitle = "\r\n -------------------------------------------- \r\n"
                           "\x1b[1;33m dorvik\x1b[0m - a network communicator using \x1b[1;32mnetcat \x1b[0m\r\n\n";
const std::string kRuleEnd = " -------------------------------------------- \r\n\n";
// Built from the strings above, which have to stay above: constants of one file are initialised
// from top to bottom.
const std::string kUsage = kTitle + " usage: \x1b[1;36mdorvik <host> <port>\x1b[0m\r\n" + kRuleEnd;
const std::string kMissing = kTitle + " could not locate: \x1b[1;36m/bin/netcat\x1b[0m\r\n" + kRuleEnd;
const std::string kChildEnded = "\r\n>>> connection failed (0) <<<\r\n\n";

struct StartupCase { // NOLINT(clang-analyzer-optin.performance.Padding): read as a table
    const char* name;
    std::vector<std::string> arguments;
    // False leaves the fake child out, so that the program finds no netcat.
    bool childPresent;
    std::string output;
    int status;
};

// The rows pin the order of the checks too: a wrong count gives the usage text even with no netcat
// there. A dash refuses an argument only in front, so "8-0" passes, and an empty or spaced one
// does as well.
const StartupCase kStartupCases[] = {
    {"NoArguments", {}, true, kUsage, 255},
    {"OneArgument", {"host"}, true, kUsage, 255},
    {"ThreeArguments", {"a", "b", "c"}, true, kUsage, 255},
    {"UsageWinsOverMissingChild", {"a"}, false, kUsage, 255},
    {"MissingChild", {"host", "25"}, false, kMissing, 255},
    // netcat would take these as its options: -l listens for whoever comes.
    {"HostIsAnOption", {"-l", "47011"}, true, kUsage, 255},
    {"PortIsAnOption", {"host", "-p"}, true, kUsage, 255},
    {"HostIsADash", {"-", "80"}, true, kUsage, 255},
    {"Connect", {"mail.example", "25"}, true, ConnectBanner("mail.example", "25") + kChildEnded, 0},
    {"EmptyHost", {"", "80"}, true, ConnectBanner("", "80") + kChildEnded, 0},
    {"SpacedArgument", {"two words", " 80 "}, true, ConnectBanner("two words", " 80 ") + kChildEnded, 0},
    {"DashInside", {"my-host", "8-0"}, true, ConnectBanner("my-host", "8-0") + kChildEnded, 0},
};

struct Case {
    StartupCase startup;
    Output output;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.startup.name << (c.output == Output::Pipe ? " on a pipe" : " on a terminal");
}

class Startup : public testing::TestWithParam<Case> {};

TEST_P(Startup, WritesExactlyTheTexts)
{
    const StartupCase& c = GetParam().startup;
    const TempDir dir;
    Launch launch = c.childPresent ? FakeChildLaunch(dir, FakeMode::Exit, "0") : UnderTestLaunch(dir);
    launch.arguments = c.arguments;
    launch.output = GetParam().output;
    Session run(launch);
    const std::optional<int> status = run.WaitExit();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), c.status);
    EXPECT_EQ(run.Transcript(), c.output);
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes()));
    if (c.status == 255) {
        EXPECT_FALSE(dir.Exists("pid")) << "netcat never started";
    } else {
        std::string argv = "./netcat";
        argv.push_back('\0');
        for (const std::string& a : c.arguments) {
            argv.append(a).push_back('\0');
        }
        EXPECT_EQ(dir.Read("argv.bin"), argv) << "each argument reaches the child whole";
    }
}

// Twelve rows on two kinds of output make 24 cases; each holds a copy of its row.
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

// The suffix keeps the test names apart, as every row occurs twice.
INSTANTIATE_TEST_SUITE_P(Texts, Startup, testing::ValuesIn(AllCases()), [](const testing::TestParamInfo<Case>& p) {
    return std::string(p.param.startup.name) + (p.param.output == Output::Pipe ? "OnPipe" : "OnTerminal");
});

class StartupFlushing : public testing::TestWithParam<Output> {};

// A pipe gets the banner too before the connection ends: the program
// empties its buffer whenever it waits.
TEST_P(StartupFlushing, BannerIsSeenWhileConnected)
{
    const TempDir dir;
    Launch launch = FakeChildLaunch(dir);
    launch.output = GetParam();
    Session run(launch);
    ASSERT_TRUE(run.WaitForRawMode());
    ASSERT_TRUE(FakeChildReady(dir));
    EXPECT_TRUE(run.WaitForOutput(ConnectBanner("host", "port")));
    run.Type(kShiftF1);
    ASSERT_TRUE(run.WaitExit().has_value());
    EXPECT_EQ(run.Transcript(), ConnectBanner("host", "port") + "\r\n>>> connection closed (0) <<<\r\n\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, StartupFlushing, testing::Values(Output::Terminal, Output::Pipe),
                         [](const testing::TestParamInfo<Output>& p) {
                             return p.param == Output::Pipe ? std::string("Pipe") : std::string("Terminal");
                         });

TEST(StartupWrites, EveryStatementIsOneWriteOnATerminal)
{
    if (!CanTrace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    using Sizes = std::vector<std::size_t>;
    struct Expectation {
        Output output;
        std::vector<Sizes> allowed;
    };
    const std::size_t banner = ConnectBanner("h", "p").size();
    const std::vector<Expectation> expectations = {
        // Seven statements before the relay loop, then the end line.
        {Output::Terminal, {{2, 48, 71, 13, 14, 55, 49, 34}}},
        // Only when the buffer is full, when the program waits, and at the
        // end: netcat's end comes before the first wait or after it.
        {Output::Pipe, {{256, banner + 34 - 256}, {banner, 34}}},
    };
    for (const Expectation& e : expectations) {
        const TempDir dir;
        Launch launch = TracedLaunch(dir, FakeMode::Exit, "0");
        launch.output = e.output;
        Session run(launch);
        ASSERT_TRUE(run.WaitExit().has_value());
        const Sizes sizes = ConsoleWriteSizes(dir.Read("trace"));
        EXPECT_NE(std::ranges::find(e.allowed, sizes), e.allowed.end()) << testing::PrintToString(sizes);
    }
}

// netcat's first moments are a pause of the one wait, which sleeps until
// its deadline instead of looking again and again.
TEST(StartupPause, WaitsInsteadOfSpinning)
{
    if (!CanTrace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const TempDir dir;
    Session run(TracedLaunch(dir, FakeMode::Exit, "0", "poll"));
    ASSERT_TRUE(run.WaitExit().has_value());
    const std::string trace = dir.Read("trace");
    std::size_t polls = 0;
    for (std::size_t at = trace.find("poll("); at != std::string::npos; at = trace.find("poll(", at + 1)) {
        ++polls;
    }
    EXPECT_LT(polls, 50U) << trace.substr(0, 2000);
}

} // namespace
} // namespace dorvik::test
