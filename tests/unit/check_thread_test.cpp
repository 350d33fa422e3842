// The capture thread on a pipe, with a clock that moves on at every look.
#include "keyboard/check_thread.h"

#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>

namespace dorvik {
namespace {

std::int64_t Ticking()
{
    static std::atomic<std::int64_t> ticks{0};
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
    std::array<int, 2> fds{};
    ASSERT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
    KeyRing ring;
    auto capture = CreateThread<TCheckThread>(ring, fds[0], Ticking);
    const std::string keys = "\x1b[1;2Q\x1b[1;2P";
    ASSERT_EQ(::write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    EXPECT_TRUE(test::Eventually([&] { return static_cast<std::size_t>(ring.KeyHead.load()) == keys.size(); }));
    std::string batch;
    (void)TakeKeyBatch(ring, batch, HoldOfTheFirstOver);
    EXPECT_EQ(batch, keys);
    ::close(fds[1]);
    EXPECT_TRUE(test::Eventually([&] { return capture->Finished(); }));
    ::close(fds[0]);
}

} // namespace
} // namespace dorvik
