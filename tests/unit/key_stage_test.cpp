// The stage between the ring and the connection, on a clock the test
// drives: how it holds a key's start; with nothing asked of the terminal.
#include "keyboard/key_stage.h"
#include "driven_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dorvik {
namespace {

constexpr std::int64_t kStart = 1000;
constexpr std::size_t kReadSize = 256;

// At a time after the start: the capture thread stores a read (one that
// filled the buffer when it is 256 bytes), or the first part of one whose
// rest follows, or the connection takes a batch and expects it, its hot
// keys and the next deadline, or the program is continued after a stop, or
// the remote sends S8C1T.
struct Event {
    enum Kind { Read, Part, Take, Continue, EightBit } kind;
    std::int64_t at;
    std::string bytes;
    std::optional<std::int64_t> next;
    bool shiftF1 = false;
    bool shiftF2 = false;
};

Event ReadAt(std::int64_t at, std::string bytes)
{
    return {Event::Read, at, std::move(bytes), std::nullopt};
}
Event PartAt(std::int64_t at, std::string bytes)
{
    return {Event::Part, at, std::move(bytes), std::nullopt};
}
Event ContinueAt(std::int64_t at)
{
    return {Event::Continue, at, "", std::nullopt};
}
Event EightBitAt(std::int64_t at)
{
    return {Event::EightBit, at, "", std::nullopt};
}
Event TakeAt(std::int64_t at, std::string batch, std::optional<std::int64_t> next = std::nullopt, bool shiftF1 = false,
             bool shiftF2 = false)
{
    return {Event::Take, at, std::move(batch), next, shiftF1, shiftF2};
}

struct HoldCase {
    std::string name;
    std::vector<Event> events;
};

void PrintTo(const HoldCase& c, std::ostream* out)
{
    *out << c.name;
}

class Hold : public testing::TestWithParam<HoldCase> {
protected:
    void SetUp() override
    {
        now = kStart;
        continues = 0;
        hold_.emplace(ring_, answers_, continues);
    }

    // Stores like the capture thread: the bytes of one read share its
    // time, and a full ring waits for the connection to take.
    void Store(const Event& e)
    {
        if (inRead_ == 0) {
            readAt_ = now;
        }
        for (std::size_t i = 0; i < e.bytes.size(); ++i) {
            ++inRead_;
            const bool last = e.kind == Event::Read && i + 1 == e.bytes.size();
            const ReadMark mark = !last                  ? ReadMark::Inside
                                  : inRead_ == kReadSize ? ReadMark::LastOfFull
                                                         : ReadMark::Last;
            if (static_cast<std::uint8_t>(ring_.KeyHead.load() + 1) == ring_.KeyTail.load()) {
                Collect();
                ASSERT_NE(static_cast<std::uint8_t>(ring_.KeyHead.load() + 1), ring_.KeyTail.load())
                    << "ring stays full";
            }
            PushKey(ring_, static_cast<std::uint8_t>(e.bytes[i]), readAt_, mark);
        }
        if (e.kind == Event::Read) {
            inRead_ = 0;
        }
    }

    void Collect()
    {
        const KeyBatch batch = hold_->Take(now, continues);
        out_.keys += batch.keys;
        out_.shiftF1 = out_.shiftF1 || batch.shiftF1;
        out_.shiftF2 = out_.shiftF2 || batch.shiftF2;
    }

    KeyRing ring_;
    TerminalAnswers answers_;
    std::optional<KeyStage> hold_;
    KeyBatch out_; // handed out since the last Take
    std::size_t inRead_ = 0;
    std::int64_t readAt_ = 0;
};

TEST_P(Hold, HandsOutWholeBatches)
{
    for (const Event& e : GetParam().events) {
        now = kStart + e.at;
        if (e.kind == Event::Continue) {
            ++continues;
            continue;
        }
        if (e.kind == Event::EightBit) {
            answers_.EightBitAnswers(true);
            continue;
        }
        if (e.kind != Event::Take) {
            Store(e);
            continue;
        }
        Collect();
        EXPECT_EQ(out_.keys, e.bytes) << "at " << e.at << " ms";
        EXPECT_EQ(out_.shiftF1, e.shiftF1) << "at " << e.at << " ms";
        EXPECT_EQ(out_.shiftF2, e.shiftF2) << "at " << e.at << " ms";
        const std::optional<std::int64_t> next = hold_->Deadline();
        EXPECT_EQ(next ? std::optional(*next - kStart) : std::nullopt, e.next) << "next deadline at " << e.at << " ms";
        out_ = {};
    }
}

const std::string kShiftF1Keys(kShiftF1);
const std::string kShiftF2Keys(kShiftF2);

std::vector<HoldCase> FixedCases()
{
    const std::string filler(kReadSize - 2, 'a');
    return {
        {"LoneEscape", {ReadAt(0, "\x1b"), TakeAt(0, "", 50), TakeAt(49, "", 50), TakeAt(50, "\x1b")}},
        {"AltKey", {ReadAt(0, "\x1bx"), TakeAt(0, "", 50), TakeAt(50, "\x1bx")}},
        {"F1", {ReadAt(0, "\x1bOP"), TakeAt(49, "", 50), TakeAt(50, "\x1bOP")}},
        {"LettersBeforeAnEscapeGoFirst", {ReadAt(0, "ab\x1b[H"), TakeAt(0, "ab", 50), TakeAt(50, "\x1b[H")}},
        {"StartOfAKeyInAShortReadGoesAsItIs", {ReadAt(0, "ab\x1b["), TakeAt(0, "ab", 50), TakeAt(50, "\x1b[")}},
        {"ShiftF2ThenShiftF1",
         {ReadAt(0, kShiftF2Keys + kShiftF1Keys), TakeAt(50, kShiftF2Keys + kShiftF1Keys, std::nullopt, true, true)}},
        // The capture thread was preempted halfway through storing the read.
        {"ShiftF2ThenShiftF1StoredLate",
         {PartAt(0, kShiftF2Keys + "\x1b[1;"), TakeAt(60, ""), ReadAt(61, "2P"),
          TakeAt(61, kShiftF2Keys + kShiftF1Keys, std::nullopt, true, true)}},
        {"TwoSequences100msApart",
         {ReadAt(0, "\x1bOP"), ReadAt(100, "\x1bOQ"), TakeAt(120, "\x1bOP", 150), TakeAt(149, "", 150),
          TakeAt(150, "\x1bOQ")}},
        // A read that filled the buffer and happened to end in a key's start.
        {"CutKeyWhoseRestNeverComes",
         {ReadAt(0, filler + "\x1b["), TakeAt(0, filler, 50), TakeAt(50, "", 150), TakeAt(149, "", 150),
          TakeAt(150, "\x1b[")}},
        {"CutKeyFollowedByAnotherKey",
         {ReadAt(0, filler + "\x1b["), TakeAt(50, filler, 150), ReadAt(60, "\x1bOP"), TakeAt(60, "\x1b[", 110),
          TakeAt(110, "\x1bOP")}},
    };
}

// A key cut by the read size after each of its bytes, its rest in the next
// read a moment later or when a late capture thread gets to it.
std::vector<HoldCase> CutCases()
{
    std::vector<HoldCase> cases;
    for (const auto& [name, key] : {std::pair{"ShiftF1", kShiftF1Keys}, std::pair{"F1", std::string("\x1bOP")}}) {
        for (std::size_t cut = 1; cut < key.size(); ++cut) {
            const std::string first = std::string(kReadSize - cut, 't') + key.substr(0, cut);
            const std::string rest = key.substr(cut) + "z";
            const bool shiftF1 = key == kShiftF1Keys;
            const std::string label = std::string(name) + "CutAfter" + std::to_string(cut);
            cases.push_back({label + "RestIn1ms",
                             {ReadAt(0, first), TakeAt(0, first.substr(0, kReadSize - cut), 50), ReadAt(1, rest),
                              TakeAt(50, key + "z", std::nullopt, shiftF1)}});
            cases.push_back({label + "RestIn80ms",
                             {ReadAt(0, first), TakeAt(0, first.substr(0, kReadSize - cut), 50), TakeAt(50, "", 150),
                              ReadAt(80, rest), TakeAt(80, key + "z", std::nullopt, shiftF1)}});
        }
    }
    return cases;
}

// A key cut at the end of a full read, and the program stopped between its
// pieces (nothing is stored or taken while it is stopped, and the clock runs
// on): by Shift-F2 in the read, or from outside; after the continue
// the resume pause takes nothing while the ring fills with the read that
// brings the rest. The wait starts again at the first take after a
// continue, and once bytes after the key have come it waits for the end of
// their read.
std::vector<HoldCase> StopCases()
{
    // Shift-F2 after the letters, so that the ring takes the read whole.
    const std::string shiftF2Read = std::string(kReadSize - kShiftF2Keys.size() - 2, 'a') + kShiftF2Keys + "\x1bO";
    const std::string filler(kReadSize - 2, 'a');
    const std::string fullRest = "P" + std::string(kReadSize - 2, 'b');
    return {
        {"CutKeyAcrossShiftF2",
         {ReadAt(0, shiftF2Read), TakeAt(50, shiftF2Read.substr(0, kReadSize - 2), 150, false, true), ContinueAt(400),
          PartAt(401, fullRest), TakeAt(500, ""), ReadAt(501, "b"), TakeAt(501, "\x1bO" + fullRest + "b")}},
        {"CutKeyAcrossASigstop",
         {ReadAt(0, filler + "\x1bO"), TakeAt(50, filler, 150), ContinueAt(400), TakeAt(400, "", 500),
          ReadAt(405, "Pz"), TakeAt(405, "\x1bOPz")}},
        {"CutKeyAcrossTheResumePause",
         {ReadAt(0, filler + "\x1bO"), TakeAt(50, filler, 150), ContinueAt(300), PartAt(310, fullRest), TakeAt(400, ""),
          ReadAt(401, "b"), TakeAt(401, "\x1bO" + fullRest + "b")}},
        {"CutKeyWhoseRestNeverComesAfterAContinue",
         {ReadAt(0, filler + "\x1bO"), TakeAt(50, filler, 150), ContinueAt(300), TakeAt(400, "", 500),
          TakeAt(499, "", 500), TakeAt(500, "\x1bO")}},
        {"CutKeyStoppedTwice",
         {ReadAt(0, filler + "\x1bO"), TakeAt(50, filler, 150), ContinueAt(300), TakeAt(301, "", 401), ContinueAt(900),
          TakeAt(901, "", 1001), ReadAt(950, "P"), TakeAt(950, "\x1bOP")}},
        // No stop: the capture thread was preempted halfway through
        // storing the rest, past the key's wait.
        {"CutKeyWhoseRestIsStoredLate",
         {ReadAt(0, filler + "\x1b["), TakeAt(50, filler, 150), PartAt(140, "1;"), TakeAt(160, ""), ReadAt(161, "2Pz"),
          TakeAt(161, kShiftF1Keys + "z", std::nullopt, true)}},
    };
}

// After S8C1T xterm sends its keys with C1 controls: the hot keys in that
// form take their 7-bit one, but not where their CSI is the second byte of
// a UTF-8 character (U+011B).
std::vector<HoldCase> EightBitCases()
{
    const std::string shiftF1(kShiftF1EightBit);
    const std::string shiftF2(kShiftF2EightBit);
    return {
        {"EightBitShiftF2",
         {EightBitAt(0), ReadAt(0, "a" + shiftF2 + "b"),
          TakeAt(0, "a" + kShiftF2Keys + "b", std::nullopt, false, true)}},
        {"EightBitShiftF1", {EightBitAt(0), ReadAt(0, shiftF1), TakeAt(0, kShiftF1Keys, std::nullopt, true)}},
        {"EightBitShiftF1AfterUtf8Text",
         {EightBitAt(0), ReadAt(0, "\xc4" + shiftF1.substr(0, 1) + "x" + shiftF1),
          TakeAt(0, "\xc4" + shiftF1.substr(0, 1) + "x" + kShiftF1Keys, std::nullopt, true)}},
        {"Utf8TextThatLooksLikeShiftF1", {EightBitAt(0), ReadAt(0, "\xc4" + shiftF1), TakeAt(0, "\xc4" + shiftF1)}},
        {"SevenBitShiftF1ThatLooksEightBit", {ReadAt(0, shiftF1), TakeAt(0, shiftF1)}},
    };
}

std::vector<HoldCase> AllCases()
{
    std::vector<HoldCase> cases = FixedCases();
    for (std::vector<HoldCase> more : {CutCases(), StopCases(), EightBitCases()}) {
        for (HoldCase& c : more) {
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rules, Hold, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<HoldCase>& p) { return p.param.name; });

} // namespace
} // namespace dorvik
