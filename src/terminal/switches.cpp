#include "terminal/screen_modes.h"

#include <array>
#include <string>
#include <utility>

namespace dorvik {

namespace {

// CAN ends every sequence, and strings where terminals let it; ST ends the
// strings it does not.
constexpr std::string_view kEndSequence = "\x18";
constexpr std::string_view kEndString = "\x18\x1b\\";

void AppendNumber(std::string& out, unsigned number)
{
    out += std::to_string(number);
}

std::string Numbered(std::string_view before, unsigned number, std::string_view after)
{
    std::string out(before);
    AppendNumber(out, number);
    out += after;
    return out;
}

void AppendPrivate(std::string& out, unsigned mode, bool set)
{
    out += "\x1b[?";
    AppendNumber(out, mode);
    out += set ? 'h' : 'l';
}

// The report modes, in the order the way out resets them; fg sets them the
// other way round.
constexpr std::array<std::pair<bool TerminalModes::*, unsigned>, 5> kReportModes{{
    {&TerminalModes::mouseUtf8, 1005},
    {&TerminalModes::mouseSgr, 1006},
    {&TerminalModes::mouseUrxvt, 1015},
    {&TerminalModes::focus, 1004},
    {&TerminalModes::paste, 2004},
}};

// Bytes for the terminal, and a model that has followed them.
struct Writer {
    explicit Writer(ScreenModes from) : terminal(std::move(from)) {}
    void Put(std::string_view bytes)
    {
        out += bytes;
        terminal.Follow(bytes);
    }
    void Mode(unsigned number, bool set)
    {
        std::string bytes;
        AppendPrivate(bytes, number, set);
        Put(bytes);
    }

    std::string out;
    ScreenModes terminal;
};

} // namespace

std::string ScreenModes::SwitchOff() const
{
    // A copy follows what is written, so each step starts where the one
    // before left the terminal.
    Writer w(*this);
    const auto put = [&w](std::string_view bytes) { w.Put(bytes); };
    const auto mode = [&w](unsigned number, bool set) { w.Mode(number, set); };
    const ScreenModes& t = w.terminal;
    const TerminalModes& m = t.Modes();
    if (t.CutOff() != VtParser::Cut::None) {
        put(t.CutOff() == VtParser::Cut::String ? kEndString : kEndSequence);
    }
    if (m.synchronized) {
        mode(2026, false);
    }
    if (m.mouse != 0) {
        mode(m.mouse, false);
    }
    for (const auto& [field, number] : kReportModes) {
        if (m.*field) {
            mode(number, false);
        }
    }
    if (m.cursorKeys) {
        mode(1, false);
    }
    if (m.cursorHidden) {
        mode(25, true);
    }
    if (m.keypad) {
        put("\x1b>");
    }
    if (m.keyboardDepth != 0) {
        put(Numbered("\x1b[<", m.keyboardDepth, "u"));
    }
    if (m.keyboardFlags[0] != 0) {
        put("\x1b[=0;1u");
    }
    if (m.modifyOtherKeys != 0) {
        put("\x1b[>4m");
    }
    if (m.insert) {
        put("\x1b[4l");
    }
    if (m.noAutowrap) {
        mode(7, true);
    }
    if (m.reverseVideo) {
        mode(5, false);
    }
    if (m.alternate != 0) {
        mode(m.alternate, false);
    }
    // Leaving origin mode moves the cursor home, as terminals do.
    if (m.origin) {
        mode(6, false);
    }
    if (m.rendition != Rendition{}) {
        put("\x1b[0m");
    }
    if (m.g0LineDrawing) {
        put("\x1b(B");
    }
    if (m.g1LineDrawing) {
        put("\x1b)B");
    }
    if (m.shiftedOut) {
        put("\x0f");
    }
    const TerminalLook& look = m.look;
    if (look.hyperlink.set) {
        put(Osc(8, ";"));
    }
    if (look.cursorStyle != 0) {
        put("\x1b[0 q");
    }
    if (look.cursorBlinking) {
        mode(12, false);
    }
    for (unsigned i = 0; i < look.colours.size(); ++i) {
        if (look.colours[i].set) {
            put(Osc(110 + i));
        }
    }
    // The entries the remote set, or all where it is not known which.
    std::string entries;
    for (unsigned i = 0; i < look.palette.size() && !look.paletteUnknown; ++i) {
        if (look.palette[i].set) {
            entries += entries.empty() ? "" : ";";
            AppendNumber(entries, i);
        }
    }
    if (look.paletteUnknown || !entries.empty()) {
        put(Osc(104, entries));
    }
    // Setting margins moves the cursor home; the end line goes where the
    // cursor was.
    if (m.regionTop != 0) {
        put("\x1b"
            "7\x1b[r\x1b"
            "8");
    }
    return w.out;
}

std::string ScreenModes::SwitchOn() const
{
    Writer w(ScreenModes{});
    const auto put = [&w](std::string_view bytes) { w.Put(bytes); };
    const auto mode = [&w](unsigned number, bool set) { w.Mode(number, set); };
    const ScreenModes& t = w.terminal;
    const TerminalModes& m = modes_;
    if (m.regionTop != 0) {
        std::string bytes = "\x1b"
                            "7\x1b[";
        AppendNumber(bytes, m.regionTop);
        if (m.regionBottom != 0) {
            bytes += ';';
            AppendNumber(bytes, m.regionBottom);
        }
        bytes += "r\x1b"
                 "8";
        put(bytes);
    }
    if (m.alternate != 0) {
        // The rendition 1049 puts back on the way out.
        if (Saved().alternate != Rendition{}) {
            std::string bytes;
            AppendRendition(bytes, Saved().alternate);
            put(bytes);
        }
        mode(m.alternate, true);
    }
    if (m.origin) {
        mode(6, true);
    }
    if (t.Modes().rendition != m.rendition) {
        std::string bytes;
        AppendRendition(bytes, m.rendition);
        put(bytes);
    }
    if (m.g0LineDrawing) {
        put("\x1b(0");
    }
    if (m.g1LineDrawing) {
        put("\x1b)0");
    }
    if (m.shiftedOut) {
        put("\x0e");
    }
    const TerminalLook& look = m.look;
    if (look.cursorStyle != 0) {
        put(Numbered("\x1b[", look.cursorStyle, " q"));
    }
    if (look.cursorBlinking) {
        mode(12, true);
    }
    for (unsigned i = 0; i < look.colours.size(); ++i) {
        if (look.colours[i].Replayable()) {
            put(Osc(10 + i, look.colours[i].Text()));
        }
    }
    for (unsigned i = 0; i < look.palette.size(); ++i) {
        if (look.palette[i].Replayable()) {
            std::string pair;
            AppendNumber(pair, i);
            pair += ';';
            pair += look.palette[i].Text();
            put(Osc(4, pair));
        }
    }
    if (look.hyperlink.Replayable()) {
        put(Osc(8, look.hyperlink.Text()));
    }
    if (m.insert) {
        put("\x1b[4h");
    }
    if (m.noAutowrap) {
        mode(7, false);
    }
    if (m.reverseVideo) {
        mode(5, true);
    }
    if (m.keyboardFlags[0] != 0) {
        put(Numbered("\x1b[=", m.keyboardFlags[0], ";1u"));
    }
    for (std::size_t i = 1; i <= m.keyboardDepth; ++i) {
        put(Numbered("\x1b[>", m.keyboardFlags[i], "u"));
    }
    if (m.modifyOtherKeys != 0) {
        put(Numbered("\x1b[>4;", m.modifyOtherKeys, "m"));
    }
    if (m.keypad) {
        put("\x1b=");
    }
    if (m.cursorHidden) {
        mode(25, false);
    }
    if (m.cursorKeys) {
        mode(1, true);
    }
    for (std::size_t i = kReportModes.size(); i > 0; --i) {
        const auto& [field, number] = kReportModes[i - 1];
        if (m.*field) {
            mode(number, true);
        }
    }
    if (m.mouse != 0) {
        mode(m.mouse, true);
    }
    if (m.synchronized) {
        mode(2026, true);
    }
    return w.out;
}

} // namespace dorvik
