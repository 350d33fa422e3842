#include "frontend/look_as_found.h"

#include <array>
#include <charconv>
#include <string_view>

namespace dorvik {

namespace {

std::optional<unsigned> Number(std::string_view digits)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string LookAsFound::Before(const LookChanges& changes, bool atGround)
{
    if (answers_ == nullptr || changes.fresh == 0 || !atGround) {
        return {};
    }
    std::string out;
    if ((changes.fresh & kCursorPart) != 0) {
        constexpr std::array<LookQuestion, 2> kCursor{
            {{LookQuestion::Kind::CursorStyle, 0}, {LookQuestion::Kind::CursorBlinking, 0}}};
        out += answers_->Ask(kCursor);
    }
    return out;
}

void LookAsFound::Learn(const std::vector<LookAnswer>& answers)
{
    for (const LookAnswer& a : answers) {
        const std::optional<unsigned> value = a.value ? Number(*a.value) : std::nullopt;
        if (a.question.kind == LookQuestion::Kind::CursorStyle && value && *value <= 6) {
            cursorStyle_ = value;
        } else if (a.question.kind == LookQuestion::Kind::CursorBlinking && value && (*value == 1 || *value == 2)) {
            cursorBlinking_ = value;
        }
    }
}

std::string LookAsFound::GiveBack(const LookChanges& changes) const
{
    std::string out;
    if ((changes.changed & kCursorPart) != 0) {
        if (cursorStyle_) {
            out += "\x1b[" + std::to_string(*cursorStyle_) + " q";
        }
        if (cursorBlinking_) {
            out += *cursorBlinking_ == 1 ? "\x1b[?12h" : "\x1b[?12l";
        }
    }
    return out;
}

} // namespace dorvik
