#pragma once

#include <cstdint>
#include <string>

namespace dorvik {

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

// What an SGR sequence's parameters do to r.
void FollowRendition(Rendition& r, const ControlParameters& parameters) noexcept;

// r as one SGR sequence, from the default rendition.
void AppendRendition(std::string& out, const Rendition& r);

} // namespace dorvik
