#include "terminal/look_keeper.h"

#include <utility>

namespace dorvik {

namespace {

constexpr std::uint8_t kAllParts = kCursorPart | kColoursPart | kTitlePart;

// The output changed nothing that Show takes, since it last took it.
bool NothingToTake(const LookChanges& changes) noexcept
{
    return changes.fresh == 0 && changes.attributeRequests == 0 && changes.identifyRequests == 0 &&
           changes.touched.none();
}

// The parts an OSC string may change, from its start.
std::uint8_t PartsOfString(std::string_view held)
{
    std::string_view number = held.substr(2);
    number = number.substr(0, number.find(';'));
    if (number == "0" || number == "1" || number == "2") {
        return kTitlePart;
    }
    if (number == "4" || number == "10" || number == "11" || number == "12" || number == "104" || number == "110" ||
        number == "111" || number == "112") {
        return kColoursPart;
    }
    // Too short to tell: either.
    return held.find(';') == std::string_view::npos ? static_cast<std::uint8_t>(kTitlePart | kColoursPart) : 0;
}

} // namespace

LookAsFound::Pushes LookKeeper::PushesNow() const noexcept
{
    return {modes_.Changes().colourPushes, modes_.Changes().titlePushes};
}

LookKeeper::Shown LookKeeper::Show(std::string_view output, std::int64_t now)
{
    Shown s;
    const bool wasHeld = !held_.empty();
    const LookAsFound::Pushes beforeHead = PushesNow();
    std::size_t head = 0;
    std::uint8_t headFresh = 0;
    ColourSet headTouched;
    std::uint32_t headRequests = 0;
    std::uint32_t headIdentify = 0;
    // Output between sequences, with nothing held and nothing of ours
    // followed since the last: the bulk of it, which has no head, and
    // nothing is left to take from before it.
    const bool quiet = !wasHeld && !ownFollowed_ && modes_.CutOff() == VtParser::Cut::None;
    if (!quiet) {
        ownFollowed_ = false;
        if (modes_.CutOff() != VtParser::Cut::None) {
            // Where the parser says the cut sequence ends.
            head = modes_.FollowToItsEnd(output);
            if (wasHeld && modes_.CutOff() != VtParser::Cut::None && held_.size() + output.size() <= kMostHeldBytes) {
                held_.append(output);
                return s;
            }
        }
        headFresh = modes_.TakeFresh();
        headTouched = modes_.TakeTouched();
        headRequests = modes_.TakeAttributeRequests();
        headIdentify = modes_.TakeIdentifyRequests();
        if (wasHeld) {
            s.held = std::exchange(held_, {});
        } else {
            // Its start went out unseen: what its end changes gets the resets alone.
            headFresh = 0;
            headTouched.reset();
        }
    }
    s.head = output.substr(0, head);
    const LookAsFound::Pushes beforeRest = PushesNow();
    s.rest = output.substr(head);
    modes_.Follow(s.rest);
    if (quiet && NothingToTake(modes_.Changes())) {
        // Nothing to learn, push or count.
        if (modes_.CutAfterItsEscape()) {
            HoldCut(s, now);
        }
        return s;
    }
    const auto fresh = static_cast<std::uint8_t>((headFresh | modes_.TakeFresh()) & ~taken_);
    const ColourSet touched = headTouched | modes_.TakeTouched();
    const std::uint32_t restRequests = modes_.TakeAttributeRequests();
    const std::uint32_t restIdentify = modes_.TakeIdentifyRequests();
    s.learnFirst = (headFresh & ~taken_) != 0 || headTouched.any();
    s.requestsBefore = s.learnFirst ? 0 : headRequests;
    s.requestsAfter = restRequests + (s.learnFirst ? headRequests : 0);
    s.identifyBefore = s.learnFirst ? 0 : headIdentify;
    s.identifyAfter = restIdentify + (s.learnFirst ? headIdentify : 0);
    if (fresh != 0 || touched.any()) {
        taken_ |= fresh;
        LookAsFound::Learning l = look_.Before(fresh, touched, s.learnFirst ? beforeHead : beforeRest);
        s.pushes = std::move(l.pushes);
        s.questions = std::move(l.questions);
    }
    if (modes_.CutAfterItsEscape()) {
        HoldCut(s, now);
    }
    return s;
}

void LookKeeper::HoldCut(Shown& s, std::int64_t now)
{
    if ((taken_ & kAllParts) == kAllParts) {
        return;
    }
    const std::size_t escape = s.rest.rfind('\x1b');
    if (escape == std::string_view::npos || s.rest.size() - escape > kMostHeldBytes) {
        return;
    }
    const std::string_view start = s.rest.substr(escape);
    // A sequence may change the cursor, a string the title or the colours.
    const bool string = start.size() >= 2 && start[1] == ']';
    const bool mayChange =
        string ? (PartsOfString(start) & ~taken_) != 0 : (taken_ & kCursorPart) == 0 && look_.AsksCursor();
    if (!mayChange) {
        return;
    }
    held_ = start;
    heldUntil_ = now + kCutMilliseconds;
    s.rest.remove_suffix(start.size());
}

LookKeeper::Shown LookKeeper::Release()
{
    Shown s;
    if (held_.empty()) {
        return s;
    }
    s.held = std::exchange(held_, {});
    s.learnFirst = true;
    const bool string = s.held.size() >= 2 && s.held[1] == ']';
    const auto parts =
        static_cast<std::uint8_t>((string ? PartsOfString(s.held) : std::uint8_t{kCursorPart}) & ~taken_);
    taken_ |= parts;
    LookAsFound::Learning l = look_.Before(parts, {}, PushesNow());
    s.pushes = std::move(l.pushes);
    s.questions = std::move(l.questions);
    return s;
}

std::string LookKeeper::SwitchOff()
{
    std::string on = modes_.SwitchOn();
    const std::string off = modes_.SwitchOff();
    const std::string asFound = look_.GiveBack(modes_.Changes());
    // A start held back goes first: the model's end of it follows.
    std::string out = std::exchange(held_, {});
    if (off.empty() && asFound.empty()) {
        return out;
    }
    // The look as found is not the model's: it follows the resets alone.
    out += off;
    out += asFound;
    modes_.Follow(off);
    ownFollowed_ = true;
    if (!offForNow_) {
        toRestore_ = std::move(on);
        offForNow_ = true;
    }
    return out;
}

std::string LookKeeper::SwitchBackOn()
{
    if (!offForNow_) {
        return {};
    }
    std::string out = look_.TakeAgain(modes_.Changes());
    out += toRestore_;
    out += look_.TitleAgain(modes_.Changes());
    modes_.Follow(toRestore_);
    ownFollowed_ = true;
    toRestore_.clear();
    offForNow_ = false;
    return out;
}

} // namespace dorvik
