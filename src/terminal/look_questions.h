#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvik {

// The questions the program asks the terminal about its look, as bytes,
// and what an answer to one of them says. The key path finds the answers
// among the keys and hands each on whole; what it means is read here.

// DECRQSS SP q and DECRQM ?12: the cursor's style and blinking.
std::string CursorQuestions();
// XTREPORTCOLORS: asked after a push, it tells whether the colour stack
// keeps colours.
std::string ColourStackQuestion();
// OSC 10, 11 or 12 (which 0-2) and OSC 4 ; index, each asking with "?".
std::string ColourQuestion(unsigned which);
std::string PaletteQuestion(unsigned index);

// What one answer says.
struct LookAnswer {
    enum class Kind : std::uint8_t {
        None,           // nothing of ours
        CursorStyle,    // number: DECSCUSR's Ps, 0-6
        CursorBlinking, // number: DECRPM's Ps (1 set, 2 reset, ...)
        Colour,         // index 0-2, value
        Palette,        // index 0-255 (none: tmux's answer names none), value
        ColourStack,    // number: the stack's depth
    };
    static constexpr std::uint16_t kNoIndex = 0xffff;
    Kind kind = Kind::None;
    std::uint16_t index = 0;
    unsigned number = 0;
    std::string_view value; // a colour as the terminal wrote it ("rgb:ffff/0000/0000")
};

// One whole answer as the terminal wrote it, ESC first, BEL or ST last.
[[nodiscard]] LookAnswer ReadLookAnswer(std::string_view answer) noexcept;

// An answered colour as it is written back: #rrggbb where that is the same
// colour, else as answered. Terminals answer in rgb: form, and konsole
// sets no colour given in it; every one sets #rrggbb.
[[nodiscard]] std::string ColourToWrite(std::string_view answered);

} // namespace dorvik
