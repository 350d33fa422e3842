#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dorvik {

class ScreenModes;

// One thing the model can switch off and on: what is set, the bytes that
// switch it off, the bytes that switch it on, and its place on the way
// back. The way out is the table's order; the way back is not that order
// reversed: the screen, the rendition and the look go back first, and what
// reports to the remote last.
struct Switch {
    // Bytes for a terminal in the state terminal, on its way to target:
    // fixed, or made from the two.
    struct Bytes {
        using Make = std::string (*)(const ScreenModes& target, const ScreenModes& terminal);
        constexpr Bytes(const char* fixedBytes) noexcept : fixed(fixedBytes) {} // NOLINT(*-explicit-*)
        constexpr Bytes(Make made) noexcept : make(made) {}                     // NOLINT(*-explicit-*)
        [[nodiscard]] std::string For(const ScreenModes& target, const ScreenModes& terminal) const
        {
            return make != nullptr ? make(target, terminal) : std::string(fixed);
        }

        std::string_view fixed;
        Make make = nullptr;
    };

    std::string_view what;
    bool (*isSet)(const ScreenModes& model);
    Bytes off;
    Bytes on;
    std::uint8_t onPlace; // 1: the first on the way back
};

// Everything the model can switch off and on, in the order of the way out.
std::span<const Switch> Switches() noexcept;

} // namespace dorvik
