#include "keyboard/key_ring.h"
#include "driven_clock.h"

#include "host/clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>
#include <thread>

namespace dorvik {
namespace {

using namespace std::string_literals;

class KeyRingTest : public testing::Test {
protected:
    // The clock is a global shared by all tests, so each one has to start it again at 1000; the
    // ring is new with each fixture.
    void SetUp() override { now = 1000; }

    void Push(const std::string& bytes)
    {
        for (const char c : bytes) {
            PushKey(ring_, static_cast<std::uint8_t>(c), TestClock);
        }
    }
    std::string Take()
    {
        std::string batch;
        TakeKeyBatch(ring_, batch, now);
        return batch;
    }

    KeyRing ring_;
};

TEST_F(KeyRingTest, EmptyRingGivesEmptyBatch)
{
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(ring_.KeyHead.load(), 0);
    EXPECT_EQ(ring_.KeyTail.load(), 0);
}

TEST_F(KeyRingTest, LoneEscapeIsHeldFiftyMilliseconds)
{
    Push("\x1b");
    now += 49;
    EXPECT_EQ(Take(), "");
    // Captured at 1000, the ESC is due at 1000 + 50 = 1050. At 1049 it is still held, and at 1050
    // exactly it goes out.
    EXPECT_EQ(HeldKeyDeadline(ring_), 1050);
    now += 1;
    EXPECT_EQ(Take(), "\x1b");
    EXPECT_EQ(HeldKeyDeadline(ring_), std::nullopt);
}

TEST_F(KeyRingTest, SequenceIsTakenTogether)
{
    Push("\x1bOP");
    EXPECT_EQ(Take(), "");
    now += 50;
    EXPECT_EQ(Take(), "\x1bOP");
}

TEST_F(KeyRingTest, LettersBeforeAHeldEscapeGoOut)
{
    Push("ab\x1b[H");
    EXPECT_EQ(Take(), "ab");
    now += 50;
    EXPECT_EQ(Take(), "\x1b[H");
}

TEST_F(KeyRingTest, LettersBehindAHeldEscapeWaitWithIt)
{
    Push("\x1b");
    now += 20;
    Push("xy");
    EXPECT_EQ(Take(), "");
    now += 30;
    // The letters came at 1020 but don't start a wait of their own: they leave with the ESC at
    // 1050, which keeps the order.
    EXPECT_EQ(Take(), "\x1bxy");
}

TEST_F(KeyRingTest, YoungEscapeEndsTheBatchOfAnOldOne)
{
    Push("\x1bOP");
    now += 100;
    Push("\x1bOQ");
    // At 1100 the first ESC is 100 old and goes, while the second is new and is held until 1150,
    // so the batch stops in front of it.
    EXPECT_EQ(Take(), "\x1bOP");
    now += 50;
    EXPECT_EQ(Take(), "\x1bOQ");
}

TEST_F(KeyRingTest, OnlyDeleteIsChanged)
{
    Push("\x7f\x08\x1a\x03"s + '\0');
    EXPECT_EQ(Take(), "\x08\x08\x1a\x03"s + '\0');
    EXPECT_EQ(ring_.KeyBuffer[0], 127) << "the slot itself keeps the byte";
}

TEST_F(KeyRingTest, IndicesWrap)
{
    std::string first;
    for (int i = 0; i < 255; ++i) {
        first.push_back(static_cast<char>('A' + (i % 26)));
    }
    Push(first);
    std::string taken;
    while (taken.size() < 200) {
        const std::uint8_t tail = ring_.KeyTail.load();
        taken.push_back(static_cast<char>(ring_.KeyBuffer[tail]));
        ring_.KeyTail.store(static_cast<std::uint8_t>(tail + 1));
    }
    EXPECT_EQ(ring_.KeyHead.load(), 255);
    EXPECT_EQ(ring_.KeyTail.load(), 200);

    Push("!");
    EXPECT_EQ(ring_.KeyHead.load(), 0);
    EXPECT_EQ(Take(), first.substr(200) + "!");
    EXPECT_EQ(ring_.KeyTail.load(), 0);
}

TEST_F(KeyRingTest, EndOfInputCountsOnlyOnceEverythingIsTaken)
{
    Push("\x1b");
    MarkInputEnded(ring_);
    EXPECT_FALSE(AllInputTaken(ring_));
    now += 50;
    EXPECT_EQ(Take(), "\x1b");
    EXPECT_TRUE(AllInputTaken(ring_));
}

// A batch may be cut behind the last read it took, and behind everything
// when a held ESC stopped it.
TEST_F(KeyRingTest, BatchSaysWhereTheLastReadItTookEnded)
{
    std::string batch;
    EXPECT_EQ(TakeKeyBatch(ring_, batch, now).at, std::nullopt);
    PushKey(ring_, 'a', now, ReadMark::LastOfFull);
    PushKey(ring_, 'b', now, ReadMark::Last);
    PushKey(ring_, 'c', now, ReadMark::Inside);
    BatchEnd end = TakeKeyBatch(ring_, batch, now);
    EXPECT_EQ(batch, "abc");
    EXPECT_EQ(end.at, 2U);
    EXPECT_FALSE(end.readFilled);
    PushKey(ring_, 'd', now, ReadMark::LastOfFull);
    PushKey(ring_, 27, now, ReadMark::Last);
    end = TakeKeyBatch(ring_, batch, now);
    EXPECT_EQ(batch, "abcd");
    EXPECT_EQ(end.at, 4U) << "a held ESC ends it too";
    EXPECT_FALSE(end.readFilled);
    batch.clear();
    PushKey(ring_, 'e', now, ReadMark::LastOfFull);
    now += 50;
    end = TakeKeyBatch(ring_, batch, now);
    EXPECT_EQ(batch, "\x1b"
                     "e");
    EXPECT_EQ(end.at, 2U);
    EXPECT_TRUE(end.readFilled);
}

TEST_F(KeyRingTest, FullRingMakesTheProducerWaitAndLosesNothing)
{
    std::string typed;
    for (int i = 0; i < 600; ++i) {
        typed.push_back(static_cast<char>('a' + (i % 26)));
    }
    std::thread producer([&] { Push(typed); });
    std::string received;
    while (received.size() < typed.size()) {
        received += Take();
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(received, typed);
}

TEST_F(KeyRingTest, ProducerWakesTheConsumerThroughItsEventFd)
{
    std::array<int, 2> fds{};
    ASSERT_EQ(::pipe(fds.data()), 0);
    // A pipe stands in for the event descriptor: it hands back the raw 8 bytes written, so the
    // count of 1 can be checked.
    ring_.WakeFd = fds[1];
    WakeConsumer(ring_);
    std::uint64_t count = 0;
    ASSERT_EQ(::read(fds[0], &count, sizeof count), static_cast<ssize_t>(sizeof count));
    EXPECT_EQ(count, 1U);
    ::close(fds[0]);
    ::close(fds[1]);
}

// A lone ESC stamped as the capture thread stamps it, its age judged as the
// consumer judges it, at nanoseconds that the millisecond clock cuts short:
// it goes out no earlier than 50 ms after its capture.
struct EscapeAge {
    long capturedNs; // into the second
    long takenNs;
    bool taken;
};

class LoneEscape : public testing::TestWithParam<EscapeAge> {};

TEST_P(LoneEscape, NeverLeavesBeforeItIs50msOld)
{
    const EscapeAge& c = GetParam();
    KeyRing ring;
    PushKey(ring, 27, Milliseconds({7, c.capturedNs}, true), ReadMark::Last);
    now = Milliseconds({7, c.takenNs}, false);
    std::string batch;
    TakeKeyBatch(ring, batch, now);
    EXPECT_EQ(batch == "\x1b", c.taken) << "after " << (c.takenNs - c.capturedNs) / 1000 << " us";
    EXPECT_TRUE(c.takenNs - c.capturedNs >= kEscapeHoldMilliseconds * 1000000 || !c.taken);
}

INSTANTIATE_TEST_SUITE_P(Clock, LoneEscape,
                         testing::Values(EscapeAge{900000, 50300000, false}, // 49.4 ms, once taken
                                         EscapeAge{0, 50000000, true},       // exactly 50 ms
                                         EscapeAge{1, 50000000, false}, EscapeAge{400000, 50999999, false},
                                         EscapeAge{400000, 51000000, true},
                                         EscapeAge{999999999 - 50000000, 999999999, false}));

} // namespace
} // namespace dorvik
