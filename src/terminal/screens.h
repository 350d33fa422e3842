#pragma once

#include "terminal/terminal_modes.h"

#include <cstdint>

namespace dorvik {

struct ControlParameters;

// What the terminal keeps to put back later: what ESC 7 saves besides the
// cursor's place, and what entering the alternate screen saved, for
// 1049's way back.
struct SavedCursors {
    struct Cursor {
        Rendition rendition;
        bool g0LineDrawing = false;
        bool g1LineDrawing = false;
        bool shiftedOut = false;
        bool origin = false;

        bool operator==(const Cursor&) const = default;
    };
    Cursor cursor;
    Rendition alternate;
    bool alternateCursor = false;
    // A full reset on the alternate screen: xterm left it and reset the
    // cursor 1049 would put back, tmux did neither.
    bool alternateReset = false;

    bool operator==(const SavedCursors&) const = default;
};

void SaveCursor(const TerminalModes& modes, SavedCursors& saved) noexcept;
void RestoreCursor(TerminalModes& modes, const SavedCursors& saved) noexcept;
void EnterAlternate(TerminalModes& modes, SavedCursors& saved, std::uint16_t screen) noexcept;
void LeaveAlternate(TerminalModes& modes, SavedCursors& saved, std::uint16_t screen) noexcept;
// CSI top ; bottom r.
void SetRegion(TerminalModes& modes, const ControlParameters& parameters) noexcept;

} // namespace dorvik
