// The connection's phases and their pauses, on a clock the test drives.
#include "frontend/pauses.h"
#include "driven_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dorvik {
namespace {

constexpr std::int64_t kStart = 5000;

// A table's rows are named for what they show.
template <typename Case>
class DrivenPauses : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { now = kStart; }
    Pauses pauses_{TestClock};
};

template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

template <typename Case>
std::string NameOf(const testing::TestParamInfo<Case>& p)
{
    return p.param.name;
}

// A phase entered at kStart: the pause it makes (none for the phases that
// wait for events only), which ends it, and the timeout the wait is given
// then. The settle before a sleep ends otherwise; it has a table of its own.
struct PhaseCase {
    std::string name;
    std::function<void(Pauses&)> enter;
    Phase phase;
    std::optional<std::int64_t> pause;
    int timeout;
};

using Phases = DrivenPauses<PhaseCase>;

TEST_P(Phases, PauseEndsAtItsDeadline)
{
    const PhaseCase& c = GetParam();
    c.enter(pauses_);
    EXPECT_EQ(pauses_.Current(), c.phase);
    const std::optional<std::int64_t> deadline = pauses_.Deadline(true);
    EXPECT_EQ(deadline ? std::optional(*deadline - kStart) : std::nullopt, c.pause);
    EXPECT_EQ(WaitTimeout(deadline, now), c.timeout);
    if (!c.pause) {
        return;
    }
    if (*c.pause > 0) {
        now = kStart + *c.pause - 1;
        EXPECT_FALSE(pauses_.Over()) << "a moment before its end";
    }
    now = kStart + *c.pause;
    EXPECT_TRUE(pauses_.Over()) << "at its end";
    EXPECT_EQ(WaitTimeout(pauses_.Deadline(true), now), 0);
}

INSTANTIATE_TEST_SUITE_P(Connection, Phases,
                         testing::ValuesIn(std::vector<PhaseCase>{
                             {"NetcatsFirstMoments", [](Pauses& p) { p.Start(); }, Phase::Starting, 100, 100},
                             {"Relaying", [](Pauses& p) { p.Relay(); }, Phase::Relaying, std::nullopt, -1},
                             {"ResumeAfterAContinue", [](Pauses& p) { p.Resume(false); }, Phase::Resuming, 100, 100},
                             {"StartedInTheBackground", [](Pauses& p) { p.Resume(true); }, Phase::Resuming, 0, 0},
                             {"ReapingNetcat", [](Pauses& p) { p.Reap(); }, Phase::Reaping, 100, 100},
                             {"EndLineWithinItsBound", [](Pauses& p) { p.Close(); }, Phase::Closing, 500, 500},
                             {"DrainingForASlowReader", [](Pauses& p) { p.Drain(); }, Phase::Draining, std::nullopt,
                              -1},
                             {"Done", [](Pauses& p) { p.Finish(); }, Phase::Done, std::nullopt, -1},
                         }),
                         NameOf<PhaseCase>);

// The settle before a sleep, looked at when the step runs: whether the
// console's last bytes are shown and whether a pipe's reader still holds
// some; the stop is due or not, and the wait's next deadline.
struct Look {
    std::int64_t at;
    bool shown;
    bool readerHolds;
    bool due;
    std::optional<std::int64_t> next; // none once due
};

struct SettleCase {
    std::string name;
    bool watchReader;
    std::vector<Look> looks;
};

using Settle = DrivenPauses<SettleCase>;

TEST_P(Settle, StopsOnceTheLastBytesAreOutOrTheirBoundHasPassed)
{
    pauses_.Settle(SIGTTIN, GetParam().watchReader);
    EXPECT_EQ(pauses_.SleepSignal(), SIGTTIN);
    for (const Look& look : GetParam().looks) {
        now = kStart + look.at;
        bool asked = false;
        const bool due = pauses_.SleepDue(look.shown, [&] {
            asked = true;
            return look.readerHolds;
        });
        EXPECT_EQ(due, look.due) << "at " << look.at << " ms";
        EXPECT_FALSE(asked && !GetParam().watchReader) << "a terminal has no reader to ask";
        if (!due) {
            const std::optional<std::int64_t> next = pauses_.Deadline(look.shown);
            EXPECT_EQ(next ? std::optional(*next - kStart) : std::nullopt, look.next) << "at " << look.at << " ms";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sleep, Settle,
    testing::ValuesIn(std::vector<SettleCase>{
        {"TerminalTookThemAtOnce", false, {{0, true, false, true, std::nullopt}}},
        {"TerminalTookThemLate", false, {{0, false, false, false, 500}, {120, true, false, true, std::nullopt}}},
        {"TerminalNeverTookThem", false, {{499, false, false, false, 500}, {500, false, false, true, std::nullopt}}},
        {"PipesReaderTakesThemThenPassesThemOn",
         true,
         {{0, false, false, false, 500},
          {3, true, true, false, 8},
          {8, true, false, false, 28},
          {27, true, false, false, 28},
          {28, true, false, true, std::nullopt}}},
        {"PipesReaderThatNeverReads",
         true,
         {{0, true, true, false, 5},
          {495, true, true, false, 500},
          {500, true, true, false, 520},
          {520, true, true, true, std::nullopt}}},
    }),
    NameOf<SettleCase>);

TEST(WaitTimeout, IsTheTimeLeftWithinTheBound)
{
    EXPECT_EQ(WaitTimeout(std::nullopt, kStart), -1);
    EXPECT_EQ(WaitTimeout(kStart - 30, kStart), 0);
    EXPECT_EQ(WaitTimeout(kStart + 30, kStart), 30);
    EXPECT_EQ(WaitTimeout(kStart + 60000, kStart), 500);
    EXPECT_EQ(Soonest(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(Soonest(7, std::nullopt), 7);
    EXPECT_EQ(Soonest(std::nullopt, 7), 7);
    EXPECT_EQ(Soonest(9, 7), 7);
}

} // namespace
} // namespace dorvik
