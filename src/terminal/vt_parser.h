#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dorvik {

// Splits terminal output into the sequences a terminal acts on, the way a
// VT parser does: a transition table per state, with the rows that apply
// anywhere (CAN and SUB abort, ESC starts over), and the string states.
// Text and string contents are skipped without being looked at byte by byte
// where possible. State is a few fixed buffers: any input, split anywhere,
// is safe.
class VtParser {
public:
    // Where the output stopped: between sequences, inside an escape or
    // control sequence, or inside a string (OSC, DCS, APC, SOS, PM).
    enum class Cut : std::uint8_t { None, Sequence, String };

    // What complete sequences are handed to: the model that owns the
    // parser. Its calls back up go through this interface alone, so the
    // parser knows nothing of the model; a reader of calls by name sees a
    // circle here, and it is this one.
    class Sink {
    public:
        // SO or SI, the controls whose effect lasts.
        virtual void Shift(bool out) noexcept = 0;
        // ESC, its intermediates, its final byte.
        virtual void Escape(std::string_view intermediates, char final) noexcept = 0;
        // CSI with its markers and intermediates (as "?", ">", "?$"), its
        // parameter bytes and its final byte.
        virtual void Control(std::string_view intermediates, std::string_view parameters, char final) noexcept = 0;
        // An OSC string, however it ended (BEL, ST, any ESC, CAN or SUB, as
        // in tmux), without the controls inside it; whole is false when
        // only its first kMostStringBytes were kept.
        virtual void OperatingSystemCommand(std::string_view text, bool whole) noexcept = 0;

    protected:
        Sink() = default;
        ~Sink() = default;
        Sink(const Sink&) = default;
        Sink& operator=(const Sink&) = default;
        Sink(Sink&&) = default;
        Sink& operator=(Sink&&) = default;
    };

    void Feed(std::string_view output, Sink& sink) noexcept;
    // Feeds output only until the sequence or string being read ends (none
    // where it is between sequences); returns the bytes that took, all of
    // them where it goes on past output.
    std::size_t FeedToItsEnd(std::string_view output, Sink& sink) noexcept;
    [[nodiscard]] Cut CutOff() const noexcept;
    // Inside an escape or control sequence or an OSC string: what a cut
    // there started with is its introducer, the last ESC before the cut.
    [[nodiscard]] bool CutAfterItsEscape() const noexcept
    {
        return (state_ >= State::Escape && state_ <= State::CsiIgnore) || state_ == State::Osc;
    }

    // A sequence with more parameter bytes, or more intermediates, counts
    // for nothing, as in tmux.
    static constexpr std::size_t kMostParameterBytes = 63;
    static constexpr std::size_t kMostIntermediates = 3;
    // Room for a hyperlink's address; the rest of a longer string is only
    // known to be there.
    static constexpr std::size_t kMostStringBytes = 4096;

    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParameter,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParameter,
        DcsIntermediate,
        DcsPassthrough, // only ESC \ ends it
        DcsEscape,
        DcsIgnore,
        Osc,   // BEL or ST ends it, and whatever CAN, SUB or ESC does
        String // APC, SOS, PM: ST, CAN, SUB or any ESC
    };

    // The same state, and the same sequence read so far: what follows has
    // the same effect.
    bool operator==(const VtParser& other) const noexcept;

private:
    void Enter(State next) noexcept;
    const unsigned char* Step(const unsigned char* at, const unsigned char* end, Sink& sink) noexcept;
    static const unsigned char* WholeControl(const unsigned char* escape, const unsigned char* end,
                                             Sink& sink) noexcept;
    const unsigned char* StringBytes(const unsigned char* at, const unsigned char* end, Sink& sink) noexcept;

    State state_ = State::Ground;
    bool discard_ = false;
    std::uint8_t parameterLength_ = 0;
    std::uint8_t intermediateLength_ = 0;
    std::array<char, kMostParameterBytes> parameters_{};
    std::array<char, kMostIntermediates> intermediates_{};
    std::uint16_t stringLength_ = 0;
    bool stringCut_ = false; // longer than the buffer
    std::array<char, kMostStringBytes> string_{};
};

} // namespace dorvik
