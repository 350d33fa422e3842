#include "frontend/remote_modes.h"

#include <utility>

namespace dorvik {

void RemoteModes::Show(Console& console, std::string_view output)
{
    if (answers_ == nullptr) {
        modes_.Follow(output);
        console.Write({output});
        return;
    }
    const bool atGround = modes_.CutOff() == VtParser::Cut::None;
    LookChanges& changes = modes_.Changes();
    const LookAsFound::Pushes before{changes.colourPushes, changes.titlePushes};
    modes_.Follow(output);
    if (changes.fresh == 0 && changes.attributeRequests == 0) {
        console.Write({output});
        return;
    }
    // Ours go before the output, so the terminal answers them before the
    // remote's own requests in it.
    const std::string asks = look_.Before(changes, before, atGround);
    changes.fresh = 0;
    for (; changes.attributeRequests > 0; --changes.attributeRequests) {
        answers_->RemoteAsksAttributes();
    }
    console.Write({asks, output});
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
