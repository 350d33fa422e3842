#pragma once

#include "terminal/look.h"
#include "terminal/rendition.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace dorvik {

// The state of the terminal that output can leave changed, each field at
// its value when the program starts.
struct TerminalModes {
    // 0: the normal screen; else 47, 1047 or 1049, whichever entered the
    // alternate one.
    std::uint16_t alternate = 0;
    std::uint16_t mouse = 0; // 0, 9, 1000, 1001, 1002 or 1003: one setting
    bool mouseUtf8 = false;  // 1005
    bool mouseSgr = false;   // 1006
    bool mouseUrxvt = false; // 1015
    bool focus = false;
    bool paste = false;
    bool cursorHidden = false;
    bool cursorKeys = false;
    bool keypad = false;
    bool insert = false;
    bool noAutowrap = false;
    bool origin = false;
    bool reverseVideo = false;
    bool synchronized = false;
    bool g0LineDrawing = false;
    bool g1LineDrawing = false;
    bool shiftedOut = false;        // SO: text in G1
    bool eightBitAnswers = false;   // S8C1T: the terminal answers with C1 controls
    std::uint16_t regionTop = 0;    // 0: the whole screen scrolls
    std::uint16_t regionBottom = 0; // 0: to the last line
    Rendition rendition;
    std::uint8_t modifyOtherKeys = 0;
    // The extended keyboard protocol's flags: entry 0 is the base, pushes
    // go above it; the oldest push goes once the stack is full.
    static constexpr std::size_t kMostKeyboardPushes = 8;
    std::uint8_t keyboardDepth = 0;
    std::array<std::uint16_t, kMostKeyboardPushes + 1> keyboardFlags{};
    TerminalLook look;

    bool operator==(const TerminalModes&) const = default;
};

} // namespace dorvik
