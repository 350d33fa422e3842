#pragma once

#include "host/process.h"
#include "keyboard/hot_keys.h"
#include "keyboard/key_stage.h"
#include "keyboard/key_ring.h"
#include "keyboard/terminal_answers.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace dorvik {

// The keys on their way to netcat: the stage they come from, whole, with
// the terminal's answers to our own questions taken out and the hot keys
// found, the batches translated and queued in the order taken, each to go
// in one write, and the bound on what waits in memory.
class OutgoingKeys {
public:
    // Keys held or queued up to this much; beyond it the ring fills and the
    // capture waits for room.
    static constexpr std::size_t kMostWaitingBytes = std::size_t{16} * 1024 * 1024;

    // continueCount: the count of continues as the keys begin (KeyStage).
    OutgoingKeys(KeyRing& ring, std::uint32_t continueCount) noexcept : stage_(ring, answers_, continueCount) {}

    // The next batch at now, with continueCount continues counted by then:
    // without our answers, with its hot keys; nothing while the bound is
    // reached.
    KeyBatch Take(std::int64_t now, std::uint32_t continueCount)
    {
        return Taking() ? stage_.Take(now, continueCount) : KeyBatch{};
    }
    // Where our questions to the terminal are asked and their answers kept.
    [[nodiscard]] TerminalAnswers& Answers() noexcept { return answers_; }
    // Translates the keys and queues them.
    void Queue(std::string keys);
    // Sends the queued batches, oldest first, for as long as netcat's input
    // takes them, and closes it once our input has ended and all went out.
    void Send(TOutputPipeStream& input);
    // The wait found room in netcat's input.
    void InputHasRoom() noexcept { inputFull_ = false; }
    // Batches wait for room in netcat's input.
    [[nodiscard]] bool WaitingForRoom() const noexcept { return !queued_.empty() && !inputClosed_; }
    // When a held key is due; none while nothing is taken.
    [[nodiscard]] std::optional<std::int64_t> Deadline() const noexcept
    {
        return Taking() ? stage_.Deadline() : std::nullopt;
    }

private:
    [[nodiscard]] bool Taking() const noexcept { return stage_.Held() + queuedBytes_ < kMostWaitingBytes; }

    TerminalAnswers answers_;
    KeyStage stage_;
    std::deque<std::string> queued_;
    std::size_t queuedBytes_ = 0;
    bool inputFull_ = false;   // the last write found no room; wait for it
    bool inputClosed_ = false; // our input ended and all of it went out
};

} // namespace dorvik
