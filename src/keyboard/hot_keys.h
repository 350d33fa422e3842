#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dorvik {

// The program's own keys; their sequences never reach the remote end.
inline constexpr std::string_view kShiftF1 = "\x1b[1;2P"; // ends the connection
inline constexpr std::string_view kShiftF2 = "\x1b[1;2Q"; // sleeps until continued
// The same after S8C1T, which has xterm send its keys with C1 controls too.
inline constexpr std::string_view kShiftF1EightBit = "\x9b"
                                                     "1;2P";
inline constexpr std::string_view kShiftF2EightBit = "\x9b"
                                                     "1;2Q";

// The keys of one batch, and which of the program's own keys they hold.
struct KeyBatch {
    std::string keys;
    bool shiftF1 = false; // anywhere in the batch, it wins over everything else
    bool shiftF2 = false;
};

[[nodiscard]] inline KeyBatch WithHotKeys(std::string keys)
{
    const bool shiftF1 = keys.find(kShiftF1) != std::string::npos;
    const bool shiftF2 = keys.find(kShiftF2) != std::string::npos;
    return {std::move(keys), shiftF1, shiftF2};
}

} // namespace dorvik
