#include "frontend/remote_modes.h"

#include <utility>

namespace dorvik {

void RemoteModes::Show(Console& console, std::string_view output)
{
    modes_.Follow(output);
    console.Write({output});
}

void RemoteModes::SwitchOff(Console& console)
{
    std::string on = modes_.SwitchOn();
    const std::string off = modes_.SwitchOff();
    if (off.empty()) {
        return;
    }
    console.Write({off});
    modes_.Follow(off);
    if (toRestore_.empty()) {
        toRestore_ = std::move(on);
    }
}

void RemoteModes::SwitchBackOn(Console& console)
{
    if (toRestore_.empty()) {
        return;
    }
    console.Write({toRestore_});
    modes_.Follow(toRestore_);
    toRestore_.clear();
}

} // namespace dorvik
