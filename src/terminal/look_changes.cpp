#include "terminal/look_changes.h"

#include "terminal/control_parameters.h"

#include <algorithm>

namespace dorvik {

namespace {

// Whether the pieces between semicolons, from the first, set anything:
// every second one from the first when they are the values of pairs. "?"
// only asks.
bool SetsAny(std::string_view text, bool pairs)
{
    std::size_t piece = 0;
    for (std::size_t start = 0;; ++piece) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string_view value = text.substr(start, end - start);
        if ((!pairs || piece % 2 == 1) && !value.empty() && value != "?") {
            return true;
        }
        if (end == text.size()) {
            return false;
        }
        start = end + 1;
    }
}

} // namespace

void LookChanges::FollowControl(std::string_view intermediates, const ControlParameters& p, char final) noexcept
{
    if (intermediates.empty() && final == 'c') {
        // A first parameter missing or 0 asks for DA1, whatever follows
        // (CSI c, CSI 0 c, CSI 00 c, CSI 0;0 c), in xterm as in tmux.
        if (p.Get(0, 0, 0) == 0) {
            ++attributeRequests;
        }
        return;
    }
    if (intermediates.empty() && final == 't') {
        // One stack, one entry per push, whatever it names.
        const int op = p.Get(0, 0, 0);
        titlePushes += op == 22 ? 1 : op == 23 ? -1 : 0;
    } else if (intermediates == "#" && (final == 'P' || final == 'Q')) {
        colourPushes += final == 'P' ? 1 : -1;
    } else if (intermediates == " " && final == 'q') {
        Change(kCursorPart);
    } else if (intermediates == "?" && (final == 'h' || final == 'l')) {
        for (std::size_t i = 0; i < p.count; ++i) {
            if (p.Get(i, 0, -1) == 12) {
                Change(kCursorPart);
            }
        }
    }
}

void LookChanges::FollowString(std::string_view text, bool whole) noexcept
{
    int number = 0;
    std::string_view rest;
    if (!SplitOscString(text, number, rest)) {
        return;
    }
    switch (number) {
    case 0:
    case 1:
    case 2:
        Change(kTitlePart);
        if (number != 1) {
            whole ? title.Keep(rest) : title.KeepUnknown();
        }
        if (number != 2) {
            whole ? iconName.Keep(rest) : iconName.KeepUnknown();
        }
        break;
    case 4:
    case 10:
    case 11:
    case 12:
        if (!whole || SetsAny(rest, number == 4)) {
            Change(kColoursPart);
        }
        break;
    case 104:
    case 110:
    case 111:
    case 112:
        Change(kColoursPart);
        break;
    default:
        break;
    }
}

} // namespace dorvik
