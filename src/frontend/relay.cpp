#include "frontend/relay.h"

#include "frontend/child_path.h"
#include "frontend/connection.h"
#include "frontend/exit_status.h"
#include "frontend/netcat_side.h"
#include "frontend/sources.h"
#include "frontend/terminal_kind.h"
#include "frontend/wait_slots.h"
#include "host/locale.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "keyboard/check_thread.h"
#include "keyboard/key_ring.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace dorvik {

namespace {

// Bytes not read yet from a pipe or a terminal.
std::size_t UnreadBytes(int fd) noexcept
{
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0 ? static_cast<std::size_t>(unread) : 0;
}

// A pipe on to the terminal of the keys (a pager, tee) carries the output
// but not the questions: those go to that terminal aside, where it can be
// written.
bool AsksAside(const Console& console, const RawTerminal& terminal)
{
    struct stat out{};
    const int mode = ::fcntl(terminal.Handle(), F_GETFL);
    return terminal.Known() && !console.IsTerminal() && ::fstat(console.Handle(), &out) == 0 && S_ISFIFO(out.st_mode) &&
           mode >= 0 && (mode & O_ACCMODE) == O_RDWR;
}

class SystemSignals final : public JobSignals {
public:
    // terminal: standard input's, whose session decides how the job stops.
    SystemSignals(SignalPolicy& policy, int terminal) noexcept : policy_(policy), terminal_(terminal) {}

    [[nodiscard]] int Ending() const noexcept override { return policy_.Ending(); }
    void HangUp() noexcept override { (void)policy_.HangUp(); }
    [[nodiscard]] int TakeStop() noexcept override { return policy_.TakeStop(); }
    [[nodiscard]] bool TakeContinued() noexcept override { return policy_.TakeContinued(); }
    [[nodiscard]] bool StopWouldHold(int signal) const noexcept override
    {
        return SignalPolicy::StopWouldHold(terminal_, signal);
    }
    void StopJob(int signal) noexcept override { (void)policy_.StopJob(terminal_, signal); }

private:
    SignalPolicy& policy_;
    int terminal_;
};

class SystemTerminals final : public Terminals {
public:
    SystemTerminals(RawTerminal& keys, int console) noexcept : keys_(keys), console_(console) {}

    [[nodiscard]] bool KeysKnown() const noexcept override { return keys_.Known(); }
    [[nodiscard]] TerminalState Keys() const noexcept override { return StateOfTerminal(keys_.Handle()); }
    [[nodiscard]] std::size_t KeysUnread() const noexcept override { return UnreadBytes(keys_.Handle()); }
    void EnterRaw() noexcept override { keys_.EnterRaw(); }
    int Restore() noexcept override { return keys_.Restore(); }
    [[nodiscard]] TerminalState Console() const noexcept override { return StateOfTerminal(console_); }
    [[nodiscard]] std::size_t ConsoleUnread() const noexcept override { return UnreadBytes(console_); }

private:
    RawTerminal& keys_;
    int console_;
};

class SystemWaiter final : public Waiter {
public:
    [[nodiscard]] WaitFound Wait(const WaitSlots& slots, int timeout) override { return WaitOn(slots, timeout); }
};

} // namespace

int RunConnection(Console& console, std::string_view host, std::string_view port)
{
    // The handlers go in with the signals blocked, so the capture thread
    // starts with them blocked and they reach the main thread alone.
    SignalPolicy signals;
    KeyRing& keys = StartKeyCapture();
    signals.Deliver(keys.WakeFd);
    RawTerminal terminal(STDIN_FILENO);
    console.Defer(true);
    // The console's terminal is the program's when it is standard input's,
    // or when standard input has none: its hang-up is the end then, not a
    // refusal.
    const bool sameTerminal = terminal.Known() && SameTerminal(STDIN_FILENO, console.Handle());
    console.TakeHangUpsAsGone(!terminal.Known() || sameTerminal);

    NetcatProcess netcat(kChildExecutable, host, port);
    SystemSignals jobSignals(signals, terminal.Handle());
    SystemTerminals terminals(terminal, console.Handle());
    SystemWaiter waiter;
    // Questions and their answers need one terminal both ways: standard
    // output, or that terminal aside when standard output is a pipe on to it.
    // GNU screen would show the cursor's question (DECRQSS) as "$q q", and
    // answers it nothing. tmux asks its own terminal for a colour it does not
    // know, and answers the questions after it only once that one is
    // answered: beyond the way out's wait where its terminal is slow, and
    // then into the shell; under tmux the colours go back by the resets.
    const TerminalKind kind{MultiplexerOf(std::getenv("TMUX"), std::getenv("TERM")), Utf8Text(LocaleCodeset())};
    Asking asking = Asking::Nothing;
    int aside = -1;
    if ((sameTerminal && console.IsTerminal()) || AsksAside(console, terminal)) {
        if (kind.multiplexer != Multiplexer::GnuScreen) {
            asking = kind.multiplexer == Multiplexer::Tmux ? Asking::LookButTheColours : Asking::Look;
        }
        aside = console.IsTerminal() ? -1 : terminal.Handle();
    }
    Connection connection({keys, console, netcat, jobSignals, terminals, waiter}, asking, aside, kind);
    const int status = connection.Run();

    console.Defer(false);
    if (const int signal = signals.Ending(); signal != 0) {
        signals.TakeDefaultAction();
        return kStatusSignalBase + signal;
    }
    return status;
}

} // namespace dorvik
