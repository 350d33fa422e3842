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

// Marks the colours a string sets: the values from first on, or the
// values of index and colour pairs.
void Touch(ColourSet& touched, std::string_view text, bool pairs, std::size_t first)
{
    std::size_t piece = 0;
    std::size_t index = first;
    for (std::size_t start = 0;; ++piece) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string_view value = text.substr(start, end - start);
        if (pairs && piece % 2 == 0) {
            int number = -1;
            index = ParseNumber(value, number) && number >= 0 && number < static_cast<int>(TerminalLook::kPaletteSize)
                        ? static_cast<std::size_t>(3 + number)
                        : kAskableColours;
        } else if (!value.empty() && value != "?" && index < (pairs ? kAskableColours : 3)) {
            touched.set(index);
        }
        if (!pairs) {
            ++index;
        }
        if (end == text.size()) {
            return;
        }
        start = end + 1;
    }
}

template <std::size_t N>
void KeepShort(KeptString<N>& entry, const KeptString<VtParser::kMostStringBytes>& kept) noexcept
{
    if (!kept.set) {
        entry.Clear();
    } else if (kept.Replayable()) {
        entry.Keep(kept.Text());
    } else {
        entry.KeepUnknown();
    }
}

} // namespace

void LookChanges::KeepColourEntry(const TerminalLook& look) noexcept
{
    // Called after the push was counted.
    const int depth = colourPushes - 1;
    if (depth >= 0 && depth < static_cast<int>(kMostStackEntries)) {
        colourEntries[static_cast<std::size_t>(depth)].colours = look.colours;
    }
}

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
        if (op == 22 && titlePushes >= 0 && titlePushes < static_cast<int>(kMostStackEntries)) {
            TitleEntry& entry = titleEntries[static_cast<std::size_t>(titlePushes)];
            KeepShort(entry.title, title);
            KeepShort(entry.iconName, iconName);
        }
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
        if (whole) {
            Touch(touched, rest, number == 4, number == 4 ? 0 : static_cast<std::size_t>(number - 10));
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
