#pragma once

#include "keyboard/terminal_answers.h"
#include "terminal/look_changes.h"

#include <optional>
#include <string>
#include <vector>

namespace dorvik {

// The terminal's own look, learned before the remote first changes a part
// of it and given back on the way to the shell and on the way out: the
// cursor asked for (no terminal keeps it on a stack, and it follows no
// theme, so a value written back costs nothing).
// Only where standard output is the terminal the keys come from: elsewhere
// the questions would land in a file and the answers nowhere, and the way
// out writes the resets alone.
class LookAsFound {
public:
    // The terminal may be asked, its answers come among the keys.
    void AskTerminal(TerminalAnswers& answers) noexcept { answers_ = &answers; }

    // The bytes that go before output in which the remote first changes
    // the fresh parts. Output that starts inside a sequence cannot have them: those parts
    // get the resets alone.
    [[nodiscard]] std::string Before(const LookChanges& changes, bool atGround);
    // The answers come so far.
    void Learn(const std::vector<LookAnswer>& answers);
    // After the model's own resets: what the terminal held, where learned.
    [[nodiscard]] std::string GiveBack(const LookChanges& changes) const;

private:
    TerminalAnswers* answers_ = nullptr;
    std::optional<unsigned> cursorStyle_;    // DECRQSS's Ps
    std::optional<unsigned> cursorBlinking_; // DECRPM's: 1 set, 2 reset
};

} // namespace dorvik
