#include "frontend/remote_modes.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string_view>
#include <utility>

namespace dorvik {

// tmux answers DA1 but not its old form, ESC Z (DECID); the terminals
// outside it answer both.
bool RemoteModes::IdentifyAnswered()
{
    const char* tmux = std::getenv("TMUX");
    const char* term = std::getenv("TERM");
    return (tmux == nullptr || *tmux == '\0') && (term == nullptr || !std::string_view(term).starts_with("tmux"));
}

namespace {

// A byte that may end a string: a C0 or C1 control.
bool StringControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || (byte >= 0x7f && byte <= 0x9f);
}

} // namespace

void RemoteModes::Show(Console& console, std::string_view output)
{
    if (answers_ == nullptr) {
        modes_.Follow(output);
        console.Write({output});
        return;
    }
    // Output that starts inside a sequence a read cut: ours go after its
    // end, where the terminal is between sequences again. A part changed
    // by that end itself is changed before anything could ask: it gets the
    // resets alone.
    LookChanges& changes = modes_.Changes();
    const std::uint8_t fresh = changes.fresh;
    std::size_t head = 0;
    while (head < output.size() && modes_.CutOff() != VtParser::Cut::None) {
        // Inside a string only a control can end it: what comes before the
        // next goes in one piece, the controls one at a time.
        std::size_t piece = 1;
        if (modes_.CutOff() == VtParser::Cut::String) {
            std::size_t end = head;
            while (end < output.size() && !StringControl(output[end])) {
                ++end;
            }
            piece = std::max<std::size_t>(1, end - head);
        }
        modes_.Follow(output.substr(head, piece));
        head += piece;
    }
    changes.fresh = fresh;
    TellRequests();
    const std::string_view rest = output.substr(head);
    const bool atGround = modes_.CutOff() == VtParser::Cut::None;
    const LookAsFound::Pushes before{changes.colourPushes, changes.titlePushes};
    modes_.Follow(rest);
    answers_->EightBitAnswers(changes.eightBitAnswers);
    if (changes.fresh == 0 && changes.attributeRequests == 0 && changes.identifyRequests == 0) {
        console.Write({output});
        return;
    }
    // Ours go before the output, so the terminal answers them before the
    // remote's own requests in it.
    const std::string asks = look_.Before(changes, before, atGround);
    changes.fresh = 0;
    TellRequests();
    console.Write({output.substr(0, head), asks, rest});
}

void RemoteModes::TellRequests()
{
    LookChanges& changes = modes_.Changes();
    for (; changes.attributeRequests > 0; --changes.attributeRequests) {
        answers_->RemoteAsksAttributes();
    }
    for (; changes.identifyRequests > 0; --changes.identifyRequests) {
        if (identifyAnswered_) {
            answers_->RemoteAsksAttributes();
        }
    }
}

void RemoteModes::SwitchOff(Console& console)
{
    std::string on = modes_.SwitchOn();
    const std::string off = modes_.SwitchOff();
    const std::string asFound = look_.GiveBack(modes_.Changes());
    if (off.empty() && asFound.empty()) {
        return;
    }
    // The look as found is not the model's: it follows the resets alone.
    console.Write({off, asFound});
    modes_.Follow(off);
    if (!offForNow_) {
        toRestore_ = std::move(on);
        offForNow_ = true;
    }
}

void RemoteModes::SwitchBackOn(Console& console)
{
    if (!offForNow_) {
        return;
    }
    const std::string pushes = look_.TakeAgain(modes_.Changes());
    const std::string title = look_.TitleAgain(modes_.Changes());
    if (!pushes.empty() || !toRestore_.empty() || !title.empty()) {
        console.Write({pushes, toRestore_, title});
    }
    modes_.Follow(toRestore_);
    toRestore_.clear();
    offForNow_ = false;
}

} // namespace dorvik
