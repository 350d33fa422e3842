#include "terminal/screen_modes.h"

#include "terminal/control_parameters.h"
#include "terminal/private_modes.h"

namespace dorvik {

void ScreenModes::Follow(std::string_view output) noexcept
{
    parser_.Feed(output, *this);
}

std::size_t ScreenModes::FollowToItsEnd(std::string_view output) noexcept
{
    return parser_.FeedToItsEnd(output, *this);
}

bool ScreenModes::SameAs(const ScreenModes& other) const noexcept
{
    return parser_ == other.parser_ && modes_ == other.modes_ && saved_ == other.saved_;
}

void ScreenModes::Shift(bool out) noexcept
{
    modes_.shiftedOut = out;
}

void ScreenModes::Escape(std::string_view intermediates, char final) noexcept
{
    if (intermediates.empty()) {
        switch (final) {
        case '7':
            SaveCursor(modes_, saved_);
            break;
        case '8':
            RestoreCursor(modes_, saved_);
            break;
        case '=':
            modes_.keypad = true;
            break;
        case '>':
            modes_.keypad = false;
            break;
        case 'c':
            Reset();
            changes_.Change(kCursorPart | kColoursPart);
            break;
        case 'Z':
            ++changes_.identifyRequests;
            break;
        default:
            break;
        }
        return;
    }
    // S8C1T and S7C1T: how the terminal's answers come from now on. A full
    // reset goes back to 7-bit ones, a soft reset (DECSTR) does not, as in
    // xterm.
    if (intermediates == " " && (final == 'G' || final == 'F')) {
        modes_.eightBitAnswers = final == 'G';
        return;
    }
    // Only line drawing and ASCII are told apart, as in tmux.
    if (intermediates.size() != 1 || (final != '0' && final != 'B')) {
        return;
    }
    if (intermediates[0] == '(') {
        modes_.g0LineDrawing = final == '0';
    } else if (intermediates[0] == ')') {
        modes_.g1LineDrawing = final == '0';
    }
}

void ScreenModes::Control(std::string_view intermediates, std::string_view parameters, char final) noexcept
{
    // Cursor movement and the like, the bulk of sequences, change nothing
    // followed here; a switch, as this runs for every sequence. look: what
    // the look as found follows too.
    bool look = false;
    switch (final) {
    case 'c':
    case 't':
    case 'P':
    case 'Q':
        look = true;
        break;
    case 'h':
    case 'l':
    case 'q':
        look = true;
        [[fallthrough]];
    case 'm':
    case 'n':
    case 'r':
    case 's':
    case 'u':
        break;
    default:
        return;
    }
    ControlParameters p;
    if (!SplitParameters(parameters, p)) {
        return;
    }
    if (look) {
        changes_.FollowControl(intermediates, p, final);
        if (final == 'P' && intermediates == "#") {
            changes_.KeepColourEntry(modes_.look);
        }
    }
    if (intermediates.empty()) {
        switch (final) {
        case 'h':
        case 'l':
            for (std::size_t i = 0; i < p.count; ++i) {
                if (p.Get(i, 0, -1) == 4) {
                    modes_.insert = final == 'h';
                }
            }
            break;
        case 'm':
            FollowRendition(modes_.rendition, p);
            break;
        case 'r':
            SetRegion(modes_, p);
            break;
        case 's':
            SaveCursor(modes_, saved_);
            break;
        case 'u':
            RestoreCursor(modes_, saved_);
            break;
        default:
            break;
        }
        return;
    }
    if (intermediates.size() != 1) {
        return;
    }
    const char marker = intermediates[0];
    if (marker == '?' && (final == 'h' || final == 'l')) {
        SetPrivateModes(modes_, saved_, p, final == 'h');
    } else if (marker == '>' && (final == 'm' || final == 'n')) {
        SetModifyOtherKeys(modes_, final, p);
    } else if (final == 'u') {
        SetKeyboardFlags(modes_, marker, p);
    } else if (marker == ' ' && final == 'q') {
        const int style = p.Get(0, 0, 0);
        if (style >= 0 && style <= 6) {
            modes_.look.cursorStyle = static_cast<std::uint8_t>(style);
        }
    }
}

void ScreenModes::OperatingSystemCommand(std::string_view text, bool whole) noexcept
{
    FollowLookString(modes_.look, text, whole);
    changes_.FollowString(text, whole);
}

// A full reset: everything but the alternate screen, what entering it
// saved, and most of the look, which tmux keeps.
void ScreenModes::Reset() noexcept
{
    const std::uint16_t alternate = modes_.alternate;
    saved_.alternateReset = alternate != 0;
    const bool origin = saved_.cursor.origin;
    TerminalLook look = modes_.look;
    ResetLook(look);
    modes_ = {};
    modes_.alternate = alternate;
    modes_.look = look;
    saved_.cursor = {};
    saved_.cursor.origin = origin;
}

} // namespace dorvik
