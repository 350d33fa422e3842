#include "terminal/screens.h"

#include "terminal/control_parameters.h"

namespace dorvik {

void SaveCursor(const TerminalModes& modes, SavedCursors& saved) noexcept
{
    saved.cursor = {modes.rendition, modes.g0LineDrawing, modes.g1LineDrawing, modes.shiftedOut, modes.origin};
}

void RestoreCursor(TerminalModes& modes, const SavedCursors& saved) noexcept
{
    modes.rendition = saved.cursor.rendition;
    modes.g0LineDrawing = saved.cursor.g0LineDrawing;
    modes.g1LineDrawing = saved.cursor.g1LineDrawing;
    modes.shiftedOut = saved.cursor.shiftedOut;
    modes.origin = saved.cursor.origin;
}

// There is one alternate screen: entering it again does nothing, and any
// of the three modes leaves it.
void EnterAlternate(TerminalModes& modes, SavedCursors& saved, std::uint16_t screen) noexcept
{
    if (modes.alternate != 0) {
        return;
    }
    modes.alternate = screen;
    saved.alternate = modes.rendition;
    if (screen == 1049) {
        saved.alternateCursor = true;
    }
}

// 1049 puts back the cursor and rendition it saved, even on the normal
// screen, as tmux does.
void LeaveAlternate(TerminalModes& modes, SavedCursors& saved, std::uint16_t screen) noexcept
{
    if (screen == 1049 && saved.alternateCursor) {
        modes.rendition = saved.alternate;
    }
    modes.alternate = 0;
    saved.alternateReset = false;
}

// The screen's height is unknown here: only a missing bottom counts as the
// last line. A region upside down is refused, as terminals do.
void SetRegion(TerminalModes& modes, const ControlParameters& p) noexcept
{
    const int topNumber = p.Get(0, 1, 1);
    const int bottomNumber = p.Get(1, 1, 0);
    if (topNumber == -1 || bottomNumber == -1) {
        return;
    }
    // Kept as the terminal would clip them, past any screen's height.
    const std::uint16_t top = Clamp16(topNumber);
    const std::uint16_t bottom = Clamp16(bottomNumber);
    if (bottom != 0 && top >= bottom) {
        return;
    }
    const bool whole = top == 1 && bottom == 0;
    modes.regionTop = whole ? 0 : top;
    modes.regionBottom = whole ? 0 : bottom;
}

} // namespace dorvik
