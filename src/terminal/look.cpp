#include "terminal/look.h"

#include <algorithm>

#include "terminal/control_parameters.h"

namespace dorvik {

namespace {

// The pieces of text between semicolons, each handed to each until it
// answers false.
template <typename Each>
void ForEachPiece(std::string_view text, Each each)
{
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        if (!each(text.substr(start, end - start)) || end == text.size()) {
            return;
        }
        start = end + 1;
    }
}

void ClearPalette(TerminalLook& look) noexcept
{
    for (auto& entry : look.palette) {
        entry.Clear();
    }
    look.paletteUnknown = false;
}

// A palette index as tmux reads one, with strtol: blanks, a sign and
// digits, or nothing at all for 0; -1 where the piece is more than that or
// names no entry.
int PaletteIndex(std::string_view piece)
{
    if (piece.empty()) {
        return 0;
    }
    std::string_view digits = piece.substr(std::min(piece.find_first_not_of(" \t\n\v\f\r"), piece.size()));
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) {
        digits.remove_prefix(1);
    }
    int index = 0;
    if (digits.empty() || !ParseNumber(digits, index) || index >= static_cast<int>(TerminalLook::kPaletteSize) ||
        (negative && index != 0)) {
        return -1;
    }
    return index;
}

// Each value sets the next colour, as xterm reads them; tmux reads them as
// one. Either way the remote's own string, kept with the first colour it
// sets, makes them again, with each "?" left empty: "?" asks for a colour
// and changes nothing, and its answer would reach the remote as typed keys;
// xterm passes over an empty value, and tmux reads the string as it read
// the remote's.
void SetColours(TerminalLook& look, std::size_t first, std::string_view values, bool whole) noexcept
{
    auto& colours = look.colours;
    if (!whole) {
        for (std::size_t i = first; i < colours.size(); ++i) {
            colours[i].KeepUnknown();
        }
        return;
    }
    std::array<char, TerminalLook::kMostColourBytes> kept{};
    std::size_t length = 0;
    bool fits = true;
    std::size_t i = first;
    std::size_t firstSet = colours.size();
    ForEachPiece(values, [&](std::string_view value) {
        const std::string_view setting = value == "?" ? std::string_view() : value;
        const std::size_t separator = i == first ? 0 : 1;
        fits = fits && length + separator + setting.size() <= kept.size();
        if (fits) {
            std::fill_n(kept.begin() + static_cast<std::ptrdiff_t>(length), separator, ';');
            std::ranges::copy(setting, kept.begin() + static_cast<std::ptrdiff_t>(length + separator));
            length += separator + setting.size();
        }
        if (!setting.empty() && i < colours.size()) {
            if (firstSet == colours.size()) {
                firstSet = i;
            } else {
                colours[i].KeepUnknown();
            }
        }
        ++i;
        return true;
    });
    if (firstSet == colours.size()) {
        return;
    }
    if (fits) {
        colours[firstSet].Keep({kept.data(), length});
    } else {
        colours[firstSet].KeepUnknown();
    }
}

// Pairs of an index and a colour; a bad index ends them, as in tmux.
void SetPalette(TerminalLook& look, std::string_view pairs, bool whole) noexcept
{
    if (!whole) {
        look.paletteUnknown = true;
        return;
    }
    // tmux stops at a question, xterm goes on: what follows one is reset
    // on the way out and never made again.
    int index = -1;
    bool asked = false;
    ForEachPiece(pairs, [&](std::string_view piece) {
        if (index == -1) {
            index = PaletteIndex(piece);
            return index != -1;
        }
        auto& entry = look.palette[static_cast<std::size_t>(index)];
        if (piece == "?") {
            asked = true;
        } else if (!piece.empty() && asked) {
            entry.KeepUnknown();
        } else if (!piece.empty()) {
            entry.Keep(piece);
        }
        index = -1;
        return true;
    });
}

// No index resets every entry; the string's end ends the indices, so a
// last semicolon adds none, as in tmux.
void ResetPalette(TerminalLook& look, std::string_view indices, bool whole) noexcept
{
    if (indices.empty()) {
        ClearPalette(look);
        return;
    }
    // The last index of a string cut short may be cut too.
    if (!whole) {
        const std::size_t last = indices.rfind(';');
        if (last == std::string_view::npos) {
            return;
        }
        indices = indices.substr(0, last + 1);
    }
    if (indices.back() == ';') {
        indices.remove_suffix(1);
    }
    ForEachPiece(indices, [&look](std::string_view piece) {
        const int index = PaletteIndex(piece);
        if (index != -1) {
            look.palette[static_cast<std::size_t>(index)].Clear();
        }
        return index != -1;
    });
    // Past the cut the remote may have reset any other entry: each is reset
    // on the way out, and none made again.
    if (!whole) {
        for (auto& entry : look.palette) {
            if (entry.set) {
                entry.KeepUnknown();
            }
        }
    }
}

// Parameters, then the address; an empty address closes the link.
void SetHyperlink(TerminalLook& look, std::string_view link, bool whole) noexcept
{
    KeptString<VtParser::kMostStringBytes>& hyperlink = look.hyperlink;
    const std::size_t semicolon = link.find(';');
    if (!whole) {
        hyperlink.KeepUnknown();
    } else if (semicolon == std::string_view::npos) {
        return;
    } else if (semicolon + 1 == link.size()) {
        hyperlink.Clear();
    } else {
        hyperlink.Keep(link);
    }
}

} // namespace

void ResetLook(TerminalLook& look) noexcept
{
    ClearPalette(look);
    look.cursorStyle = 0;
    look.cursorBlinking = false;
}

void FollowLookString(TerminalLook& look, std::string_view text, bool whole) noexcept
{
    int number = 0;
    std::string_view rest;
    if (!SplitOscString(text, number, rest)) {
        return;
    }
    switch (number) {
    case 4:
        SetPalette(look, rest, whole);
        break;
    case 8:
        SetHyperlink(look, rest, whole);
        break;
    case 10:
    case 11:
    case 12:
        SetColours(look, static_cast<std::size_t>(number - 10), rest, whole);
        break;
    case 104:
        ResetPalette(look, rest, whole);
        break;
    case 110:
    case 111:
    case 112:
        look.colours[static_cast<std::size_t>(number - 110)].Clear();
        break;
    default:
        break;
    }
}

std::string Osc(unsigned number, std::string_view text)
{
    std::string out = "\x1b]" + std::to_string(number);
    if (!text.empty()) {
        out += ';';
        out += text;
    }
    out += "\x1b\\";
    return out;
}

std::string PaletteReset(const TerminalLook& look)
{
    std::string entries;
    for (unsigned i = 0; i < look.palette.size() && !look.paletteUnknown; ++i) {
        if (look.palette[i].set) {
            entries += entries.empty() ? "" : ";";
            entries += std::to_string(i);
        }
    }
    return look.paletteUnknown || !entries.empty() ? Osc(104, entries) : std::string();
}

std::string PaletteSet(const TerminalLook& look)
{
    std::string out;
    for (unsigned i = 0; i < look.palette.size(); ++i) {
        if (look.palette[i].Replayable()) {
            out += Osc(4, std::to_string(i) + ';' + std::string(look.palette[i].Text()));
        }
    }
    return out;
}

} // namespace dorvik
