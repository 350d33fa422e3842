// The capture thread on a pipe, with a clock that moves on at every look.
#include "keyboard/check_thread.h"

#include "harness.h"
#include "host/fd.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>

namespace dorvik {
namespace {

// Starts again at 0 in every test that uses it, so a repeated run sees the
// same times as the first.
std::atomic<std::int64_t> ticks{0}; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::int64_t Ticking()
{
    return ticks.fetch_add(20);
}

// Long enough after the first look that an ESC stored then is no longer
// held, while one stamped at a later look still would be.
std::int64_t HoldOfTheFirstOver()
{
    return kEscapeHoldMilliseconds;
}

// Shift-F2 and Shift-F1 in one read reach the relay in one batch, where
// Shift-F1 wins: the hold of the second ESC must not cut the read.
TEST(KeyCapture, TheBytesOfOneReadAreOneBatch)
{
    ticks = 0;
    std::array<int, 2> fds{};
    ASSERT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
    KeyRing ring;
    auto capture = CreateThread<TCheckThread>(ring, fds[0], Ticking);
    const std::string keys = "\x1b[1;2Q\x1b[1;2P";
    ASSERT_EQ(::write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    EXPECT_TRUE(test::Eventually([&] { return static_cast<std::size_t>(ring.KeyHead.load()) == keys.size(); }));
    std::string batch;
    (void)TakeKeyBatch(ring, batch, HoldOfTheFirstOver());
    EXPECT_EQ(batch, keys);
    ::close(fds[1]);
    EXPECT_TRUE(test::Eventually([&] { return capture->Finished(); }));
    ::close(fds[0]);
}

// A read of nothing is the end of a file or a pipe; from what was a
// terminal when the reader was made (a Ctrl-D in a line mode, a hang-up,
// after which it no longer answers as a terminal) it is the relay loop's
// to judge.
enum class Source { ClosedPipe, DevNull, CtrlDInLineMode, HungUpTerminal };

struct EmptyReadCase {
    const char* name;
    Source source;
    InputEnding expected;
};

void PrintTo(const EmptyReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class EmptyRead : public testing::TestWithParam<EmptyReadCase> {};

TEST_P(EmptyRead, SaysWhatItMeans)
{
    const EmptyReadCase& c = GetParam();
    Fd input;
    Fd other;
    if (c.source == Source::ClosedPipe) {
        std::array<int, 2> fds{};
        ASSERT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
        input = Fd(fds[0]);
        other = Fd(fds[1]);
    } else if (c.source == Source::DevNull) {
        input = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); // NOLINT(cppcoreguidelines-pro-type-vararg)
    } else {
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        other = Fd(master);
        input = Fd(slave);
    }
    ASSERT_TRUE(input.Valid());
    InputReader reader(input.Get());
    if (c.source == Source::CtrlDInLineMode) {
        ASSERT_EQ(::write(other.Get(), "\x04", 1), 1);
    } else {
        other.Reset();
    }
    EXPECT_FALSE(reader.Take().has_value());
    EXPECT_EQ(reader.Ending(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Inputs, EmptyRead,
                         testing::Values(EmptyReadCase{"ClosedPipe", Source::ClosedPipe, InputEnding::EndOfInput},
                                         EmptyReadCase{"DevNull", Source::DevNull, InputEnding::EndOfInput},
                                         EmptyReadCase{"CtrlDInLineMode", Source::CtrlDInLineMode,
                                                       InputEnding::Refused},
                                         EmptyReadCase{"HungUpTerminal", Source::HungUpTerminal, InputEnding::Refused}),
                         [](const testing::TestParamInfo<EmptyReadCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace dorvik
