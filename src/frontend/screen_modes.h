#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvik {

// Follows the modes that a stream of terminal output switches on and off,
// so that what a remote program left on can be switched off again. Only
// complete, well-formed sequences count; the terminal is never asked.
class ScreenModes {
public:
    // The bytes as they go to the terminal, split anywhere.
    void Follow(std::string_view output) noexcept;
    // Something is on now.
    [[nodiscard]] bool AnyOn() const noexcept;
    // The output stopped inside a sequence or a string, which would swallow
    // what the terminal gets next.
    [[nodiscard]] bool Unfinished() const noexcept { return parse_ != Parse::Ground; }
    // Bytes that switch off what is on, each thing once, ending on the
    // normal screen in normal colours; empty if nothing is on.
    [[nodiscard]] std::string SwitchOff() const;
    // Bytes that switch it all on again after SwitchOff; empty if nothing is on.
    [[nodiscard]] std::string SwitchOn() const;

    // Longer parameter strings make their sequence count for nothing.
    static constexpr std::size_t kMostParameterBytes = 64;
    // What is kept to put the attributes back, as the renditions that set
    // them since the last reset; past this only the newest one's.
    static constexpr std::size_t kMostRenditionBytes = 128;

private:
    // String: an OSC, which BEL or ST ends; Data: a DCS, SOS, PM or APC,
    // which only ST (ESC \\) ends.
    enum class Parse : std::uint8_t { Ground, Escape, Control, String, Data };

    void Step(char byte) noexcept;
    void StepEscape(char byte) noexcept;
    void StepControl(char byte) noexcept;
    void StepData(char byte) noexcept;
    void TakeParameters(std::string_view run) noexcept;
    void DispatchEscape(char final) noexcept;
    void DispatchControl(std::string_view parameters, char final) noexcept;
    const char* FollowWholeControl(const char* escape, const char* end) noexcept;
    void SetPrivateModes(std::string_view parameters, bool set) noexcept;
    void SetRendition(std::string_view parameters) noexcept;
    void SetRegion(std::string_view parameters) noexcept;
    void EnterAlternate(std::uint8_t screen) noexcept;
    void LeaveAlternate(std::uint8_t screen) noexcept;
    void Reset() noexcept;

    // The sequence being read.
    Parse parse_ = Parse::Ground;
    char intermediate_ = 0; // an escape's first intermediate byte
    bool moreIntermediates_ = false;
    bool ignored_ = false;    // the control sequence being read counts for nothing
    bool dataEscape_ = false; // an ESC inside a Data string: ST if a backslash follows
    std::uint8_t parameterLength_ = 0;
    std::array<char, kMostParameterBytes> parameters_{};

    // What is on.
    std::uint16_t privateModes_ = 0;           // a bit per entry of the mode table
    std::array<std::uint8_t, 3> alternates_{}; // alternate screens in the order entered
    std::uint8_t alternateCount_ = 0;
    bool keypad_ = false;
    bool lineDrawing_ = false;
    std::uint16_t regionTop_ = 0; // 0: the whole screen scrolls
    std::uint16_t regionBottom_ = 0;
    std::uint8_t renditionLength_ = 0; // 0: default attributes
    // The parameters of SwitchOn's renditions, joined by "m ESC [".
    std::array<char, kMostRenditionBytes> rendition_{};
};

} // namespace dorvik
