#include "frontend/look_as_found.h"

#include "terminal/look.h"

#include <array>
#include <string_view>

namespace dorvik {

namespace {

constexpr std::string_view kPushColours = "\x1b[#P";
constexpr std::string_view kPopColours = "\x1b[#Q";
constexpr std::string_view kPushTitle = "\x1b[22;0t";
constexpr std::string_view kPopTitle = "\x1b[23;0t";

// Ours, and each of the remote's still on the stack above ours; none when
// the remote popped ours already.
void Pops(std::string& out, std::string_view pop, int remoteAbove)
{
    for (int i = 0; i <= remoteAbove; ++i) {
        out += pop;
    }
}

} // namespace

std::string LookAsFound::Before(const LookChanges& changes, Pushes before, bool atGround)
{
    if (answers_ == nullptr || changes.fresh == 0 || !atGround) {
        return {};
    }
    std::string out;
    if ((changes.fresh & kColoursPart) != 0) {
        out += kPushColours;
        coloursUsed_ = coloursPushed_ = true;
        colourBase_ = before.colours;
    }
    if ((changes.fresh & kTitlePart) != 0) {
        out += kPushTitle;
        titleUsed_ = titlePushed_ = true;
        titleBase_ = before.title;
    }
    if ((changes.fresh & kCursorPart) != 0 && askCursor_) {
        constexpr std::array<LookQuestion, 2> kCursor{
            {{LookQuestion::Kind::CursorStyle, 0}, {LookQuestion::Kind::CursorBlinking, 0}}};
        out += answers_->Ask(kCursor);
    }
    return out;
}

void LookAsFound::Learn(const std::vector<LookAnswer>& answers)
{
    for (const LookAnswer& a : answers) {
        const std::optional<unsigned> value = a.value ? AnswerNumber(*a.value) : std::nullopt;
        if (a.question.kind == LookQuestion::Kind::CursorStyle && value && *value <= 6) {
            cursorStyle_ = value;
        } else if (a.question.kind == LookQuestion::Kind::CursorBlinking && value && (*value == 1 || *value == 2)) {
            cursorBlinking_ = value;
        }
    }
}

std::string LookAsFound::GiveBack(const LookChanges& changes)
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
    if (coloursPushed_) {
        Pops(out, kPopColours, changes.colourPushes - colourBase_);
        coloursPushed_ = false;
    }
    if (titlePushed_) {
        Pops(out, kPopTitle, changes.titlePushes - titleBase_);
        titlePushed_ = false;
    }
    return out;
}

std::string LookAsFound::TakeAgain(const LookChanges& changes)
{
    std::string out;
    if (coloursUsed_ && !coloursPushed_) {
        out += kPushColours;
        coloursPushed_ = true;
        colourBase_ = changes.colourPushes;
    }
    if (titleUsed_ && !titlePushed_) {
        out += kPushTitle;
        titlePushed_ = true;
        titleBase_ = changes.titlePushes;
    }
    return out;
}

std::string LookAsFound::TitleAgain(const LookChanges& changes) const
{
    std::string out;
    if (!titleUsed_) {
        return out;
    }
    if (changes.iconName.Replayable()) {
        out += Osc(1, changes.iconName.Text());
    }
    if (changes.title.Replayable()) {
        out += Osc(2, changes.title.Text());
    }
    return out;
}

} // namespace dorvik
