#include "frontend/relay.h"

#include "frontend/child_path.h"
#include "frontend/ending.h"
#include "frontend/exit_status.h"
#include "frontend/netcat_side.h"
#include "frontend/pauses.h"
#include "frontend/remote_modes.h"
#include "frontend/texts.h"
#include "frontend/wait_slots.h"
#include "host/clock.h"
#include "host/failure.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "keyboard/check_thread.h"
#include "keyboard/hot_keys.h"
#include "keyboard/key_ring.h"
#include "keyboard/outgoing_keys.h"
#include "keyboard/terminal_answers.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace dorvik {

namespace {

using namespace text;

// Nothing tells the loop when standard output's terminal is given back to
// it, so while another job has it the loop looks this often.
constexpr std::int64_t kConsoleAwayMilliseconds = 100;
// The console takes netcat's output while it holds less than a statement's
// worth; beyond that netcat's pipe holds the rest.
constexpr std::size_t kConsoleRoom = 256;

enum class Reason : std::uint8_t { ShiftF1, ChildEnded, Failure, Signal };

// GNU screen hands a device control string's text on to its own terminal,
// which shows it: the cursor's question (DECRQSS) would stay on the screen
// as "$q q", and screen answers it nothing.
bool UnderGnuScreen()
{
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term).starts_with("screen");
}

bool ConsoleIsOurs(const Console& console)
{
    return !console.IsTerminal() || StateOfTerminal(console.Handle()) == TerminalState::Ours;
}

// Bytes not read yet from a pipe or a terminal.
std::size_t UnreadBytes(int fd) noexcept
{
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0 ? static_cast<std::size_t>(unread) : 0;
}

class Connection {
public:
    Connection(Console& console, KeyRing& keys, SignalPolicy& signals, RawTerminal& terminal, MillisecondSource clock,
               std::string_view host, std::string_view port)
        : console_(console), keys_(keys), signals_(signals), terminal_(terminal), netcat_(kChildExecutable, host, port),
          keysOut_(keys, clock), pauses_(clock), clock_(clock)
    {
        // Questions and their answers need one terminal both ways.
        if (terminal_.Known() && console_.IsTerminal() && SameTerminal(terminal_.Handle(), console_.Handle())) {
            modes_.AskTerminal(keysOut_.Answers(), !UnderGnuScreen());
        }
    }

    // From the start to the beginning of the way out; a failure is reported
    // as "!! exception 1" and ends the connection.
    void Relay()
    {
        try {
            Begin();
            while (Current() < Phase::Reaping) {
                Pass();
            }
        } catch (const std::exception& failure) {
            Fail(failure, kException1);
            if (Current() < Phase::Reaping) {
                EndBy(Reason::Failure);
            }
        }
    }

    // The way out, one step after another; a failure on it is reported as
    // "!! exception 2" and the rest of the way is gone all the same.
    void End()
    {
        while (Current() != Phase::Done) {
            try {
                Pass();
            } catch (const std::exception& failure) {
                Fail(failure, kException2);
                // What is left of the way out waits for nothing.
                ending_.Hurry();
            }
        }
    }

    // The exit status, or the ending signal's own action.
    int Finish()
    {
        console_.Defer(false);
        if (const int signal = signals_.Ending(); signal != 0) {
            signals_.TakeDefaultAction();
            return kStatusSignalBase + signal;
        }
        return ending_.Status();
    }

private:
    // Which parts of the wait's answer are of use to the phase's step.
    struct Ready {
        bool output = false;
        bool outputWatched = false; // the wait could have seen netcat's output
        bool childInput = false;
    };

    [[nodiscard]] Phase Current() const noexcept { return pauses_.Current(); }

    void Begin()
    {
        if (terminal_.Known() && StateOfTerminal(terminal_.Handle()) == TerminalState::Background) {
            // Started in the background: netcat starts once we are in front.
            BeginResume(/*now=*/true);
            return;
        }
        TakeTerminal();
        StartChild();
    }

    void StartChild()
    {
        netcat_.child.Execute();
        pauses_.Start();
    }

    // The conditions that end the connection, in the order they win. An
    // ending signal also cuts short every wait of the way out; a terminal
    // that is gone stands for the hang-up signal, whether a write or the
    // capture thread's read found it first.
    bool EndConditions()
    {
        if (console_.Gone()) {
            (void)signals_.HangUp();
        }
        if (signals_.Ending() != 0 && !ending_.Hurried()) {
            ending_.Hurry();
            if (Current() < Phase::Reaping) {
                EndBy(Reason::Signal);
                return true;
            }
        }
        if (Current() != Phase::Relaying) {
            return false;
        }
        if (shiftF1_) {
            EndBy(Reason::ShiftF1);
            return true;
        }
        if (netcat_.mayHaveEnded && !netcat_.child.Running()) {
            ShowLastOutput();
            EndBy(Reason::ChildEnded);
            return true;
        }
        return false;
    }

    // One pass: the end conditions, what the phase does with what the last
    // wait found, and the one wait. A phase just entered acts in the next
    // pass, after the end conditions and before any wait.
    void Pass()
    {
        const Phase before = Current();
        if (!EndConditions()) {
            Step(std::exchange(ready_, Ready{}));
        }
        if (Current() == before && Current() != Phase::Done) {
            ready_ = Wait();
        }
    }

    void Step(const Ready& ready)
    {
        switch (Current()) {
        case Phase::Starting:
            if (pauses_.Over()) {
                pauses_.Relay();
            }
            break;
        case Phase::Relaying:
            RelayStep(ready);
            break;
        case Phase::Settling:
            SettleStep();
            break;
        case Phase::Resuming:
            if (pauses_.Over()) {
                ResumeEnds();
            }
            break;
        case Phase::Reaping:
            if (ending_.Hurried() || pauses_.Over()) {
                BeginClosing();
            }
            break;
        case Phase::Closing:
            CloseStep();
            break;
        case Phase::Draining:
            DrainStep();
            break;
        case Phase::Done:
            break;
        }
    }

    // Whether the console empties all it holds (a pipe gets even a part of a
    // buffer): when the loop is about to sleep, and on the way to a sleep or
    // the end. The pauses send only what is due in any case.
    [[nodiscard]] bool ConsoleIdle() const noexcept
    {
        switch (Current()) {
        case Phase::Relaying:
            return !busy_;
        case Phase::Settling:
        case Phase::Closing:
        case Phase::Draining:
            return true;
        default:
            return false;
        }
    }

    // The soonest of what the phase's parts are due to do.
    [[nodiscard]] int Timeout() const noexcept
    {
        if ((Current() == Phase::Relaying && busy_) || (Current() == Phase::Closing && ending_.Hurried())) {
            return 0;
        }
        const std::int64_t now = pauses_.Now();
        std::optional<std::int64_t> until = pauses_.Deadline(console_.Pending() == 0);
        if (Current() == Phase::Relaying || Current() == Phase::Settling) {
            until = Soonest(until, keysOut_.Deadline());
        }
        if (Current() == Phase::Relaying) {
            until = Soonest(until, netcat_.Deadline(now));
            if (consoleAway_) {
                until = Soonest(until, now + kConsoleAwayMilliseconds);
            }
        }
        if (keys_.WakeFd < 0) {
            until = Soonest(until, now + kFallbackWaitMilliseconds);
        }
        return WaitTimeout(until, now);
    }

    // The one wait: netcat writes or ends, a key or a signal arrives,
    // netcat's input or standard output has room for what waits. The
    // console and netcat's standard error are served in every phase; only
    // relaying reads netcat's output and sends it keys.
    Ready Wait()
    {
        const bool relaying = Current() == Phase::Relaying;
        const bool showing = Showing();
        const bool sending = relaying && keysOut_.WaitingForRoom();
        // In the pauses a terminal that is another job's is left alone: under
        // tostop each write would only be refused again.
        const bool pausing = Current() != Phase::Relaying && Current() != Phase::Draining;
        const bool consoleDue = console_.Due(ConsoleIdle()) && (Current() != Phase::Closing || !ending_.Hurried()) &&
                                (!pausing || ConsoleIsOurs(console_));
        WaitSlots slots;
        slots.childOutput = showing ? netcat_.child.Output().Handle() : -1;
        slots.wakeUp = keys_.WakeFd;
        slots.childEnd = relaying ? netcat_.child.EndNotifier() : -1;
        slots.childInput = sending ? netcat_.child.Input().Handle() : -1;
        slots.console = consoleDue ? console_.Handle() : -1;
        slots.childErrors = netcat_.ErrorsEnded() ? -1 : netcat_.child.Stderr().Handle();
        const WaitFound found = WaitOn(slots, Timeout());
        // Where the end was not watched, only a look can tell.
        netcat_.mayHaveEnded = slots.childEnd < 0 || found.interrupted || found.childEnd;
        if (found.childErrors) {
            netcat_.DropErrors();
        }
        if (found.console) {
            console_.Send(ConsoleIdle());
        }
        // A wait that left the output out only because the console was full
        // counts as watching: nothing could have been shown meanwhile.
        return {found.childOutput, relaying && !found.interrupted, found.childInput};
    }

    // netcat's last words (a server's goodbye) are still in the pipe when it
    // has been collected. Only what was there then is shown, so a process it
    // left behind that keeps writing cannot hold the end back.
    void ShowLastOutput()
    {
        // Not onto the screen of a job that has the terminal now.
        if (consoleAway_) {
            return;
        }
        std::size_t left = netcat_.child.Output().NumBytesAvailable();
        while (left > 0) {
            const std::string_view shown = netcat_.ReadOutput(left);
            if (shown.empty()) {
                return;
            }
            modes_.Show(console_, shown);
            left -= shown.size();
        }
    }

    // What the remote end switched on in the terminal is switched off on
    // the way to the shell; what is kept switches it on again. Nothing is
    // written to a console that is another job's or has gone.
    void SwitchModesOff()
    {
        if (ConsoleIsOurs(console_)) {
            AwaitAnswers();
            modes_.SwitchOff(console_);
        }
    }

    // Answers to our questions still on their way when the terminal is
    // given back would reach the shell as typed text, and what they tell
    // is what the way out writes back. The terminal writes them within a
    // round trip of the questions, so they are waited for here, within the
    // bound their group was given, and never in the relay; past it the
    // group is given up. Keys read meanwhile go out after fg, or nowhere on
    // the way out, as those of Shift-F1's batch do. An ending signal waits
    // for nothing.
    void AwaitAnswers()
    {
        TerminalAnswers& answers = keysOut_.Answers();
        while (answers.Open() && signals_.Ending() == 0 && keys_.WakeFd >= 0) {
            const std::int64_t now = clock_();
            const std::int64_t until = answers.OpenUntil().value_or(now);
            if (now < until) {
                WaitSlots keys;
                keys.wakeUp = keys_.WakeFd;
                (void)WaitOn(keys, WaitTimeout(Soonest(until, keysOut_.Deadline()), now));
            }
            KeyBatch batch = keysOut_.Take();
            answers.GiveUpLost();
            modes_.Learn(answers.TakeAnswers());
            if (Current() != Phase::Relaying) {
                continue;
            }
            if (batch.shiftF1) {
                shiftF1_ = true;
            } else {
                keysOut_.Queue(std::move(batch.keys));
            }
        }
    }

    void SwitchModesBackOn()
    {
        if (modes_.OffForNow() && ConsoleIsOurs(console_)) {
            modes_.SwitchBackOn(console_);
        }
    }

    // Raw mode goes on only while standard input's terminal is ours, and the
    // remote's modes come back only while standard output's is; the read
    // that the terminal refused meanwhile may be tried again.
    void TakeTerminal()
    {
        if (signals_.Ending() != 0) {
            return;
        }
        if (terminal_.Known() && StateOfTerminal(terminal_.Handle()) == TerminalState::Ours) {
            terminal_.EnterRaw();
            OpenReadGate(keys_, true);
        }
        SwitchModesBackOn();
    }

    // Shift-F2, or a stop from outside: the shell gets its terminal back and
    // the job stops until it is continued. netcat runs on meanwhile.
    void BeginSleep(int signal)
    {
        // Nobody could continue an orphaned job, and a stop ignored at start
        // is ignored by the whole job: the terminal and the screen stay.
        if (!SignalPolicy::StopWouldHold(terminal_.Handle(), signal)) {
            if (StateOfTerminal(terminal_.Handle()) == TerminalState::Background) {
                BeginResume(/*now=*/false);
            }
            return;
        }
        const std::size_t before = console_.Pending();
        SwitchModesOff();
        pauses_.Settle(signal, !console_.IsTerminal() && console_.Pending() != before);
    }

    // The console's last bytes go out while it is ours and takes them within
    // the bound; a pipe's reader takes them and passes them on; then the stop.
    void SettleStep()
    {
        const bool typedTaken = TakeTypedAhead();
        const bool shown = (console_.Pending() == 0 || !ConsoleIsOurs(console_)) && typedTaken;
        if (!pauses_.SleepDue(shown, [this] { return UnreadBytes(console_.Handle()) > 0; })) {
            return;
        }
        ReportRefusedRestore(GiveTerminalBack());
        // A stop asked for until now is this one; one asked for after the
        // continue is the loop's to carry out.
        (void)signals_.TakeStop();
        (void)signals_.StopJob(terminal_.Handle(), pauses_.SleepSignal());
        BeginResume(/*now=*/false);
    }

    // What the terminal holds before the stop was typed for the remote (the
    // rest of a paste with Shift-F2 in it): left there, the shell would read
    // it as its own commands. It is read into the queue, within the settle's
    // bound, and goes out after the continue; a Shift-F1 in it ends the
    // connection then. True once the terminal holds nothing more of ours.
    bool TakeTypedAhead()
    {
        KeyBatch batch = keysOut_.Take();
        if (batch.shiftF1) {
            shiftF1_ = true;
        } else if (!batch.keys.empty()) {
            keysOut_.Queue(std::move(batch.keys));
        }
        return !terminal_.Known() || StateOfTerminal(terminal_.Handle()) != TerminalState::Ours ||
               UnreadBytes(terminal_.Handle()) == 0;
    }

    // Continued, or still waiting for the terminal: raw at once if it is
    // ours, so no key typed right after fg is the shell's; the pause; then
    // the terminal looked at again.
    void BeginResume(bool now)
    {
        pauses_.Resume(now);
        if (!now) {
            TakeTerminal();
        }
    }

    void ResumeEnds()
    {
        if (terminal_.Known() && StateOfTerminal(terminal_.Handle()) == TerminalState::Background) {
            // netcat's end is the loop's to show, in the foreground or not.
            if (netcat_.Started() && !netcat_.child.Running()) {
                pauses_.Relay();
                return;
            }
            // Continued in the background: stop again, as a job that reads
            // its terminal does, until brought to the foreground. An
            // orphaned job cannot stop; it looks again after the pause.
            (void)signals_.TakeStop();
            (void)signals_.StopJob(terminal_.Handle(), SIGTTIN);
            BeginResume(/*now=*/false);
            return;
        }
        TakeTerminal();
        if (!netcat_.Started()) {
            StartChild();
        } else {
            pauses_.Relay();
        }
    }

    // The capture thread's read was refused or gave nothing: the terminal
    // went to another job (stop as a background read does), came back
    // already, had a Ctrl-D in the shell's mode, or hung up. Raw mode goes
    // on again before the next read: a mode set under us that reads
    // nothing at once (stty min 0) would have the two threads spin.
    void JudgeRefusedRead()
    {
        if (!keys_.ReadRefused.load(std::memory_order_acquire)) {
            return;
        }
        switch (StateOfTerminal(terminal_.Handle())) {
        case TerminalState::Ours:
            TakeTerminal();
            break;
        case TerminalState::Background:
            BeginSleep(SIGTTIN);
            break;
        case TerminalState::Gone:
            OpenReadGate(keys_, false);
            // Gone for every writer: with the hang-up ignored the
            // connection goes on without it until netcat ends.
            if (console_.IsTerminal() && StateOfTerminal(console_.Handle()) == TerminalState::Gone) {
                console_.HangUp();
            }
            (void)signals_.HangUp();
            break;
        }
    }

    void RelayStep(const Ready& ready)
    {
        LookAtConsole();
        if (const int stop = signals_.TakeStop(); stop != 0) {
            BeginSleep(stop);
        } else if (signals_.TakeContinued()) {
            // Stopped by a SIGSTOP from outside and continued: the shell has
            // put a mode of its own on the terminal meanwhile.
            BeginResume(/*now=*/false);
        } else {
            JudgeRefusedRead();
        }
        if (Current() != Phase::Relaying || signals_.Ending() != 0) {
            busy_ = false;
            return;
        }
        // The wait before the first pass after the start or a continue did
        // not watch netcat's output: what came meanwhile is shown before a
        // Shift-F1 typed meanwhile is seen, as in every other pass.
        const bool output =
            ready.output || (!ready.outputWatched && Showing() && netcat_.child.Output().NumBytesAvailable() > 0);
        const bool showed = output && ShowReadyOutput();
        if (ready.childInput) {
            keysOut_.InputHasRoom();
        }
        KeyBatch PendingKeys = keysOut_.Take();
        modes_.Learn(keysOut_.Answers().TakeAnswers());
        const bool took = !PendingKeys.keys.empty();
        if (took) {
            HandleKeys(std::move(PendingKeys));
            if (Current() != Phase::Relaying) {
                busy_ = false;
                return;
            }
        }
        keysOut_.Send(netcat_.child.Input());
        busy_ = showed || took || shiftF1_;
    }

    // Without a terminal on standard input nothing stops us when another
    // job takes standard output's terminal (bg), and fg of a running job
    // sends no continue: the remote's output waits in netcat's pipe while
    // that job has the terminal, and its modes come back once it is ours.
    void LookAtConsole()
    {
        if (terminal_.Known() || !console_.IsTerminal()) {
            return;
        }
        consoleAway_ = StateOfTerminal(console_.Handle()) == TerminalState::Background;
        if (!consoleAway_) {
            SwitchModesBackOn();
        }
    }

    // netcat's output is read while relaying, onto a console that is ours
    // and has room for it.
    [[nodiscard]] bool Showing() const noexcept
    {
        return Current() == Phase::Relaying && !netcat_.OutputEnded() && !consoleAway_ &&
               console_.Pending() < kConsoleRoom;
    }

    // While the console has room: a console that standard output does not
    // take holds netcat back instead.
    bool ShowReadyOutput()
    {
        const std::string_view output = netcat_.ReadReadyOutput();
        if (output.empty()) {
            return false;
        }
        modes_.Show(console_, output);
        return true;
    }

    // Nothing of a batch with Shift-F1 goes out. Without a terminal nobody
    // could continue us; otherwise the keys around Shift-F2 go out once we
    // are back.
    void HandleKeys(KeyBatch batch)
    {
        if (batch.shiftF1) {
            shiftF1_ = true;
            return;
        }
        keysOut_.Queue(std::move(batch.keys));
        if (batch.shiftF2 && terminal_.Known()) {
            BeginSleep(SIGTSTP);
        }
    }

    void Fail(const std::exception& failure, std::string_view line)
    {
        SwitchModesOff();
        console_.Write({"\n\r", line, "\r\n"});
        ending_.Failed(failure, line == kException2);
    }

    // The one way out, for every reason: netcat ended and the pause after
    // it; the remote's modes off and the end line, where the reason has one,
    // within a bound; the terminal's mode back, the failure reported, and
    // the end line's wait for a slow reader. The terminal stays raw until
    // the end line is out, so nothing typed meanwhile is a line the shell
    // would lose to the capture.
    void EndBy(Reason reason)
    {
        if (reason == Reason::Signal) {
            ending_.Hurry();
        } else {
            const bool running = netcat_.child.Running();
            ending_.Choose(running, netcat_.child.ExitCode(), netcat_.Status());
        }
        netcat_.child.Terminate();
        busy_ = false;
        pauses_.Reap();
    }

    void BeginClosing()
    {
        SwitchModesOff();
        if (const std::string_view line = ending_.Line(); !line.empty()) {
            const std::string code = std::to_string(ending_.Code());
            console_.Write({"\r\n", line, code, kEndLineClose, "\r\n\n"});
        }
        pauses_.Close();
    }

    void CloseStep()
    {
        if (ending_.Hurried()) {
            // An ending signal: what fits at once, and only to a console
            // that is ours and still there.
            if (ConsoleIsOurs(console_)) {
                console_.SendWhatFits();
            }
            console_.Drop();
        } else if (console_.Pending() > 0 && ConsoleIsOurs(console_) && !pauses_.Over()) {
            return;
        }
        const int refused = GiveTerminalBack();
        ending_.Report();
        ReportRefusedRestore(refused);
        pauses_.Drain();
    }

    // Written from the background under tostop, the job stops, as any
    // would, and the end line goes out once it is continued.
    void DrainStep()
    {
        if (ending_.Hurried() || console_.Pending() == 0) {
            pauses_.Finish();
            return;
        }
        if (const int stop = signals_.TakeStop(); stop != 0) {
            (void)signals_.StopJob(terminal_.Handle(), stop);
        }
    }

    // The one place that puts the terminal's mode back, before a sleep and
    // on the way out; only the mode we set, only while the terminal is ours.
    // The system's error when the terminal refused it.
    int GiveTerminalBack() noexcept { return terminal_.Restore(); }

    Console& console_;
    KeyRing& keys_;
    SignalPolicy& signals_;
    RawTerminal& terminal_;
    // The parts, each of which says when it is next due.
    NetcatSide netcat_;
    OutgoingKeys keysOut_;
    Pauses pauses_;
    RemoteModes modes_;
    Ending ending_;

    MillisecondSource clock_;
    Ready ready_;
    bool busy_ = true; // the last pass did something: look again at once
    bool shiftF1_ = false;
    bool consoleAway_ = false; // another job has standard output's terminal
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
    console.TakeHangUpsAsGone(!terminal.Known() || SameTerminal(STDIN_FILENO, console.Handle()));

    Connection connection(console, keys, signals, terminal, MillisecondClock, host, port);
    connection.Relay();
    connection.End();
    return connection.Finish();
}

} // namespace dorvik
