#include "terminal/vt_parser.h"

#include <algorithm>
#include <cstring>

namespace dorvik {

namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kShiftOut = 0x0e;
constexpr unsigned char kShiftIn = 0x0f;

// What a byte is to the parser.
enum class Class : std::uint8_t {
    Control,      // C0 controls that change nothing followed here
    Shift,        // SO, SI
    Bell,         // BEL
    Cancel,       // CAN, SUB
    Escape,       // ESC
    Intermediate, // 0x20-0x2f
    Digit,        // 0-9
    Colon,        // :
    Semicolon,    // ;
    Marker,       // < = > ?
    DcsIntro,     // P
    StringIntro,  // X, ^, _ and k (tmux's window name)
    CsiIntro,     // [
    OscIntro,     // ]
    Backslash,    // \ (ST's final byte)
    Final,        // the rest of 0x40-0x7e
    Delete,       // DEL
    High,         // 0x80-0xff: UTF-8 to tmux, never a C1 control
    Count
};

constexpr Class ClassOf(unsigned byte)
{
    if (byte == 0x07) {
        return Class::Bell;
    }
    if (byte == kShiftOut || byte == kShiftIn) {
        return Class::Shift;
    }
    if (byte == 0x18 || byte == 0x1a) {
        return Class::Cancel;
    }
    if (byte == kEscape) {
        return Class::Escape;
    }
    if (byte < 0x20) {
        return Class::Control;
    }
    if (byte < 0x30) {
        return Class::Intermediate;
    }
    if (byte < 0x3a) {
        return Class::Digit;
    }
    if (byte == ':') {
        return Class::Colon;
    }
    if (byte == ';') {
        return Class::Semicolon;
    }
    if (byte < 0x40) {
        return Class::Marker;
    }
    switch (byte) {
    case 'P':
        return Class::DcsIntro;
    case 'X':
    case '^':
    case '_':
    case 'k':
        return Class::StringIntro;
    case '[':
        return Class::CsiIntro;
    case ']':
        return Class::OscIntro;
    case '\\':
        return Class::Backslash;
    default:
        break;
    }
    if (byte < 0x7f) {
        return Class::Final;
    }
    return byte == 0x7f ? Class::Delete : Class::High;
}

constexpr auto kClasses = [] {
    std::array<Class, 256> classes{};
    for (unsigned byte = 0; byte < classes.size(); ++byte) {
        classes[byte] = ClassOf(byte);
    }
    return classes;
}();

enum class Action : std::uint8_t { None, Shift, Collect, Parameter, EscapeDispatch, ControlDispatch };

using State = VtParser::State;

struct Transition {
    Action action = Action::None;
    State next = State::Ground;
    bool moves = false; // false: stay in the state
};

constexpr std::size_t kStateCount = static_cast<std::size_t>(State::String) + 1;
constexpr std::size_t kClassCount = static_cast<std::size_t>(Class::Count);

using Row = std::array<Transition, kClassCount>;

constexpr Transition Stay(Action action = Action::None)
{
    return {action, State::Ground, false};
}

constexpr Transition To(State next, Action action = Action::None)
{
    return {action, next, true};
}

constexpr void Set(Row& row, Class c, Transition t)
{
    row[static_cast<std::size_t>(c)] = t;
}

// The classes from first to last, in the order of the enum.
constexpr void SetRange(Row& row, Class first, Class last, Transition t)
{
    for (auto c = static_cast<std::size_t>(first); c <= static_cast<std::size_t>(last); ++c) {
        row[c] = t;
    }
}

// CAN and SUB end any sequence; ESC starts a new one.
constexpr void Anywhere(Row& row)
{
    Set(row, Class::Cancel, To(State::Ground));
    Set(row, Class::Escape, To(State::Escape));
}

// Within escape and control sequences, controls act and the sequence goes on.
constexpr void Executes(Row& row)
{
    Set(row, Class::Shift, Stay(Action::Shift));
}

constexpr auto kTable = [] {
    std::array<Row, kStateCount> table{};
    const auto row = [&table](State s) -> Row& { return table[static_cast<std::size_t>(s)]; };

    Row& ground = row(State::Ground);
    Anywhere(ground);
    Executes(ground);

    Row& escape = row(State::Escape);
    Anywhere(escape);
    Executes(escape);
    Set(escape, Class::Intermediate, To(State::EscapeIntermediate, Action::Collect));
    SetRange(escape, Class::Digit, Class::Final, To(State::Ground, Action::EscapeDispatch));
    Set(escape, Class::DcsIntro, To(State::DcsEntry));
    Set(escape, Class::StringIntro, To(State::String));
    Set(escape, Class::CsiIntro, To(State::CsiEntry));
    Set(escape, Class::OscIntro, To(State::Osc));

    Row& escapeIntermediate = row(State::EscapeIntermediate);
    Anywhere(escapeIntermediate);
    Executes(escapeIntermediate);
    Set(escapeIntermediate, Class::Intermediate, Stay(Action::Collect));
    SetRange(escapeIntermediate, Class::Digit, Class::Final, To(State::Ground, Action::EscapeDispatch));

    Row& csiEntry = row(State::CsiEntry);
    Anywhere(csiEntry);
    Executes(csiEntry);
    Set(csiEntry, Class::Intermediate, To(State::CsiIntermediate, Action::Collect));
    SetRange(csiEntry, Class::Digit, Class::Semicolon, To(State::CsiParameter, Action::Parameter));
    Set(csiEntry, Class::Marker, To(State::CsiParameter, Action::Collect));
    SetRange(csiEntry, Class::DcsIntro, Class::Final, To(State::Ground, Action::ControlDispatch));

    Row& csiParameter = row(State::CsiParameter);
    Anywhere(csiParameter);
    Executes(csiParameter);
    Set(csiParameter, Class::Intermediate, To(State::CsiIntermediate, Action::Collect));
    SetRange(csiParameter, Class::Digit, Class::Semicolon, Stay(Action::Parameter));
    Set(csiParameter, Class::Marker, To(State::CsiIgnore));
    SetRange(csiParameter, Class::DcsIntro, Class::Final, To(State::Ground, Action::ControlDispatch));

    Row& csiIntermediate = row(State::CsiIntermediate);
    Anywhere(csiIntermediate);
    Executes(csiIntermediate);
    Set(csiIntermediate, Class::Intermediate, Stay(Action::Collect));
    SetRange(csiIntermediate, Class::Digit, Class::Marker, To(State::CsiIgnore));
    SetRange(csiIntermediate, Class::DcsIntro, Class::Final, To(State::Ground, Action::ControlDispatch));

    Row& csiIgnore = row(State::CsiIgnore);
    Anywhere(csiIgnore);
    Executes(csiIgnore);
    SetRange(csiIgnore, Class::DcsIntro, Class::Final, To(State::Ground));

    // Controls do not act inside a device control string's introducer.
    Row& dcsEntry = row(State::DcsEntry);
    Anywhere(dcsEntry);
    Set(dcsEntry, Class::Intermediate, To(State::DcsIntermediate, Action::Collect));
    Set(dcsEntry, Class::Digit, To(State::DcsParameter, Action::Parameter));
    Set(dcsEntry, Class::Semicolon, To(State::DcsParameter, Action::Parameter));
    Set(dcsEntry, Class::Colon, To(State::DcsIgnore));
    Set(dcsEntry, Class::Marker, To(State::DcsParameter, Action::Collect));
    SetRange(dcsEntry, Class::DcsIntro, Class::Final, To(State::DcsPassthrough));

    Row& dcsParameter = row(State::DcsParameter);
    Anywhere(dcsParameter);
    Set(dcsParameter, Class::Intermediate, To(State::DcsIntermediate, Action::Collect));
    Set(dcsParameter, Class::Digit, Stay(Action::Parameter));
    Set(dcsParameter, Class::Semicolon, Stay(Action::Parameter));
    Set(dcsParameter, Class::Colon, To(State::DcsIgnore));
    Set(dcsParameter, Class::Marker, To(State::DcsIgnore));
    SetRange(dcsParameter, Class::DcsIntro, Class::Final, To(State::DcsPassthrough));

    Row& dcsIntermediate = row(State::DcsIntermediate);
    Anywhere(dcsIntermediate);
    Set(dcsIntermediate, Class::Intermediate, Stay(Action::Collect));
    SetRange(dcsIntermediate, Class::Digit, Class::Marker, To(State::DcsIgnore));
    SetRange(dcsIntermediate, Class::DcsIntro, Class::Final, To(State::DcsPassthrough));

    // The string itself: nothing but ESC \ ends it, CAN and SUB included.
    Row& dcsPassthrough = row(State::DcsPassthrough);
    Set(dcsPassthrough, Class::Escape, To(State::DcsEscape));

    Row& dcsEscape = row(State::DcsEscape);
    SetRange(dcsEscape, Class::Control, Class::High, To(State::DcsPassthrough));
    Set(dcsEscape, Class::Backslash, To(State::Ground));

    Row& dcsIgnore = row(State::DcsIgnore);
    Anywhere(dcsIgnore);

    // OSC strings are read by StringBytes, which keeps their text.

    Row& string = row(State::String);
    Anywhere(string);
    return table;
}();

constexpr const Transition& TransitionFor(State state, unsigned char byte)
{
    return kTable[static_cast<std::size_t>(state)][static_cast<std::size_t>(kClasses[byte])];
}

// The first byte from at, or end.
const unsigned char* First(const unsigned char* at, const unsigned char* end, unsigned char byte)
{
    const void* found = std::memchr(at, byte, static_cast<std::size_t>(end - at));
    return found != nullptr ? static_cast<const unsigned char*>(found) : end;
}

} // namespace

void VtParser::Feed(std::string_view output, Sink& sink) noexcept
{
    const auto* at = reinterpret_cast<const unsigned char*>(output.data());
    const auto* const end = at + output.size();
    // Each found again only once passed, so that however many there are,
    // the text is searched once.
    const unsigned char* shiftOut = nullptr;
    const unsigned char* shiftIn = nullptr;
    while (at < end) {
        if (state_ == State::Ground) {
            // Text: only ESC, SO and SI matter, so the bulk of it is memchr.
            if (shiftOut == nullptr || shiftOut < at) {
                shiftOut = First(at, end, kShiftOut);
            }
            if (shiftIn == nullptr || shiftIn < at) {
                shiftIn = First(at, end, kShiftIn);
            }
            const unsigned char* const shift = std::min(shiftOut, shiftIn);
            const unsigned char* const escape = First(at, shift, kEscape);
            if (escape == shift) {
                if (shift == end) {
                    return;
                }
                sink.Shift(*shift == kShiftOut);
                at = shift + 1;
                continue;
            }
            if (const unsigned char* const after = WholeControl(escape, end, sink); after != nullptr) {
                at = after;
                continue;
            }
            at = escape + 1;
            Enter(State::Escape);
            continue;
        }
        if (state_ == State::Osc) {
            at = StringBytes(at, end, sink);
            continue;
        }
        if (state_ == State::DcsPassthrough) {
            at = First(at, end, kEscape);
            if (at == end) {
                return;
            }
            ++at;
            state_ = State::DcsEscape;
            continue;
        }
        at = Step(at, end, sink);
    }
}

std::size_t VtParser::FeedToItsEnd(std::string_view output, Sink& sink) noexcept
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(output.data());
    const auto* at = begin;
    const auto* const end = at + output.size();
    while (at < end && state_ != State::Ground) {
        if (state_ == State::Osc) {
            at = StringBytes(at, end, sink);
        } else if (state_ == State::DcsPassthrough) {
            at = First(at, end, kEscape);
            if (at < end) {
                ++at;
                state_ = State::DcsEscape;
            }
        } else {
            at = Step(at, end, sink);
        }
    }
    return static_cast<std::size_t>(at - begin);
}

// Most control sequences come whole within a read, as ESC [, a marker
// perhaps, parameters and a final byte: such a one is handed on at once,
// as the table would. Anything else is left to the table: nullptr.
const unsigned char* VtParser::WholeControl(const unsigned char* escape, const unsigned char* end, Sink& sink) noexcept
{
    const unsigned char* at = escape + 2;
    if (end - escape < 3 || escape[1] != '[') {
        return nullptr;
    }
    const bool marked = kClasses[*at] == Class::Marker;
    const unsigned char* const parameters = marked ? at + 1 : at;
    at = parameters;
    while (at < end && *at >= '0' && *at <= ';') {
        ++at;
    }
    const auto length = static_cast<std::size_t>(at - parameters);
    if (at == end || length > kMostParameterBytes || *at < 0x40 || *at > 0x7e) {
        return nullptr;
    }
    sink.Control(marked ? std::string_view(reinterpret_cast<const char*>(escape) + 2, 1) : std::string_view(),
                 std::string_view(reinterpret_cast<const char*>(parameters), length), static_cast<char>(*at));
    return at + 1;
}

// An OSC string's text: controls other than those that end it are
// dropped, as in tmux, and BEL, CAN, SUB or ESC end it, each handing it on.
const unsigned char* VtParser::StringBytes(const unsigned char* at, const unsigned char* end, Sink& sink) noexcept
{
    while (at < end) {
        const unsigned char* const text = at;
        while (at < end && *at >= 0x20) {
            ++at;
        }
        const auto length = static_cast<std::size_t>(at - text);
        const std::size_t kept = std::min(length, string_.size() - stringLength_);
        std::memcpy(string_.data() + stringLength_, text, kept);
        stringLength_ = static_cast<std::uint16_t>(stringLength_ + kept);
        stringCut_ = stringCut_ || kept < length;
        if (at == end) {
            return at;
        }
        const unsigned char byte = *at++;
        if (byte == 0x07 || byte == 0x18 || byte == 0x1a || byte == kEscape) {
            sink.OperatingSystemCommand(std::string_view(string_.data(), stringLength_), !stringCut_);
            Enter(byte == kEscape ? State::Escape : State::Ground);
            return at;
        }
    }
    return at;
}

// Follows the bytes from at through the table until the state changes or
// the end; returns where it stopped.
const unsigned char* VtParser::Step(const unsigned char* at, const unsigned char* end, Sink& sink) noexcept
{
    const State state = state_;
    while (at < end) {
        const unsigned char byte = *at++;
        const Transition& t = TransitionFor(state, byte);
        switch (t.action) {
        case Action::None:
            break;
        case Action::Shift:
            sink.Shift(byte == kShiftOut);
            break;
        case Action::Collect:
            if (intermediateLength_ == intermediates_.size()) {
                discard_ = true;
            } else {
                intermediates_[intermediateLength_++] = static_cast<char>(byte);
            }
            break;
        case Action::Parameter:
            if (parameterLength_ == parameters_.size()) {
                discard_ = true;
            } else {
                parameters_[parameterLength_++] = static_cast<char>(byte);
            }
            break;
        case Action::EscapeDispatch:
            if (!discard_) {
                sink.Escape(std::string_view(intermediates_.data(), intermediateLength_), static_cast<char>(byte));
            }
            break;
        case Action::ControlDispatch:
            if (!discard_) {
                sink.Control(std::string_view(intermediates_.data(), intermediateLength_),
                             std::string_view(parameters_.data(), parameterLength_), static_cast<char>(byte));
            }
            break;
        }
        if (t.moves) {
            Enter(t.next);
            return at;
        }
    }
    return at;
}

void VtParser::Enter(State next) noexcept
{
    // A sequence starts with empty buffers.
    if (next == State::Escape || next == State::CsiEntry || next == State::DcsEntry) {
        discard_ = false;
        parameterLength_ = 0;
        intermediateLength_ = 0;
    }
    if (next == State::Osc) {
        stringLength_ = 0;
        stringCut_ = false;
    }
    state_ = next;
}

VtParser::Cut VtParser::CutOff() const noexcept
{
    switch (state_) {
    case State::Ground:
        return Cut::None;
    case State::Escape:
    case State::EscapeIntermediate:
    case State::CsiEntry:
    case State::CsiParameter:
    case State::CsiIntermediate:
    case State::CsiIgnore:
        return Cut::Sequence;
    default:
        return Cut::String;
    }
}

bool VtParser::operator==(const VtParser& other) const noexcept
{
    if (state_ != other.state_) {
        return false;
    }
    const auto same = [](const auto& a, std::size_t aLength, const auto& b, std::size_t bLength) {
        return aLength == bLength && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(aLength), b.begin());
    };
    if (state_ == State::Osc) {
        return stringCut_ == other.stringCut_ && same(string_, stringLength_, other.string_, other.stringLength_);
    }
    // Only an escape or control sequence being read still uses its buffers.
    if (state_ < State::Escape || state_ > State::CsiIntermediate) {
        return true;
    }
    return discard_ == other.discard_ &&
           same(parameters_, parameterLength_, other.parameters_, other.parameterLength_) &&
           same(intermediates_, intermediateLength_, other.intermediates_, other.intermediateLength_);
}

} // namespace dorvik
