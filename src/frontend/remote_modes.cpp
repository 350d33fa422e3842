#include "frontend/remote_modes.h"

#include <unistd.h>

#include <cerrno>

namespace dorvik {

namespace {

void RemoteRequests(TerminalAnswers& answers, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        answers.RemoteAsksAttributes();
    }
}

// Questions are a few dozen bytes: one write takes them, or they are not asked.
bool WriteAll(int fd, std::string_view bytes)
{
    ssize_t n = 0;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

} // namespace

void RemoteModes::Show(Console& console, TerminalAnswers& answers, std::string_view output)
{
    const LookKeeper::Shown shown = keeper_.Show(output, clock_());
    if (shown.held.empty() && shown.head.empty() && shown.pushes.empty() && shown.questions.empty() &&
        shown.requestsAfter == 0) {
        console.Write({shown.rest});
        return;
    }
    Write(console, answers, shown);
}

void RemoteModes::ShowHeld(Console& console, TerminalAnswers& answers)
{
    const std::optional<std::int64_t> due = keeper_.Deadline();
    if (due && clock_() >= *due) {
        Write(console, answers, keeper_.Release());
    }
}

void RemoteModes::Write(Console& console, TerminalAnswers& answers, const LookKeeper::Shown& s)
{
    std::string asked;
    if (aside_ >= 0) {
        // Aside, ours reach the terminal before any output still in the
        // pipe: asked only where none of the remote's is open there.
        // A write the terminal refused leaves a group no answer closes,
        // which the key path's bound ends.
        if (!s.questions.empty() && answers.Idle()) {
            (void)WriteAll(aside_, answers.Ask(s.questions));
        }
        RemoteRequests(answers, s.requestsBefore + s.requestsAfter);
    } else {
        RemoteRequests(answers, s.requestsBefore);
        if (!s.questions.empty()) {
            asked = answers.Ask(s.questions);
        }
        RemoteRequests(answers, s.requestsAfter);
    }
    // Ours go before the output, so the terminal answers them before the
    // remote's own requests in it.
    if (s.learnFirst) {
        console.Write({s.pushes, asked, s.held, s.head, s.rest});
    } else {
        console.Write({s.held, s.head, s.pushes, asked, s.rest});
    }
}

void RemoteModes::Learn(const std::vector<std::string>& answers)
{
    for (const std::string& answer : answers) {
        keeper_.Learn(answer);
    }
}

void RemoteModes::SwitchOff(Console& console)
{
    const std::string off = keeper_.SwitchOff();
    if (!off.empty()) {
        console.Write({off});
    }
}

void RemoteModes::SwitchBackOn(Console& console)
{
    const std::string on = keeper_.SwitchBackOn();
    if (!on.empty()) {
        console.Write({on});
    }
}

} // namespace dorvik
