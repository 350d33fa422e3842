#pragma once

#include "host/clock.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <semaphore>
#include <string>

namespace dorvik {

// Where a slot's byte stands in the read that brought it: inside, last, or
// last of a read that filled the reader's buffer, so that more was already
// waiting behind it.
enum class ReadMark : std::uint8_t { Inside, Last, LastOfFull };

// The keys typed since the relay loop last looked, each with the time it was
// captured. One producer (the capture thread), one consumer (the relay
// loop), no lock: the producer publishes a slot by the release store of
// KeyHead after writing it, the consumer frees slots by the release store of
// KeyTail after reading them.
struct KeyRing {
    std::array<std::uint8_t, 256> KeyBuffer{};
    std::array<std::int64_t, 256> KeyTimes{};
    std::array<ReadMark, 256> KeyReadEnds{};
    std::atomic<std::uint8_t> KeyHead{0};
    std::atomic<std::uint8_t> KeyTail{0};

    // Set, after its last byte, once standard input has reached its end.
    std::atomic<bool> InputEnded{false};
    // The producer sleeps on this while all 255 usable slots are unread.
    std::atomic<bool> ProducerWaiting{false};
    // An eventfd the producer writes once a read's bytes are published (the
    // signal handlers write it too), so the consumer can sleep in poll; -1
    // for none. Set before the producer starts and never closed, since the
    // producer outlives the consumer.
    int WakeFd = -1;

    // The terminal refused a read (EIO) or gave nothing: the producer sets
    // ReadRefused and waits at ReadGate; the consumer, which knows whether
    // that meant the background or a hang-up, opens the gate, with
    // GiveUpReading set when no read will ever work again.
    std::atomic<bool> ReadRefused{false};
    std::atomic<bool> GiveUpReading{false};
    std::binary_semaphore ReadGate{0};
};

// The ring of the process: the capture thread fills it, the relay loop takes from it.
extern KeyRing processKeyRing; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Producer side. Stores one byte, as a read of its own, and its capture
// time; when every slot is unread it wakes the consumer and waits for a free
// one, so no byte is lost.
void PushKey(KeyRing& ring, std::uint8_t key, MillisecondSource clock);
// The same, with the time it was captured and its place in its read given.
void PushKey(KeyRing& ring, std::uint8_t key, std::int64_t capturedAt, ReadMark mark);
void WakeConsumer(const KeyRing& ring) noexcept;
void MarkInputEnded(KeyRing& ring) noexcept;
// Reports a refused read and waits until the consumer says what next: true
// to read again.
bool WaitAtReadGate(KeyRing& ring);

// The bytes of pending, from where a take began, that ended a read that did
// not fill the reader's buffer: nothing cut in the terminal's queue goes on
// after them.
struct ReadEnds {
    std::size_t from = 0;
    std::bitset<256> ended; // a take holds the ring's 255 bytes, unless refilled meanwhile

    [[nodiscard]] bool At(std::size_t i) const noexcept
    {
        return i >= from && i - from < ended.size() && ended[i - from];
    }
};

// Where pending may be cut after a TakeKeyBatch: behind the last byte taken
// that ended a read, or behind everything when a held ESC stopped the batch
// (nothing after an ESC completes what came before it).
struct BatchEnd {
    std::optional<std::size_t> at; // a length of pending; none when neither happened
    bool readFilled = false;       // the read that ends there filled the reader's buffer
    ReadEnds reads;                // of the bytes this take appended
};

// Consumer side. Appends the ready keys to pending: DEL arrives as BS, and an
// ESC younger than 50 ms stays in the ring with everything behind it, so the
// rest of its sequence can join it in one batch; an ESC's age is judged at now.
BatchEnd TakeKeyBatch(KeyRing& ring, std::string& pending, std::int64_t now);
// When the ESC held at the read position turns 50 ms old.
[[nodiscard]] std::optional<std::int64_t> HeldKeyDeadline(const KeyRing& ring) noexcept;
// Drops every key the ring holds, a held ESC too, and lets a producer
// waiting for room go on.
void DropKeys(KeyRing& ring) noexcept;
// True once input has ended and every byte before the end has been taken.
[[nodiscard]] bool AllInputTaken(const KeyRing& ring) noexcept;
// Lets a producer waiting at the gate go on: to read again, or to end.
void OpenReadGate(KeyRing& ring, bool readAgain) noexcept;

constexpr std::int64_t kEscapeHoldMilliseconds = 50;

} // namespace dorvik
