#pragma once

#include "terminal/vt_parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvik {

// A control sequence's parameters, split as tmux splits them.
struct ControlParameters;

// A colour as a rendition sets it, kept in the form it came in.
struct Colour {
    enum class Kind : std::uint8_t { Default, Classic, Indexed, Direct };
    Kind kind = Kind::Default;
    std::uint32_t value = 0; // Classic: 0-15 (8-15 the bright ones); Indexed: 0-255; Direct: 0xRRGGBB

    bool operator==(const Colour&) const = default;
};

// The attributes and colours text is written in.
struct Rendition {
    std::uint16_t attributes = 0; // a bit per attribute, the underline style in bits 8-10
    Colour foreground;
    Colour background;
    Colour underline;

    bool operator==(const Rendition&) const = default;
};

// A setting the remote made with a string of its own (a colour, a link),
// kept so that it can be made again after fg: set, and the string where it
// fits, else only known to be set.
template <std::size_t N>
struct KeptString {
    bool set = false;
    std::uint16_t length = 0; // 0 while set: too long to keep
    std::array<char, N> bytes{};

    [[nodiscard]] std::string_view Text() const noexcept { return {bytes.data(), length}; }
    [[nodiscard]] bool Replayable() const noexcept { return set && length != 0; }
    void Keep(std::string_view text) noexcept
    {
        set = true;
        length = text.size() <= N ? static_cast<std::uint16_t>(text.size()) : 0;
        std::copy_n(text.begin(), length, bytes.begin());
    }
    void KeepUnknown() noexcept
    {
        set = true;
        length = 0;
    }
    void Clear() noexcept
    {
        set = false;
        length = 0;
    }
    bool operator==(const KeptString& other) const noexcept { return set == other.set && Text() == other.Text(); }
};

// How the terminal looks, as the remote can change it: the cursor, the
// colours the terminal draws with, a hyperlink. The terminal's own values
// cannot be asked for without a query, so only their resets take it back.
struct TerminalLook {
    static constexpr std::size_t kMostColourBytes = 62;
    static constexpr std::size_t kPaletteSize = 256;
    std::uint8_t cursorStyle = 0; // CSI Ps SP q: 0 the terminal's own, else 1-6
    bool cursorBlinking = false;  // ?12
    // OSC 10, 11 and 12: the default foreground and background, the cursor.
    std::array<KeptString<kMostColourBytes>, 3> colours;
    std::array<KeptString<kMostColourBytes>, kPaletteSize> palette; // OSC 4
    bool paletteUnknown = false;                                    // entries set by a string too long to read
    // OSC 8: an open link's parameters and address.
    KeptString<VtParser::kMostStringBytes> hyperlink;

    // What of it can be made again: the settings whose strings were kept.
    [[nodiscard]] TerminalLook Kept() const noexcept
    {
        TerminalLook kept = *this;
        const auto drop = [](auto& setting) {
            if (!setting.Replayable()) {
                setting.Clear();
            }
        };
        std::for_each(kept.colours.begin(), kept.colours.end(), drop);
        std::for_each(kept.palette.begin(), kept.palette.end(), drop);
        drop(kept.hyperlink);
        kept.paletteUnknown = false;
        return kept;
    }

    bool operator==(const TerminalLook&) const = default;
};

// The state of the terminal that output can leave changed, each field at
// its value when the program starts.
struct TerminalModes {
    // 0: the normal screen; else 47, 1047 or 1049, whichever entered the
    // alternate one.
    std::uint16_t alternate = 0;
    std::uint16_t mouse = 0; // 0, 9, 1000, 1001, 1002 or 1003: one setting
    bool mouseUtf8 = false;  // 1005
    bool mouseSgr = false;   // 1006
    bool mouseUrxvt = false; // 1015
    bool focus = false;
    bool paste = false;
    bool cursorHidden = false;
    bool cursorKeys = false;
    bool keypad = false;
    bool insert = false;
    bool noAutowrap = false;
    bool origin = false;
    bool reverseVideo = false;
    bool synchronized = false;
    bool g0LineDrawing = false;
    bool g1LineDrawing = false;
    bool shiftedOut = false;        // SO: text in G1
    std::uint16_t regionTop = 0;    // 0: the whole screen scrolls
    std::uint16_t regionBottom = 0; // 0: to the last line
    Rendition rendition;
    std::uint8_t modifyOtherKeys = 0;
    // The extended keyboard protocol's flags: entry 0 is the base, pushes
    // go above it; the oldest push goes once the stack is full.
    static constexpr std::size_t kMostKeyboardPushes = 8;
    std::uint8_t keyboardDepth = 0;
    std::array<std::uint16_t, kMostKeyboardPushes + 1> keyboardFlags{};
    TerminalLook look;

    bool operator==(const TerminalModes&) const = default;
};

// Follows, in the output as it goes to the terminal, the state of the
// terminal that a remote program can leave changed, so that the way back
// to the shell can take the terminal back to how it was found, and a
// return from a sleep can put the remote program's state back. tmux's
// reading of the output is the model where terminals differ.
class ScreenModes final : private VtParser::Sink {
public:
    // The bytes as they go to the terminal, split anywhere.
    void Follow(std::string_view output) noexcept;
    // Bytes that take the terminal from here to the state at start, first
    // ending a sequence or string the output was cut off in; empty when the
    // terminal is as found and nothing is cut off.
    [[nodiscard]] std::string SwitchOff() const;
    // Bytes that take a terminal in the state at start back to here; empty
    // when nothing is to be put back.
    [[nodiscard]] std::string SwitchOn() const;

    [[nodiscard]] const TerminalModes& Modes() const noexcept { return modes_; }
    [[nodiscard]] VtParser::Cut CutOff() const noexcept { return parser_.CutOff(); }
    // Everything that decides what later output does, saved cursors too.
    [[nodiscard]] bool SameAs(const ScreenModes& other) const noexcept;

private:
    // What ESC 7 saves and ESC 8 puts back besides the cursor's place.
    struct SavedCursor {
        Rendition rendition;
        bool g0LineDrawing = false;
        bool g1LineDrawing = false;
        bool shiftedOut = false;
        bool origin = false;

        bool operator==(const SavedCursor&) const = default;
    };

    void Shift(bool out) noexcept override;
    void Escape(std::string_view intermediates, char final) noexcept override;
    void Control(std::string_view intermediates, std::string_view parameters, char final) noexcept override;
    void OperatingSystemCommand(std::string_view text, bool whole) noexcept override;

    void SetPrivateModes(const ControlParameters& parameters, bool set) noexcept;
    void SetRendition(const ControlParameters& parameters) noexcept;
    void SetRegion(const ControlParameters& parameters) noexcept;
    void SetKeyboard(char marker, const ControlParameters& parameters) noexcept;
    void SetColours(std::size_t first, std::string_view values, bool whole) noexcept;
    void SetPalette(std::string_view pairs, bool whole) noexcept;
    void ResetPalette(std::string_view indices, bool whole) noexcept;
    void SetHyperlink(std::string_view link, bool whole) noexcept;
    void EnterAlternate(std::uint16_t screen) noexcept;
    void LeaveAlternate(std::uint16_t screen) noexcept;
    void SaveCursor() noexcept;
    void RestoreCursor() noexcept;
    void Reset() noexcept;

    VtParser parser_;
    TerminalModes modes_;
    SavedCursor saved_;
    // What entering the alternate screen saved, for 1049's way back.
    Rendition alternateSaved_;
    bool alternateCursorSaved_ = false;
};

} // namespace dorvik
