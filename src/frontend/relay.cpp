#include "frontend/relay.h"

#include "frontend/child_path.h"
#include "frontend/key_translation.h"
#include "frontend/texts.h"
#include "host/clock.h"
#include "host/exit_guard.h"
#include "host/process.h"
#include "host/terminal.h"
#include "keyboard/check_thread.h"
#include "keyboard/key_ring.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <optional>
#include <string>

namespace dorvik {

namespace {

using namespace text;

constexpr std::string_view kShiftF1 = "\x1b[1;2P";
constexpr std::string_view kShiftF2 = "\x1b[1;2Q";
constexpr std::size_t kOutputChunk = 255;
constexpr int kSettleMilliseconds = 100;
// Without a pidfd or an eventfd the wait cannot be told of every event, so
// it looks again this often.
constexpr int kFallbackWaitMilliseconds = 20;

// What the relay loop works with for one connection.
struct Link {
    Console& console;
    TProcess& child;
    const TerminalMode& SavedTerminalMode;
    const TerminalMode& RawTerminalMode;
    std::array<char, kOutputChunk> OutputChunk;
    std::string PendingKeys;
    bool outputEnded = false; // every writer of the output pipe has gone and it is empty
    bool inputClosed = false;
};

int OutputHandle(const Link& link)
{
    return link.outputEnded ? -1 : link.child.Output().Handle();
}

// A pipe at end of file polls readable for ever; leave it out of later waits.
void NoteOutputEnd(Link& link, short revents)
{
    if ((revents & POLLHUP) != 0 && (revents & POLLIN) == 0) {
        link.outputEnded = true;
    }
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

// Shift-F2: the shell gets the terminal back until it continues us.
void SleepToShell(const Link& link)
{
    ApplyTerminalMode(STDIN_FILENO, link.SavedTerminalMode);
    ::kill(::getpid(), SIGSTOP);
    SleepMilliseconds(kSettleMilliseconds);
    ApplyTerminalMode(STDIN_FILENO, link.RawTerminalMode);
}

// While the child's input pipe is full its output keeps moving: a child
// stuck writing to us would otherwise never read its input again.
void WaitForRoom(Link& link)
{
    std::array<pollfd, 2> fds{{
        {link.child.Input().Handle(), POLLOUT, 0},
        {OutputHandle(link), POLLIN, 0},
    }};
    if (::poll(fds.data(), fds.size(), -1) <= 0) {
        return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        ShowOutput(link);
    }
    NoteOutputEnd(link, fds[1].revents);
}

// One write of the whole batch; the result is not looked at.
void SendKeys(Link& link, std::string_view keys)
{
    if (link.inputClosed) {
        return;
    }
    while (link.child.Input().Write(keys) == 0 && link.child.Input().Full()) {
        WaitForRoom(link);
    }
}

// Sleeps in the kernel until the child writes, a key is published, the
// child ends, or a held ESC is old enough to go.
void WaitForWork(Link& link)
{
    std::array<pollfd, 3> fds{{
        {OutputHandle(link), POLLIN, 0},
        {Keys.WakeFd, POLLIN, 0},
        {link.child.EndNotifier(), POLLIN, 0},
    }};
    std::int64_t timeout = (Keys.WakeFd < 0 || link.child.EndNotifier() < 0) ? kFallbackWaitMilliseconds : -1;
    if (const std::optional<std::int64_t> deadline = HeldKeyDeadline(Keys)) {
        const std::int64_t rest = std::max<std::int64_t>(0, *deadline - MillisecondClock());
        timeout = timeout < 0 ? rest : std::min(timeout, rest);
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(timeout)) <= 0) {
        return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)::read(Keys.WakeFd, &count, sizeof count);
    }
    NoteOutputEnd(link, fds[0].revents);
}

void RelayLoop(Link& link)
{
    std::string& keys = link.PendingKeys;
    for (;;) {
        if (!link.child.Running()) {
            ShowLastOutput(link);
            return;
        }
        const bool showed = ShowOutput(link) > 0;

        keys.clear();
        TakeKeyBatch(Keys, keys, MillisecondClock);
        const bool took = !keys.empty();
        if (took) {
            if (keys.find(kShiftF1) != std::string::npos) {
                return;
            }
            if (keys.find(kShiftF2) != std::string::npos) {
                SleepToShell(link);
            }
            TranslateKeys(keys);
            if (!keys.empty()) {
                SendKeys(link, keys);
            }
        }

        // Our input has ended and all of it is sent: the child sees its end too.
        if (!link.inputClosed && AllInputTaken(Keys)) {
            link.child.Input().Close();
            link.inputClosed = true;
        }
        if (!showed && !took) {
            WaitForWork(link);
        }
    }
}

void EndConnection(Console& console, std::optional<TProcess>& child)
{
    try {
        std::string_view verdict = kConnectionFailed;
        if (child && child->Running()) {
            child->Terminate();
            SleepMilliseconds(kSettleMilliseconds);
            verdict = kConnectionClosed;
        }
        const std::string code = std::to_string(child ? child->ExitCode() : 0);
        console.Write({"\r\n", verdict, code, kEndLineClose, "\r\n\n"});
        child.reset();
    } catch (const std::exception&) {
        console.Write({"\n\r", kException2, "\r\n"});
    }
}

} // namespace

void RunConnection(Console& console, std::string_view host, std::string_view port)
{
    StartKeyCapture();
    const TerminalMode SavedTerminalMode = ReadTerminalMode(STDIN_FILENO);
    const TerminalMode RawTerminalMode = MakeRawMode(SavedTerminalMode);
    // From here on every way out, a signal from outside included, puts the
    // saved mode back; the orderly end does it as the guard goes.
    ExitGuard guard(SavedTerminalMode);
    ApplyTerminalMode(STDIN_FILENO, RawTerminalMode);

    std::optional<TProcess> child;
    try {
        child.emplace();
        child->Executable = kChildExecutable;
        child->Parameters = {std::string(host), std::string(port)};
        child->Options = poUsePipes;
        child->Execute();
        guard.Watch(child->ProcessId());
        SleepMilliseconds(kSettleMilliseconds);
        Link link{console, *child, SavedTerminalMode, RawTerminalMode, {}, {}};
        RelayLoop(link);
    } catch (const std::exception&) {
        console.Write({"\n\r", kException1, "\r\n"});
    }
    EndConnection(console, child);
}

} // namespace dorvik
