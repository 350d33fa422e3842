// The delay before a stop, on a clock the test drives.
#include "frontend/pauses.h"
#include "driven_clock.h"

#include <gtest/gtest.h>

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
    StopDelay delay_;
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

// The delay before a stop, looked at when the step runs: whether the
// console's last bytes are shown and whether a pipe's reader still holds
// some; the stop is due or not, and the wait's next deadline.
struct Look {
    std::int64_t at;
    bool shown;
    bool readerHolds;
    bool due;
    std::optional<std::int64_t> next; // none once due
};

struct StopCase {
    std::string name;
    bool watchReader;
    std::vector<Look> looks;
};

using DelayedStop = DrivenPauses<StopCase>;

TEST_P(DelayedStop, StopsOnceTheLastBytesAreOutOrTheirBoundHasPassed)
{
    delay_.Begin(now, SIGTTIN, GetParam().watchReader);
    EXPECT_EQ(delay_.Signal(), SIGTTIN);
    for (const Look& look : GetParam().looks) {
        now = kStart + look.at;
        bool asked = false;
        const bool due = delay_.Due(now, look.shown, [&] {
            asked = true;
            return look.readerHolds;
        });
        EXPECT_EQ(due, look.due) << "at " << look.at << " ms";
        EXPECT_FALSE(asked && !GetParam().watchReader) << "a terminal has no reader to ask";
        if (!due) {
            const std::optional<std::int64_t> next = delay_.Deadline(now, look.shown);
            EXPECT_EQ(next ? std::optional(*next - kStart) : std::nullopt, look.next) << "at " << look.at << " ms";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sleep, DelayedStop,
    testing::ValuesIn(std::vector<StopCase>{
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
    NameOf<StopCase>);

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
