#pragma once

#include "host/clock.h"
#include "keyboard/hot_keys.h"
#include "keyboard/key_ring.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dorvik {

// Stands between the key ring and the connection and hands out whole
// batches. The ring holds a young ESC; beyond that a batch ends only where
// a read ended, and the start of a key at the end of a read that filled
// the reader's buffer waits for the next read, which brings its rest from
// the terminal's queue, until kCutKeyMilliseconds after it was taken.
class KeyHold {
public:
    // Long enough for a capture thread that is late by a scheduler's whim to
    // read the rest; short enough that a read that only happened to end
    // there costs next to nothing.
    static constexpr std::int64_t kCutKeyMilliseconds = 100;

    explicit KeyHold(KeyRing& ring, MillisecondSource clock = MillisecondClock) noexcept : ring_(ring), clock_(clock) {}

    // The keys ready now, whole; empty when none are.
    std::string TakeKeys();
    // The same, with the hot keys among them.
    KeyBatch Take() { return WithHotKeys(TakeKeys()); }
    // When a key held here or in the ring is due to go out.
    [[nodiscard]] std::optional<std::int64_t> Deadline() const noexcept;
    // Bytes taken from the ring that wait here.
    [[nodiscard]] std::size_t Held() const noexcept { return keys_.size(); }
    // Input has ended and every byte of it has been handed out.
    [[nodiscard]] bool AllTaken() const noexcept { return keys_.empty() && AllInputTaken(ring_); }

private:
    KeyRing& ring_;
    MillisecondSource clock_;
    // Taken from the ring: a cut key's start first, if one waits, then the
    // bytes of a read still being stored.
    std::string keys_;
    std::size_t cutKey_ = 0;
    std::int64_t cutDeadline_ = 0;
};

} // namespace dorvik
