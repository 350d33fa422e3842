// Many bytes through the ring from a real second thread: order kept,
// nothing lost or doubled, also while a slow consumer lets the ring fill.
#include "keyboard/key_ring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace dorvik {
namespace {

// Every ESC is old by the time the consumer sees it.
std::int64_t ProducerClock()
{
    return 0;
}
std::int64_t ConsumerClock()
{
    return 1000;
}

std::uint8_t Sent(std::uint64_t i)
{
    return static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFFU);
}

std::uint8_t Received(std::uint8_t sent)
{
    return sent == 127 ? 8 : sent;
}

void Stream(std::uint64_t total, std::uint64_t pauseEvery)
{
    KeyRing ring;
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < total; ++i) {
            PushKey(ring, Sent(i), ProducerClock);
        }
    });
    std::string batch;
    std::uint64_t received = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t nextPause = pauseEvery;
    while (received < total) {
        batch.clear();
        TakeKeyBatch(ring, batch, ConsumerClock());
        if (batch.empty()) {
            // The producer may be asleep on a full ring, or need the core
            // this loop would spin on.
            std::this_thread::yield();
        }
        for (const char c : batch) {
            if (static_cast<std::uint8_t>(c) != Received(Sent(received))) {
                ++mismatches;
            }
            ++received;
        }
        if (pauseEvery != 0 && received >= nextPause) {
            nextPause += pauseEvery;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    producer.join();
    EXPECT_EQ(mismatches, 0U);
    EXPECT_EQ(received, total);
    EXPECT_EQ(ring.KeyHead.load(), ring.KeyTail.load()) << "nothing left over, nothing extra";
}

TEST(KeyRingStress, TensOfMillionsOfBytesInOrder)
{
    Stream(20'000'000, 0);
}

TEST(KeyRingStress, SlowConsumerFillsTheRing)
{
    Stream(2'000'000, 5'000);
}

} // namespace
} // namespace dorvik
