#pragma once

#include "keyboard/terminal_answers.h"
#include "terminal/look_changes.h"

#include <optional>
#include <string>
#include <vector>

namespace dorvik {

// The terminal's own look, learned before the remote first changes a part
// of it and given back on the way to the shell and on the way out: the
// cursor asked for (no terminal keeps it on a stack), the colours and the
// title pushed onto the terminal's stacks (a pushed value follows a theme
// the user switches later, a value written back would stay pinned).
// Only where standard output is the terminal the keys come from: elsewhere
// the questions would land in a file and the answers nowhere, and the way
// out writes the resets alone.
class LookAsFound {
public:
    // The terminal may be asked, its answers come among the keys; the
    // cursor's question only where it is not shown as text.
    void AskTerminal(TerminalAnswers& answers, bool cursor) noexcept
    {
        answers_ = &answers;
        askCursor_ = cursor;
    }

    // The remote's own pushes onto the terminal's stacks.
    struct Pushes {
        int colours = 0;
        int title = 0;
    };
    // The bytes that go before output in which the remote first changes
    // the fresh parts; before are the remote's own pushes until then.
    // Output that starts inside a sequence cannot have them: those parts
    // get the resets alone.
    [[nodiscard]] std::string Before(const LookChanges& changes, Pushes before, bool atGround);
    // The answers come so far.
    void Learn(const std::vector<LookAnswer>& answers);
    // After the model's own resets: what the terminal held, where learned.
    // The stacks are popped once, whatever asks again.
    [[nodiscard]] std::string GiveBack(const LookChanges& changes);
    // Before the remote's look again after fg: the stacks pushed again, so
    // that the next way out finds the user's look under the remote's.
    [[nodiscard]] std::string TakeAgain(const LookChanges& changes);
    // After the remote's look again: the title it set, once pushed again.
    [[nodiscard]] std::string TitleAgain(const LookChanges& changes) const;

private:
    TerminalAnswers* answers_ = nullptr;
    bool askCursor_ = true;
    std::optional<unsigned> cursorStyle_;    // DECRQSS's Ps
    std::optional<unsigned> cursorBlinking_; // DECRPM's: 1 set, 2 reset
    bool coloursUsed_ = false;               // the colour stack keeps the user's
    bool coloursPushed_ = false;             // and holds our push now
    int colourBase_ = 0;                     // the remote's pushes below ours
    bool titleUsed_ = false;
    bool titlePushed_ = false;
    int titleBase_ = 0;
};

} // namespace dorvik
