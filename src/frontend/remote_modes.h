#pragma once

#include "frontend/look_as_found.h"
#include "host/console.h"
#include "keyboard/terminal_answers.h"
#include "terminal/screen_modes.h"

#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

// What the remote end has switched on in the terminal, as its output shows
// it on the way to the console: switched off on the way to the shell, and
// on again once the console is ours; and the terminal's own look, given
// back where it was learned. The connection's one use of the terminal's
// model.
class RemoteModes {
public:
    // Standard output is the terminal the keys come from: it may be asked.
    void AskTerminal(TerminalAnswers& answers, bool cursor) noexcept
    {
        answers_ = &answers;
        identifyAnswered_ = IdentifyAnswered();
        look_.AskTerminal(answers, cursor);
    }
    // Shows output as one statement, following what it switches; where it
    // first changes a part of the look, what learns that part goes before.
    void Show(Console& console, std::string_view output);
    // The terminal's answers to our questions.
    void Learn(const std::vector<LookAnswer>& answers) { look_.Learn(answers); }
    // Nothing is written when nothing is on.
    void SwitchOff(Console& console);
    // What the last switch-off turned off, if it is not on already.
    void SwitchBackOn(Console& console);
    [[nodiscard]] bool OffForNow() const noexcept { return offForNow_; }

private:
    // The remote's requests for the device attributes so far, in the order
    // they reach the terminal.
    void TellRequests();
    [[nodiscard]] static bool IdentifyAnswered();

    ScreenModes modes_;
    LookAsFound look_;
    TerminalAnswers* answers_ = nullptr;
    bool identifyAnswered_ = true; // the terminal answers ESC Z as DA1
    // What switches the remote's modes on again once the console is ours.
    std::string toRestore_;
    bool offForNow_ = false;
};

} // namespace dorvik
