#pragma once

#include "terminal/look_changes.h"
#include "terminal/screens.h"
#include "terminal/terminal_modes.h"
#include "terminal/vt_parser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace dorvik {

// Follows, in the output as it goes to the terminal, the state of the
// terminal that a remote program can leave changed, so that the way back
// to the shell can take the terminal back to how it was found, and a
// return from a sleep can put the remote program's state back. tmux's
// reading of the output is the model where terminals differ.
class ScreenModes final : private VtParser::Sink {
public:
    // The bytes as they go to the terminal, split anywhere.
    void Follow(std::string_view output) noexcept;
    // Follows output only until the sequence or string it was cut off in
    // ends; returns how many bytes that took, all of them where it goes on.
    std::size_t FollowToItsEnd(std::string_view output) noexcept;
    // Bytes that take the terminal from here to the state at start, first
    // ending a sequence or string the output was cut off in; empty when the
    // terminal is as found and nothing is cut off. Both ways are read from
    // one table (switches.h).
    [[nodiscard]] std::string SwitchOff() const;
    // Bytes that take a terminal in the state at start back to here; empty
    // when nothing is to be put back.
    [[nodiscard]] std::string SwitchOn() const;

    [[nodiscard]] const TerminalModes& Modes() const noexcept { return modes_; }
    [[nodiscard]] const SavedCursors& Saved() const noexcept { return saved_; }
    [[nodiscard]] VtParser::Cut CutOff() const noexcept { return parser_.CutOff(); }
    [[nodiscard]] bool CutAfterItsEscape() const noexcept { return parser_.CutAfterItsEscape(); }
    // What the output did to the look as the terminal held it; not part of
    // what decides later output.
    [[nodiscard]] const LookChanges& Changes() const noexcept { return changes_; }
    // The parts changed for the first time since last taken.
    std::uint8_t TakeFresh() noexcept { return std::exchange(changes_.fresh, 0); }
    // The remote's requests for the device attributes since last taken.
    std::uint32_t TakeAttributeRequests() noexcept { return std::exchange(changes_.attributeRequests, 0); }
    // Its old form, ESC Z, which not every terminal answers.
    std::uint32_t TakeIdentifyRequests() noexcept { return std::exchange(changes_.identifyRequests, 0); }
    // The colours set since last taken.
    ColourSet TakeTouched() noexcept { return std::exchange(changes_.touched, {}); }
    // Everything that decides what later output does, saved cursors too.
    [[nodiscard]] bool SameAs(const ScreenModes& other) const noexcept;

private:
    void Shift(bool out) noexcept override;
    void Escape(std::string_view intermediates, char final) noexcept override;
    void Control(std::string_view intermediates, std::string_view parameters, char final) noexcept override;
    void OperatingSystemCommand(std::string_view text, bool whole) noexcept override;

    void Reset() noexcept;

    VtParser parser_;
    TerminalModes modes_;
    SavedCursors saved_;
    LookChanges changes_;
};

} // namespace dorvik
