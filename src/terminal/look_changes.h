#pragma once

#include "terminal/control_parameters.h"
#include "terminal/look.h"
#include "terminal/vt_parser.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dorvik {

// The parts of the terminal's look that the program gives back as the
// terminal held them: each is learned from the terminal, asked or pushed
// onto its stack, before the remote first changes it. One bit each.
inline constexpr std::uint8_t kCursorPart = 1;  // its style and blinking (one flag in xterm)
inline constexpr std::uint8_t kColoursPart = 2; // OSC 10, 11, 12 and the palette: one push keeps all
inline constexpr std::uint8_t kTitlePart = 4;   // the window title and the icon name

// The colours a question can ask for: OSC 10, 11 and 12, then the palette.
inline constexpr std::size_t kAskableColours = 3 + TerminalLook::kPaletteSize;
using ColourSet = std::bitset<kAskableColours>;

// What one of the remote's own pushes holds, so that it can be pushed again
// after fg: the title and icon name it set before, or none where the
// terminal's own were up; the default colours likewise.
inline constexpr std::size_t kMostStackEntries = 10;
struct TitleEntry {
    KeptString<256> title;
    KeptString<256> iconName;
};
struct ColourEntry {
    std::array<KeptString<TerminalLook::kMostColourBytes>, 3> colours;
};

// What the remote's output did to the look as the terminal held it, apart
// from the look it sets (which the way out resets and fg sets again):
// which parts it has changed since start, and which for the first time
// since the last look, its requests for the device attributes, its own
// pushes and pops of the title and colour stacks, and the title it set.
struct LookChanges {
    std::uint8_t changed = 0;                        // since start, never forgotten
    std::uint8_t fresh = 0;                          // changed for the first time since taken
    std::uint32_t attributeRequests = 0;             // CSI c, CSI 0 c, CSI 0;0 c, ..., since taken
    std::uint32_t identifyRequests = 0;              // ESC Z, the old form, since taken
    int titlePushes = 0;                             // CSI 22 t less CSI 23 t
    int colourPushes = 0;                            // CSI # P less CSI # Q
    KeptString<VtParser::kMostStringBytes> title;    // OSC 0 or 2
    KeptString<VtParser::kMostStringBytes> iconName; // OSC 0 or 1
    ColourSet touched;                               // colours set, since taken
    // What the remote's pushes hold, by depth from the start.
    std::array<TitleEntry, kMostStackEntries> titleEntries;
    std::array<ColourEntry, kMostStackEntries> colourEntries;

    void Change(std::uint8_t parts) noexcept
    {
        fresh |= static_cast<std::uint8_t>(parts & ~changed);
        changed |= parts;
    }
    // A CSI sequence without intermediates but markers, as the parser hands it.
    void FollowControl(std::string_view intermediates, const ControlParameters& parameters, char final) noexcept;
    // An OSC string: which parts it changes, the title kept.
    void FollowString(std::string_view text, bool whole) noexcept;
    // The remote pushed the colours as the model holds them.
    void KeepColourEntry(const TerminalLook& look) noexcept;
};

} // namespace dorvik
