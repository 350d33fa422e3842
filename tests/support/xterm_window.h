#pragma once

// xterm (or st) as the user's terminal: an X server of its own (Xvfb, on a
// display it picks), the terminal in it with an interactive bash, real key presses
// (xdotool, through the server's XTEST), and the look read back from xterm
// itself: look_probe asks it from whatever runs in the foreground, xprop
// reads the title off the window.

#include "harness.h"
#include "process_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace dorvik::test {

// What the terminal answered, by question (see look_probe.cpp): "style",
// "mode:12", "bg", "palette:1", ..., "da1"; "none" where nothing came.
using LookAnswers = std::map<std::string, std::string>;

// What is missing on this machine for an xterm under Xvfb; empty when all is there.
inline std::string MissingForXterm()
{
    for (const char* tool : {"Xvfb", "xterm", "xprop", "xdotool"}) {
        if (RunCommand({"sh", "-c", std::string("command -v ") + tool}).status != 0) {
            return tool;
        }
    }
    return "";
}

class XtermWindow {
public:
    // xterm (or st) with options (such as "-bc"), its shell in dir.
    XtermWindow(const TempDir& dir, const std::vector<std::string>& options, const std::string& terminal = "xterm")
        : dir_(dir)
    {
        StartServer();
        if (display_.empty()) {
            why_ = "Xvfb gave no display: " + dir_.Read("Xvfb.log");
            return;
        }
        const std::string shell = "echo $WINDOWID > window.part && tty > tty && mv window.part window && "
                                  "exec env PS1='ready> ' TERM=xterm bash --norc --noprofile -i";
        // Bounded, so that nothing of ours outlives a test that was killed.
        std::vector<std::string> argv{"timeout", "300", terminal, terminal == "st" ? "-g" : "-geometry", "100x30+0+0"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-e", "sh", "-c", "cd " + dir.Path() + " && " + shell});
        xterm_ = Spawn(argv, /*keepFd=*/-1, dir_.File("xterm.log"));
        if (!Eventually([&] { return dir_.Exists("window"); })) {
            why_ = "xterm's shell never wrote its window: " + dir_.Read("xterm.log");
            return;
        }
        window_ = dir_.Read("window");
        window_.erase(window_.find_last_not_of('\n') + 1);
        tty_ = dir_.Read("tty");
        tty_.erase(tty_.find_last_not_of('\n') + 1);
        // No window manager: give the window the keyboard ourselves, once it
        // is mapped. The shell can write the window's id before xterm maps
        // it, and the X server refuses the focus of an unmapped window
        // (BadMatch): a loaded machine met that in a quarter of a second.
        if (!Eventually([&] {
                return X({"xwininfo", "-id", window_}).output.find("Map State: IsViewable") != std::string::npos;
            })) {
            why_ = "xterm's window was never mapped: " + X({"xwininfo", "-id", window_}).output;
            return;
        }
        const CommandResult focus = X({"xdotool", "windowfocus", "--sync", window_});
        started_ = focus.status == 0;
        if (!started_) {
            why_ = "xdotool windowfocus: " + focus.output;
        }
    }
    XtermWindow(const XtermWindow&) = delete;
    XtermWindow& operator=(const XtermWindow&) = delete;
    ~XtermWindow()
    {
        Stop(xterm_);
        Stop(server_);
    }

    [[nodiscard]] bool Started() const { return started_; }
    // Why it did not start.
    [[nodiscard]] const std::string& Why() const { return why_; }
    // Key names as xdotool knows them ("shift+F1", "Return").
    void Keys(const std::string& keys) const { (void)X({"xdotool", "key", "--clearmodifiers", keys}); }
    // Types text and Return, whoever reads the terminal now.
    void Line(const std::string& text) const
    {
        (void)X({"xdotool", "type", "--clearmodifiers", "--delay", "5", "--", text});
        Keys("Return");
    }
    // The window's title, as the X server has it.
    [[nodiscard]] std::string Title() const
    {
        const std::string out = X({"xprop", "-id", window_, "WM_NAME"}).output;
        const std::size_t open = out.find('"');
        const std::size_t close = out.rfind('"');
        return open == std::string::npos || close == open ? out : out.substr(open + 1, close - open - 1);
    }
    // Types a look_probe line asking questions, for whatever runs in the
    // foreground (the local shell, or the remote's through the program),
    // and reads its answers; empty if none came.
    [[nodiscard]] LookAnswers Ask(const std::string& name, const std::vector<std::string>& questions) const
    {
        std::string line = std::string(LOOK_PROBE) + " " + dir_.File(name);
        for (const std::string& q : questions) {
            line += " " + q;
        }
        Line(line);
        LookAnswers answers;
        if (!Eventually([&] { return dir_.Exists(name); })) {
            return answers;
        }
        std::istringstream text(dir_.Read(name));
        for (std::string entry; std::getline(text, entry);) {
            const std::size_t equals = entry.find('=');
            answers[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        return answers;
    }
    // The terminal is in the raw mode of a program that reads keys one by one.
    [[nodiscard]] bool Raw() const
    {
        const int fd = ::open(tty_.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        const bool raw = fd >= 0 && ::tcgetattr(fd, &mode) == 0 && (mode.c_lflag & (ICANON | ISIG | ECHO)) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return raw;
    }

private:
    // Xvfb picks a free display and writes its number to a pipe.
    void StartServer()
    {
        int ends[2];
        if (::pipe(ends) != 0) {
            return;
        }
        server_ =
            Spawn({"Xvfb", "-displayfd", std::to_string(ends[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                  ends[1], dir_.File("Xvfb.log"));
        ::close(ends[1]);
        pollfd ready{ends[0], POLLIN, 0};
        std::string number;
        char c = 0;
        while (::poll(&ready, 1, kPatience) == 1 && ::read(ends[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        ::close(ends[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }

    // A program with our display, standard input from /dev/null, its
    // output dropped or in the file log, in a process group of its own;
    // keepFd stays open in it.
    [[nodiscard]] pid_t Spawn(std::vector<std::string> argv, int keepFd, const std::string& log = "") const
    {
        std::vector<char*> pointers = ArgvPointers(argv);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            if (!display_.empty()) {
                ::setenv("DISPLAY", display_.c_str(), 1);
            }
            const int null = ::open("/dev/null", O_RDWR);
            if (null < 0) {
                ::_exit(127);
            }
            const int out = log.empty() ? null : ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(null, 0);
            ::dup2(out < 0 ? null : out, 1);
            ::dup2(out < 0 ? null : out, 2);
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != keepFd) {
                    ::close(fd);
                }
            }
            ::execvp(pointers[0], pointers.data());
            ::_exit(127);
        }
        return pid;
    }

    // Runs an X client against our display.
    [[nodiscard]] CommandResult X(std::vector<std::string> argv) const
    {
        argv.insert(argv.begin(), {"timeout", "20", "env", "DISPLAY=" + display_});
        return RunCommand(argv);
    }

    // Ends a program of ours and everything in its group, for good.
    static void Stop(pid_t pid)
    {
        if (pid <= 0) {
            return;
        }
        ::kill(-pid, SIGTERM);
        if (!Eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5000)) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    const TempDir& dir_;
    std::string display_;
    std::string window_;
    std::string tty_;
    pid_t server_ = -1;
    pid_t xterm_ = -1;
    bool started_ = false;
    std::string why_;
};

// Suites that need xterm under Xvfb skip, saying what is missing.
class Xterm : public NeedsNetcat {
protected:
    void SetUp() override
    {
        NeedsNetcat::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (const std::string missing = MissingForXterm(); !missing.empty()) {
            GTEST_SKIP() << missing << " is not installed (Debian: xterm xvfb xauth x11-utils xdotool)";
        }
        if (RunCommand({"sh", "-c", "command -v socat"}).status != 0) {
            GTEST_SKIP() << "socat is not installed";
        }
    }
};

} // namespace dorvik::test
