#pragma once

// A program run under a pseudo-terminal whose master the test holds, with
// the standard streams a test chooses; and the small things around it.
// Without GoogleTest, so the benchmark drives its contenders with it too.

#include "host/fd.h"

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

// Standard input: the session's terminal, /dev/null, a pipe that is fed
// pipedInput and closed, a pipe the session keeps open (Feed), a
// directory, closed, or a second terminal that is not the controlling one.
enum class Input { Terminal, Null, Pipe, OpenPipe, Directory, Closed, OtherTerminal };
// Standard output: the terminal, a pipe the session reads, /dev/full, a
// pipe nobody reads, a second terminal (HangUpOutput), closed, a pipe
// whose reader stopped reading (until ReadStalledOutput), or the file
// console.out in the launch's directory under a file-size limit of
// kSmallFileBytes (ulimit -f 1).
enum class Output { Terminal, Pipe, DevFull, ClosedPipe, OtherTerminal, Closed, StalledPipe, SmallFile };
inline constexpr rlim_t kSmallFileBytes = 1024;

struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    std::string directory = ".";
    std::vector<std::string> environment; // in place of ours of the same name, "NAME=value"
    Input input = Input::Terminal;
    std::string pipedInput; // with Input::Pipe: written, then the pipe is closed
    Output output = Output::Terminal;
    std::optional<rlim_t> fileLimit;
    // Clear OPOST on the terminal first, so the bytes read are the bytes written.
    bool plainOutput = false;
    // Start with the terminal already raw, as for programs that leave it alone.
    bool rawTerminal = false;
    // Make standard input's open file non-blocking, as some parents leave it.
    bool nonBlockingInput = false;
    // Signals ignored at start, as nohup or a shell's background job leaves them.
    std::vector<int> ignoredSignals;
    // The program leads a session of its own on the terminal, as under
    // ssh -t, so nobody above it could continue a stopped job. Otherwise it
    // runs as the foreground job below a small session leader, as under a
    // login shell.
    bool sessionLeader = false;
    // false: the program leads a session that the terminal does not control,
    // as under setsid, so no hang-up signal comes from it.
    bool controllingTerminal = true;
    // false: the session leader above keeps a hang-up to itself and stays,
    // as a shell that ignores SIGHUP does, so none reaches the job.
    bool shellPassesHangUp = true;
};

// One run of a program with its standard input (and usually its output) on
// a pseudo-terminal whose master the test holds. The test also keeps the
// slave open, so the terminal's attributes can be read after the program
// ends. The terminal is the controlling one of the program's session (unless
// Launch says otherwise), whose leader is the program itself or a small
// shell above it.
class Session {
public:
    explicit Session(const Launch& launch);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    void Type(std::string_view bytes) const;
    // Types a lot, reading the program's output meanwhile so that neither side blocks.
    void Paste(std::string_view bytes);
    // Bytes typed that the program has not read yet.
    [[nodiscard]] std::size_t UnreadInput() const;
    // Reads away what was typed and not read yet, as a shell does while the
    // program is stopped.
    void ReadUnreadInput() const;
    // With Input::OpenPipe: writes to standard input's pipe; Close ends it.
    void Feed(std::string_view bytes) const;
    void CloseFeed();
    // Reads the program's output until text has appeared in it.
    bool WaitForOutput(std::string_view text, int timeoutMs = kPatience);
    // Reads what the program wrote, waiting at most timeoutMs for the first
    // byte; the count of new bytes.
    std::size_t ReadOutput(int timeoutMs);
    // Waits for the program to end, reading its output meanwhile; the wait
    // status, or nothing if it did not end in time.
    std::optional<int> WaitExit(int timeoutMs = kPatience);
    // Waits until the process is in state (as /proc shows it), e.g. 'T'.
    [[nodiscard]] bool WaitForState(char state, int timeoutMs = kPatience) const;
    // Waits until the program has put its terminal in raw mode, so typed
    // bytes reach it one by one and are not echoed.
    [[nodiscard]] bool WaitForRawMode(int timeoutMs = kPatience) const;

    [[nodiscard]] const std::string& Transcript() const { return transcript_; }
    void ForgetTranscript() { transcript_.clear(); }
    [[nodiscard]] std::string Stderr();
    [[nodiscard]] termios Attributes() const;
    // Sets the terminal's mode, as another job on it would.
    void SetAttributes(const termios& mode) const;
    [[nodiscard]] const termios& InitialAttributes() const { return initial_; }
    [[nodiscard]] pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // The terminal's foreground process group, as its master sees it.
    [[nodiscard]] pid_t ForegroundGroup() const;
    // With Output::OtherTerminal: the far side of standard output goes away.
    void HangUpOutput();
    // With Input::OtherTerminal: the far side of standard input goes away.
    void HangUpInput();
    // With Output::StalledPipe: the reader reads again, from now on.
    void ReadStalledOutput();
    // With Output::Pipe: the reader goes away.
    void CloseOutputPipe();
    // The far side of the terminal goes away, as when a terminal window closes.
    void HangUpTerminal();

private:
    // The ends the program gets as its standard streams.
    struct ChildStreams {
        Fd in;
        Fd out;
        Fd err;
    };

    void OpenTerminal(const Launch& launch);
    ChildStreams PrepareStreams(const Launch& launch);
    void Spawn(const Launch& launch, const ChildStreams& streams);
    void FeedPipedInput(const Launch& launch);
    void Pump(int timeoutMs);
    [[nodiscard]] int OutputFd() const;

    pid_t pid_ = -1;   // the program
    pid_t shell_ = -1; // what the test waits for: the program, or the shell above it
    Fd master_;
    Fd slave_;
    Fd outputMaster_; // Output::OtherTerminal
    Fd outputPipe_;   // Output::Pipe, Output::StalledPipe
    Fd stderrPipe_;
    Fd inputPipe_;   // Input::Pipe until fed, Input::OpenPipe
    Fd inputMaster_; // Input::OtherTerminal
    Output output_ = Output::Terminal;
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

// A port on 127.0.0.1 that was free a moment ago and has nobody listening.
[[nodiscard]] std::string FreeLoopbackPort();
// Someone listens on this TCP port (as /proc/net/tcp shows it).
[[nodiscard]] bool Listening(const std::string& port);

bool SameAttributes(const termios& a, const termios& b);
// Polls a condition until it holds or patience runs out.
bool Eventually(const std::function<bool()>& condition, int timeoutMs = kPatience);

} // namespace dorvik::test
