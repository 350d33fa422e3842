#pragma once

#include "terminal/vt_parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvik {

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
        std::ranges::for_each(kept.colours, drop);
        std::ranges::for_each(kept.palette, drop);
        drop(kept.hyperlink);
        kept.paletteUnknown = false;
        return kept;
    }

    bool operator==(const TerminalLook&) const = default;
};

// What an OSC string does to the look, as tmux reads it: the palette, the
// default colours and the cursor's, a hyperlink; whole is false when only
// the string's start was kept.
void FollowLookString(TerminalLook& look, std::string_view text, bool whole) noexcept;

// What a full reset (ESC c) does to the look: the palette and the cursor's
// style and blinking go back to the terminal's own; the default colours
// and the cursor's stay, as in tmux 3.3a and xterm, and so, for now, does
// a link.
void ResetLook(TerminalLook& look) noexcept;

// An OSC string as the program writes it, ended by ST.
std::string Osc(unsigned number, std::string_view text = {});
// The palette entries the remote set reset, or all where it is not known
// which; empty where none was set.
std::string PaletteReset(const TerminalLook& look);
// The palette entries whose strings were kept, each set again.
std::string PaletteSet(const TerminalLook& look);

} // namespace dorvik
