#include "terminal/look_as_found.h"

#include "terminal/look.h"
#include "terminal/look_questions.h"

#include <algorithm>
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

// The remote's entries above ours, as far as they were kept.
int Above(int pushes, int base)
{
    return std::clamp(pushes - base, 0, static_cast<int>(kMostStackEntries) - std::max(base, 0));
}

// The remote's entry at a depth from the start; none below the start,
// where it pushed after popping what it found.
template <typename Entry>
const Entry* At(const std::array<Entry, kMostStackEntries>& entries, int depth)
{
    return depth >= 0 ? &entries[static_cast<std::size_t>(depth)] : nullptr;
}

} // namespace

LookAsFound::Learning LookAsFound::Before(std::uint8_t fresh, const ColourSet& touched, Pushes before)
{
    Learning l;
    if ((fresh & kColoursPart) != 0) {
        l.pushes += kPushColours;
        coloursUsed_ = coloursPushed_ = true;
        colourBase_ = before.colours;
        if (askColours_) {
            // The three at once, whichever the remote sets first.
            l.questions += ColourStackQuestion();
            for (unsigned i = 0; i < colours_.size(); ++i) {
                l.questions += ColourQuestion(i);
                askedColours_.set(i);
            }
        }
    }
    if ((fresh & kTitlePart) != 0) {
        l.pushes += kPushTitle;
        titleUsed_ = titlePushed_ = true;
        titleBase_ = before.title;
    }
    if ((fresh & kCursorPart) != 0) {
        l.questions += AskCursor();
    }
    if (askColours_) {
        AskColours(touched, l.questions);
    }
    return l;
}

std::string LookAsFound::AskCursor()
{
    if (!askCursor_ || cursorAsked_) {
        return {};
    }
    cursorAsked_ = true;
    return CursorQuestions();
}

void LookAsFound::AskColours(const ColourSet& touched, std::string& questions)
{
    touched_ |= touched;
    const ColourSet fresh = touched & ~askedColours_;
    askedColours_ |= fresh;
    for (unsigned i = 0; i < colours_.size(); ++i) {
        if (fresh.test(i)) {
            questions += ColourQuestion(i);
        }
    }
    for (unsigned i = 3; i < kAskableColours && fresh.count() > 0; ++i) {
        if (fresh.test(i)) {
            questions += PaletteQuestion(i - 3);
            unansweredPalette_.push_back(static_cast<std::uint16_t>(i - 3));
        }
    }
}

void LookAsFound::Learn(std::string_view answer)
{
    const LookAnswer a = ReadLookAnswer(answer);
    switch (a.kind) {
    case LookAnswer::Kind::None:
        break;
    case LookAnswer::Kind::CursorStyle:
        cursorStyle_ = a.number;
        break;
    case LookAnswer::Kind::CursorBlinking:
        if (a.number == 1 || a.number == 2) {
            cursorBlinking_ = a.number;
        }
        break;
    case LookAnswer::Kind::Colour:
        if (askedColours_.test(a.index) && colours_[a.index].empty()) {
            colours_[a.index] = a.value;
        }
        break;
    case LookAnswer::Kind::Palette: {
        // tmux names no entry: the answers come in the order asked.
        const auto asked = a.index == LookAnswer::kNoIndex ? unansweredPalette_.begin()
                                                           : std::ranges::find(unansweredPalette_, a.index);
        if (asked != unansweredPalette_.end()) {
            palette_.emplace_back(*asked, a.value);
            unansweredPalette_.erase(asked);
        }
        break;
    }
    case LookAnswer::Kind::ColourStack:
        stackKeeps_ = a.number > 0;
        break;
    }
}

std::string LookAsFound::CursorAsFound() const
{
    std::string out;
    if (cursorStyle_) {
        out += "\x1b[" + std::to_string(*cursorStyle_) + " q";
    } else if (cursorBlinking_) {
        // The reset is a blinking block in some terminals whatever their
        // own cursor: a block that blinks as answered comes nearer.
        out += *cursorBlinking_ == 1 ? "\x1b[1 q" : "\x1b[2 q";
    }
    if (cursorBlinking_) {
        out += *cursorBlinking_ == 1 ? "\x1b[?12h" : "\x1b[?12l";
    }
    return out;
}

std::string LookAsFound::ColoursAsFound() const
{
    std::string out;
    for (unsigned i = 0; i < colours_.size(); ++i) {
        if (!colours_[i].empty() && touched_.test(i)) {
            out += Osc(10 + i, ColourToWrite(colours_[i]));
        }
    }
    for (const auto& [index, value] : palette_) {
        out += Osc(4, std::to_string(index) + ";" + ColourToWrite(value));
    }
    return out;
}

std::string LookAsFound::GiveBack(const LookChanges& changes)
{
    std::string out;
    if ((changes.changed & kCursorPart) != 0) {
        out += CursorAsFound();
    }
    if (coloursPushed_) {
        Pops(out, kPopColours, changes.colourPushes - colourBase_);
        coloursPushed_ = false;
    }
    // Without a stack that keeps them the values answered are the way
    // back, also where the terminal ignored the resets.
    if (!stackKeeps_) {
        out += ColoursAsFound();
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
        const int above = Above(changes.colourPushes, colourBase_);
        for (int k = colourBase_; k < colourBase_ + above; ++k) {
            const ColourEntry* entry = At(changes.colourEntries, k);
            for (unsigned i = 0; entry != nullptr && i < entry->colours.size(); ++i) {
                if (entry->colours[i].Replayable()) {
                    out += Osc(10 + i, entry->colours[i].Text());
                }
            }
            out += kPushColours;
        }
        coloursPushed_ = true;
        colourBase_ = changes.colourPushes - above;
    }
    if (titleUsed_ && !titlePushed_) {
        out += kPushTitle;
        const int above = Above(changes.titlePushes, titleBase_);
        for (int k = titleBase_; k < titleBase_ + above; ++k) {
            const TitleEntry* entry = At(changes.titleEntries, k);
            if (entry != nullptr && entry->iconName.Replayable()) {
                out += Osc(1, entry->iconName.Text());
            }
            if (entry != nullptr && entry->title.Replayable()) {
                out += Osc(2, entry->title.Text());
            }
            out += kPushTitle;
        }
        titlePushed_ = true;
        titleBase_ = changes.titlePushes - above;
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
