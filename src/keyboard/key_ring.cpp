#include "keyboard/key_ring.h"

#include <unistd.h>

#include <cerrno>

namespace dorvik {

KeyRing processKeyRing; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kDelete = 127;
constexpr std::uint8_t kBackspace = 8;

// The producer announces that it waits, then looks at KeyTail again; the
// consumer moves KeyTail, then looks at the announcement. With all four
// steps sequentially consistent, one side always sees the other.
void WaitForFreeSlot(KeyRing& ring, std::uint8_t next)
{
    // One slot stays empty, since equal indexes mean an empty ring: with KeyTail 0 and head 255,
    // next wraps to 0 and the producer waits.
    while (next == ring.KeyTail.load(std::memory_order_acquire)) {
        // The consumer may be asleep with a full ring in front of it.
        WakeConsumer(ring);
        ring.ProducerWaiting.store(true, std::memory_order_seq_cst);
        if (next == ring.KeyTail.load(std::memory_order_seq_cst)) {
            ring.ProducerWaiting.wait(true, std::memory_order_seq_cst);
        }
        ring.ProducerWaiting.store(false, std::memory_order_relaxed);
    }
}

void ReleaseProducer(KeyRing& ring) noexcept
{
    // Adding zero keeps the value but puts a sequentially consistent step on KeyTail before the
    // load below; the release stores in TakeKeyBatch alone would let that load run ahead of them.
    ring.KeyTail.fetch_add(0, std::memory_order_seq_cst);
    if (ring.ProducerWaiting.load(std::memory_order_seq_cst)) {
        ring.ProducerWaiting.store(false, std::memory_order_seq_cst);
        ring.ProducerWaiting.notify_one();
    }
}

} // namespace

namespace {

template <typename Time>
void Store(KeyRing& ring, std::uint8_t key, Time time, ReadMark mark)
{
    const std::uint8_t head = ring.KeyHead.load(std::memory_order_relaxed);
    const auto next = static_cast<std::uint8_t>(head + 1);
    WaitForFreeSlot(ring, next);
    ring.KeyBuffer[head] = key;
    ring.KeyTimes[head] = time();
    ring.KeyReadEnds[head] = mark;
    ring.KeyHead.store(next, std::memory_order_release);
}

} // namespace

void PushKey(KeyRing& ring, std::uint8_t key, MillisecondSource clock)
{
    Store(ring, key, clock, ReadMark::Last);
}

void PushKey(KeyRing& ring, std::uint8_t key, std::int64_t capturedAt, ReadMark mark)
{
    Store(ring, key, [capturedAt] { return capturedAt; }, mark);
}

void WakeConsumer(const KeyRing& ring) noexcept
{
    if (ring.WakeFd < 0) {
        return;
    }
    const std::uint64_t one = 1;
    while (::write(ring.WakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void MarkInputEnded(KeyRing& ring) noexcept
{
    ring.InputEnded.store(true, std::memory_order_release);
    WakeConsumer(ring);
}

bool WaitAtReadGate(KeyRing& ring)
{
    ring.ReadRefused.store(true, std::memory_order_release);
    WakeConsumer(ring);
    ring.ReadGate.acquire();
    return !ring.GiveUpReading.load(std::memory_order_acquire);
}

void OpenReadGate(KeyRing& ring, bool readAgain) noexcept
{
    // Only a pending refusal earns a release; a permit left over would let the next WaitAtReadGate
    // through without an answer.
    if (!ring.ReadRefused.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    ring.GiveUpReading.store(!readAgain, std::memory_order_release);
    ring.ReadGate.release();
}

BatchEnd TakeKeyBatch(KeyRing& ring, std::string& pending, std::int64_t now)
{
    BatchEnd end;
    end.reads.from = pending.size();
    bool took = false;
    for (;;) {
        const std::uint8_t tail = ring.KeyTail.load(std::memory_order_relaxed);
        if (tail == ring.KeyHead.load(std::memory_order_acquire)) {
            break;
        }
        std::uint8_t key = ring.KeyBuffer[tail];
        if (key == kDelete) {
            key = kBackspace;
        }
        if (key == kEscape && now - ring.KeyTimes[tail] < kEscapeHoldMilliseconds) {
            end.at = pending.size();
            end.readFilled = false;
            break;
        }
        const ReadMark mark = ring.KeyReadEnds[tail];
        ring.KeyTail.store(static_cast<std::uint8_t>(tail + 1), std::memory_order_release);
        pending.push_back(static_cast<char>(key));
        took = true;
        if (mark != ReadMark::Inside) {
            end.at = pending.size();
            end.readFilled = mark == ReadMark::LastOfFull;
            // The producer may refill the ring meanwhile: past the set's
            // size a read's end goes unmarked.
            if (const std::size_t i = pending.size() - 1 - end.reads.from;
                !end.readFilled && i < end.reads.ended.size()) {
                end.reads.ended.set(i);
            }
        }
    }
    if (took) {
        ReleaseProducer(ring);
    }
    return end;
}

void DropKeys(KeyRing& ring) noexcept
{
    ring.KeyTail.store(ring.KeyHead.load(std::memory_order_acquire), std::memory_order_release);
    ReleaseProducer(ring);
}

std::optional<std::int64_t> HeldKeyDeadline(const KeyRing& ring) noexcept
{
    const std::uint8_t tail = ring.KeyTail.load(std::memory_order_relaxed);
    if (tail == ring.KeyHead.load(std::memory_order_acquire) || ring.KeyBuffer[tail] != kEscape) {
        return std::nullopt;
    }
    return ring.KeyTimes[tail] + kEscapeHoldMilliseconds;
}

bool AllInputTaken(const KeyRing& ring) noexcept
{
    // InputEnded is loaded first: once it reads true, the KeyHead load sees the last byte too.
    return ring.InputEnded.load(std::memory_order_acquire) &&
           ring.KeyTail.load(std::memory_order_relaxed) == ring.KeyHead.load(std::memory_order_acquire);
}

} // namespace dorvik
