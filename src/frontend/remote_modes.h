#pragma once

#include "host/console.h"
#include "keyboard/terminal_answers.h"
#include "terminal/look_keeper.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

// The connection's one use of the terminal's model: the remote's output
// to the console with what learns the terminal's look, the questions
// through the key path's answers, and the way out and back. Where standard
// output is the terminal of the keys the questions go with the output;
// where it is a pipe (to a pager, to tee) they go to that terminal aside,
// and only while no question of the remote's is open there; elsewhere
// nothing is asked, and the stacks are pushed into the output all the same.
class RemoteModes {
public:
    // identifyAnswered: the terminal answers ESC Z as a DA1 request (tmux
    // answers only the newer forms).
    explicit RemoteModes(bool identifyAnswered = true) noexcept : identifyAnswered_(identifyAnswered) {}

    // Questions with the output (aside < 0), or written to aside.
    void AskTerminal(bool cursor, bool colours, int aside = -1) noexcept
    {
        keeper_.MayAsk(cursor, colours);
        aside_ = aside;
    }
    // Shows output at now as one statement, following what it switches.
    void Show(Console& console, TerminalAnswers& answers, std::string_view output, std::int64_t now);
    // Output held back goes on: a cut start whose end did not come at its
    // deadline, output after our questions once they are answered.
    [[nodiscard]] std::optional<std::int64_t> Deadline() const noexcept;
    // Asked in every pass, and mostly nothing is held.
    void ShowHeld(Console& console, TerminalAnswers& answers, std::int64_t now)
    {
        if (!afterQuestions_.empty() || keeper_.Deadline()) {
            ShowHeldNow(console, answers, now);
        }
    }
    // The terminal's answers to our questions.
    void Learn(const std::vector<std::string>& answers);
    // Nothing is written when nothing is on.
    void SwitchOff(Console& console);
    // What the last switch-off turned off, if it is not on already.
    void SwitchBackOn(Console& console);
    [[nodiscard]] bool OffForNow() const noexcept { return keeper_.OffForNow(); }

private:
    void ShowHeldNow(Console& console, TerminalAnswers& answers, std::int64_t now);
    void Write(Console& console, TerminalAnswers& answers, const LookKeeper::Shown& shown, std::int64_t now);
    // The remote's requests for the device attributes, as the terminal
    // will answer them.
    void Requests(TerminalAnswers& answers, std::uint32_t attributes, std::uint32_t identify, std::int64_t now) const;
    LookKeeper keeper_;
    int aside_ = -1;
    bool identifyAnswered_;
    // Output after our questions, held until they are answered: some
    // terminals (alacritty) answer only once they have drawn what came
    // with them, and would tell the remote's colours. Followed already.
    std::string afterQuestions_;
    std::int64_t answersDue_ = 0;
};

} // namespace dorvik
