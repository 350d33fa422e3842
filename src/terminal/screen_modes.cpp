#include "terminal/screen_modes.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace dorvik {

// Up to 23 parameters, each missing, a number or (with colons) text; more
// make the sequence count for nothing, as in tmux.
struct ControlParameters { // NOLINT(cppcoreguidelines-pro-type-member-init): see the arrays
    enum class Kind : std::uint8_t { Missing, Number, Text };
    static constexpr std::size_t kMost = 23;
    // Left uninitialised, as one is made for every sequence: only the first
    // count are ever read.
    std::array<int, kMost> numbers;
    std::array<Kind, kMost> kinds;
    std::array<std::uint8_t, kMost> textStarts; // where a Text one starts in text
    std::array<std::uint8_t, kMost> textLengths;
    std::string_view text;
    std::size_t count = 0;

    // The parameter at index as a number: fallback where it is missing, -1
    // where it is text, at least least.
    [[nodiscard]] int Get(std::size_t index, int least, int fallback) const noexcept
    {
        if (index >= count || kinds[index] == Kind::Missing) {
            return fallback;
        }
        if (kinds[index] == Kind::Text) {
            return -1;
        }
        return std::max(numbers[index], least);
    }
    [[nodiscard]] std::string_view Text(std::size_t index) const noexcept
    {
        return text.substr(textStarts[index], textLengths[index]);
    }
};

namespace {

using Kind = ControlParameters::Kind;

// CAN ends every sequence, and strings where terminals let it; ST ends the
// strings it does not.
constexpr std::string_view kEndSequence = "\x18";
constexpr std::string_view kEndString = "\x18\x1b\\";
constexpr std::uint16_t kMostRegionLine = 65535;

// Parses digits as tmux does: false past INT_MAX, which makes the whole
// sequence count for nothing.
bool ParseNumber(std::string_view digits, int& number)
{
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > INT_MAX) {
            return false;
        }
    }
    number = static_cast<int>(value);
    return true;
}

bool Split(std::string_view parameters, ControlParameters& out)
{
    out.count = 0;
    out.text = parameters;
    if (parameters.empty()) {
        return true;
    }
    for (std::size_t start = 0;;) {
        if (out.count == ControlParameters::kMost) {
            return false;
        }
        const std::size_t end = std::min(parameters.find(';', start), parameters.size());
        const std::string_view piece = parameters.substr(start, end - start);
        const std::size_t i = out.count;
        if (piece.find(':') != std::string_view::npos) {
            // At most the parser's 63 parameter bytes: they fit.
            out.kinds[i] = Kind::Text;
            out.textStarts[i] = static_cast<std::uint8_t>(start);
            out.textLengths[i] = static_cast<std::uint8_t>(piece.size());
        } else if (piece.empty()) {
            out.kinds[i] = Kind::Missing;
        } else if (ParseNumber(piece, out.numbers[i])) {
            out.kinds[i] = Kind::Number;
        } else {
            return false;
        }
        ++out.count;
        if (end == parameters.size()) {
            return true;
        }
        start = end + 1;
    }
}

// A bit each in a rendition's attributes.
constexpr std::uint16_t kBright = 1U << 0;
constexpr std::uint16_t kDim = 1U << 1;
constexpr std::uint16_t kItalics = 1U << 2;
constexpr std::uint16_t kBlink = 1U << 3;
constexpr std::uint16_t kReverse = 1U << 4;
constexpr std::uint16_t kHidden = 1U << 5;
constexpr std::uint16_t kStrikethrough = 1U << 6;
constexpr std::uint16_t kOverline = 1U << 7;
constexpr unsigned kUnderlineShift = 8;
constexpr std::uint16_t kUnderlineMask = 7U << kUnderlineShift;

void SetUnderline(Rendition& r, int style)
{
    const unsigned kept = r.attributes & (0xffffU ^ kUnderlineMask);
    r.attributes = static_cast<std::uint16_t>(kept | (static_cast<unsigned>(style) << kUnderlineShift));
}

int Underline(const Rendition& r)
{
    return (r.attributes & kUnderlineMask) >> kUnderlineShift;
}

// 38, 48 or 58: the colour it sets.
Colour& ColourFor(Rendition& r, int which)
{
    return which == 38 ? r.foreground : which == 48 ? r.background : r.underline;
}

void SetIndexed(Rendition& r, int which, int index)
{
    if (index < 0 || index > 255) {
        if (which != 58) {
            ColourFor(r, which) = {};
        }
        return;
    }
    ColourFor(r, which) = {Colour::Kind::Indexed, static_cast<std::uint32_t>(index)};
}

bool SetDirect(Rendition& r, int which, int red, int green, int blue)
{
    const auto valid = [](int c) { return c >= 0 && c <= 255; };
    if (!valid(red) || !valid(green) || !valid(blue)) {
        return false;
    }
    ColourFor(r, which) = {Colour::Kind::Direct, static_cast<std::uint32_t>(red << 16 | green << 8 | blue)};
    return true;
}

// One parameter with colons: an underline style (4:3) or a colour
// (38:5:n, 38:2::r:g:b, 38:2:r:g:b).
void SetColonForm(Rendition& r, std::string_view text)
{
    constexpr std::size_t kMostParts = 8;
    std::array<int, kMostParts> p{};
    p.fill(-1);
    std::size_t n = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (!part.empty() && !ParseNumber(part, p[n])) {
            return;
        }
        if (part.empty()) {
            p[n] = -1;
        }
        if (++n == kMostParts) {
            return;
        }
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
    if (p[0] == 4) {
        if (n == 2 && p[1] >= 0 && p[1] <= 5) {
            SetUnderline(r, p[1]);
        }
        return;
    }
    if (n < 3 || (p[0] != 38 && p[0] != 48 && p[0] != 58)) {
        return;
    }
    if (p[1] == 2) {
        const std::size_t i = n == 5 ? 2 : 3;
        if (n >= i + 3) {
            (void)SetDirect(r, p[0], p[i], p[i + 1], p[i + 2]);
        }
    } else if (p[1] == 5) {
        SetIndexed(r, p[0], p[2]);
    }
}

// The attributes that one SGR parameter sets or clears.
struct AttributeCode {
    int code;
    std::uint16_t set;
    std::uint16_t clear;
};
constexpr std::array<AttributeCode, 16> kAttributeCodes{{
    {1, kBright, 0},
    {2, kDim, 0},
    {3, kItalics, 0},
    {5, kBlink, 0},
    {6, kBlink, 0},
    {7, kReverse, 0},
    {8, kHidden, 0},
    {9, kStrikethrough, 0},
    {22, 0, kBright | kDim},
    {23, 0, kItalics},
    {25, 0, kBlink},
    {27, 0, kReverse},
    {28, 0, kHidden},
    {29, 0, kStrikethrough},
    {53, kOverline, 0},
    {55, 0, kOverline},
}};

void SetOne(Rendition& r, int n)
{
    for (const AttributeCode& a : kAttributeCodes) {
        if (a.code == n) {
            r.attributes = static_cast<std::uint16_t>((r.attributes | a.set) & (0xffffU ^ a.clear));
            return;
        }
    }
    switch (n) {
    case 0:
        r = {};
        return;
    case 4:
        SetUnderline(r, 1);
        return;
    case 21:
        SetUnderline(r, 2);
        return;
    case 24:
        SetUnderline(r, 0);
        return;
    case 39:
        r.foreground = {};
        return;
    case 49:
        r.background = {};
        return;
    case 59:
        r.underline = {};
        return;
    default:
        break;
    }
    if (n >= 30 && n <= 37) {
        r.foreground = {Colour::Kind::Classic, static_cast<std::uint32_t>(n - 30)};
    } else if (n >= 40 && n <= 47) {
        r.background = {Colour::Kind::Classic, static_cast<std::uint32_t>(n - 40)};
    } else if (n >= 90 && n <= 97) {
        r.foreground = {Colour::Kind::Classic, static_cast<std::uint32_t>(n - 90 + 8)};
    } else if (n >= 100 && n <= 107) {
        r.background = {Colour::Kind::Classic, static_cast<std::uint32_t>(n - 100 + 8)};
    }
}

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

void AppendColour(std::string& out, const Colour& c, unsigned base)
{
    const auto part = [&out](unsigned n) {
        out += ';';
        AppendNumber(out, n);
    };
    switch (c.kind) {
    case Colour::Kind::Default:
        return;
    case Colour::Kind::Classic:
        part(c.value < 8 ? base - 8 + c.value : base + 44 + c.value);
        return;
    case Colour::Kind::Indexed:
        part(base);
        part(5);
        part(c.value);
        return;
    case Colour::Kind::Direct:
        part(base);
        part(2);
        part(c.value >> 16);
        part((c.value >> 8) & 0xff);
        part(c.value & 0xff);
        return;
    }
}

// The rendition r as one SGR sequence, from the default rendition.
void AppendRendition(std::string& out, const Rendition& r)
{
    std::string parts = "0";
    unsigned written = 0; // blink has two codes
    for (const AttributeCode& a : kAttributeCodes) {
        if ((r.attributes & a.set & ~written) != 0) {
            parts += ';';
            AppendNumber(parts, static_cast<unsigned>(a.code));
            written |= a.set;
        }
    }
    if (const int style = Underline(r); style == 1) {
        parts += ";4";
    } else if (style > 1) {
        parts += ";4:";
        AppendNumber(parts, static_cast<unsigned>(style));
    }
    AppendColour(parts, r.foreground, 38);
    AppendColour(parts, r.background, 48);
    AppendColour(parts, r.underline, 58);
    out += "\x1b[";
    out += parts;
    out += 'm';
}

// The numbers a region or a flag keeps.
std::uint16_t Clamp16(int value)
{
    return static_cast<std::uint16_t>(std::clamp(value, 0, static_cast<int>(kMostRegionLine)));
}

} // namespace

void ScreenModes::Follow(std::string_view output) noexcept
{
    parser_.Feed(output, *this);
}

bool ScreenModes::SameAs(const ScreenModes& other) const noexcept
{
    return parser_ == other.parser_ && modes_ == other.modes_ && saved_ == other.saved_ &&
           alternateSaved_ == other.alternateSaved_ && alternateCursorSaved_ == other.alternateCursorSaved_;
}

void ScreenModes::Shift(bool out) noexcept
{
    modes_.shiftedOut = out;
}

void ScreenModes::Escape(std::string_view intermediates, char final) noexcept
{
    if (intermediates.empty()) {
        switch (final) {
        case '7':
            SaveCursor();
            break;
        case '8':
            RestoreCursor();
            break;
        case '=':
            modes_.keypad = true;
            break;
        case '>':
            modes_.keypad = false;
            break;
        case 'c':
            Reset();
            break;
        default:
            break;
        }
        return;
    }
    // Only line drawing and ASCII are told apart, as in tmux.
    if (intermediates.size() != 1 || (final != '0' && final != 'B')) {
        return;
    }
    if (intermediates[0] == '(') {
        modes_.g0LineDrawing = final == '0';
    } else if (intermediates[0] == ')') {
        modes_.g1LineDrawing = final == '0';
    }
}

void ScreenModes::Control(std::string_view intermediates, std::string_view parameters, char final) noexcept
{
    // Cursor movement and the like, the bulk of sequences, change nothing
    // followed here.
    constexpr std::string_view kFinals = "hlmnqrsu";
    if (kFinals.find(final) == std::string_view::npos) {
        return;
    }
    ControlParameters p;
    if (!Split(parameters, p)) {
        return;
    }
    if (intermediates.empty()) {
        switch (final) {
        case 'h':
        case 'l':
            for (std::size_t i = 0; i < p.count; ++i) {
                if (p.Get(i, 0, -1) == 4) {
                    modes_.insert = final == 'h';
                }
            }
            break;
        case 'm':
            SetRendition(p);
            break;
        case 'r':
            SetRegion(p);
            break;
        case 's':
            SaveCursor();
            break;
        case 'u':
            RestoreCursor();
            break;
        default:
            break;
        }
        return;
    }
    if (intermediates.size() != 1) {
        return;
    }
    const char marker = intermediates[0];
    if (marker == '?' && (final == 'h' || final == 'l')) {
        SetPrivateModes(p, final == 'h');
    } else if (marker == '>' && final == 'm' && p.Get(0, 0, 0) == 4) {
        const int level = p.Get(1, 0, 0);
        if (level >= 0 && level <= 3) {
            modes_.modifyOtherKeys = static_cast<std::uint8_t>(level);
        }
    } else if (marker == '>' && final == 'n' && p.Get(0, 0, 0) == 4) {
        modes_.modifyOtherKeys = 0;
    } else if (final == 'u') {
        SetKeyboard(marker, p);
    } else if (marker == ' ' && final == 'q') {
        const int style = p.Get(0, 0, 0);
        if (style >= 0 && style <= 6) {
            modes_.look.cursorStyle = static_cast<std::uint8_t>(style);
        }
    }
}

void ScreenModes::SetPrivateModes(const ControlParameters& parameters, bool set) noexcept
{
    for (std::size_t i = 0; i < parameters.count; ++i) {
        const int mode = parameters.Get(i, 0, -1);
        switch (mode) {
        case 1:
            modes_.cursorKeys = set;
            break;
        case 5:
            modes_.reverseVideo = set;
            break;
        case 6:
            modes_.origin = set;
            break;
        case 7:
            modes_.noAutowrap = !set;
            break;
        case 12:
            modes_.look.cursorBlinking = set;
            break;
        case 25:
            modes_.cursorHidden = !set;
            break;
        case 9:
        case 1001:
            // Modes tmux has not: one replaces no other mode, and the end of
            // one leaves any other on. Either way what is left on ends with
            // its own reset, in tmux and in terminals that have them.
            if (set ? modes_.mouse == 0 : modes_.mouse == mode) {
                modes_.mouse = set ? static_cast<std::uint16_t>(mode) : 0;
            } else if (!set && mode == 1001) {
                modes_.mouse = 0; // tmux ends every mode here
            }
            break;
        case 1000:
        case 1002:
        case 1003:
            modes_.mouse = set ? static_cast<std::uint16_t>(mode) : 0;
            break;
        case 1004:
            modes_.focus = set;
            break;
        case 1005:
            modes_.mouseUtf8 = set;
            break;
        case 1006:
            modes_.mouseSgr = set;
            break;
        case 1015:
            modes_.mouseUrxvt = set;
            break;
        case 2004:
            modes_.paste = set;
            break;
        case 2026:
            modes_.synchronized = set;
            break;
        case 47:
        case 1047:
        case 1049:
            if (set) {
                EnterAlternate(static_cast<std::uint16_t>(mode));
            } else {
                LeaveAlternate(static_cast<std::uint16_t>(mode));
            }
            break;
        default:
            break;
        }
    }
}

// There is one alternate screen: entering it again does nothing, and any
// of the three modes leaves it.
void ScreenModes::EnterAlternate(std::uint16_t screen) noexcept
{
    if (modes_.alternate != 0) {
        return;
    }
    modes_.alternate = screen;
    alternateSaved_ = modes_.rendition;
    if (screen == 1049) {
        alternateCursorSaved_ = true;
    }
}

// 1049 puts back the cursor and rendition it saved, even on the normal
// screen, as tmux does.
void ScreenModes::LeaveAlternate(std::uint16_t screen) noexcept
{
    if (screen == 1049 && alternateCursorSaved_) {
        modes_.rendition = alternateSaved_;
    }
    modes_.alternate = 0;
}

void ScreenModes::SetRendition(const ControlParameters& p) noexcept
{
    Rendition& r = modes_.rendition;
    if (p.count == 0) {
        r = {};
        return;
    }
    for (std::size_t i = 0; i < p.count; ++i) {
        if (p.kinds[i] == Kind::Text) {
            SetColonForm(r, p.Text(i));
            continue;
        }
        const int n = p.Get(i, 0, 0);
        if (n == 38 || n == 48 || n == 58) {
            ++i;
            const int form = p.Get(i, 0, -1);
            if (form == 2) {
                if (SetDirect(r, n, p.Get(i + 1, 0, -1), p.Get(i + 2, 0, -1), p.Get(i + 3, 0, -1))) {
                    i += 3;
                }
            } else if (form == 5) {
                SetIndexed(r, n, p.Get(i + 1, 0, -1));
                ++i;
            }
            continue;
        }
        SetOne(r, n);
    }
}

// The screen's height is unknown here: only a missing bottom counts as the
// last line. A region upside down is refused, as terminals do.
void ScreenModes::SetRegion(const ControlParameters& p) noexcept
{
    const int topNumber = p.Get(0, 1, 1);
    const int bottomNumber = p.Get(1, 1, 0);
    if (topNumber == -1 || bottomNumber == -1) {
        return;
    }
    // Kept as the terminal would clip them, past any screen's height.
    const std::uint16_t top = Clamp16(topNumber);
    const std::uint16_t bottom = Clamp16(bottomNumber);
    if (bottom != 0 && top >= bottom) {
        return;
    }
    const bool whole = top == 1 && bottom == 0;
    modes_.regionTop = whole ? 0 : top;
    modes_.regionBottom = whole ? 0 : bottom;
}

// CSI > flags u pushes, CSI < n u pops, CSI = flags ; how u changes the
// flags on top.
void ScreenModes::SetKeyboard(char marker, const ControlParameters& p) noexcept
{
    auto& flags = modes_.keyboardFlags;
    std::uint8_t& depth = modes_.keyboardDepth;
    if (marker == '>') {
        const int pushed = p.Get(0, 0, 0);
        if (pushed == -1) {
            return;
        }
        if (depth == TerminalModes::kMostKeyboardPushes) {
            std::copy(flags.begin() + 2, flags.end(), flags.begin() + 1);
        } else {
            ++depth;
        }
        flags[depth] = Clamp16(pushed);
    } else if (marker == '<') {
        const int popped = p.Get(0, 1, 1);
        if (popped == -1) {
            return;
        }
        // Emptied, the stack leaves every flag off.
        const int kept = popped >= depth ? 0 : depth - popped;
        std::fill(flags.begin() + (popped >= depth ? 0 : kept + 1), flags.end(), std::uint16_t{0});
        depth = static_cast<std::uint8_t>(kept);
    } else if (marker == '=') {
        const int value = p.Get(0, 0, 0);
        const int how = p.Get(1, 1, 1);
        if (value == -1) {
            return;
        }
        const std::uint16_t f = Clamp16(value);
        if (how == 1) {
            flags[depth] = f;
        } else if (how == 2) {
            flags[depth] = static_cast<std::uint16_t>(flags[depth] | f);
        } else if (how == 3) {
            flags[depth] = static_cast<std::uint16_t>(flags[depth] & ~f);
        }
    }
}

void ScreenModes::SaveCursor() noexcept
{
    saved_ = {modes_.rendition, modes_.g0LineDrawing, modes_.g1LineDrawing, modes_.shiftedOut, modes_.origin};
}

void ScreenModes::RestoreCursor() noexcept
{
    modes_.rendition = saved_.rendition;
    modes_.g0LineDrawing = saved_.g0LineDrawing;
    modes_.g1LineDrawing = saved_.g1LineDrawing;
    modes_.shiftedOut = saved_.shiftedOut;
    modes_.origin = saved_.origin;
}

// A full reset: everything but the alternate screen and the look, which
// tmux keeps.
void ScreenModes::Reset() noexcept
{
    const std::uint16_t alternate = modes_.alternate;
    const bool origin = saved_.origin;
    const TerminalLook look = modes_.look;
    modes_ = {};
    modes_.alternate = alternate;
    modes_.look = look;
    saved_ = {};
    saved_.origin = origin;
}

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

// A palette index, 0-255, or -1.
int PaletteIndex(std::string_view digits)
{
    int index = 0;
    if (digits.empty() || !ParseNumber(digits, index) || index >= static_cast<int>(TerminalLook::kPaletteSize)) {
        return -1;
    }
    return index;
}

} // namespace

void ScreenModes::OperatingSystemCommand(std::string_view text, bool whole) noexcept
{
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    int number = 0;
    if (digits == 0 || (digits < text.size() && text[digits] != ';') || !ParseNumber(text.substr(0, digits), number)) {
        return;
    }
    const std::string_view rest = text.substr(std::min(digits + 1, text.size()));
    switch (number) {
    case 4:
        SetPalette(rest, whole);
        break;
    case 8:
        SetHyperlink(rest, whole);
        break;
    case 10:
    case 11:
    case 12:
        SetColours(static_cast<std::size_t>(number - 10), rest, whole);
        break;
    case 104:
        ResetPalette(rest, whole);
        break;
    case 110:
    case 111:
    case 112:
        modes_.look.colours[static_cast<std::size_t>(number - 110)].Clear();
        break;
    default:
        break;
    }
}

// Each value sets the next colour, as xterm reads them; tmux reads them as
// one. Either way the remote's own string, kept with the first, makes them
// again. "?" asks for a colour and changes nothing, and is never made again:
// its answer would reach the remote as typed keys.
void ScreenModes::SetColours(std::size_t first, std::string_view values, bool whole) noexcept
{
    auto& colours = modes_.look.colours;
    if (!whole) {
        for (std::size_t i = first; i < colours.size(); ++i) {
            colours[i].KeepUnknown();
        }
        return;
    }
    bool asks = false;
    ForEachPiece(values, [&asks](std::string_view value) {
        asks = asks || value == "?";
        return !asks;
    });
    std::size_t i = first;
    ForEachPiece(values, [&](std::string_view value) {
        if (!value.empty() && value != "?") {
            if (i == first && !asks) {
                colours[i].Keep(values);
            } else {
                colours[i].KeepUnknown();
            }
        }
        return ++i < colours.size();
    });
}

// Pairs of an index and a colour; a bad index ends them, as in tmux.
void ScreenModes::SetPalette(std::string_view pairs, bool whole) noexcept
{
    TerminalLook& look = modes_.look;
    if (!whole) {
        look.paletteUnknown = true;
        return;
    }
    int index = -1;
    ForEachPiece(pairs, [&](std::string_view piece) {
        if (index == -1) {
            index = PaletteIndex(piece);
            return index != -1;
        }
        if (!piece.empty() && piece != "?") {
            look.palette[static_cast<std::size_t>(index)].Keep(piece);
        }
        index = -1;
        return true;
    });
}

// No index resets every entry.
void ScreenModes::ResetPalette(std::string_view indices, bool whole) noexcept
{
    TerminalLook& look = modes_.look;
    if (indices.empty()) {
        for (auto& entry : look.palette) {
            entry.Clear();
        }
        look.paletteUnknown = false;
        return;
    }
    // The last index of a string cut short may be cut too.
    if (!whole) {
        indices = indices.substr(0, indices.rfind(';') == std::string_view::npos ? 0 : indices.rfind(';'));
    }
    ForEachPiece(indices, [&look](std::string_view piece) {
        const int index = PaletteIndex(piece);
        if (index != -1) {
            look.palette[static_cast<std::size_t>(index)].Clear();
        }
        return index != -1;
    });
}

// Parameters, then the address; an empty address closes the link.
void ScreenModes::SetHyperlink(std::string_view link, bool whole) noexcept
{
    KeptString<VtParser::kMostStringBytes>& hyperlink = modes_.look.hyperlink;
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

namespace {

// An OSC string as the program writes it, ended by ST.
std::string Osc(unsigned number, std::string_view text = {})
{
    std::string out = "\x1b]";
    AppendNumber(out, number);
    if (!text.empty()) {
        out += ';';
        out += text;
    }
    out += "\x1b\\";
    return out;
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
    const TerminalModes& m = t.modes_;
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
        if (alternateSaved_ != Rendition{}) {
            std::string bytes;
            AppendRendition(bytes, alternateSaved_);
            put(bytes);
        }
        mode(m.alternate, true);
    }
    if (m.origin) {
        mode(6, true);
    }
    if (t.modes_.rendition != m.rendition) {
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
