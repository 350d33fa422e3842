#pragma once

// tmux as the user's terminal: a pane with an interactive shell, the keys
// tmux sends for real key names, what the pane shows, and the checks the
// suites that drive it share.

#include "harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace dorvik::test {

class TmuxPane {
public:
    explicit TmuxPane(const TempDir& dir) : TmuxPane(dir, dir.Path(), "") {}
    // The shell in directory, as user (runuser, from root) where one is
    // given, with directory as its home.
    TmuxPane(const TempDir& dir, const std::string& directory, const std::string& user) : socket_(dir.File("tmux.sock"))
    {
        const std::string shell = "env PS1='ready> ' TERM=xterm bash --norc --noprofile -i";
        started_ = Command({"new-session", "-d", "-x", "120", "-y", "40", "-c", directory,
                            user.empty() ? shell : "runuser -u " + user + " -- env HOME=" + directory + " " + shell})
                       .status == 0;
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;
    ~TmuxPane()
    {
        if (onlooking_) {
            (void)OnlookerCommand({"kill-server"});
        }
        (void)Command({"kill-server"});
    }

    [[nodiscard]] bool Started() const { return started_; }
    void Keys(const std::vector<std::string>& keys, const std::string& target = "0") const
    {
        std::vector<std::string> args{"send-keys", "-t", target};
        args.insert(args.end(), keys.begin(), keys.end());
        (void)Command(args);
    }
    // Another window, index, running command in directory.
    [[nodiscard]] bool NewWindow(int index, const std::string& directory, const std::string& command) const
    {
        return Command({"new-window", "-d", "-t", ":" + std::to_string(index), "-c", directory, command}).status == 0;
    }
    void KillWindow(int index) const { (void)Command({"kill-window", "-t", ":" + std::to_string(index)}); }
    void Line(const std::string& text) const
    {
        (void)Command({"send-keys", "-t", "0", "-l", text});
        Keys({"Enter"});
    }
    // The pane's terminal is in the program's raw mode: what is typed now
    // reaches it as is. (The shell's line editor also turns off ICANON, but
    // keeps the keys that send signals.)
    [[nodiscard]] bool PaneIsRaw() const
    {
        std::string tty = Command({"display-message", "-p", "-t", "0", "#{pane_tty}"}).output;
        tty.erase(tty.find_last_not_of('\n') + 1);
        const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        const bool raw = fd >= 0 && ::tcgetattr(fd, &mode) == 0 && (mode.c_lflag & (ICANON | ISIG | ECHO)) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return raw;
    }
    // A file's text pasted as a terminal pastes it: lines end in CR, and
    // with bracketed, in the brackets where the pane's program asked for them.
    void Paste(const std::string& file, bool bracketed) const
    {
        (void)Command({"load-buffer", "-b", "paste", file});
        std::vector<std::string> args{"paste-buffer", "-d", "-b", "paste", "-t", "0"};
        if (bracketed) {
            args.emplace_back("-p");
        }
        (void)Command(args);
    }
    [[nodiscard]] std::string Screen(const std::string& target = "0") const
    {
        return Command({"capture-pane", "-p", "-t", target}).output;
    }
    // The modes a program switched on in the pane, as tmux keeps them.
    [[nodiscard]] std::string Modes(const std::string& target = "0") const
    {
        const std::string format =
            "alternate #{alternate_on} cursor #{cursor_flag} insert #{insert_flag} keypad #{keypad_flag} "
            "cursor keys #{keypad_cursor_flag} origin #{origin_flag} wrap #{wrap_flag} mouse #{mouse_any_flag} "
            "#{mouse_standard_flag} #{mouse_button_flag} #{mouse_all_flag} sgr #{mouse_sgr_flag} "
            "utf8 #{mouse_utf8_flag} region #{scroll_region_upper} #{scroll_region_lower}";
        return Command({"display-message", "-p", "-t", target, format}).output;
    }
    // The default colours a program set in the pane (tmux 3.3a shows no
    // cursor style or colour, palette or hyperlink).
    [[nodiscard]] std::string Look(const std::string& target = "0") const
    {
        return Command({"display-message", "-p", "-t", target, "fg #{pane_fg} bg #{pane_bg}"}).output;
    }
    [[nodiscard]] bool ScreenShows(const std::string& text, const std::string& target = "0") const
    {
        return Eventually([&] { return Screen(target).find(text) != std::string::npos; });
    }
    // A client of the session's own, read-only and of no say in its size,
    // in a tmux server of its own that keeps what the client draws: the
    // only way tmux 3.3a shows its palette.
    [[nodiscard]] bool Onlook()
    {
        onlooking_ = OnlookerCommand({"new-session", "-d", "-x", "120", "-y", "41",
                                      "env -u TMUX tmux -S " + socket_ + " attach-session -r -f ignore-size -t 0"})
                         .status == 0;
        return onlooking_;
    }
    // How the onlooker draws the cells P0, P1 and P2 the pane shows in
    // colours 0, 1 and 2: as the terminal's own colour, or as one the
    // palette set ("0 own 1 set 2 own").
    [[nodiscard]] std::string Palette() const
    {
        const std::string drawn = OnlookerCommand({"capture-pane", "-e", "-p"}).output;
        std::string palette;
        for (int entry = 0; entry < 3; ++entry) {
            const std::string cell = "P" + std::to_string(entry);
            const std::size_t at = drawn.rfind(cell);
            if (at == std::string::npos) {
                return "no " + cell + " drawn";
            }
            // The SGR sequences just before the cell say its colour.
            std::size_t sgr = at;
            while (sgr > 0 && drawn[sgr - 1] == 'm' && drawn.rfind('\x1b', sgr - 1) != std::string::npos) {
                sgr = drawn.rfind('\x1b', sgr - 1);
            }
            const bool own = drawn.substr(sgr, at - sgr) == "\x1b[3" + std::to_string(entry) + "m";
            palette += (entry == 0 ? "" : " ") + std::to_string(entry) + (own ? " own" : " set");
        }
        return palette;
    }

private:
    [[nodiscard]] CommandResult Command(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
        return RunCommand(args);
    }

    [[nodiscard]] CommandResult OnlookerCommand(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"tmux", "-S", socket_ + ".onlooker", "-f", "/dev/null"});
        return RunCommand(args);
    }

    std::string socket_;
    bool started_ = false;
    bool onlooking_ = false;
};

// Shift-F2, then fg: the shell has its terminal meanwhile, and it is raw
// again afterwards.
inline void SleepAndContinue(const TmuxPane& tmux)
{
    tmux.Keys({"S-F2"});
    ASSERT_TRUE(tmux.ScreenShows("Stopped")) << tmux.Screen();
    ASSERT_TRUE(Eventually([&] { return !tmux.PaneIsRaw(); })) << "the shell's mode while stopped";
    tmux.Line("fg");
    ASSERT_TRUE(Eventually([&] { return tmux.PaneIsRaw(); })) << "raw again once continued";
}

// Shift-F1: the end line, status 0, and the shell's terminal as it was
// before (the test has saved "stty -a" in dir's file "before").
inline void ExpectShiftF1GivesTheTerminalBack(const TmuxPane& tmux, const TempDir& dir)
{
    tmux.Keys({"S-F1"});
    // Typed once the shell prompts again: before, the keys are still the
    // program's to read.
    const std::string closed = ">>> connection closed (0) <<<";
    ASSERT_TRUE(Eventually([&] {
        const std::string screen = tmux.Screen();
        const std::size_t at = screen.rfind(closed);
        return at != std::string::npos && screen.find("ready>", at) != std::string::npos;
    })) << tmux.Screen();
    tmux.Line("echo rc=$?; stty -a > after");
    ASSERT_TRUE(tmux.ScreenShows("rc=0")) << tmux.Screen();
    ASSERT_TRUE(Eventually([&] { return !dir.Read("after").empty(); }));
    EXPECT_EQ(dir.Read("after"), dir.Read("before"));
}

// A program on a pseudo-terminal served over TCP by socat, as a device
// console behind a terminal server is: the remote end is a terminal itself.
// program (a command and its words, no shell syntax) leads a session of its
// own, which the terminal controls, so that Ctrl-C there interrupts it;
// setup, shell commands, runs on the terminal before it. The session comes
// from setsid -c, as in the README's remotes: socat 1.8's own setsid,ctty
// warns that there is no /dev/tty to let go of.
class RemoteTerminal {
public:
    explicit RemoteTerminal(const std::string& program = REMOTE_LINE, const std::string& setup = "")
        : port_(FreeLoopbackPort())
    {
        const std::string command = (setup.empty() ? "" : setup + "; ") + "exec setsid -c " + program;
        std::vector<std::string> argv{"timeout", "120", "socat", "TCP-LISTEN:" + port_ + ",bind=127.0.0.1,reuseaddr",
                                      "SYSTEM:" + command + ",pty,stderr"};
        std::vector<char*> pointers = ArgvPointers(argv);
        const std::string said = dir_.File("socat.err");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (err >= 0) {
                ::dup2(err, STDERR_FILENO);
            }
            ::execvp(pointers[0], pointers.data());
            ::_exit(127);
        }
    }
    RemoteTerminal(const RemoteTerminal&) = delete;
    RemoteTerminal& operator=(const RemoteTerminal&) = delete;
    // socat said nothing but how it or its program ended (socat 1.8 says
    // so of the SIGTERM here): a warning about its addresses would be on
    // the screen of a user who runs it so.
    ~RemoteTerminal()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::istringstream said(dir_.Read("socat.err"));
        std::string complaints;
        for (std::string line; std::getline(said, line);) {
            if (line.find(" waitpid(): child ") == std::string::npos &&
                line.find(" exiting on signal ") == std::string::npos) {
                complaints += line + '\n';
            }
        }
        EXPECT_EQ(complaints, "") << "socat's standard error";
    }
    [[nodiscard]] const std::string& Port() const { return port_; }
    [[nodiscard]] bool Ready() const
    {
        return Eventually([&] { return Listening(port_); });
    }

private:
    TempDir dir_;
    std::string port_;
    pid_t pid_ = -1;
};

class Tmux : public NeedsNetcat {
protected:
    void SetUp() override
    {
        NeedsNetcat::SetUp();
        if (RunCommand({"tmux", "-V"}).status != 0) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }
};

} // namespace dorvik::test
