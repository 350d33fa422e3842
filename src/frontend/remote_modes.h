#pragma once

#include "frontend/screen_modes.h"
#include "host/console.h"

#include <string>
#include <string_view>

namespace dorvik {

// What the remote end has switched on in the terminal, as its output shows
// it on the way to the console: switched off on the way to the shell, and
// on again once the console is ours. The connection's one use of the
// terminal's model.
class RemoteModes {
public:
    // Shows output as one statement, following what it switches.
    void Show(Console& console, std::string_view output);
    // Nothing is written when nothing is on.
    void SwitchOff(Console& console);
    // What the last switch-off turned off, if it is not on already.
    void SwitchBackOn(Console& console);
    [[nodiscard]] bool OffForNow() const noexcept { return !toRestore_.empty(); }

private:
    ScreenModes modes_;
    // What switches the remote's modes on again once the console is ours.
    std::string toRestore_;
};

} // namespace dorvik
