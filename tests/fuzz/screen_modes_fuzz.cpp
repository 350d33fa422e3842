// The terminal output parser and model against their own promises: output
// split anywhere is followed as it is whole, what the way out writes takes
// the model to its start, and what fg writes takes it back to where it was.
#include "terminal/screen_modes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

// Far more than the longest way out or back (a palette set whole, a
// hyperlink as long as is kept): the state is bounded.
constexpr std::size_t kMostOwnBytes = 32 * 1024;

// What SwitchOn can make again: a look whose string was too long to keep
// is only ever reset.
dorvik::TerminalModes Kept(dorvik::TerminalModes modes)
{
    modes.look = modes.look.Kept();
    return modes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte chooses the pieces' lengths; the rest is the output.
    unsigned pieces = data[0];
    const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);

    dorvik::ScreenModes whole;
    whole.Follow(output);

    dorvik::ScreenModes split;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t length = 1 + (pieces & 7U) * (pieces & 8U ? 9 : 1);
        pieces = pieces * 33U + 17U;
        split.Follow(output.substr(at, length));
        at += length;
    }
    Check(split.SameAs(whole));

    const std::string off = whole.SwitchOff();
    const std::string on = whole.SwitchOn();
    Check(off.size() < kMostOwnBytes && on.size() < kMostOwnBytes);
    Check(off.empty() == (whole.Modes() == dorvik::TerminalModes{} && whole.CutOff() == dorvik::VtParser::Cut::None));
    Check(on.empty() == (Kept(whole.Modes()) == dorvik::TerminalModes{}));

    const dorvik::TerminalModes before = Kept(whole.Modes());
    whole.Follow(off);
    Check(whole.Modes() == dorvik::TerminalModes{});
    Check(whole.CutOff() == dorvik::VtParser::Cut::None);
    Check(whole.SwitchOff().empty() && whole.SwitchOn().empty());
    whole.Follow(on);
    Check(Kept(whole.Modes()) == before);
    Check(whole.SwitchOn() == on);

    // From a terminal that has just started, too.
    dorvik::ScreenModes fresh;
    fresh.Follow(on);
    Check(Kept(fresh.Modes()) == before);
    return 0;
}
