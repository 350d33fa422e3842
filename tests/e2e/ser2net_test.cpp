// A real terminal server: ser2net 4 serving, in raw mode on 127.0.0.1, a
// serial line whose far end is a shell on a pseudo-terminal, as a device's
// console is; the shipped program in tmux, with the real /bin/netcat.
#include "tmux_pane.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::test {
namespace {

// A daemon's place, on no user's PATH but root's.
constexpr const char* kSer2net = "/usr/sbin/ser2net";

// A pseudo-terminal's master, and the name of its slave.
struct Pty {
    Fd master;
    std::string slave;
};

Pty OpenPty()
{
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.Valid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
        return {};
    }
    std::array<char, 64> name{};
    if (::ptsname_r(master.Get(), name.data(), name.size()) != 0) {
        return {};
    }
    return {std::move(master), name.data()};
}

// The device: a shell on a pseudo-terminal of the test's own, its console;
// the serial line to it, a second pseudo-terminal whose slave ser2net opens
// and whose master the test joins to the console's, both ways; and ser2net
// serving that line on a free port, for at most two minutes.
class SerialConsole {
public:
    explicit SerialConsole(const TempDir& dir) : console_(OpenPty()), line_(OpenPty()), port_(FreeLoopbackPort())
    {
        if (!console_.master.Valid() || !line_.master.Valid() || ::pipe2(stop_.data(), O_CLOEXEC) != 0) {
            return;
        }
        // Raw, as a serial line is, and held open: no echo of its own.
        lineSlave_ = Fd(::open(line_.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios raw{};
        if (!lineSlave_.Valid() || ::tcgetattr(lineSlave_.Get(), &raw) != 0) {
            return;
        }
        ::cfmakeraw(&raw);
        (void)::tcsetattr(lineSlave_.Get(), TCSANOW, &raw);
        StartShell();
        dir.Write("ser2net.yaml", "connection: &device\n"
                                  "  accepter: tcp,127.0.0.1," +
                                      port_ +
                                      "\n"
                                      "  connector: serialdev," +
                                      line_.slave +
                                      ",115200n81,local\n"
                                      "  options:\n"
                                      "    kickolduser: true\n");
        server_ =
            Spawn({"timeout", "120", kSer2net, "-n", "-u", "-c", dir.File("ser2net.yaml")}, dir.File("ser2net.log"));
        wire_ = std::thread([this] { Carry(); });
    }
    SerialConsole(const SerialConsole&) = delete;
    SerialConsole& operator=(const SerialConsole&) = delete;
    ~SerialConsole()
    {
        StopServer();
        if (shell_ > 0) {
            ::kill(-shell_, SIGKILL);
            ::waitpid(shell_, nullptr, 0);
        }
        if (wire_.joinable()) {
            if (::write(stop_[1], "x", 1) < 0) {
                ::close(stop_[1]);
                stop_[1] = -1;
            }
            wire_.join();
        }
        for (const int fd : stop_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    [[nodiscard]] const std::string& Port() const { return port_; }
    [[nodiscard]] bool Ready() const
    {
        return server_ > 0 && shell_ > 0 && Eventually([&] { return Listening(port_); });
    }
    // ser2net goes, as a terminal server restarted or switched off does.
    void StopServer()
    {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
            server_ = -1;
        }
    }

private:
    static pid_t Spawn(const std::vector<std::string>& command, const std::string& log)
    {
        std::vector<std::string> argv = command;
        std::vector<char*> pointers = ArgvPointers(argv);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            ::execvp(pointers[0], pointers.data());
            ::_exit(127);
        }
        return pid;
    }

    // bash leads a session of its own on the console, with job control.
    void StartShell()
    {
        std::vector<std::string> argv{"env", "PS1=device$ ", "TERM=dumb", "bash", "--norc", "--noprofile", "-i"};
        std::vector<char*> pointers = ArgvPointers(argv);
        shell_ = ::fork();
        if (shell_ == 0) {
            ::setsid();
            const int tty = ::open(console_.slave.c_str(), O_RDWR);
            if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) {
                ::_exit(127);
            }
            ::dup2(tty, STDIN_FILENO);
            ::dup2(tty, STDOUT_FILENO);
            ::dup2(tty, STDERR_FILENO);
            ::execvp(pointers[0], pointers.data());
            ::_exit(127);
        }
    }

    // The wire between the console and the line, until told to stop.
    void Carry() const
    {
        std::array<pollfd, 3> fds{
            {{console_.master.Get(), POLLIN, 0}, {line_.master.Get(), POLLIN, 0}, {stop_[0], POLLIN, 0}}};
        std::array<char, 4096> buffer{};
        while (::poll(fds.data(), fds.size(), -1) >= 0 && fds[2].revents == 0) {
            for (std::size_t from = 0; from < 2; ++from) {
                if ((fds[from].revents & POLLIN) == 0) {
                    continue;
                }
                const ssize_t n = ::read(fds[from].fd, buffer.data(), buffer.size());
                if (n > 0 && ::write(fds[1 - from].fd, buffer.data(), static_cast<std::size_t>(n)) < 0) {
                    return;
                }
            }
        }
    }

    Pty console_;
    Pty line_;
    Fd lineSlave_;
    std::string port_;
    std::array<int, 2> stop_{-1, -1};
    pid_t shell_ = -1;
    pid_t server_ = -1;
    std::thread wire_;
};

class Ser2net : public Tmux {
protected:
    void SetUp() override
    {
        Tmux::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (::access(kSer2net, X_OK) != 0) {
            GTEST_SKIP() << "ser2net is not installed";
        }
        device_.emplace(dir_);
        ASSERT_TRUE(device_->Ready()) << dir_.Read("ser2net.log");
        tmux_.emplace(dir_);
        ASSERT_TRUE(tmux_->Started());
        ASSERT_TRUE(tmux_->ScreenShows("ready>")) << tmux_->Screen();
        tmux_->Line("stty -a > before");
        tmux_->Line(std::string(DORVIK_PROGRAM) + " 127.0.0.1 " + device_->Port());
        ASSERT_TRUE(tmux_->ScreenShows("press shift-f1 to exit")) << tmux_->Screen();
        ASSERT_TRUE(Eventually([&] { return tmux_->PaneIsRaw(); })) << tmux_->Screen();
        // The console says nothing until it is spoken to.
        tmux_->Keys({"Enter"});
        ASSERT_TRUE(tmux_->ScreenShows("device$")) << tmux_->Screen();
    }

    // The end line with no key typed, status 0, the terminal as it was, and
    // nothing at the shell's prompt that was typed for the device.
    void ExpectEndWithoutAKey() const
    {
        const TmuxPane& tmux = *tmux_;
        ASSERT_TRUE(tmux.ScreenShows(">>> connection failed (0) <<<")) << tmux.Screen();
        ASSERT_TRUE(Eventually([&] { return !tmux.PaneIsRaw(); })) << tmux.Screen();
        tmux.Line("echo \"rc=$? [$(cat)]\"; stty -a > after");
        // cat reads what the terminal holds for the shell, up to Ctrl-D.
        tmux.Keys({"C-d"});
        EXPECT_TRUE(tmux.ScreenShows("rc=0 []")) << tmux.Screen();
        ASSERT_TRUE(Eventually([&] { return !dir_.Read("after").empty(); }));
        EXPECT_EQ(dir_.Read("after"), dir_.Read("before"));
    }

    TempDir dir_;
    std::optional<SerialConsole> device_;
    std::optional<TmuxPane> tmux_;
};

// The README's set-up of the remote's terminal, keys, a paste, Shift-F2
// and fg, and the terminal server stopped while connected.
TEST_F(Ser2net, DeviceConsoleThroughATerminalServer)
{
    const TmuxPane& tmux = *tmux_;
    tmux.Line("stty erase ^H rows 40 cols 120");
    tmux.Line("export TERM=putty-noapp");
    tmux.Line("echo \"term=$TERM size=$(stty size) erase=$(stty -a | grep -o 'erase = ^.')\"");
    EXPECT_TRUE(tmux.ScreenShows("term=putty-noapp size=40 120 erase=erase = ^H")) << tmux.Screen();

    tmux.Keys({"-l", "echo keyy"});
    tmux.Keys({"BSpace", "Enter"});
    EXPECT_TRUE(tmux.ScreenShows("\nkey\n")) << tmux.Screen();
    tmux.Line("echo started; sleep 60");
    ASSERT_TRUE(tmux.ScreenShows("\nstarted\n")) << tmux.Screen();
    tmux.Keys({"C-c"});
    tmux.Line("echo interrupted-$?");
    EXPECT_TRUE(tmux.ScreenShows("interrupted-130")) << tmux.Screen();

    dir_.Write("paste", "echo pasted-$((6 * 7))\necho and-$((2 + 3))\n");
    tmux.Paste(dir_.File("paste"), false);
    EXPECT_TRUE(tmux.ScreenShows("\npasted-42\n")) << tmux.Screen();
    EXPECT_TRUE(tmux.ScreenShows("\nand-5\n")) << tmux.Screen();

    tmux.Keys({"S-F2"});
    ASSERT_TRUE(tmux.ScreenShows("Stopped")) << tmux.Screen();
    ASSERT_TRUE(Eventually([&] { return !tmux.PaneIsRaw(); })) << "the shell's mode while stopped";
    tmux.Line("fg");
    ASSERT_TRUE(Eventually([&] { return tmux.PaneIsRaw(); })) << "raw again once continued";
    tmux.Line("echo back-$((40 + 2))");
    EXPECT_TRUE(tmux.ScreenShows("\nback-42\n")) << tmux.Screen();

    device_->StopServer();
    ExpectEndWithoutAKey();
}

// Stopped while a full-screen program on the device has the terminal: the
// end line comes all the same, and the terminal's modes go back.
TEST_F(Ser2net, StoppedUnderAFullScreenProgram)
{
    const TmuxPane& tmux = *tmux_;
    tmux.Line("printf '\\033[?1049h\\033[?25l'; echo full-screen; sleep 60");
    ASSERT_TRUE(tmux.ScreenShows("full-screen")) << tmux.Screen();
    device_->StopServer();
    ExpectEndWithoutAKey();
    EXPECT_NE(tmux.Modes().find("alternate 0 cursor 1"), std::string::npos) << tmux.Modes();
}

} // namespace
} // namespace dorvik::test
