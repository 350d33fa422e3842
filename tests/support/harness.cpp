#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

namespace dorvik::test {

namespace {

// These words must match the ones fake_netcat.cpp compares FAKE_MODE with; a word it does not know
// falls through to plain recording there.
const char* ModeName(FakeMode mode)
{
    switch (mode) {
    case FakeMode::Record:
        return "record";
    case FakeMode::Flood:
        return "flood";
    case FakeMode::Exit:
        return "exit";
    case FakeMode::LastWords:
        return "lastwords";
    case FakeMode::Stubborn:
        return "stubborn";
    case FakeMode::NeverReads:
        return "neverreads";
    case FakeMode::Linger:
        return "linger";
    case FakeMode::Complain:
        return "complain";
    case FakeMode::FloodLater:
        return "floodlater";
    case FakeMode::Script:
        return "script";
    }
    return "record";
}

} // namespace

void PrintTo(FakeMode mode, std::ostream* out)
{
    *out << ModeName(mode);
}

void UseFakeChild(const TempDir& dir)
{
    // Making the link fails, and so throws, if the name exists already: one directory takes one
    // call, and so one FakeChildLaunch.
    dir.Link("netcat", FAKE_NETCAT);
}

Launch UnderTestLaunch(const TempDir& dir)
{
    Launch launch;
    launch.program = DORVIK_UNDER_TEST;
    launch.arguments = {"host", "port"};
    launch.directory = dir.Path();
    launch.plainOutput = true;
    return launch;
}

Launch FakeChildLaunch(const TempDir& dir, FakeMode mode, const std::string& arg)
{
    UseFakeChild(dir);
    Launch launch = UnderTestLaunch(dir);
    launch.environment = {std::string("FAKE_MODE=") + ModeName(mode), "FAKE_ARG=" + arg};
    return launch;
}

Launch TracedLaunch(const TempDir& dir, FakeMode mode, const std::string& arg, const std::string& calls)
{
    Launch launch = FakeChildLaunch(dir, mode, arg);
    launch.program = "/usr/bin/strace";
    // Without -f strace does not follow forks, so the fake child's own writes stay out of the log.
    // The session's pid is then strace's.
    launch.arguments = {"-e", "trace=" + calls, "-o", dir.File("trace"), DORVIK_UNDER_TEST, "h", "p"};
    launch.plainOutput = false;
    return launch;
}

Launch NetcatLaunch(const std::string& port)
{
    Launch launch;
    launch.program = DORVIK_PROGRAM;
    launch.arguments = {"127.0.0.1", port};
    launch.plainOutput = true;
    return launch;
}

bool CanTrace()
{
    // A missing strace gives 127 from RunCommand and a refused trace another non-zero status, so
    // both mean no.
    return RunCommand({"strace", "-o", "/dev/null", "true"}).status == 0;
}

std::vector<std::size_t> ConsoleWriteSizes(const std::string& straceLog)
{
    std::vector<std::size_t> sizes;
    std::istringstream lines(straceLog);
    // A line ending in ") = 4096" yields 4096; a failed call, "= -1 EAGAIN ...", has no bare
    // number at its end and is left out, as are writes to other descriptors.
    const std::regex write(R"(^write\(1, .*\) += (\d+)$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, write)) {
            sizes.push_back(std::stoul(match[1].str()));
        }
    }
    return sizes;
}

pid_t FakeChildPid(const TempDir& dir)
{
    // The child creates the file before it writes the digits, so existence is not enough; they
    // come in one write.
    if (!Eventually([&] { return !dir.Read("pid").empty(); })) {
        ADD_FAILURE() << "the child never ran";
        return -1;
    }
    return static_cast<pid_t>(std::stol(dir.Read("pid")));
}

bool FakeChildReady(const TempDir& dir)
{
    // Record creates this file just before its first read, so modes that exit earlier, such as
    // Exit and LastWords, run into the timeout.
    return Eventually([&] { return dir.Exists("stdin.bin"); });
}

std::string FakeChildGot(const TempDir& dir)
{
    return dir.Read("stdin.bin");
}

bool FakeChildGets(const TempDir& dir, const std::string& bytes)
{
    // Compares all the input since the child started, not just the latest bytes.
    return Eventually([&] { return FakeChildGot(dir) == bytes; });
}

void ExpectOrderlyEnd(Session& run, int status, std::string_view endLine)
{
    const std::optional<int> ended = run.WaitExit();
    // Leaves the function here, since the checks below need a status.
    ASSERT_TRUE(ended.has_value()) << "still running";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == status) << "wait status " << *ended;
    EXPECT_NE(run.Transcript().find(endLine), std::string::npos) << testing::PrintToString(run.Transcript());
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes())) << "the terminal as it was found";
    EXPECT_EQ(run.Stderr(), "");
}

void ExpectEndedBySignal(Session& run, int signal)
{
    const std::optional<int> ended = run.WaitExit();
    ASSERT_TRUE(ended.has_value()) << "still running";
    EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == signal) << "wait status " << *ended;
    EXPECT_TRUE(SameAttributes(run.Attributes(), run.InitialAttributes())) << "the terminal as it was found";
}

std::string ConnectBanner(std::string_view host, std::string_view port)
{
    // Some line ends are a bare "\n", so this matches a transcript only when the terminal's output
    // processing is off.
    std::string s = "\r\n -------------------------------------------- \r\n"
                    "\x1b[1;33m dorvik\x1b[0m - a network communicator using \x1b[1;32mnetcat \x1b[0m\r\n\n"
                    "   host = ";
    s.append(host).append("\r\n   port = ").append(port).append("\r\n\n");
    s.append(" \x1b[7mpress shift-f1 to exit, or shift-f2 to sleep\x1b[0m\r\n");
    s.append(" -------------------------------------------- \r\n\n");
    return s;
}

SigpipeIgnored::SigpipeIgnored()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN; // NOLINT(cppcoreguidelines-pro-type-union-access)
    ::sigaction(SIGPIPE, &ignore, &previous_);
}

SigpipeIgnored::~SigpipeIgnored()
{
    ::sigaction(SIGPIPE, &previous_, nullptr);
}

Session& FakeChildTest::Start(const Launch& launch)
{
    // An earlier session in run_ is destroyed first, which kills what still runs in it.
    run_.emplace(launch);
    if (launch.input == Input::Terminal) {
        // Until the terminal is raw, its line discipline would hold back or interpret typed keys.
        EXPECT_TRUE(run_->WaitForRawMode());
    }
    EXPECT_TRUE(FakeChildReady(dir_)) << "the child runs";
    return *run_;
}

Session& FakeChildTest::Start(FakeMode mode, const std::string& arg)
{
    return Start(FakeChildLaunch(dir_, mode, arg));
}

void NeedsNetcat::SetUp()
{
    // A skip in SetUp keeps the test body from running.
    if (::access("/bin/netcat", X_OK) != 0) {
        GTEST_SKIP() << "/bin/netcat is not installed";
    }
}

} // namespace dorvik::test
