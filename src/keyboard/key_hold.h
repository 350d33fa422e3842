#pragma once

#include "host/clock.h"
#include "host/signals.h"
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
// the terminal's queue. Once bytes after it have been taken, its rest has
// come, and it waits for the end of the read that brings them; until then
// it waits kCutKeyMilliseconds from the take that found it, or from the
// first take after a continue: a stop cannot be seen, and the clock runs
// on while both threads are stopped.
class KeyHold {
public:
    // Long enough for a capture thread that is late by a scheduler's whim to
    // read the rest; short enough that a read that only happened to end
    // there costs next to nothing.
    static constexpr std::int64_t kCutKeyMilliseconds = 100;

    explicit KeyHold(KeyRing& ring, MillisecondSource clock = MillisecondClock,
                     ContinueSource continues = ContinueCount) noexcept
        : ring_(ring), clock_(clock), continues_(continues)
    {
    }

    // The keys ready now, whole; empty when none are.
    std::string TakeKeys();
    // The same, with the hot keys among them.
    KeyBatch Take() { return WithHotKeys(TakeKeys()); }
    // The last keys taken end where a read that filled the reader's buffer
    // ended: the rest of what the terminal wrote may still be in its queue.
    [[nodiscard]] bool EndedAtFullRead() const noexcept { return endedAtFullRead_; }
    // When a key held here or in the ring is due to go out.
    [[nodiscard]] std::optional<std::int64_t> Deadline() const noexcept;
    // Bytes taken from the ring that wait here.
    [[nodiscard]] std::size_t Held() const noexcept { return keys_.size(); }
    // Input has ended and every byte of it has been handed out.
    [[nodiscard]] bool AllTaken() const noexcept { return keys_.empty() && AllInputTaken(ring_); }

private:
    KeyRing& ring_;
    // The clock's reading, with the continues counted by then.
    struct Moment {
        std::int64_t now;
        std::uint32_t continues;
    };
    [[nodiscard]] Moment ReadMoment() const noexcept;
    // Bytes after the cut key's start have been taken: its rest has come.
    [[nodiscard]] bool RestCame() const noexcept { return cutKey_ > 0 && keys_.size() > cutKey_; }

    MillisecondSource clock_;
    ContinueSource continues_;
    // Taken from the ring: a cut key's start first, if one waits, then the
    // bytes of a read still being stored.
    std::string keys_;
    std::size_t cutKey_ = 0;
    std::int64_t cutDeadline_ = 0;
    std::uint32_t continuesAtCut_ = 0;
    bool endedAtFullRead_ = false;
};

} // namespace dorvik
