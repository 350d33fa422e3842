#include "terminal/control_parameters.h"

#include <climits>

namespace dorvik {

bool ParseNumber(std::string_view digits, int& number) noexcept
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

bool SplitParameters(std::string_view parameters, ControlParameters& out) noexcept
{
    using Kind = ControlParameters::Kind;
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

std::uint16_t Clamp16(int value) noexcept
{
    return static_cast<std::uint16_t>(std::clamp(value, 0, 65535));
}

} // namespace dorvik
