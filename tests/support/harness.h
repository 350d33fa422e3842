#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::test {

// Generous bounds so that a broken build fails instead of hanging; no test
// asserts on how long anything takes.
inline constexpr int kPatience = 20000;

// A directory of one test's own, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] std::string File(std::string_view name) const;
    [[nodiscard]] std::string Read(std::string_view name) const;
    [[nodiscard]] bool Exists(std::string_view name) const;
    void Write(std::string_view name, std::string_view bytes, mode_t mode = 0644) const;
    void Link(std::string_view name, const std::string& target) const;
    void MakeDirectory(std::string_view name) const;

private:
    std::string path_;
};

enum class Input { Terminal, Null, Pipe };
enum class Output { Terminal, Pipe, DevFull, ClosedPipe, OtherTerminal };

struct Launch {
    std::string program = DORVIK_UNDER_TEST;
    std::vector<std::string> arguments;
    std::string directory = ".";
    std::vector<std::string> environment; // added to ours, "NAME=value"
    Input input = Input::Terminal;
    std::string pipedInput; // with Input::Pipe: written, then the pipe is closed
    Output output = Output::Terminal;
    std::optional<rlim_t> fileLimit;
    // Clear OPOST on the terminal first, so the bytes read are the bytes written.
    bool plainOutput = false;
};

// One run of a program with its standard input (and usually its output) on
// a pseudo-terminal whose master the test holds. The test also keeps the
// slave open, so the terminal's attributes can be read after the program ends.
class Session {
public:
    explicit Session(const Launch& launch);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    void Type(std::string_view bytes) const;
    // Types a lot, reading the program's output meanwhile so that neither side blocks.
    void Paste(std::string_view bytes);
    // Reads the program's output until text has appeared in it.
    bool WaitForOutput(std::string_view text, int timeoutMs = kPatience);
    // Waits for the program to end, reading its output meanwhile; the wait
    // status, or nothing if it did not end in time.
    std::optional<int> WaitExit(int timeoutMs = kPatience);
    // Waits until the process is in state (as /proc shows it), e.g. 'T'.
    bool WaitForState(char state, int timeoutMs = kPatience) const;
    // Waits until the program has put its terminal in raw mode, so typed
    // bytes reach it one by one and are not echoed.
    bool WaitForRawMode(int timeoutMs = kPatience) const;

    [[nodiscard]] const std::string& Transcript() const { return transcript_; }
    [[nodiscard]] std::string Stderr();
    [[nodiscard]] termios Attributes() const;
    [[nodiscard]] const termios& InitialAttributes() const { return initial_; }
    [[nodiscard]] pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // With Output::OtherTerminal: the far side of standard output goes away.
    void HangUpOutput();
    // The far side of the terminal goes away, as when a terminal window closes.
    void HangUpTerminal();

private:
    void Pump(int timeoutMs);

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int outputMaster_ = -1;
    int outputRead_ = -1;
    int stderrRead_ = -1;
    bool exited_ = false;
    int status_ = 0;
    termios initial_{};
    std::string transcript_;
    std::string stderr_;
};

// The project's echo service on 127.0.0.1, for as long as the object lives.
class EchoService {
public:
    explicit EchoService(std::vector<std::string> arguments = {});
    EchoService(const EchoService&) = delete;
    EchoService& operator=(const EchoService&) = delete;
    ~EchoService();
    [[nodiscard]] std::string Port() const { return port_; }

private:
    pid_t pid_ = -1;
    std::string port_;
};

// Runs argv without a shell; its exit status and what it printed.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv);

// Whether a process with this pid exists (a zombie counts).
bool ProcessExists(pid_t pid);
bool SameAttributes(const termios& a, const termios& b);
// Polls a condition until it holds or patience runs out.
bool Eventually(const std::function<bool()>& condition, int timeoutMs = kPatience);

// Where the test build finds its child: the fake one, or one a test sets up by hand.
void UseFakeChild(const TempDir& dir);
// The test build on a terminal, run in dir with the fake child in mode.
Launch FakeChildLaunch(const TempDir& dir, const std::string& mode, const std::string& arg = "");
// The same, under strace, which logs the program's writes to dir's file "trace".
Launch TracedLaunch(const TempDir& dir, const std::string& mode, const std::string& arg);
// strace, when this machine lets us trace our own children.
bool CanTrace();
// The sizes of the program's writes to standard output, in order.
std::vector<std::size_t> ConsoleWriteSizes(const std::string& straceLog);

// The start-up bytes the program writes for two arguments.
std::string ConnectBanner(std::string_view host, std::string_view port);

} // namespace dorvik::test
