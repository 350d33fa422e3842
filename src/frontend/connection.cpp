#include "frontend/connection.h"

#include "frontend/texts.h"
#include "keyboard/terminal_answers.h"

#include <csignal>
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

} // namespace

Connection::Connection(const Sources& sources, Asking asking, int aside, TerminalKind kind)
    : keys_(sources.keys), console_(sources.console), netcat_(sources.netcat), signals_(sources.signals),
      terminals_(sources.terminals), waiter_(sources.waiter), clock_(sources.clock), continues_(sources.continues),
      keysOut_(sources.keys, sources.continues()), modes_(/*identifyAnswered=*/kind.multiplexer != Multiplexer::Tmux),
      peer_([&netcat = sources.netcat] { return netcat.FindConnection(); }),
      jobs_(sources.signals, sources.terminals, sources.console),
      shutdown_(sources.netcat, sources.console, sources.terminals, sources.keys)
{
    keysOut_.Answers().Utf8Text(kind.utf8);
    if (asking != Asking::Nothing) {
        modes_.AskTerminal(/*cursor=*/true, /*colours=*/asking == Asking::Look, aside);
    }
}

int Connection::Run()
{
    ReadClock();
    try {
        Begin();
        while (!OnTheWayToTheEnd()) {
            Pass();
        }
    } catch (const std::exception& failure) {
        Fail(failure, kException1);
    }
    while (phase_ != Phase::Done) {
        try {
            Pass();
        } catch (const std::exception& failure) {
            Fail(failure, kException2);
            // What is left of the end waits for nothing.
            shutdown_.CutShort();
        }
    }
    return shutdown_.Status();
}

// The clock and the count of continues, read together: a continue between
// two counts could be one the reading came before.
void Connection::ReadClock() noexcept
{
    do {
        continuesNow_ = continues_();
        now_ = clock_();
    } while (continuesNow_ != continues_());
}

void Connection::Enter(Phase phase) noexcept
{
    entered_ = entered_ || phase != phase_;
    phase_ = phase;
}

// The wait, the clock, and what the wait found acted on: the end
// conditions, then the phase's step.
void Connection::Pass()
{
    WaitFound found;
    const bool waited = !entered_;
    if (waited) {
        found = Wait();
    }
    entered_ = false;
    ReadClock();
    if (!EndConditions()) {
        Step(found, waited);
    }
}

// The conditions that end the connection, in the order they win. An
// ending signal also cuts short every wait of the end; a terminal that is
// gone stands for the hang-up signal, whether a write or the capture
// thread's read found it first. Nothing ends the wait for the answers but
// its own conditions.
bool Connection::EndConditions()
{
    if (phase_ == Phase::Answering) {
        return false;
    }
    if (console_.Gone()) {
        signals_.HangUp();
    }
    if (signals_.Ending() != 0 && !shutdown_.IsCutShort()) {
        shutdown_.CutShort();
        if (!OnTheWayToTheEnd()) {
            EndBy(Reason::Signal);
            return true;
        }
    }
    if (phase_ != Phase::Relaying) {
        return false;
    }
    if (shiftF1_) {
        EndBy(Reason::ShiftF1);
        return true;
    }
    if (netcat_.MayHaveEnded() && !netcat_.Running()) {
        ShowLastOutput();
        EndBy(Reason::ChildEnded);
        return true;
    }
    return false;
}

void Connection::Step(const WaitFound& found, bool waited)
{
    switch (phase_) {
    case Phase::Starting:
        if (now_ >= startEnds_) {
            Enter(Phase::Relaying);
        }
        break;
    case Phase::Relaying:
        RelayStep(found, waited);
        break;
    case Phase::Answering:
        AnswersStep(waited);
        break;
    case Phase::Stopping:
        StopStep();
        break;
    case Phase::Resuming:
        if (jobs_.ResumeDue(now_)) {
            ResumeEnds();
        }
        break;
    case Phase::Reaping:
        if (shutdown_.PauseOver(now_)) {
            SwitchModesOff(Then::EndLine);
        }
        break;
    case Phase::Closing:
        if (shutdown_.Close(now_)) {
            Enter(Phase::Draining);
        }
        break;
    case Phase::Draining:
        if (shutdown_.Drained()) {
            Enter(Phase::Done);
        } else if (jobs_.StopIfAsked()) {
            // The end line goes out once the job is continued.
            ReadClock();
        }
        break;
    case Phase::Done:
        break;
    }
}

// The soonest deadline of the parts that are due in this phase: netcat's
// first moments, the delay before a stop or the pause after a continue,
// the pause after netcat's end or the end line's bound; the keys (a lone
// ESC, a key cut at a read's edge, a cut answer); netcat's end where only
// a look tells of it; the next look for netcat's socket; output the look
// holds back; standard output's terminal while another job has it; and
// without a wake-up descriptor, a look for keys and signals.
int Connection::Timeout() const noexcept
{
    if ((phase_ == Phase::Relaying && busy_) || (phase_ == Phase::Closing && shutdown_.IsCutShort())) {
        return 0;
    }
    std::optional<std::int64_t> until;
    switch (phase_) {
    case Phase::Starting:
        until = startEnds_;
        break;
    case Phase::Stopping:
        until = jobs_.StopDeadline(now_);
        break;
    case Phase::Resuming:
        until = jobs_.ResumeDeadline();
        break;
    case Phase::Reaping:
    case Phase::Closing:
        until = shutdown_.Deadline();
        break;
    default:
        break;
    }
    if (phase_ == Phase::Relaying || phase_ == Phase::Stopping) {
        until = Soonest(until, keysOut_.Deadline());
    }
    if (phase_ == Phase::Relaying) {
        until = Soonest(until, netcat_.Deadline(now_));
        until = Soonest(until, peer_.Deadline());
        until = Soonest(until, modes_.Deadline());
        if (consoleAway_) {
            until = Soonest(until, now_ + kConsoleAwayMilliseconds);
        }
    }
    if (keys_.WakeFd < 0) {
        until = Soonest(until, now_ + kFallbackWaitMilliseconds);
    }
    return WaitTimeout(until, now_);
}

// The one wait: netcat writes or ends, a key or a signal arrives, netcat's
// input or standard output has room for what waits, the remote closes. The console and
// netcat's standard error are served in every phase but the answers' wait,
// which waits for keys alone; only relaying reads netcat's output and
// sends it keys.
WaitFound Connection::Wait()
{
    WaitSlots slots;
    slots.wakeUp = keys_.WakeFd;
    if (phase_ == Phase::Answering) {
        // Past the bound their group was given, nothing is waited for.
        const std::int64_t until = AnswersUntil();
        return now_ < until ? waiter_.Wait(slots, WaitTimeout(Soonest(until, keysOut_.Deadline()), now_)) : WaitFound{};
    }
    const bool relaying = phase_ == Phase::Relaying;
    // In the pauses a terminal that is another job's is left alone: under
    // tostop each write would only be refused again.
    const bool pausing = !relaying && phase_ != Phase::Draining;
    const bool consoleDue = console_.Due(ConsoleIdle()) && (phase_ != Phase::Closing || !shutdown_.IsCutShort()) &&
                            (!pausing || ConsoleIsOurs(console_, terminals_));
    netcat_.Watch(slots, Showing(), relaying, relaying && keysOut_.WaitingForRoom());
    slots.console = consoleDue ? console_.Handle() : -1;
    // Only a wait that may sleep watches the remote's close: a busy pass
    // costs nothing more, and the close comes after the last bytes it is
    // busy with anyway.
    slots.peer = relaying && !busy_ ? peer_.Handle() : -1;
    const WaitFound found = waiter_.Wait(slots, Timeout());
    netcat_.Found(slots, found);
    if (found.console) {
        console_.Send(ConsoleIdle());
    }
    return found;
}

void Connection::Begin()
{
    if (terminals_.KeysKnown() && terminals_.Keys() == TerminalState::Background) {
        // Started in the background: netcat starts once we are in front.
        BeginResume(/*atOnce=*/true);
        return;
    }
    TakeTerminal();
    StartChild();
}

void Connection::StartChild()
{
    netcat_.Start();
    // A fork takes its time; netcat's first moments begin after it.
    ReadClock();
    startEnds_ = now_ + kChildStartMilliseconds;
    Enter(Phase::Starting);
}

// Raw mode goes on only while standard input's terminal is ours, and the
// remote's modes come back only while standard output's is; the read that
// the terminal refused meanwhile may be tried again.
void Connection::TakeTerminal()
{
    if (signals_.Ending() != 0) {
        return;
    }
    if (terminals_.KeysKnown() && terminals_.Keys() == TerminalState::Ours) {
        terminals_.EnterRaw();
        OpenReadGate(keys_, true);
    }
    SwitchModesBackOn();
}

// Whether the console empties all it holds (a pipe gets even a part of a
// buffer): when the loop is about to sleep, and on the way to a stop or the
// end. The pauses send only what is due in any case.
bool Connection::ConsoleIdle() const noexcept
{
    switch (phase_) {
    case Phase::Relaying:
        return !busy_;
    case Phase::Stopping:
    case Phase::Closing:
    case Phase::Draining:
        return true;
    default:
        return false;
    }
}

void Connection::RelayStep(const WaitFound& found, bool waited)
{
    LookAtConsole();
    if (const int stop = signals_.TakeStop(); stop != 0) {
        BeginStop(stop);
    } else if (signals_.TakeContinued()) {
        // Stopped by a SIGSTOP from outside and continued: the shell has put
        // a mode of its own on the terminal meanwhile.
        BeginResume(/*atOnce=*/false);
    } else {
        JudgeRefusedRead();
    }
    if (phase_ != Phase::Relaying || signals_.Ending() != 0) {
        busy_ = false;
        return;
    }
    // The first pass after the start or a continue did not wait on netcat's
    // output: what came meanwhile is shown before a Shift-F1 typed meanwhile
    // is seen, as in every other pass. A wait that left the output out only
    // because the console was full counts as watching: nothing could have
    // been shown meanwhile.
    const bool watched = waited && !found.interrupted;
    const bool output = found.childOutput || (!watched && Showing() && netcat_.Output().NumBytesAvailable() > 0);
    const bool showed = output && ShowReadyOutput();
    if (peer_.PeerGone(found.peer, showed, now_)) {
        // netcat would wait for a send to fail; at the end of its input it
        // passes on the socket's last bytes and ends by itself.
        netcat_.Input().Close();
    }
    if (found.childInput) {
        keysOut_.InputHasRoom();
    }
    KeyBatch PendingKeys = keysOut_.Take(now_, continuesNow_);
    modes_.Learn(keysOut_.Answers().TakeAnswers());
    modes_.ShowHeld(console_, keysOut_.Answers(), now_);
    const bool took = !PendingKeys.keys.empty();
    if (took) {
        HandleKeys(std::move(PendingKeys));
        if (phase_ != Phase::Relaying) {
            busy_ = false;
            return;
        }
    }
    keysOut_.Send(netcat_.Input());
    busy_ = showed || took || shiftF1_;
}

// Without a terminal on standard input nothing stops us when another job
// takes standard output's terminal (bg), and fg of a running job sends no
// continue: the remote's output waits in netcat's pipe while that job has
// the terminal, and its modes come back once it is ours.
void Connection::LookAtConsole()
{
    if (terminals_.KeysKnown() || !console_.IsTerminal()) {
        return;
    }
    consoleAway_ = terminals_.Console() == TerminalState::Background;
    if (!consoleAway_) {
        SwitchModesBackOn();
    }
}

// netcat's output is read while relaying, onto a console that is ours and
// has room for it.
bool Connection::Showing() const noexcept
{
    return phase_ == Phase::Relaying && !netcat_.OutputEnded() && !consoleAway_ && console_.Pending() < kConsoleRoom;
}

// While the console has room: a console that standard output does not take
// holds netcat back instead.
bool Connection::ShowReadyOutput()
{
    const std::string_view output = netcat_.ReadReadyOutput();
    if (output.empty()) {
        return false;
    }
    modes_.Show(console_, keysOut_.Answers(), output, now_);
    return true;
}

// netcat's last words (a server's goodbye) are still in the pipe when it
// has been collected. Only what was there then is shown, so a process it
// left behind that keeps writing cannot hold the end back.
void Connection::ShowLastOutput()
{
    // Not onto the screen of a job that has the terminal now.
    if (consoleAway_) {
        return;
    }
    std::size_t left = netcat_.Output().NumBytesAvailable();
    while (left > 0) {
        const std::string_view shown = netcat_.ReadOutput(left);
        if (shown.empty()) {
            return;
        }
        modes_.Show(console_, keysOut_.Answers(), shown, now_);
        left -= shown.size();
    }
}

// Nothing of a batch with Shift-F1 goes out. Without a terminal nobody could
// continue us; otherwise the keys around Shift-F2 go out once we are back.
void Connection::HandleKeys(KeyBatch batch)
{
    if (batch.shiftF1) {
        shiftF1_ = true;
        return;
    }
    keysOut_.Queue(std::move(batch.keys));
    if (batch.shiftF2 && terminals_.KeysKnown()) {
        BeginStop(SIGTSTP);
    }
}

// The capture thread's read was refused or gave nothing: the terminal went
// to another job (stop as a background read does), came back already, had a
// Ctrl-D in the shell's mode, or hung up. Raw mode goes on again before the
// next read: a mode set under us that reads nothing at once (stty min 0)
// would have the two threads spin.
void Connection::JudgeRefusedRead()
{
    if (!keys_.ReadRefused.load(std::memory_order_acquire)) {
        return;
    }
    switch (terminals_.Keys()) {
    case TerminalState::Ours:
        TakeTerminal();
        break;
    case TerminalState::Background:
        BeginStop(SIGTTIN);
        break;
    case TerminalState::Gone:
        OpenReadGate(keys_, false);
        // Gone for every writer: with the hang-up ignored the connection
        // goes on without it until netcat ends.
        if (console_.IsTerminal() && terminals_.Console() == TerminalState::Gone) {
            console_.HangUp();
        }
        signals_.HangUp();
        break;
    }
}

// What the remote end switched on in the terminal is switched off on the
// way to the shell; what is kept switches it on again. Nothing is written
// to a console that is another job's or has gone. Answers to our questions
// still on their way then would reach the shell as typed text, and what
// they tell is what goes back to the terminal: they are waited for first,
// within the bound their group was given (a round trip of the questions),
// and never while relaying; past it the group is given up.
void Connection::SwitchModesOff(Then then)
{
    const bool ours = ConsoleIsOurs(console_, terminals_);
    if (ours && AnswersAwaited()) {
        if (phase_ != Phase::Answering) {
            beforeAnswers_ = phase_;
        }
        then_ = then;
        entered_ = true;
        phase_ = Phase::Answering;
        return;
    }
    if (ours) {
        modes_.SwitchOff(console_);
    }
    GoOn(then);
}

// An ending signal waits for nothing.
bool Connection::AnswersAwaited() noexcept
{
    return !answersGivenUp_ && keysOut_.Answers().Open() && signals_.Ending() == 0 && keys_.WakeFd >= 0;
}

std::int64_t Connection::AnswersUntil() noexcept
{
    return keysOut_.Answers().OpenUntil().value_or(now_);
}

// Keys read meanwhile go out after fg, or nowhere at the end, as those of
// Shift-F1's batch do.
void Connection::AnswersStep(bool waited)
{
    if (waited || now_ >= AnswersUntil()) {
        KeyBatch batch = keysOut_.Take(now_, continuesNow_);
        keysOut_.Answers().GiveUpLost(now_);
        modes_.Learn(keysOut_.Answers().TakeAnswers());
        if (beforeAnswers_ == Phase::Relaying) {
            KeepForLater(std::move(batch));
        }
    }
    if (AnswersAwaited()) {
        return;
    }
    // The phase the wait began in goes on where it was.
    phase_ = beforeAnswers_;
    entered_ = true;
    modes_.SwitchOff(console_);
    GoOn(then_);
}

void Connection::GoOn(Then then)
{
    switch (then) {
    case Then::Stop:
        jobs_.BeginStop(now_);
        Enter(Phase::Stopping);
        break;
    case Then::EndLine:
        shutdown_.WriteEndLine(now_);
        Enter(Phase::Closing);
        break;
    case Then::FailureLine:
        shutdown_.WriteFailureLine();
        if (!OnTheWayToTheEnd()) {
            EndBy(Reason::Failure);
        }
        break;
    }
}

void Connection::SwitchModesBackOn()
{
    if (modes_.OffForNow() && ConsoleIsOurs(console_, terminals_)) {
        modes_.SwitchBackOn(console_);
    }
}

// Shift-F2, or a stop from outside: the shell gets its terminal back and
// the job stops until it is continued. netcat runs on meanwhile. Nobody
// could continue an orphaned job, and a stop ignored at start is ignored by
// the whole job: the terminal and the screen stay.
void Connection::BeginStop(int signal)
{
    if (jobs_.Ask(signal)) {
        SwitchModesOff(Then::Stop);
    } else if (terminals_.Keys() == TerminalState::Background) {
        BeginResume(/*atOnce=*/false);
    }
}

// What the terminal holds before the stop was typed for the remote (the rest
// of a paste with Shift-F2 in it): left there, the shell would read it as
// its own commands. It is read into the queue, within the stop's bound, and
// goes out after the continue; a Shift-F1 in it ends the connection then.
void Connection::StopStep()
{
    KeepForLater(keysOut_.Take(now_, continuesNow_));
    if (!jobs_.StopDue(now_, TypedAllRead(terminals_))) {
        return;
    }
    jobs_.Stop();
    // The clock went on while the job was stopped.
    ReadClock();
    BeginResume(/*atOnce=*/false);
}

// Keys read while nothing is relayed go out after fg, as the batch's own
// keys would; a Shift-F1 among them ends the connection then.
void Connection::KeepForLater(KeyBatch batch)
{
    if (batch.shiftF1) {
        shiftF1_ = true;
    } else {
        keysOut_.Queue(std::move(batch.keys));
    }
}

// Continued, or still waiting for the terminal: raw at once if it is ours,
// so no key typed right after fg is the shell's; the pause; then the
// terminal looked at again.
void Connection::BeginResume(bool atOnce)
{
    jobs_.BeginResume(now_, atOnce);
    Enter(Phase::Resuming);
    if (!atOnce) {
        TakeTerminal();
    }
}

void Connection::ResumeEnds()
{
    if (terminals_.KeysKnown() && terminals_.Keys() == TerminalState::Background) {
        // netcat's end is the loop's to show, in the foreground or not.
        if (netcat_.Started() && !netcat_.Running()) {
            Enter(Phase::Relaying);
            return;
        }
        // Continued in the background: stop again until brought to the
        // foreground.
        jobs_.StopAgain();
        ReadClock();
        BeginResume(/*atOnce=*/false);
        return;
    }
    TakeTerminal();
    if (!netcat_.Started()) {
        StartChild();
    } else {
        Enter(Phase::Relaying);
    }
}

void Connection::Fail(const std::exception& failure, std::string_view line)
{
    shutdown_.Failed(failure, line);
    // A failure while the answers are awaited ends that wait for good: a
    // wait that keeps failing must not hold the end back.
    if (phase_ == Phase::Answering) {
        answersGivenUp_ = true;
        phase_ = beforeAnswers_;
    }
    entered_ = true;
    SwitchModesOff(Then::FailureLine);
}

// The one way to the end, for every reason (shutdown.h).
void Connection::EndBy(Reason reason)
{
    const bool running = shutdown_.EndNetcat(reason == Reason::Signal);
    // Our copy of its socket goes with it: the connection never outlives it.
    peer_.Stop();
    // The pause after netcat's end begins once it has been collected.
    ReadClock();
    busy_ = false;
    shutdown_.BeginPause(now_, running);
    Enter(Phase::Reaping);
}

} // namespace dorvik
