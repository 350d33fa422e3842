#include "frontend/remote_modes.h"

#include <unistd.h>

#include <cerrno>

namespace dorvik {

namespace {

constexpr std::size_t kMostHeldOutput = 65536;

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

void RemoteModes::Requests(TerminalAnswers& answers, std::uint32_t attributes, std::uint32_t identify,
                           std::int64_t now) const
{
    const std::uint32_t count = attributes + (identifyAnswered_ ? identify : 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        answers.RemoteAsksAttributes(now);
    }
}

void RemoteModes::Show(Console& console, TerminalAnswers& answers, std::string_view output, std::int64_t now)
{
    const LookKeeper::Shown shown = keeper_.Show(output, now);
    answers.EightBitAnswers(keeper_.EightBitAnswers());
    if (shown.held.empty() && shown.head.empty() && shown.pushes.empty() && shown.questions.empty() &&
        shown.requestsAfter == 0 && shown.identifyAfter == 0 && afterQuestions_.empty()) {
        console.Write({shown.rest});
        return;
    }
    Write(console, answers, shown, now);
}

std::optional<std::int64_t> RemoteModes::Deadline() const noexcept
{
    std::optional<std::int64_t> due = keeper_.Deadline();
    if (!afterQuestions_.empty() && (!due || answersDue_ < *due)) {
        due = answersDue_;
    }
    return due;
}

void RemoteModes::ShowHeldNow(Console& console, TerminalAnswers& answers, std::int64_t now)
{
    if (!afterQuestions_.empty() && (!answers.Open() || now >= answersDue_)) {
        console.Write({afterQuestions_});
        afterQuestions_.clear();
    }
    const std::optional<std::int64_t> due = keeper_.Deadline();
    if (due && now >= *due) {
        Write(console, answers, keeper_.Release(), now);
    }
}

void RemoteModes::Write(Console& console, TerminalAnswers& answers, const LookKeeper::Shown& s, std::int64_t now)
{
    std::string asked;
    if (aside_ >= 0) {
        // Aside, ours reach the terminal before any output still in the
        // pipe: asked only where none of the remote's is open there.
        // A write the terminal refused leaves a group no answer closes,
        // which the key path's bound ends.
        if (!s.questions.empty() && answers.Idle()) {
            (void)WriteAll(aside_, answers.Ask(s.questions, now));
        }
        Requests(answers, s.requestsBefore + s.requestsAfter, s.identifyBefore + s.identifyAfter, now);
    } else {
        Requests(answers, s.requestsBefore, s.identifyBefore, now);
        if (!s.questions.empty()) {
            asked = answers.Ask(s.questions, now);
        }
        Requests(answers, s.requestsAfter, s.identifyAfter, now);
    }
    // Ours go before the output, so the terminal answers them before the
    // remote's own requests in it; what follows them waits for their
    // answers, within a bound, and so does output while it waits.
    std::string& after = afterQuestions_;
    const bool waiting = !after.empty();
    if (!waiting && asked.empty()) {
        if (s.learnFirst) {
            console.Write({s.pushes, s.held, s.head, s.rest});
        } else {
            console.Write({s.held, s.head, s.pushes, s.rest});
        }
        return;
    }
    if (!waiting) {
        answersDue_ = now + LookKeeper::kCutMilliseconds;
        if (s.learnFirst) {
            console.Write({s.pushes, asked});
        } else {
            console.Write({s.held, s.head, s.pushes, asked});
        }
    } else if (s.learnFirst) {
        after.append(s.pushes).append(asked);
    } else {
        after.append(s.held).append(s.head).append(s.pushes).append(asked);
    }
    if (s.learnFirst) {
        after.append(s.held).append(s.head);
    }
    after.append(s.rest);
    // A flood meanwhile goes on: the answers are late.
    if (after.size() > kMostHeldOutput) {
        console.Write({after});
        after.clear();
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
    if (!off.empty() || !afterQuestions_.empty()) {
        console.Write({afterQuestions_, off});
        afterQuestions_.clear();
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
