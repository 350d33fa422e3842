#include "terminal/private_modes.h"

#include "terminal/control_parameters.h"

#include <algorithm>

namespace dorvik {

void SetPrivateModes(TerminalModes& modes, SavedCursors& saved, const ControlParameters& parameters, bool set) noexcept
{
    for (std::size_t i = 0; i < parameters.count; ++i) {
        const int mode = parameters.Get(i, 0, -1);
        switch (mode) {
        case 1:
            modes.cursorKeys = set;
            break;
        case 5:
            modes.reverseVideo = set;
            break;
        case 6:
            modes.origin = set;
            break;
        case 7:
            modes.noAutowrap = !set;
            break;
        case 12:
            modes.look.cursorBlinking = set;
            break;
        case 25:
            modes.cursorHidden = !set;
            break;
        case 9:
        case 1001:
            // Modes tmux has not: one replaces no other mode, and the end of
            // one leaves any other on. Either way what is left on ends with
            // its own reset, in tmux and in terminals that have them.
            if (set ? modes.mouse == 0 : modes.mouse == mode) {
                modes.mouse = set ? static_cast<std::uint16_t>(mode) : 0;
            } else if (!set && mode == 1001) {
                modes.mouse = 0; // tmux ends every mode here
            }
            break;
        case 1000:
        case 1002:
        case 1003:
            modes.mouse = set ? static_cast<std::uint16_t>(mode) : 0;
            break;
        case 1004:
            modes.focus = set;
            break;
        case 1005:
            modes.mouseUtf8 = set;
            break;
        case 1006:
            modes.mouseSgr = set;
            break;
        case 1015:
            modes.mouseUrxvt = set;
            break;
        case 2004:
            modes.paste = set;
            break;
        case 2026:
            modes.synchronized = set;
            break;
        case 47:
        case 1047:
        case 1049:
            if (set) {
                EnterAlternate(modes, saved, static_cast<std::uint16_t>(mode));
            } else {
                LeaveAlternate(modes, saved, static_cast<std::uint16_t>(mode));
            }
            break;
        default:
            break;
        }
    }
}

void SetModifyOtherKeys(TerminalModes& modes, char final, const ControlParameters& p) noexcept
{
    if (p.Get(0, 0, 0) != 4) {
        return;
    }
    if (final == 'n') {
        modes.modifyOtherKeys = 0;
        return;
    }
    const int level = p.Get(1, 0, 0);
    if (level >= 0 && level <= 3) {
        modes.modifyOtherKeys = static_cast<std::uint8_t>(level);
    }
}

// CSI > flags u pushes, CSI < n u pops, CSI = flags ; how u changes the
// flags on top.
void SetKeyboardFlags(TerminalModes& modes, char marker, const ControlParameters& p) noexcept
{
    auto& flags = modes.keyboardFlags;
    std::uint8_t& depth = modes.keyboardDepth;
    if (marker == '>') {
        const int pushed = p.Get(0, 0, 0);
        if (pushed == -1) {
            return;
        }
        if (depth == TerminalModes::kMostKeyboardPushes) {
            std::copy(flags.begin() + 2, flags.end(), flags.begin() + 1);
        } else {
            ++depth;
        }
        flags[depth] = Clamp16(pushed);
    } else if (marker == '<') {
        const int popped = p.Get(0, 1, 1);
        if (popped == -1) {
            return;
        }
        // Emptied, the stack leaves every flag off.
        const int kept = popped >= depth ? 0 : depth - popped;
        std::fill(flags.begin() + (popped >= depth ? 0 : kept + 1), flags.end(), std::uint16_t{0});
        depth = static_cast<std::uint8_t>(kept);
    } else if (marker == '=') {
        const int value = p.Get(0, 0, 0);
        const int how = p.Get(1, 1, 1);
        if (value == -1) {
            return;
        }
        const std::uint16_t f = Clamp16(value);
        if (how == 1) {
            flags[depth] = f;
        } else if (how == 2) {
            flags[depth] = static_cast<std::uint16_t>(flags[depth] | f);
        } else if (how == 3) {
            flags[depth] = static_cast<std::uint16_t>(flags[depth] & ~f);
        }
    }
}

} // namespace dorvik
