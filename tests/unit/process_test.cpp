#include "host/process.h"

#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace dorvik {
namespace {

class ProcessTest : public testing::Test {
protected:
    static void Shell(TProcess& process, const std::string& script)
    {
        process.Executable = "/bin/sh";
        process.Parameters = {"-c", script};
        process.Options = poUsePipes;
        process.Execute();
    }
    static bool Ends(TProcess& process)
    {
        return test::Eventually([&] { return !process.Running(); });
    }
    // Read gives 0 when there is nothing more, which ends the loop. It is called once the child
    // has ended, so its output is already complete.
    static std::string ReadAll(TInputPipeStream& stream)
    {
        std::string bytes;
        std::array<char, 256> buffer{};
        for (std::size_t n = 0; (n = stream.Read(buffer.data(), buffer.size())) > 0;) {
            bytes.append(buffer.data(), n);
        }
        return bytes;
    }
};

TEST_F(ProcessTest, NewComponentIsNotRunning)
{
    TProcess process;
    EXPECT_FALSE(process.Running());
    EXPECT_EQ(process.ExitCode(), 0);
}

struct ExitCase {
    const char* name;
    const char* script;
    int exitCode;
    // A child killed by a signal has exit code 0, the same as a success; only this field tells the
    // two apart. "kill -9 $$" gives code 0 and signal SIGKILL.
    int exitSignal;
};

void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.name;
}

// Takes the parameter through WithParamInterface, since TestWithParam would bring in testing::Test
// a second time beside ProcessTest.
class ProcessExit : public ProcessTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ProcessExit, ExitCodeOnceCollected)
{
    TProcess process;
    Shell(process, GetParam().script);
    ASSERT_TRUE(Ends(process));
    EXPECT_EQ(process.ExitCode(), GetParam().exitCode);
    EXPECT_EQ(process.ExitSignal(), GetParam().exitSignal);
    EXPECT_FALSE(process.Running()) << "stays collected";
}

INSTANTIATE_TEST_SUITE_P(Children, ProcessExit,
                         testing::Values(ExitCase{"Zero", "exit 0", 0, 0}, ExitCase{"One", "exit 1", 1, 0},
                                         ExitCase{"Large", "exit 254", 254, 0},
                                         ExitCase{"KilledBySignalCountsZero", "kill -9 $$", 0, SIGKILL}),
                         [](const testing::TestParamInfo<ExitCase>& p) { return std::string(p.param.name); });

enum class NotAProgram { Plain, Directory, Missing };

class CannotExecute : public ProcessTest, public testing::WithParamInterface<NotAProgram> {};

TEST_P(CannotExecute, ChildEndsWith127)
{
    const test::TempDir dir;
    dir.Write("plain", "not a program", 0644);
    dir.MakeDirectory("directory");
    TProcess process;
    process.Executable = dir.File(GetParam() == NotAProgram::Plain       ? "plain"
                                  : GetParam() == NotAProgram::Directory ? "directory"
                                                                         : "missing");
    process.Options = poUsePipes;
    process.Execute();
    ASSERT_TRUE(Ends(process));
    EXPECT_EQ(process.ExitCode(), 127);
}

INSTANTIATE_TEST_SUITE_P(Paths, CannotExecute,
                         testing::Values(NotAProgram::Plain, NotAProgram::Directory, NotAProgram::Missing),
                         [](const testing::TestParamInfo<NotAProgram>& p) {
                             return std::string(p.param == NotAProgram::Plain       ? "PlainFile"
                                                : p.param == NotAProgram::Directory ? "Directory"
                                                                                    : "Missing");
                         });

TEST_F(ProcessTest, PipesCarryBothWaysAndArgumentsArriveWhole)
{
    TProcess process;
    process.Executable = "/bin/sh";
    // The "sh" after the script becomes $0, so "$@" holds "two words" and an empty string. printf
    // writes a bar after each, giving "two words||", and cat then copies the input.
    process.Parameters = {"-c", "printf '%s|' \"$@\"; cat", "sh", "two words", ""};
    process.Options = poUsePipes;
    process.Execute();
    EXPECT_EQ(process.Input().Write("typed\n"), 6U);
    // cat reads until end of file, so without this the child would never end.
    process.Input().Close();
    ASSERT_TRUE(Ends(process));
    EXPECT_GT(process.Output().NumBytesAvailable(), 0U);
    EXPECT_EQ(ReadAll(process.Output()), "two words||typed\n");
}

// What a child of this test process gets anyway: 0, 1, 2 and whatever the
// test process itself inherited without close-on-exec.
std::string InheritedDescriptors()
{
    std::string list = "0\n1\n2\n";
    for (int fd = 3; fd < 1024; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            list += std::to_string(fd) + "\n";
        }
    }
    return list;
}

TEST_F(ProcessTest, ChildGetsNoDescriptorOfOurs)
{
    const std::string expected = InheritedDescriptors();
    TProcess process;
    // The shell's own descriptors, listed by ls from outside. No pipeline:
    // the shell would hold the pipe's ends while ls looks.
    Shell(process, "ls -1 /proc/$$/fd");
    ASSERT_TRUE(Ends(process));
    std::istringstream listed(ReadAll(process.Output()));
    std::vector<int> descriptors;
    for (int fd = 0; listed >> fd;) {
        descriptors.push_back(fd);
    }
    std::ranges::sort(descriptors);
    std::string sorted;
    for (const int fd : descriptors) {
        sorted += std::to_string(fd) + "\n";
    }
    EXPECT_EQ(sorted, expected);
}

TEST_F(ProcessTest, WritingToAChildThatHasGoneFailsQuietly)
{
    const test::SigpipeIgnored asInTheProgram;
    TProcess process;
    Shell(process, "exit 0");
    ASSERT_TRUE(Ends(process));
    EXPECT_EQ(process.Input().Write("late"), 0U);
    // Write gives 0 for a full pipe and for a missing reader alike; Full tells them apart.
    EXPECT_FALSE(process.Input().Full());
}

TEST_F(ProcessTest, FullInputPipeRefusesTheWholeWrite)
{
    TProcess process;
    Shell(process, "sleep 30");
    const std::string block(4096, 'x');
    std::size_t written = 0;
    while (process.Input().Write(block) == block.size()) {
        written += block.size();
        // sleep never reads its input, so the pipe must fill up. The limit of 16 MiB ends the loop
        // if a write is never refused.
        ASSERT_LT(written, 16U << 20U);
    }
    EXPECT_TRUE(process.Input().Full());
    EXPECT_GT(written, 0U);
    process.Terminate();
}

TEST_F(ProcessTest, TerminateEndsEvenAChildThatIgnoresSigterm)
{
    TProcess process;
    Shell(process, "trap '' TERM; echo ready; while :; do sleep 1; done");
    // "ready" is printed after the trap is set. Without this wait SIGTERM could arrive first and
    // end the child before it ignores the signal.
    ASSERT_TRUE(test::Eventually([&] { return process.Output().NumBytesAvailable() > 0; }));
    const pid_t pid = process.ProcessId();
    process.Terminate();
    // Asked at once, without waiting: Terminate has to return only when the child is gone.
    EXPECT_FALSE(process.Running());
    EXPECT_EQ(process.ExitCode(), 0);
    EXPECT_FALSE(test::ProcessExists(pid));
}

TEST_F(ProcessTest, FreeingARunningChildLeavesNoProcess)
{
    pid_t pid = 0;
    {
        TProcess process;
        Shell(process, "sleep 30");
        pid = process.ProcessId();
        ASSERT_TRUE(test::ProcessExists(pid));
    }
    // The destructor alone has to end the child, which would otherwise sleep for 30 seconds.
    EXPECT_FALSE(test::ProcessExists(pid));
}

TEST_F(ProcessTest, EndNotifierBecomesReadableWhenTheChildEnds)
{
    TProcess process;
    Shell(process, "exit 3");
    if (process.EndNotifier() < 0) {
        GTEST_SKIP() << "this kernel has no pidfd";
    }
    pollfd fd{process.EndNotifier(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, test::kPatience), 1);
    // The readable descriptor only announces the end; the exit code is read after Running has
    // given false, as in the other tests.
    EXPECT_FALSE(process.Running());
    EXPECT_EQ(process.ExitCode(), 3);
}

} // namespace
} // namespace dorvik
