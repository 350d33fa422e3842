#pragma once

#include "keyboard/hot_keys.h"
#include "keyboard/key_ring.h"
#include "keyboard/terminal_answers.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dorvik {

// The one stage between the key ring and the connection: it hands out
// whole batches, the terminal's answers to our questions taken out and
// the hot keys found, in one scan of one buffer. The ring holds a young
// ESC; beyond that a batch ends only where a read ended, and one start
// at the batch's end may wait here, with one deadline, by its own rule:
//  - a key's start at the end of a read that filled the reader's buffer
//    waits for the next read, which brings its rest from the terminal's
//    queue, kCutKeyMilliseconds from the take that found it;
//  - an answer's start waits for its rest, which the terminal wrote with
//    it, TerminalAnswers::kRestMilliseconds from the take that first
//    found it: where a read was cut, or while a group of ours is open,
//    even without a full read.
// Once bytes after it have been taken, its rest has come, and it waits
// for the end of the read that brings them. A stop cannot be seen, and
// the clock runs on while both threads are stopped: the wait starts again
// at the first take after a continue. Each take is given the caller's
// reading of the clock and of the continues' count, read together.
class KeyStage {
public:
    // Long enough for a capture thread that is late by a scheduler's whim to
    // read the rest; short enough that a read that only happened to end
    // there costs next to nothing.
    static constexpr std::int64_t kCutKeyMilliseconds = 100;

    // continueCount: the count of continues (ContinueCount) as the stage begins.
    KeyStage(KeyRing& ring, TerminalAnswers& answers, std::uint32_t continueCount) noexcept
        : ring_(ring), answers_(answers), continuesSeen_(continueCount)
    {
    }

    // The keys ready at now, with continueCount continues counted by then:
    // whole, without our answers, with their hot keys; empty when none are.
    KeyBatch Take(std::int64_t now, std::uint32_t continueCount);
    // When a start held here or an ESC held in the ring is due to go out.
    [[nodiscard]] std::optional<std::int64_t> Deadline() const noexcept;
    // Bytes taken from the ring that wait here.
    [[nodiscard]] std::size_t Held() const noexcept { return keys_.size(); }
    // Input has ended and every byte of it has been handed out.
    [[nodiscard]] bool AllTaken() const noexcept { return keys_.empty() && AllInputTaken(ring_); }

private:
    enum class Hold : std::uint8_t { None, Key, Answer };

    KeyRing& ring_;
    TerminalAnswers& answers_;
    std::uint32_t continuesSeen_;
    // Taken from the ring: a held start first, if one waits, then the
    // bytes of a read still being stored.
    std::string keys_;
    Hold hold_ = Hold::None;
    std::size_t held_ = 0;
    std::int64_t holdUntil_ = 0;
};

} // namespace dorvik
