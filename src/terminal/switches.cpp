#include "terminal/switches.h"

#include "terminal/screen_modes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>
#include <utility>

namespace dorvik {

namespace {

// CAN ends every sequence, and strings where terminals let it; ST ends the
// strings it does not.
constexpr std::string_view kEndSequence = "\x18";
constexpr std::string_view kEndString = "\x18\x1b\\";

template <bool TerminalModes::* Field>
bool Flag(const ScreenModes& m)
{
    return m.Modes().*Field;
}

const TerminalLook& Look(const ScreenModes& m)
{
    return m.Modes().look;
}

std::string Numbered(std::string_view before, unsigned number, std::string_view after)
{
    std::string out(before);
    out += std::to_string(number);
    out += after;
    return out;
}

std::string PrivateMode(unsigned number, bool set)
{
    return Numbered("\x1b[?", number, set ? "h" : "l");
}

std::string RenditionOf(const Rendition& r)
{
    std::string out;
    AppendRendition(out, r);
    return out;
}

// OSC 10, 11 and 12: the default foreground and background, the cursor.
template <unsigned Which>
bool ColourSet(const ScreenModes& m)
{
    return Look(m).colours[Which].set;
}

template <unsigned Which>
std::string ColourReset(const ScreenModes& /*target*/, const ScreenModes& /*terminal*/)
{
    return Osc(110 + Which);
}

// A string that set this colour with a later value starts with a place
// for each colour before it, and is written with the first one's number.
// Where an earlier colour's string set this one but the remote reset it
// since, it is reset again.
template <unsigned Which>
std::string ColourMadeAgain(const ScreenModes& target, const ScreenModes& terminal)
{
    const auto& colour = Look(target).colours[Which];
    if (!colour.Replayable()) {
        return !colour.set && Look(terminal).colours[Which].set ? Osc(110 + Which) : std::string();
    }
    const std::size_t places = std::min<std::size_t>(colour.Text().find_first_not_of(';'), Which);
    return Osc(10 + Which - static_cast<unsigned>(places), colour.Text());
}

// Bytes made from the state: the way out from the terminal's, the way back
// from the target's.
using Make = Switch::Bytes::Make;
constexpr Make kMouseOff = [](const ScreenModes& /*target*/, const ScreenModes& t) {
    return PrivateMode(t.Modes().mouse, false);
};
constexpr Make kMouseOn = [](const ScreenModes& w, const ScreenModes& /*terminal*/) {
    return PrivateMode(w.Modes().mouse, true);
};
constexpr Make kPopsOff = [](const ScreenModes& /*target*/, const ScreenModes& t) {
    return Numbered("\x1b[<", t.Modes().keyboardDepth, "u");
};
constexpr Make kPushesOn = [](const ScreenModes& w, const ScreenModes& /*terminal*/) {
    std::string out;
    for (std::size_t i = 1; i <= w.Modes().keyboardDepth; ++i) {
        out += Numbered("\x1b[>", w.Modes().keyboardFlags[i], "u");
    }
    return out;
};
constexpr Make kBaseFlagsOn = [](const ScreenModes& w, const ScreenModes& /*terminal*/) {
    return Numbered("\x1b[=", w.Modes().keyboardFlags[0], ";1u");
};
constexpr Make kModifyOtherKeysOn = [](const ScreenModes& w, const ScreenModes& /*terminal*/) {
    return Numbered("\x1b[>4;", w.Modes().modifyOtherKeys, "m");
};
// After a full reset there, 1047 leaves tmux's alternate screen and is
// nothing on the normal screen xterm went back to, where 1049 would move
// the cursor to the reset's home; neither puts a cursor back.
constexpr Make kAlternateOff = [](const ScreenModes& /*target*/, const ScreenModes& t) {
    return PrivateMode(t.Saved().alternateReset && t.Modes().alternate == 1049 ? 1047 : t.Modes().alternate, false);
};
// The rendition 1049 puts back on the way out, then the screen.
constexpr Make kAlternateOn = [](const ScreenModes& w, const ScreenModes& /*terminal*/) {
    const Rendition& saved = w.Saved().alternate;
    return (saved != Rendition{} ? RenditionOf(saved) : std::string()) + PrivateMode(w.Modes().alternate, true);
};
constexpr Make kRenditionOn = [](const ScreenModes& w, const ScreenModes& t) {
    return t.Modes().rendition != w.Modes().rendition ? RenditionOf(w.Modes().rendition) : std::string();
};
constexpr Make kHyperlinkOn = [](const ScreenModes& w, const ScreenModes& /*terminal*/) {
    return Look(w).hyperlink.Replayable() ? Osc(8, Look(w).hyperlink.Text()) : std::string();
};
constexpr Make kCursorStyleOn = [](const ScreenModes& w, const ScreenModes& /*terminal*/) {
    return Numbered("\x1b[", Look(w).cursorStyle, " q");
};
constexpr Make kPaletteOff = [](const ScreenModes& /*target*/, const ScreenModes& t) { return PaletteReset(Look(t)); };
constexpr Make kPaletteOn = [](const ScreenModes& w, const ScreenModes& /*terminal*/) { return PaletteSet(Look(w)); };
// Setting margins moves the cursor home; the end line goes where the
// cursor was.
constexpr Make kRegionOn = [](const ScreenModes& w, const ScreenModes& /*terminal*/) {
    const TerminalModes& m = w.Modes();
    std::string region = std::to_string(m.regionTop);
    if (m.regionBottom != 0) {
        region += ';' + std::to_string(m.regionBottom);
    }
    return std::string("\x1b"
                       "7\x1b[") +
           region +
           "r\x1b"
           "8";
};

constexpr std::array<Switch, 31> kSwitches{{
    // In the order of the way out: what is set, its way out and its way
    // back, and its place on the way back.
    {"synchronized output", Flag<&TerminalModes::synchronized>, "\x1b[?2026l", "\x1b[?2026h", 30},
    {"mouse tracking", [](const ScreenModes& m) { return m.Modes().mouse != 0; }, kMouseOff, kMouseOn, 29},
    {"mouse UTF-8 reports", Flag<&TerminalModes::mouseUtf8>, "\x1b[?1005l", "\x1b[?1005h", 28},
    {"mouse SGR reports", Flag<&TerminalModes::mouseSgr>, "\x1b[?1006l", "\x1b[?1006h", 27},
    {"mouse urxvt reports", Flag<&TerminalModes::mouseUrxvt>, "\x1b[?1015l", "\x1b[?1015h", 26},
    {"focus reports", Flag<&TerminalModes::focus>, "\x1b[?1004l", "\x1b[?1004h", 25},
    {"bracketed paste", Flag<&TerminalModes::paste>, "\x1b[?2004l", "\x1b[?2004h", 24},
    {"cursor keys", Flag<&TerminalModes::cursorKeys>, "\x1b[?1l", "\x1b[?1h", 23},
    {"hidden cursor", Flag<&TerminalModes::cursorHidden>, "\x1b[?25h", "\x1b[?25l", 22},
    {"keypad", Flag<&TerminalModes::keypad>, "\x1b>", "\x1b=", 21},
    {"keyboard flags pushed", [](const ScreenModes& m) { return m.Modes().keyboardDepth != 0; }, kPopsOff, kPushesOn,
     19},
    {"keyboard flags at the base", [](const ScreenModes& m) { return m.Modes().keyboardFlags[0] != 0; }, "\x1b[=0;1u",
     kBaseFlagsOn, 18},
    {"modifyOtherKeys", [](const ScreenModes& m) { return m.Modes().modifyOtherKeys != 0; }, "\x1b[>4m",
     kModifyOtherKeysOn, 20},
    {"insert", Flag<&TerminalModes::insert>, "\x1b[4l", "\x1b[4h", 15},
    {"no autowrap", Flag<&TerminalModes::noAutowrap>, "\x1b[?7h", "\x1b[?7l", 16},
    {"reverse video", Flag<&TerminalModes::reverseVideo>, "\x1b[?5l", "\x1b[?5h", 17},
    {"alternate screen", [](const ScreenModes& m) { return m.Modes().alternate != 0; }, kAlternateOff, kAlternateOn, 2},
    // Leaving origin mode moves the cursor home, as terminals do.
    {"origin", Flag<&TerminalModes::origin>, "\x1b[?6l", "\x1b[?6h", 3},
    {"rendition", [](const ScreenModes& m) { return m.Modes().rendition != Rendition{}; }, "\x1b[0m", kRenditionOn, 4},
    {"G0 line drawing", Flag<&TerminalModes::g0LineDrawing>, "\x1b(B", "\x1b(0", 5},
    {"G1 line drawing", Flag<&TerminalModes::g1LineDrawing>, "\x1b)B", "\x1b)0", 6},
    {"shifted out", Flag<&TerminalModes::shiftedOut>, "\x0f", "\x0e", 7},
    {"hyperlink", [](const ScreenModes& m) { return Look(m).hyperlink.set; }, "\x1b]8;;\x1b\\", kHyperlinkOn, 14},
    {"cursor style", [](const ScreenModes& m) { return Look(m).cursorStyle != 0; }, "\x1b[0 q", kCursorStyleOn, 8},
    {"blinking cursor", [](const ScreenModes& m) { return Look(m).cursorBlinking; }, "\x1b[?12l", "\x1b[?12h", 9},
    {"default foreground", ColourSet<0>, ColourReset<0>, ColourMadeAgain<0>, 10},
    {"default background", ColourSet<1>, ColourReset<1>, ColourMadeAgain<1>, 11},
    {"cursor colour", ColourSet<2>, ColourReset<2>, ColourMadeAgain<2>, 12},
    {"palette",
     [](const ScreenModes& m) {
         const auto& palette = Look(m).palette;
         return Look(m).paletteUnknown || std::ranges::any_of(palette, [](const auto& e) { return e.set; });
     },
     kPaletteOff, kPaletteOn, 13},
    {"scrolling region", [](const ScreenModes& m) { return m.Modes().regionTop != 0; },
     "\x1b"
     "7\x1b[r\x1b"
     "8",
     kRegionOn, 1},
    // The user's shell would read C1 answers after the end.
    {"8-bit answers", Flag<&TerminalModes::eightBitAnswers>, "\x1b F", "\x1b G", 31},
}};

// The table's rows in the order of one way.
using Order = std::array<std::uint8_t, kSwitches.size()>;

// The way out: the table's order.
constexpr Order kWayOut = [] {
    Order order{};
    std::iota(order.begin(), order.end(), std::uint8_t{0});
    return order;
}();

// Each place on the way back is taken once.
constexpr bool EachPlaceOnce()
{
    std::array<int, kSwitches.size() + 1> taken{};
    for (const Switch& s : kSwitches) {
        if (s.onPlace == 0 || s.onPlace > kSwitches.size() || taken.at(s.onPlace)++ != 0) {
            return false;
        }
    }
    return true;
}
static_assert(EachPlaceOnce());

constexpr Order kWayBack = [] {
    Order order{};
    for (std::size_t row = 0; row < kSwitches.size(); ++row) {
        order.at(static_cast<std::size_t>(kSwitches[row].onPlace) - 1) = static_cast<std::uint8_t>(row);
    }
    return order;
}();

// Bytes for the terminal, and a copy of the model that has followed them,
// so that each step starts where the one before left the terminal.
struct Writer {
    explicit Writer(ScreenModes from) : terminal(std::move(from)) {}
    void Put(std::string_view bytes)
    {
        out += bytes;
        terminal.Follow(bytes);
    }
    // Each switch set in the terminal or in target, in its place on this way.
    void SwitchTo(const ScreenModes& target, const Order& order, Switch::Bytes Switch::* way)
    {
        for (const std::uint8_t row : order) {
            const Switch& s = kSwitches[row];
            if (s.isSet(target) || s.isSet(terminal)) {
                Put((s.*way).For(target, terminal));
            }
        }
    }

    std::string out;
    ScreenModes terminal;
};

} // namespace

std::span<const Switch> Switches() noexcept
{
    return kSwitches;
}

std::string ScreenModes::SwitchOff() const
{
    Writer w(*this);
    if (CutOff() != VtParser::Cut::None) {
        w.Put(CutOff() == VtParser::Cut::String ? kEndString : kEndSequence);
    }
    w.SwitchTo(ScreenModes{}, kWayOut, &Switch::off);
    return std::move(w.out);
}

std::string ScreenModes::SwitchOn() const
{
    Writer w(ScreenModes{});
    w.SwitchTo(*this, kWayBack, &Switch::on);
    return std::move(w.out);
}

} // namespace dorvik
