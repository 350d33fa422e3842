#pragma once

#include "terminal/screens.h"
#include "terminal/terminal_modes.h"

namespace dorvik {

struct ControlParameters;

// CSI ? modes h or l: each mode the model follows, the alternate screens
// among them.
void SetPrivateModes(TerminalModes& modes, SavedCursors& saved, const ControlParameters& parameters, bool set) noexcept;

// The keyboard's protocols: CSI > 4 ; level m and CSI > 4 n for
// modifyOtherKeys, and the extended protocol's stack of flags, CSI marker
// flags u.
void SetModifyOtherKeys(TerminalModes& modes, char final, const ControlParameters& parameters) noexcept;
void SetKeyboardFlags(TerminalModes& modes, char marker, const ControlParameters& parameters) noexcept;

} // namespace dorvik
