#pragma once

#include "terminal/look_as_found.h"
#include "terminal/screen_modes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvik {

// The remote's output on its way to the terminal, and the terminal's own
// look around it: follows the output through the model, says where the
// pushes and questions that learn the look go, holds back the start of a
// sequence a read cut off while it may still be a first change (the
// terminal shows nothing of it meanwhile), and makes the bytes of the way
// out and of the way back.
class LookKeeper {
public:
    // How long a cut sequence's start waits for its end.
    static constexpr std::int64_t kCutMilliseconds = 100;
    // A longer start goes on at once: too long to be a look's change.
    static constexpr std::size_t kMostHeldBytes = 256;

    // The terminal may be asked (see LookAsFound::MayAsk); otherwise only
    // its stacks are pushed, which need no answer.
    void MayAsk(bool cursor, bool colours) noexcept { look_.MayAsk(cursor, colours); }

    // What goes to the terminal for a piece of output.
    struct Shown {
        std::string held;                 // the start of a cut sequence, held back before
        std::string_view head;            // up to the end of the sequence the output starts in
        std::string pushes;               // onto the terminal's stacks
        std::string questions;            // to ask, bare; none if empty
        bool learnFirst = false;          // pushes and questions go before held, else after head
        std::uint32_t requestsBefore = 0; // the remote's DA1 requests before them
        std::uint32_t requestsAfter = 0;  // and after them
        std::uint32_t identifyBefore = 0; // the same for ESC Z
        std::uint32_t identifyAfter = 0;
        std::string_view rest;
    };
    // The output as it comes, at now; rest may leave out a start it holds.
    [[nodiscard]] Shown Show(std::string_view output, std::int64_t now);
    // When a held start goes on; none while nothing is held.
    [[nodiscard]] std::optional<std::int64_t> Deadline() const noexcept
    {
        return held_.empty() ? std::nullopt : std::optional(heldUntil_);
    }
    // A held start whose end did not come, asked about first.
    [[nodiscard]] Shown Release();

    // One answer to our questions, whole, as the terminal wrote it.
    void Learn(std::string_view answer) { look_.Learn(answer); }

    // The bytes that switch off what the remote left on and give the look
    // back as found; empty where nothing is on.
    [[nodiscard]] std::string SwitchOff();
    // What the last switch-off turned off, once; empty where nothing is.
    [[nodiscard]] std::string SwitchBackOn();
    [[nodiscard]] bool OffForNow() const noexcept { return offForNow_; }
    // The remote switched the terminal's answers to C1 controls (S8C1T).
    [[nodiscard]] bool EightBitAnswers() const noexcept { return modes_.Modes().eightBitAnswers; }

private:
    [[nodiscard]] LookAsFound::Pushes PushesNow() const noexcept;
    // Holds rest's last sequence, cut after its escape, where it may be a
    // first change.
    void HoldCut(Shown& shown, std::int64_t now);

    ScreenModes modes_;
    LookAsFound look_;
    std::uint8_t taken_ = 0; // the parts pushed or asked for already
    // The model followed bytes of ours (the way out, the way back) since
    // Show last took what the output changed.
    bool ownFollowed_ = false;
    std::string held_;
    std::int64_t heldUntil_ = 0;
    // What switches the remote's modes on again once the console is ours.
    std::string toRestore_;
    bool offForNow_ = false;
};

} // namespace dorvik
