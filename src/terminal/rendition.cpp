#include "terminal/rendition.h"

#include "terminal/control_parameters.h"

#include <array>
#include <string_view>

namespace dorvik {

namespace {

using Kind = ControlParameters::Kind;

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

} // namespace

void FollowRendition(Rendition& r, const ControlParameters& p) noexcept
{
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

} // namespace dorvik
