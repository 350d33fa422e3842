#include "frontend/screen_modes.h"

#include <algorithm>
#include <cstring>

namespace dorvik {

namespace {

constexpr char kEscape = '\x1b';
constexpr char kCancel = '\x18';
constexpr char kSubstitute = '\x1a';
constexpr char kBell = '\x07';

struct PrivateMode {
    std::uint16_t number;
    bool onWhenSet; // the cursor is the other way round: hiding it is what needs undoing
};

// In the order SwitchOff resets them: mouse tracking before the encodings
// it reports in, the cursor shown last. SwitchOn goes backwards.
constexpr std::array<PrivateMode, 12> kPrivateModes{{
    {1000, true},
    {1001, true},
    {1002, true},
    {1003, true},
    {9, true},
    {1005, true},
    {1006, true},
    {1015, true},
    {1004, true},
    {2004, true},
    {1, true},
    {25, false},
}};

constexpr std::array<std::uint16_t, 3> kAlternateScreens{47, 1047, 1049};

// Between two renditions' parameters in what SwitchOn writes.
constexpr std::string_view kRenditionJoint = "m\x1b[";

// Larger numbers mean nothing more to anything followed here.
constexpr std::uint32_t kMostNumber = 65535;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Numbers separated by ';', and by ':' within a parameter where colons is set.
bool OnlyNumbers(std::string_view text, bool colons)
{
    return std::all_of(text.begin(), text.end(),
                       [colons](char c) { return IsDigit(c) || c == ';' || (colons && c == ':'); });
}

// An empty parameter is 0, as terminals read it.
std::uint16_t Number(std::string_view digits)
{
    std::uint32_t value = 0;
    for (const char c : digits) {
        value = std::min<std::uint32_t>(kMostNumber, value * 10 + static_cast<std::uint32_t>(c - '0'));
    }
    return static_cast<std::uint16_t>(value);
}

// Calls take(parameter, end) for each ';'-separated parameter, end being
// where the next one starts.
template <typename Take>
void ForEachParameter(std::string_view parameters, Take take)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(parameters.find(';', start), parameters.size());
        take(parameters.substr(start, end - start), end + 1);
        if (end == parameters.size()) {
            return;
        }
        start = end + 1;
    }
}

void AppendPrivateMode(std::string& out, std::uint16_t number, bool set)
{
    out += "\x1b[?";
    out += std::to_string(number);
    out += set ? 'h' : 'l';
}

// C0 controls and DEL act within a sequence without ending it.
bool IsControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool IsParameter(char c)
{
    return c >= '0' && c <= '?';
}

bool IsIntermediate(char c)
{
    return c >= ' ' && c <= '/';
}

bool IsFinal(char c)
{
    return c >= '0' && c <= '~';
}

} // namespace

void ScreenModes::Follow(std::string_view output) noexcept
{
    const char* at = output.data();
    const char* const end = at + output.size();
    while (at < end) {
        // Text, and the content of strings: only an ESC can start something
        // that matters, so the bulk of the output is one memchr.
        if (parse_ == Parse::Ground) {
            const void* escape = std::memchr(at, kEscape, static_cast<std::size_t>(end - at));
            if (escape == nullptr) {
                return;
            }
            at = static_cast<const char*>(escape);
            // Most sequences come whole within a chunk: read them at once.
            if (const char* const after = FollowWholeControl(at, end); after != nullptr) {
                at = after;
                continue;
            }
        } else if (parse_ == Parse::String || parse_ == Parse::Data) {
            // A string's content is text to us; only its end matters.
            const bool bellEnds = parse_ == Parse::String;
            while (at < end && !dataEscape_ && *at != kEscape && *at != kCancel && *at != kSubstitute &&
                   !(bellEnds && *at == kBell)) {
                ++at;
            }
            if (at == end) {
                return;
            }
        } else if (parse_ == Parse::Control && intermediate_ == 0) {
            // The parameters in one run, the rest byte by byte.
            const char* const start = at;
            while (at < end && IsParameter(*at)) {
                ++at;
            }
            TakeParameters(std::string_view(start, static_cast<std::size_t>(at - start)));
            if (at == end) {
                return;
            }
        }
        Step(*at);
        ++at;
    }
}

// Where a control sequence that starts at escape and ends before end
// stops, once followed; nullptr when it is not all there or not plain.
const char* ScreenModes::FollowWholeControl(const char* escape, const char* end) noexcept
{
    if (end - escape < 3 || escape[1] != '[') {
        return nullptr;
    }
    const char* const start = escape + 2;
    const char* at = start;
    while (at < end && IsParameter(*at)) {
        ++at;
    }
    const auto length = static_cast<std::size_t>(at - start);
    if (at == end || length > kMostParameterBytes || *at < '@' || *at > '~') {
        return nullptr;
    }
    DispatchControl(std::string_view(start, length), *at);
    return at + 1;
}

void ScreenModes::TakeParameters(std::string_view run) noexcept
{
    const std::size_t room = parameters_.size() - parameterLength_;
    if (run.size() > room) {
        ignored_ = true;
        run = run.substr(0, room);
    }
    std::copy(run.begin(), run.end(), parameters_.begin() + parameterLength_);
    parameterLength_ = static_cast<std::uint8_t>(parameterLength_ + run.size());
}

void ScreenModes::Step(char byte) noexcept
{
    if (parse_ == Parse::Data) {
        StepData(byte);
        return;
    }
    if (byte == kEscape) {
        // Starts a sequence anywhere, ending the one being read.
        parse_ = Parse::Escape;
        intermediate_ = 0;
        moreIntermediates_ = false;
        return;
    }
    if (byte == kCancel || byte == kSubstitute) {
        parse_ = Parse::Ground;
        return;
    }
    if (parse_ == Parse::Escape) {
        StepEscape(byte);
    } else if (parse_ == Parse::Control) {
        StepControl(byte);
    } else if (parse_ == Parse::String && byte == kBell) {
        parse_ = Parse::Ground;
    }
}

// The terminal stays inside such a string until ST, whatever else comes,
// BEL and other escapes included; only CAN and SUB cut it short.
void ScreenModes::StepData(char byte) noexcept
{
    if (byte == kCancel || byte == kSubstitute) {
        parse_ = Parse::Ground;
        dataEscape_ = false;
        return;
    }
    if (dataEscape_) {
        dataEscape_ = false;
        if (byte == '\\') {
            parse_ = Parse::Ground;
            return;
        }
    }
    dataEscape_ = byte == kEscape;
}

void ScreenModes::StepEscape(char byte) noexcept
{
    if (IsIntermediate(byte)) {
        if (intermediate_ == 0) {
            intermediate_ = byte;
        } else {
            moreIntermediates_ = true;
        }
    } else if (IsFinal(byte)) {
        parse_ = Parse::Ground;
        DispatchEscape(byte);
    } else if (!IsControl(byte)) {
        parse_ = Parse::Ground;
    }
}

void ScreenModes::StepControl(char byte) noexcept
{
    if (IsParameter(byte)) {
        if (intermediate_ != 0) {
            ignored_ = true;
        } else {
            TakeParameters(std::string_view(&byte, 1));
        }
    } else if (IsIntermediate(byte)) {
        intermediate_ = byte;
    } else if (byte >= '@' && byte <= '~') {
        parse_ = Parse::Ground;
        if (!ignored_ && intermediate_ == 0) {
            DispatchControl(std::string_view(parameters_.data(), parameterLength_), byte);
        }
    } else if (!IsControl(byte)) {
        ignored_ = true;
    }
}

void ScreenModes::DispatchEscape(char final) noexcept
{
    if (intermediate_ != 0) {
        if (intermediate_ == '(' && !moreIntermediates_) {
            if (final == '0') {
                lineDrawing_ = true;
            } else if (final == 'B') {
                lineDrawing_ = false;
            }
        }
        return;
    }
    switch (final) {
    case '[':
        parse_ = Parse::Control;
        parameterLength_ = 0;
        ignored_ = false;
        break;
    case '=':
        keypad_ = true;
        break;
    case '>':
        keypad_ = false;
        break;
    case 'c':
        Reset();
        break;
    case ']': // OSC
        // Its content is text to us; BEL ends it, and the ESC of ST, or of
        // whatever cuts it short, starts over, as in the terminal.
        parse_ = Parse::String;
        break;
    case 'P': // DCS
    case 'X': // SOS
    case '^': // PM
    case '_': // APC
        parse_ = Parse::Data;
        dataEscape_ = false;
        break;
    default:
        break;
    }
}

void ScreenModes::DispatchControl(std::string_view parameters, char final) noexcept
{
    const bool isPrivate = !parameters.empty() && parameters.front() == '?';
    if ((final == 'h' || final == 'l') && isPrivate) {
        SetPrivateModes(parameters.substr(1), final == 'h');
    } else if (final == 'm' && OnlyNumbers(parameters, true)) {
        SetRendition(parameters);
    } else if (final == 'r' && OnlyNumbers(parameters, false)) {
        SetRegion(parameters);
    }
}

void ScreenModes::SetPrivateModes(std::string_view parameters, bool set) noexcept
{
    if (!OnlyNumbers(parameters, false)) {
        return;
    }
    ForEachParameter(parameters, [this, set](std::string_view parameter, std::size_t /*next*/) {
        const std::uint16_t number = Number(parameter);
        for (std::size_t i = 0; i < kAlternateScreens.size(); ++i) {
            if (kAlternateScreens[i] == number) {
                if (set) {
                    EnterAlternate(static_cast<std::uint8_t>(i));
                } else {
                    LeaveAlternate(static_cast<std::uint8_t>(i));
                }
                return;
            }
        }
        for (std::size_t i = 0; i < kPrivateModes.size(); ++i) {
            if (kPrivateModes[i].number == number) {
                const auto bit = static_cast<std::uint16_t>(1U << i);
                if (set == kPrivateModes[i].onWhenSet) {
                    privateModes_ |= bit;
                } else {
                    privateModes_ &= static_cast<std::uint16_t>(~bit);
                }
                return;
            }
        }
    });
}

void ScreenModes::EnterAlternate(std::uint8_t screen) noexcept
{
    for (std::size_t i = 0; i < alternateCount_; ++i) {
        if (alternates_[i] == screen) {
            return;
        }
    }
    alternates_[alternateCount_++] = screen;
}

void ScreenModes::LeaveAlternate(std::uint8_t screen) noexcept
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < alternateCount_; ++i) {
        if (alternates_[i] != screen) {
            alternates_[kept++] = alternates_[i];
        }
    }
    alternateCount_ = static_cast<std::uint8_t>(kept);
}

// What the attributes are after a rendition: the parameters after its last
// reset, on top of the ones before when it has none. A 0 that is part of a
// colour (38;5;0, 48;2;0;0;0) is no reset.
void ScreenModes::SetRendition(std::string_view parameters) noexcept
{
    std::size_t afterReset = 0;
    bool reset = false;
    bool colourForm = false; // the parameter after 38, 48 or 58
    std::size_t colourArguments = 0;
    ForEachParameter(parameters, [&](std::string_view parameter, std::size_t next) {
        if (colourArguments > 0) {
            --colourArguments;
            return;
        }
        if (parameter.find(':') != std::string_view::npos) {
            colourForm = false;
            return; // a colour or underline style in one parameter
        }
        const std::uint16_t number = Number(parameter);
        if (colourForm) {
            colourForm = false;
            colourArguments = number == 5 ? 1 : number == 2 ? 3 : 0;
            return;
        }
        if (number == 0) {
            reset = true;
            afterReset = std::min(next, parameters.size());
        }
        colourForm = number == 38 || number == 48 || number == 58;
    });
    const std::string_view kept = parameters.substr(afterReset);
    if (reset || renditionLength_ == 0 || renditionLength_ + kRenditionJoint.size() + kept.size() > rendition_.size()) {
        // The newest alone when the whole would not fit: bounded, if lossy.
        std::copy(kept.begin(), kept.end(), rendition_.begin());
        renditionLength_ = static_cast<std::uint8_t>(kept.size());
    } else {
        // Put back as the sequences they came in, each no longer than a
        // terminal took it.
        std::copy(kRenditionJoint.begin(), kRenditionJoint.end(), rendition_.begin() + renditionLength_);
        std::copy(kept.begin(), kept.end(), rendition_.begin() + renditionLength_ + kRenditionJoint.size());
        renditionLength_ = static_cast<std::uint8_t>(renditionLength_ + kRenditionJoint.size() + kept.size());
    }
}

// Top and bottom margins; a missing or 0 one is the screen's edge. The
// height is unknown here, so only 1 and the default count as the whole.
void ScreenModes::SetRegion(std::string_view parameters) noexcept
{
    std::uint16_t top = 0;
    std::uint16_t bottom = 0;
    std::size_t count = 0;
    ForEachParameter(parameters, [&](std::string_view parameter, std::size_t /*next*/) {
        (count == 0 ? top : bottom) = Number(parameter);
        ++count;
    });
    if (count > 2) {
        return;
    }
    top = std::max<std::uint16_t>(top, 1);
    if (bottom != 0 && top >= bottom) {
        return; // terminals refuse it
    }
    const bool whole = top == 1 && bottom == 0;
    regionTop_ = whole ? 0 : top;
    regionBottom_ = whole ? 0 : bottom;
}

// A full reset switches everything off.
void ScreenModes::Reset() noexcept
{
    privateModes_ = 0;
    alternateCount_ = 0;
    keypad_ = false;
    lineDrawing_ = false;
    regionTop_ = 0;
    regionBottom_ = 0;
    renditionLength_ = 0;
}

bool ScreenModes::AnyOn() const noexcept
{
    return privateModes_ != 0 || alternateCount_ != 0 || keypad_ || lineDrawing_ || regionTop_ != 0 ||
           renditionLength_ != 0;
}

std::string ScreenModes::SwitchOff() const
{
    std::string out;
    // Output cut off inside a sequence or a string would swallow ours.
    if (Unfinished()) {
        out.push_back(kCancel);
    }
    for (std::size_t i = 0; i < kPrivateModes.size(); ++i) {
        if ((privateModes_ & (1U << i)) != 0) {
            AppendPrivateMode(out, kPrivateModes[i].number, !kPrivateModes[i].onWhenSet);
        }
    }
    if (keypad_) {
        out += "\x1b>";
    }
    for (std::size_t i = alternateCount_; i > 0; --i) {
        AppendPrivateMode(out, kAlternateScreens[alternates_[i - 1]], false);
    }
    // Setting margins moves the cursor home; the end line goes where the
    // cursor was.
    if (regionTop_ != 0) {
        out += "\x1b"
               "7"
               "\x1b[r"
               "\x1b"
               "8";
    }
    if (lineDrawing_) {
        out += "\x1b(B";
    }
    if (renditionLength_ != 0) {
        out += "\x1b[0m";
    }
    return out;
}

std::string ScreenModes::SwitchOn() const
{
    std::string out;
    if (renditionLength_ != 0) {
        out += "\x1b[";
        out.append(rendition_.data(), renditionLength_);
        out += 'm';
    }
    if (lineDrawing_) {
        out += "\x1b(0";
    }
    if (regionTop_ != 0) {
        out += "\x1b"
               "7"
               "\x1b[";
        out += std::to_string(regionTop_);
        if (regionBottom_ != 0) {
            out += ';';
            out += std::to_string(regionBottom_);
        }
        out += "r\x1b"
               "8";
    }
    for (std::size_t i = 0; i < alternateCount_; ++i) {
        AppendPrivateMode(out, kAlternateScreens[alternates_[i]], true);
    }
    if (keypad_) {
        out += "\x1b=";
    }
    for (std::size_t i = kPrivateModes.size(); i > 0; --i) {
        if ((privateModes_ & (1U << (i - 1))) != 0) {
            AppendPrivateMode(out, kPrivateModes[i - 1].number, kPrivateModes[i - 1].onWhenSet);
        }
    }
    return out;
}

} // namespace dorvik
