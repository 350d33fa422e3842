#include "frontend/relay.h"

#include "frontend/child_path.h"
#include "frontend/key_translation.h"
#include "frontend/texts.h"
#include "host/clock.h"
#include "host/exit_guard.h"
#include "host/failure.h"
#include "host/job_control.h"
#include "host/process.h"
#include "host/terminal.h"
#include "keyboard/check_thread.h"
#include "keyboard/key_ring.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
// After a continue, the shell is still putting its own terminal mode back.
constexpr int kResumeMilliseconds = 100;
// A terminated child's last output and its collection settle in this time.
constexpr int kChildEndMilliseconds = 100;
// Without a pidfd or an eventfd the wait cannot be told of every event, so
// it looks again this often.
constexpr int kFallbackWaitMilliseconds = 20;
// Keys that netcat has not read yet wait in memory up to this much; beyond
// it the ring fills and the capture waits for room.
constexpr std::size_t kMostQueuedBytes = std::size_t{16} * 1024 * 1024;

constexpr int kStatusFailure = 217;
constexpr int kStatusSignalBase = 128;

// What the relay loop works with for one connection.
struct Link {
    Console& console;
    TProcess& child;
    KeyRing& keys;
    const TerminalMode& SavedTerminalMode;
    const TerminalMode& RawTerminalMode;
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
};

int OutputHandle(const Link& link)
{
    return link.outputEnded ? -1 : link.child.Output().Handle();
}

// Shows at most one chunk of what the child wrote, as one statement.
std::size_t ShowOutput(Link& link, std::size_t most = kOutputChunk)
{
    const std::size_t available = link.child.Output().NumBytesAvailable();
    if (available == 0) {
        return 0;
    }
    std::array<char, kOutputChunk>& chunk = link.OutputChunk;
    const std::size_t count = link.child.Output().Read(chunk.data(), std::min({available, most, chunk.size()}));
    if (count > 0) {
        link.console.Write({std::string_view(chunk.data(), count)});
    }
    return count;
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

// Raw mode goes on the terminal only while it is ours: continued in the
// background, the program stops again, as a job that needs its terminal
// does, until it is brought to the foreground.
void EnterRawMode(const Link& link)
{
    while (InBackground(STDIN_FILENO)) {
        ::kill(::getpid(), SIGSTOP);
        SleepMilliseconds(kResumeMilliseconds);
    }
    ApplyTerminalMode(STDIN_FILENO, link.RawTerminalMode);
    NoteResumed();
}

// Shift-F2, or a stop from outside: the shell gets the terminal back until
// it continues us. netcat runs on meanwhile.
void SleepToShell(const Link& link)
{
    ApplyTerminalMode(STDIN_FILENO, link.SavedTerminalMode);
    ::kill(::getpid(), SIGSTOP);
    SleepMilliseconds(kResumeMilliseconds);
    EnterRawMode(link);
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

// The one wait of the loop: until the child writes, a key is published, the
// child ends, its input has room for a queued batch, a held ESC or a kept
// sequence is old enough to go, or a signal asks for a stop. What the
// console holds goes out first, so a reader of a pipe sees every answer
// while the connection is idle.
void WaitForWork(Link& link)
{
    link.console.Flush();
    const bool taking = TakingKeys(link);
    const bool sending = !link.queued.empty() && !link.inputClosed;
    std::array<pollfd, 4> fds{{
        {OutputHandle(link), POLLIN, 0},
        {taking ? link.keys.WakeFd : -1, POLLIN, 0},
        {link.child.EndNotifier(), POLLIN, 0},
        {sending ? link.child.Input().Handle() : -1, POLLOUT, 0},
    }};
    std::int64_t timeout = (link.keys.WakeFd < 0 || link.child.EndNotifier() < 0) ? kFallbackWaitMilliseconds : -1;
    std::optional<std::int64_t> deadline = taking ? HeldKeyDeadline(link.keys) : std::nullopt;
    const std::int64_t now = MillisecondClock();
    if (const std::int64_t kept = link.unfinishedSince + kEscapeHoldMilliseconds;
        !link.unfinished.empty() && kept > now) {
        deadline = deadline ? std::min(*deadline, kept) : kept;
    }
    if (deadline) {
        const std::int64_t rest = std::max<std::int64_t>(0, *deadline - now);
        timeout = timeout < 0 ? rest : std::min(timeout, rest);
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(timeout)) <= 0) {
        return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        if (::read(link.keys.WakeFd, &count, sizeof count) < 0) {
            // Only emptying it matters: a failed read had nothing to empty.
        }
    }
    // A pipe at end of file polls readable for ever; leave it out of later waits.
    if ((fds[0].revents & POLLHUP) != 0 && (fds[0].revents & POLLIN) == 0) {
        link.outputEnded = true;
    }
    if (fds[3].revents != 0) {
        link.inputFull = false;
    }
}

void RelayLoop(Link& link)
{
    for (;;) {
        if (!link.child.Running()) {
            ShowLastOutput(link);
            return;
        }
        if (TakeStopRequest()) {
            SleepToShell(link);
        }
        const bool showed = ShowOutput(link) > 0;

        bool took = false;
        if (TakingKeys(link)) {
            took = TakeKeys(link);
        }
        if (std::string& keys = link.PendingKeys; !keys.empty()) {
            if (keys.find(kShiftF1) != std::string::npos) {
                return;
            }
            // Without a terminal nobody could continue us.
            if (keys.find(kShiftF2) != std::string::npos && link.SavedTerminalMode.known) {
                SleepToShell(link);
            }
            TranslateKeys(keys);
            if (!keys.empty()) {
                Queue(link, keys);
            }
            keys.clear();
        }
        SendQueued(link);
        CloseInputAtEnd(link);
        if (!showed && !took) {
            WaitForWork(link);
        }
    }
}

int StatusOf(const TProcess& child)
{
    return child.ExitSignal() != 0 ? kStatusSignalBase + child.ExitSignal() : child.ExitCode();
}

int EndConnection(Console& console, std::optional<TProcess>& child)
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
        ReportFailure(failure);
    }
    return kStatusFailure;
}

} // namespace

int RunConnection(Console& console, std::string_view host, std::string_view port)
{
    KeyRing& keys = StartKeyCapture();
    const TerminalMode SavedTerminalMode = ReadTerminalMode(STDIN_FILENO);
    const TerminalMode RawTerminalMode = MakeRawMode(SavedTerminalMode);
    // From here on every way out, a signal from outside included, puts the
    // saved mode back; the orderly end does it as the guard goes.
    ExitGuard guard(SavedTerminalMode, console, keys.WakeFd);

    std::optional<TProcess> child;
    bool failed = false;
    try {
        child.emplace();
        child->Executable = kChildExecutable;
        child->Parameters = {std::string(host), std::string(port)};
        child->Options = poUsePipes;
        Link link{console, *child, keys, SavedTerminalMode, RawTerminalMode};
        EnterRawMode(link);
        child->Execute();
        guard.Watch(child->ProcessId());
        SleepMilliseconds(kChildStartMilliseconds);
        RelayLoop(link);
    } catch (const std::exception& failure) {
        console.Write({"\n\r", kException1, "\r\n"});
        ReportFailure(failure);
        failed = true;
    }
    const int status = EndConnection(console, child);
    return failed ? kStatusFailure : status;
}

} // namespace dorvik
