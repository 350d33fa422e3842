#pragma once

#include "terminal/look_changes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

// The terminal's own look, learned before the remote first changes a part
// of it and given back on the way to the shell and on the way out. The
// title and the colours go onto the terminal's stacks, which need no
// answer (a pushed value follows a theme the user switches later, a value
// written back would stay pinned); the cursor is asked for (no terminal
// keeps it on a stack), and so are the colours the remote sets, with
// whether the colour stack keeps them: where it does not, or where the
// terminal ignores the resets, the answered values are written back.
class LookAsFound {
public:
    // The terminal may be asked; the cursor's questions only where they
    // are not shown as text, the colours' where they are answered within
    // the bound.
    void MayAsk(bool cursor, bool colours) noexcept
    {
        askColours_ = colours;
        askCursor_ = cursor;
    }
    [[nodiscard]] bool AsksCursor() const noexcept { return askCursor_; }

    // The remote's own pushes onto the terminal's stacks.
    struct Pushes {
        int colours = 0;
        int title = 0;
    };
    // What goes before output in which the remote first changes the fresh
    // parts and sets the touched colours: the pushes, and the questions
    // (bare: the key path brackets them); before are the remote's own
    // pushes until then.
    struct Learning {
        std::string pushes;
        std::string questions;
    };
    [[nodiscard]] Learning Before(std::uint8_t fresh, const ColourSet& touched, Pushes before);
    // The cursor's questions alone, for a change not yet whole.
    [[nodiscard]] std::string AskCursor();
    // One answer, as the terminal wrote it.
    void Learn(std::string_view answer);
    // After the model's own resets: what the terminal held, where learned.
    // The stacks are popped once, whatever asks again.
    [[nodiscard]] std::string GiveBack(const LookChanges& changes);
    // Before the remote's look again after fg: the stacks pushed again, ours
    // and then the remote's own above it, so that its pops find its
    // entries and the next way out the user's look under them.
    [[nodiscard]] std::string TakeAgain(const LookChanges& changes);
    // After the remote's look again: the title it set, once pushed again.
    [[nodiscard]] std::string TitleAgain(const LookChanges& changes) const;

private:
    void AskColours(const ColourSet& touched, std::string& questions);
    [[nodiscard]] std::string ColoursAsFound() const;
    [[nodiscard]] std::string CursorAsFound() const;

    bool askColours_ = false;
    bool askCursor_ = false;
    bool cursorAsked_ = false;
    std::optional<unsigned> cursorStyle_;    // DECRQSS's Ps
    std::optional<unsigned> cursorBlinking_; // DECRPM's: 1 set, 2 reset
    bool coloursUsed_ = false;               // our push on the colour stack
    bool coloursPushed_ = false;             // and it is there now
    bool stackKeeps_ = false;                // the terminal said it keeps it
    int colourBase_ = 0;                     // the remote's pushes below ours
    bool titleUsed_ = false;
    bool titlePushed_ = false;
    int titleBase_ = 0;
    ColourSet askedColours_;
    ColourSet touched_;                            // set by the remote: written back where answered
    std::vector<std::uint16_t> unansweredPalette_; // for answers that name no entry
    std::array<std::string, 3> colours_;           // as answered
    std::vector<std::pair<std::uint16_t, std::string>> palette_;
};

} // namespace dorvik
