#include "frontend/relay.h"

#include "frontend/child_path.h"
#include "frontend/key_translation.h"
#include "frontend/screen_modes.h"
#include "frontend/texts.h"
#include "host/clock.h"
#include "host/failure.h"
#include "host/process.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "keyboard/check_thread.h"
#include "keyboard/key_ring.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace dorvik {

namespace {

using namespace text;

constexpr std::size_t kOutputChunk = 255;
// netcat's first moments (resolving, connecting) before the loop looks at it.
constexpr int kChildStartMilliseconds = 100;
// The program has always paused after a continue before it takes the
// terminal raw again; a stop asked for meanwhile is kept for the loop.
constexpr int kResumeMilliseconds = 100;
// A terminated child's last output and its collection settle in this time.
constexpr int kChildEndMilliseconds = 100;
// Without a pidfd or an eventfd the wait cannot be told of every event, so
// it looks again this often.
constexpr int kFallbackWaitMilliseconds = 20;
// Keys that netcat has not read yet wait in memory up to this much; beyond
// it the ring fills and the capture waits for room.
constexpr std::size_t kMostQueuedBytes = std::size_t{16} * 1024 * 1024;
// The console takes netcat's output while it holds less than a statement's
// worth; beyond that netcat's pipe holds the rest.
constexpr std::size_t kConsoleRoom = 256;
// Before a sleep the console's last bytes (the modes switched off among
// them) get this long to reach a terminal that is slow to take them.
constexpr int kLastBytesMilliseconds = 500;
// How often the pipe's reader is looked at then, and the moment it gets to
// pass the last bytes on.
constexpr int kReaderPollMilliseconds = 5;
constexpr int kReaderPassOnMilliseconds = 20;

constexpr int kStatusFailure = 217;
constexpr int kStatusSignalBase = 128;

// What the relay loop works with for one connection.
struct Link {
    Console& console;
    TProcess& child;
    KeyRing& keys;
    RawTerminal& terminal;
    SignalPolicy& signals;
    ScreenModes& modes;
    // What switches the modes on again that a sleep switched off.
    std::string modesToRestore{};
    std::array<char, kOutputChunk> OutputChunk{};
    std::string PendingKeys{};
    // The start of a key sequence whose rest is on its way, and the capture
    // time of its newest byte.
    std::string unfinished{};
    std::int64_t unfinishedSince = 0;
    // Translated batches in the order taken, each to go in one write.
    std::deque<std::string> queued{};
    std::size_t queuedBytes = 0;
    bool inputFull = false;   // the last write found no room; wait for it
    bool inputClosed = false; // our input ended and all of it went out
    bool outputEnded = false; // every writer of the output pipe has gone and it is empty
    bool errorsEnded = false; // the same for netcat's standard error
    // What the last wait found ready.
    bool outputReady = false;
    bool errorsReady = false;
    bool consoleReady = false;
    bool childMayHaveEnded = true;
    bool idle = false;
};

void EmptyWakeUps(int wakeFd) noexcept
{
    std::uint64_t count = 0;
    if (::read(wakeFd, &count, sizeof count) < 0) {
        // Only emptying it matters: a failed read had nothing to empty.
    }
}

// Shows one chunk of what the child wrote, as one statement.
std::size_t ShowOutput(Link& link, std::size_t most = kOutputChunk)
{
    std::array<char, kOutputChunk>& chunk = link.OutputChunk;
    const std::size_t count = link.child.Output().Read(chunk.data(), std::min(most, chunk.size()));
    if (count > 0) {
        const std::string_view shown(chunk.data(), count);
        link.modes.Follow(shown);
        link.console.Write({shown});
    }
    return count;
}

// Only when the last wait said so, and while the console has room: a
// console that standard output does not take holds netcat back instead.
bool ShowReadyOutput(Link& link)
{
    if (!link.outputReady || link.outputEnded || link.console.Pending() >= kConsoleRoom) {
        return false;
    }
    link.outputReady = false;
    if (ShowOutput(link) == 0) {
        link.outputEnded = true;
        return false;
    }
    return true;
}

// A child's last words (a server's goodbye) are still in the pipe when it has
// been collected. Only what was there then is shown, so a process it left
// behind that keeps writing cannot hold the end back.
void ShowLastOutput(Link& link)
{
    std::size_t left = link.child.Output().NumBytesAvailable();
    while (left > 0) {
        const std::size_t shown = ShowOutput(link, left);
        if (shown == 0) {
            return;
        }
        left -= shown;
    }
}

// netcat's complaints are nobody's to read, but a full pipe would stop it.
void DropErrors(Link& link)
{
    if (!link.errorsReady || link.errorsEnded) {
        return;
    }
    link.errorsReady = false;
    std::array<char, 4096> dropped{};
    if (link.child.Stderr().Read(dropped.data(), dropped.size()) == 0) {
        link.errorsEnded = true;
    }
}

bool ConsoleIsOurs(const Console& console)
{
    return !console.IsTerminal() || StateOfTerminal(console.Handle()) == TerminalState::Ours;
}

// What the remote end switched on in the terminal (the alternate screen,
// the mouse, a hidden cursor, colours) is switched off on the way to the
// shell; what this returns switches it on again. Nothing is written if
// nothing is on, or to a terminal that is not ours.
std::string SwitchModesOff(Console& console, ScreenModes& modes)
{
    std::string off = modes.SwitchOff();
    if (off.empty() || !ConsoleIsOurs(console)) {
        return {};
    }
    std::string restore = modes.SwitchOn();
    console.Write({off});
    modes.Follow(off);
    return restore;
}

void SwitchModesBackOn(Link& link)
{
    if (link.modesToRestore.empty()) {
        return;
    }
    link.console.Write({link.modesToRestore});
    link.modes.Follow(link.modesToRestore);
    link.modesToRestore.clear();
}

// What the console holds goes out before the shell gets the terminal, while
// it is ours and takes it within a moment; the rest waits, so a reader that
// stopped reading cannot hold the program.
void ShowWithin(Console& console, const SignalPolicy& signals, std::int64_t until)
{
    while (console.Pending() > 0 && ConsoleIsOurs(console) && signals.Ending() == 0) {
        const std::int64_t left = until - MillisecondClock();
        pollfd room{console.Handle(), POLLOUT, 0};
        if (left <= 0 || ::poll(&room, 1, static_cast<int>(left)) == 0) {
            return;
        }
        if ((room.revents & POLLOUT) != 0) {
            console.Send(true);
        } else if (room.revents != 0) {
            return;
        }
    }
}

// A pipe's reader is in the job that is about to stop (dorvik | tee log):
// it gets a moment to take what we wrote, the switched-off modes among it,
// and to pass it on to the terminal before it stops too.
void LetReaderTakeIt(const Console& console, std::int64_t until)
{
    int unread = 0;
    while (::ioctl(console.Handle(), FIONREAD, &unread) == 0 && unread > 0 && MillisecondClock() < until) {
        SleepMilliseconds(kReaderPollMilliseconds);
    }
    SleepMilliseconds(kReaderPassOnMilliseconds);
}

// Raw mode goes on only while the terminal is ours: continued in the
// background, the job stops again, as one that reads its terminal does,
// until it is brought to the foreground. An orphaned job cannot be stopped;
// it looks again after a pause. False when an ending signal came first.
bool EnterRawMode(Link& link)
{
    const int fd = link.terminal.Handle();
    while (link.terminal.Known() && StateOfTerminal(fd) == TerminalState::Background) {
        // netcat's end is the loop's to show, in the foreground or not.
        if (link.signals.Ending() != 0 || (link.child.ProcessId() > 0 && !link.child.Running())) {
            return false;
        }
        (void)link.signals.TakeStop();
        (void)link.signals.StopJob(fd, SIGTTIN);
        SleepMilliseconds(kResumeMilliseconds);
    }
    if (link.signals.Ending() != 0) {
        return false;
    }
    link.terminal.EnterRaw();
    SwitchModesBackOn(link);
    OpenReadGate(link.keys, true);
    return true;
}

// Shift-F2, or a stop from outside: the shell gets its terminal back and the
// job stops until it is continued. netcat runs on meanwhile.
void SleepToShell(Link& link, int signal)
{
    // Nobody could continue an orphaned job, and a stop ignored at start is
    // ignored by the whole job: the terminal and the screen stay as they are.
    if (!SignalPolicy::StopWouldHold(link.terminal.Handle(), signal)) {
        if (StateOfTerminal(link.terminal.Handle()) == TerminalState::Background) {
            (void)EnterRawMode(link);
        }
        return;
    }
    const std::size_t before = link.console.Pending();
    if (link.modesToRestore.empty()) {
        link.modesToRestore = SwitchModesOff(link.console, link.modes);
    }
    const bool switchedOff = link.console.Pending() != before;
    const std::int64_t until = MillisecondClock() + kLastBytesMilliseconds;
    ShowWithin(link.console, link.signals, until);
    if (!link.console.IsTerminal() && switchedOff) {
        LetReaderTakeIt(link.console, until);
    }
    link.terminal.Restore();
    // A stop asked for until now is this one; one asked for after the
    // continue is kept for the loop.
    (void)link.signals.TakeStop();
    if (link.signals.StopJob(link.terminal.Handle(), signal)) {
        SleepMilliseconds(kResumeMilliseconds);
    }
    (void)EnterRawMode(link);
}

// The capture thread's read was refused: the terminal went to another job
// (stop as a background read does), came back already, or hung up.
void JudgeRefusedRead(Link& link)
{
    if (!link.keys.ReadRefused.load(std::memory_order_acquire)) {
        return;
    }
    switch (StateOfTerminal(link.terminal.Handle())) {
    case TerminalState::Ours:
        OpenReadGate(link.keys, true);
        break;
    case TerminalState::Background:
        SleepToShell(link, SIGTTIN);
        break;
    case TerminalState::Gone:
        OpenReadGate(link.keys, false);
        (void)link.signals.HangUp();
        break;
    }
}

// The tail of a batch may be the start of a key whose rest is already in
// the ring, still with the capture thread, or typed a moment later.
bool MayStillComplete(const Link& link)
{
    if (AllInputTaken(link.keys)) {
        return false;
    }
    return KeysWaiting(link.keys) || MillisecondClock() - link.unfinishedSince < kEscapeHoldMilliseconds;
}

// Fills PendingKeys with what is ready: a sequence kept back from the last
// pass, then the ring's batch, less the start of a sequence that may still
// be completed. True when bytes came from the ring.
bool TakeKeys(Link& link)
{
    std::string& keys = link.PendingKeys;
    keys.swap(link.unfinished);
    link.unfinished.clear();
    const std::optional<std::int64_t> newest = TakeKeyBatch(link.keys, keys, MillisecondClock);
    if (newest) {
        link.unfinishedSince = *newest;
    }
    const std::size_t tail = UnfinishedSequenceLength(keys);
    if (tail > 0 && MayStillComplete(link)) {
        link.unfinished.assign(keys, keys.size() - tail);
        keys.resize(keys.size() - tail);
    }
    return newest.has_value();
}

void Queue(Link& link, std::string_view batch)
{
    link.queuedBytes += batch.size();
    link.queued.emplace_back(batch);
}

// Sends the queued batches, oldest first, each in one write, for as long as
// the child's input takes them; a full pipe waits for the next pass. A write
// that fails otherwise (the child has gone) drops its batch, as a pipe
// nobody reads would.
void SendQueued(Link& link)
{
    while (!link.queued.empty() && !link.inputFull && !link.inputClosed) {
        std::string& batch = link.queued.front();
        const std::size_t written = link.child.Input().Write(batch);
        if (written == 0 && link.child.Input().Full()) {
            link.inputFull = true;
            return;
        }
        const std::size_t sent = written == 0 ? batch.size() : written;
        link.queuedBytes -= sent;
        if (sent < batch.size()) {
            batch.erase(0, sent);
        } else {
            link.queued.pop_front();
        }
    }
}

// Our input has ended and all of it is sent: the child sees its end too.
void CloseInputAtEnd(Link& link)
{
    if (!link.inputClosed && link.queued.empty() && link.unfinished.empty() && AllInputTaken(link.keys)) {
        link.child.Input().Close();
        link.inputClosed = true;
    }
}

bool TakingKeys(const Link& link)
{
    return link.queuedBytes < kMostQueuedBytes;
}

// How long an idle wait may last: until a held ESC or a kept sequence is
// old enough to go; -1 for as long as nothing happens.
int IdleTimeout(const Link& link)
{
    std::int64_t timeout = (link.keys.WakeFd < 0 || link.child.EndNotifier() < 0) ? kFallbackWaitMilliseconds : -1;
    std::optional<std::int64_t> deadline = TakingKeys(link) ? HeldKeyDeadline(link.keys) : std::nullopt;
    const std::int64_t now = MillisecondClock();
    if (const std::int64_t kept = link.unfinishedSince + kEscapeHoldMilliseconds;
        !link.unfinished.empty() && kept > now) {
        deadline = deadline ? std::min(*deadline, kept) : kept;
    }
    if (deadline) {
        const std::int64_t rest = std::max<std::int64_t>(0, *deadline - now);
        timeout = timeout < 0 ? rest : std::min(timeout, rest);
    }
    return static_cast<int>(timeout);
}

// The one wait of the loop, as a poll over everything that can happen: the
// child writes or ends, a key or a signal arrives, the child's input or
// standard output has room for what waits. Busy, it only looks; idle, it
// sleeps until one of them, and what the console holds goes out first, so
// a reader of a pipe sees every answer while the connection is idle.
void Wait(Link& link, bool busy)
{
    link.idle = !busy;
    const bool sending = !link.queued.empty() && !link.inputClosed;
    const bool showing = !link.outputEnded && link.console.Pending() < kConsoleRoom;
    std::array<pollfd, 6> fds{{
        {showing ? link.child.Output().Handle() : -1, POLLIN, 0},
        {link.keys.WakeFd, POLLIN, 0},
        {link.child.EndNotifier(), POLLIN, 0},
        {sending ? link.child.Input().Handle() : -1, POLLOUT, 0},
        {link.console.Due(link.idle) ? link.console.Handle() : -1, POLLOUT, 0},
        {link.errorsEnded ? -1 : link.child.Stderr().Handle(), POLLIN, 0},
    }};
    const int ready = ::poll(fds.data(), fds.size(), busy ? 0 : IdleTimeout(link));
    const bool noPidFd = link.child.EndNotifier() < 0;
    if (ready <= 0) {
        link.outputReady = link.errorsReady = link.consoleReady = false;
        link.childMayHaveEnded = noPidFd || ready < 0;
        return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        EmptyWakeUps(link.keys.WakeFd);
    }
    link.outputReady = fds[0].revents != 0;
    link.childMayHaveEnded = noPidFd || fds[2].revents != 0;
    if (fds[3].revents != 0) {
        link.inputFull = false;
    }
    link.consoleReady = fds[4].revents != 0;
    link.errorsReady = fds[5].revents != 0;
}

// What happened since the last pass that is not a key or a byte of output:
// a signal, a refused read. True when the connection must end.
bool HandleEvents(Link& link)
{
    if (link.signals.Ending() != 0) {
        return true;
    }
    if (const int stop = link.signals.TakeStop(); stop != 0) {
        SleepToShell(link, stop);
    } else if (link.signals.TakeContinued()) {
        // Stopped by a SIGSTOP from outside and continued: the shell has put
        // a mode of its own on the terminal meanwhile.
        SleepMilliseconds(kResumeMilliseconds);
        (void)EnterRawMode(link);
    }
    JudgeRefusedRead(link);
    return link.signals.Ending() != 0;
}

void RelayLoop(Link& link)
{
    bool busy = true;
    for (;;) {
        Wait(link, busy);
        if (HandleEvents(link)) {
            return;
        }
        if (link.childMayHaveEnded && !link.child.Running()) {
            ShowLastOutput(link);
            return;
        }
        if (link.consoleReady) {
            link.console.Send(link.idle);
        }
        const bool showed = ShowReadyOutput(link);
        DropErrors(link);

        bool took = false;
        if (TakingKeys(link)) {
            took = TakeKeys(link);
        }
        if (std::string& keys = link.PendingKeys; !keys.empty()) {
            if (keys.find(kShiftF1) != std::string::npos) {
                return;
            }
            // Without a terminal nobody could continue us.
            if (keys.find(kShiftF2) != std::string::npos && link.terminal.Known()) {
                SleepToShell(link, SIGTSTP);
                if (link.signals.Ending() != 0) {
                    return;
                }
            }
            TranslateKeys(keys);
            if (!keys.empty()) {
                Queue(link, keys);
            }
            keys.clear();
        }
        SendQueued(link);
        CloseInputAtEnd(link);
        busy = showed || took;
    }
}

int StatusOf(const TProcess& child)
{
    return child.ExitSignal() != 0 ? kStatusSignalBase + child.ExitSignal() : child.ExitCode();
}

int EndConnection(Console& console, std::optional<TProcess>& child, bool reported)
{
    try {
        std::string_view verdict = kConnectionFailed;
        int status = 0;
        if (child && child->Running()) {
            child->Terminate();
            SleepMilliseconds(kChildEndMilliseconds);
            verdict = kConnectionClosed;
        } else if (child) {
            status = StatusOf(*child);
        }
        const std::string code = std::to_string(child ? child->ExitCode() : 0);
        console.Write({"\r\n", verdict, code, kEndLineClose, "\r\n\n"});
        child.reset();
        return status;
    } catch (const std::exception& failure) {
        console.Write({"\n\r", kException2, "\r\n"});
        if (!reported) {
            ReportFailure(failure);
        }
    }
    return kStatusFailure;
}

// The end line and whatever else the console holds reach standard output,
// waiting for a slow reader, unless an ending signal comes first.
void FinishOutput(Console& console, SignalPolicy& signals, int wakeFd, int terminalFd)
{
    while (console.Pending() > 0 && signals.Ending() == 0) {
        // Written from the background under tostop: the job stops, as any
        // would, and the end line goes out once it is continued.
        if (const int stop = signals.TakeStop(); stop != 0) {
            (void)signals.StopJob(terminalFd, stop);
        }
        std::array<pollfd, 2> fds{{{console.Handle(), POLLOUT, 0}, {wakeFd, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), wakeFd < 0 ? kFallbackWaitMilliseconds : -1) <= 0) {
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            EmptyWakeUps(wakeFd);
        }
        if (fds[0].revents != 0) {
            console.Send(true);
        }
    }
}

// A signal ended the connection: what the console holds goes out if it can
// at once (not to a terminal that hung up or is another job's), the terminal
// gets its mode back, netcat ends, and the signal takes its default action.
int EndBySignal(Console& console, ScreenModes& modes, RawTerminal& terminal, std::optional<TProcess>& child,
                const SignalPolicy& signals)
{
    if (signals.Ending() != SIGHUP && ConsoleIsOurs(console)) {
        (void)SwitchModesOff(console, modes);
        console.SendWhatFits();
    }
    console.Drop();
    terminal.Restore();
    if (child) {
        child->Terminate();
    }
    child.reset();
    signals.TakeDefaultAction();
    return kStatusSignalBase + signals.Ending();
}

} // namespace

int RunConnection(Console& console, std::string_view host, std::string_view port)
{
    // The handlers go in with the signals blocked, so the capture thread
    // starts with them blocked and they reach the main thread alone.
    SignalPolicy signals;
    KeyRing& keys = StartKeyCapture();
    signals.Deliver(keys.WakeFd);
    RawTerminal terminal(STDIN_FILENO);
    ScreenModes modes;
    console.Defer(true);

    std::optional<TProcess> child;
    bool failed = false;
    try {
        child.emplace();
        child->Executable = kChildExecutable;
        child->Parameters = {std::string(host), std::string(port)};
        child->Options = poUsePipes;
        Link link{console, *child, keys, terminal, signals, modes};
        if (EnterRawMode(link)) {
            child->Execute();
            SleepMilliseconds(kChildStartMilliseconds);
            RelayLoop(link);
        }
    } catch (const std::exception& failure) {
        (void)SwitchModesOff(console, modes);
        console.Write({"\n\r", kException1, "\r\n"});
        ReportFailure(failure);
        failed = true;
    }
    if (signals.Ending() != 0) {
        return EndBySignal(console, modes, terminal, child, signals);
    }
    // The end line is seen on the normal screen, in normal colours.
    (void)SwitchModesOff(console, modes);
    int status = EndConnection(console, child, failed);
    try {
        // The end line reaches a terminal that is still raw, and a reader
        // that stopped reading gets it later, with the terminal back.
        ShowWithin(console, signals, MillisecondClock() + kLastBytesMilliseconds);
        terminal.Restore();
        FinishOutput(console, signals, keys.WakeFd, terminal.Handle());
    } catch (const std::exception& failure) {
        if (!failed && status != kStatusFailure) {
            ReportFailure(failure);
        }
        status = kStatusFailure;
    }
    if (signals.Ending() != 0) {
        return EndBySignal(console, modes, terminal, child, signals);
    }
    terminal.Restore();
    console.Defer(false);
    return failed ? kStatusFailure : status;
}

} // namespace dorvik
