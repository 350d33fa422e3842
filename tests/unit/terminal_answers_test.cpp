// The terminal's answers to our questions taken out of the keys by the key
// stage, on a clock the test drives. The answers are xterm 379's, byte for
// byte.
#include "keyboard/terminal_answers.h"

#include "driven_clock.h"
#include "keyboard/hot_keys.h"
#include "keyboard/key_stage.h"
#include "terminal/look_questions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace dorvik {
namespace {

constexpr std::int64_t kStart = 1000;

const std::string kLook = CursorQuestions() + ColourQuestion(1) + PaletteQuestion(1) + ColourStackQuestion();
const std::string kCursorColour = ColourQuestion(2);

const std::string kAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kStyle = "\x1bP1$r2 q\x1b\\";
const std::string kBlinking = "\x1b[?12;2$y";
const std::string kBackground = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\";
const std::string kRed = "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\";
const std::string kStack = "\x1b[?1;1#Q";
const std::string kCursor = "\x1b]12;rgb:0000/0000/0000\x1b\\";
// What xterm answers to kLook.
const std::string kAnswers = kAttributes + kStyle + kBlinking + kBackground + kRed + kStack + kAttributes;
// The same after S8C1T, in C1 form.
const std::string kAttributes8 = "\x9b?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kAnswers8 = kAttributes8 +
                              "\x90"
                              "1$r2 q\x9c" +
                              "\x9b?12;2$y" +
                              "\x9d"
                              "11;rgb:ffff/ffff/ffff\x9c" +
                              "\x9d"
                              "4;1;rgb:cdcd/0000/0000\x9c" +
                              "\x9b?1;1#Q" + kAttributes8;
// An answer to the remote's own question, ended by BEL as it asked.
const std::string kTheirBackground = "\x1b]11;rgb:0000/0000/0000\a";

// Each whole, as the terminal wrote it: what they mean is the look's.
const std::vector<std::string> kLearned{kStyle, kBlinking, kBackground, kRed, kStack};
const std::vector<std::string> kLearned8{std::string("\x90") + "1$r2 q\x9c", "\x9b?12;2$y",
                                         std::string("\x9d") + "11;rgb:ffff/ffff/ffff\x9c",
                                         std::string("\x9d") + "4;1;rgb:cdcd/0000/0000\x9c", "\x9b?1;1#Q"};
const std::vector<std::string> kNothingLearned{};

// At a time after the start: we ask, the remote asks for DA1, a batch of
// keys comes (whose last read filled the reader's buffer, or not) and is
// expected to leave as out, the connection looks again at the held bytes'
// deadline, the program is continued after a stop, the remote switches
// 8-bit answers on or off (filled), or our open groups are given up at
// deadline (none: none is open).
struct Event {
    enum Type { Ask, RemoteAsks, Batch, Look, Continue, EightBit, Open } type;
    std::int64_t at = 0;
    std::string bytes;
    bool filled = false;
    std::string out;
    std::optional<std::int64_t> deadline;
    std::string questions;
    std::vector<std::string> before = {}; // reads of the same batch before bytes'
};

Event AskAt(std::int64_t at, std::string questions = kLook)
{
    return {Event::Ask, at, "", false, "", std::nullopt, std::move(questions)};
}
Event RemoteAsksAt(std::int64_t at)
{
    return {Event::RemoteAsks, at, "", false, "", std::nullopt, {}};
}
Event BatchAt(std::int64_t at, std::string bytes, std::string out, std::optional<std::int64_t> deadline = std::nullopt)
{
    return {Event::Batch, at, std::move(bytes), false, std::move(out), deadline, {}};
}
Event CutBatchAt(std::int64_t at, std::string bytes, std::string out,
                 std::optional<std::int64_t> deadline = std::nullopt)
{
    return {Event::Batch, at, std::move(bytes), true, std::move(out), deadline, {}};
}
// Reads, none of which filled the buffer, taken in one batch.
Event ReadsAt(std::int64_t at, std::vector<std::string> reads, std::string out)
{
    Event e{Event::Batch, at, std::move(reads.back()), false, std::move(out), std::nullopt, {}};
    reads.pop_back();
    e.before = std::move(reads);
    return e;
}
Event LookAt(std::int64_t at, std::string out, std::optional<std::int64_t> deadline = std::nullopt)
{
    return {Event::Look, at, "", false, std::move(out), deadline, {}};
}
Event ContinueAt(std::int64_t at, std::optional<std::int64_t> deadline)
{
    return {Event::Continue, at, "", false, "", deadline, {}};
}

Event EightBitAt(std::int64_t at, bool on)
{
    return {Event::EightBit, at, "", on, "", std::nullopt, {}};
}
Event OpenAt(std::int64_t at, std::optional<std::int64_t> until)
{
    return {Event::Open, at, "", false, "", until, {}};
}

struct AnswersCase {
    std::string name;
    std::vector<Event> events;
    std::vector<std::string> learned;
    bool latin1 = false; // the terminal's text, else UTF-8
};

void PrintTo(const AnswersCase& c, std::ostream* out)
{
    *out << c.name;
}

class Answers : public testing::TestWithParam<AnswersCase> {
protected:
    void SetUp() override
    {
        now = kStart;
        continues = 0;
        stage_.emplace(ring_, answers_, continues);
    }

    // One read of the capture thread, old enough that the ring holds no
    // ESC of it; filled: it filled the reader's buffer.
    void Read(const std::string& bytes, bool filled)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool last = i + 1 == bytes.size();
            const ReadMark mark = !last ? ReadMark::Inside : filled ? ReadMark::LastOfFull : ReadMark::Last;
            PushKey(ring_, static_cast<std::uint8_t>(bytes[i]), now - kEscapeHoldMilliseconds, mark);
        }
    }
    // Reads taken in one batch, the last one's filled as given.
    std::string Batch(const Event& e)
    {
        for (const std::string& read : e.before) {
            Read(read, false);
        }
        Read(e.bytes, e.filled);
        return stage_->Take(now, continues).keys;
    }

    KeyRing ring_;
    TerminalAnswers answers_;
    std::optional<KeyStage> stage_;
};

TEST_P(Answers, TakeOutOursAndPassTheRest)
{
    answers_.Utf8Text(!GetParam().latin1);
    for (const Event& e : GetParam().events) {
        now = kStart + e.at;
        switch (e.type) {
        case Event::Ask:
            (void)answers_.Ask(e.questions, now);
            continue;
        case Event::RemoteAsks:
            answers_.RemoteAsksAttributes(now);
            continue;
        case Event::Batch:
            EXPECT_EQ(Batch(e), e.out) << "batch at " << e.at << " ms";
            break;
        case Event::Look:
            EXPECT_EQ(stage_->Take(now, continues).keys, e.out) << "at " << e.at << " ms";
            break;
        case Event::Continue:
            ++continues;
            EXPECT_EQ(stage_->Take(now, continues).keys, e.out) << "at " << e.at << " ms";
            break;
        case Event::EightBit:
            answers_.EightBitAnswers(e.filled);
            continue;
        case Event::Open: {
            const std::optional<std::int64_t> until = answers_.OpenUntil();
            EXPECT_EQ(until ? std::optional(*until - kStart) : std::nullopt, e.deadline) << "open at " << e.at << " ms";
            continue;
        }
        }
        const std::optional<std::int64_t> deadline = stage_->Deadline();
        EXPECT_EQ(deadline ? std::optional(*deadline - kStart) : std::nullopt, e.deadline)
            << "deadline after " << e.at << " ms";
    }
    EXPECT_EQ(answers_.TakeAnswers(), GetParam().learned);
    EXPECT_EQ(stage_->Held(), 0U);
}

const std::string kShiftF1Keys(kShiftF1);

std::vector<AnswersCase> FixedCases()
{
    return {
        // An answer's start where a full read ended is not held either (a
        // key's start there is, by the stage's own rule).
        {"NothingAskedNothingTaken",
         {BatchAt(0, kTheirBackground + kAttributes + "x", kTheirBackground + kAttributes + "x"),
          CutBatchAt(1, "\x1b[?", "\x1b[?")},
         {}},
        {"AllAnswersInOneRead", {AskAt(0), BatchAt(60, kAnswers, "")}, kLearned},
        {"KeysBeforeAndAfterInTheSameRead", {AskAt(0), BatchAt(60, "ab" + kAnswers + "cd", "abcd")}, kLearned},
        {"KeysBetweenTheAnswers",
         {AskAt(0), BatchAt(60,
                            "a" + kAttributes + kStyle + "b" + kBlinking + kBackground + "\x1bOP" + kRed + "c" +
                                kStack + kAttributes + "d",
                            "ab\x1bOPcd")},
         kLearned},
        {"HotKeyInTheSameRead", {AskAt(0), BatchAt(60, kShiftF1Keys + kAnswers, kShiftF1Keys)}, kLearned},
        {"EachAnswerInARead",
         {AskAt(0), BatchAt(60, kAttributes, ""), BatchAt(60, kStyle, ""), BatchAt(61, kBlinking, ""),
          BatchAt(61, kBackground, ""), BatchAt(62, kRed, ""), BatchAt(62, kStack, ""),
          BatchAt(63, kAttributes + "x", "x")},
         kLearned},
        // GNU screen and the Linux console answer DA1 and nothing else.
        {"OnlyDeviceAttributesAnswered",
         {AskAt(0), BatchAt(60, kAttributes + kAttributes, ""), BatchAt(70, kTheirBackground, kTheirBackground)},
         kNothingLearned},
        // Nothing is held for a terminal that never answers: keys go out
        // as they come, a lone ESC too.
        {"NeverAnswered",
         {AskAt(0), BatchAt(10, "abc", "abc"), BatchAt(60, "\x1b", "\x1b"), BatchAt(70, "\x1bOP", "\x1bOP"),
          BatchAt(80, "\x1b[1;2Q", "\x1b[1;2Q")},
         {}},
        // ...but where a full read ends in one, it may be an answer's start.
        {"NeverAnsweredAndAFullReadEndsInEsc",
         {AskAt(0), CutBatchAt(60, "abc\x1b", "abc", 160), LookAt(159, "", 160), LookAt(160, "\x1b")},
         {}},
        // The terminal answers in the order it was asked.
        {"RemoteAskedTheSameJustBefore",
         {RemoteAsksAt(0), AskAt(0),
          BatchAt(60, kTheirBackground + kAttributes + kAnswers, kTheirBackground + kAttributes)},
         kLearned},
        {"RemoteAskedTheSameJustAfter",
         {AskAt(0), RemoteAsksAt(0),
          BatchAt(60, kAnswers + kTheirBackground + kAttributes, kTheirBackground + kAttributes)},
         kLearned},
        {"RemoteAskedJustBeforeAnsweredInReadsOfTheirOwn",
         {RemoteAsksAt(0), AskAt(0), BatchAt(60, kTheirBackground, kTheirBackground),
          BatchAt(61, kAttributes, kAttributes), BatchAt(62, kAnswers, "")},
         kLearned},
        {"TwoAsksOpen",
         {AskAt(0), AskAt(5, kCursorColour), BatchAt(60, kAnswers + kAttributes + kCursor + kAttributes, "")},
         {kStyle, kBlinking, kBackground, kRed, kStack, kCursor}},
        {"StyleNotKnown",
         {AskAt(0),
          BatchAt(60, kAttributes + "\x1bP0$r\x1b\\" + kBlinking + kBackground + kRed + kStack + kAttributes, "")},
         {"\x1bP0$r\x1b\\", kBlinking, kBackground, kRed, kStack}},
        {"AnswersEndedByBel",
         {AskAt(0), BatchAt(60, kAttributes + "\x1b]4;1;rgb:cdcd/0000/0000\a" + kAttributes, "")},
         {"\x1b]4;1;rgb:cdcd/0000/0000\a"}},
        {"BrokenAnswerThenKeys",
         {AskAt(0), BatchAt(60, kAttributes + "\x1b]11;rgb:ff\rx" + kAttributes, "\rx")},
         kNothingLearned},
        // The rest of a cut answer never comes: its start does not go to
        // netcat, and the keys after it are not held.
        {"CutAnswerWhoseRestNeverComes",
         {AskAt(0), CutBatchAt(60, kAttributes + "\x1b]11;rgb:ff", "", 160), LookAt(159, "", 160), LookAt(160, ""),
          BatchAt(170, "x" + kAttributes, "x")},
         kNothingLearned},
        // Stopped while its rest waited in the terminal's queue.
        {"CutAnswerAcrossAStop",
         {AskAt(0), CutBatchAt(60, kAttributes + "\x1b]11;rgb:ff", "", 160), ContinueAt(150, 250),
          BatchAt(200, "ff/ffff/ffff\x1b\\" + kAttributes, "")},
         {kBackground}},
        // A key's start at the end of a batch while our answers come: the
        // next key completes it as a key.
        {"AltKeyInsideTheAnswers",
         {AskAt(0), BatchAt(60, kAttributes + "\x1b", "", 160), BatchAt(70, "x" + kAttributes, "\x1bx")},
         kNothingLearned},
        {"LoneEscInsideTheAnswers",
         {AskAt(0), BatchAt(60, kAttributes + "\x1b", "", 160), LookAt(160, "\x1b"), BatchAt(170, kAttributes, "")},
         kNothingLearned},
        // After S8C1T the terminal answers with C1 controls (the text
        // around them: EightBitCases).
        {"EightBitAnswers", {EightBitAt(0, true), AskAt(0), BatchAt(60, kAnswers8, "")}, kLearned8},
        {"EightBitAnswersCutByAFullRead",
         {EightBitAt(0, true), AskAt(0), CutBatchAt(60, "a" + kAnswers8.substr(0, 48), "a", 160),
          BatchAt(61, kAnswers8.substr(48) + "b", "b")},
         kLearned8},
        {"SevenBitAgain",
         {EightBitAt(0, true), EightBitAt(0, false), AskAt(0),
          BatchAt(60, kAttributes + "\x9b?12;2$y" + kAttributes, "\x9b?12;2$y")},
         kNothingLearned},
        // What was asked before S7C1T is answered in C1 form still.
        {"SevenBitAgainWithAnswersOnTheirWay",
         {EightBitAt(0, true), AskAt(0), EightBitAt(10, false), BatchAt(60, kAnswers8, "")},
         kLearned8},
        // A group whose answers never came is given up at its bound, and
        // what comes later is typed text.
        {"GroupGivenUpAtItsBound",
         {AskAt(0), OpenAt(0, 2000), BatchAt(1999, "x", "x"), OpenAt(1999, 2000), BatchAt(2000, kAnswers, kAnswers),
          OpenAt(2000, std::nullopt)},
         kNothingLearned},
        // The remote's question that was never answered (a shell read the
        // answer) is no fence of ours once its bound has passed.
        {"RemoteQuestionGivenUpAtItsBound",
         {RemoteAsksAt(0), AskAt(2000), BatchAt(2060, kAnswers + kAttributes, kAttributes)},
         kLearned},
        // The bound follows the longest round trip measured: twice it, at
        // least 150 ms; a later group waits no less than an earlier one.
        {"BoundFollowsTheRoundTrip",
         {AskAt(0), BatchAt(60, kAnswers, ""), AskAt(100, kCursorColour), OpenAt(100, 250),
          BatchAt(250, kAttributes + kCursor + kAttributes, kAttributes + kCursor + kAttributes)},
         kLearned},
        {"BoundOfAFarLink",
         {AskAt(0), BatchAt(1000, kAnswers, ""), AskAt(1100, kCursorColour), OpenAt(1100, 3100), RemoteAsksAt(1200),
          OpenAt(1200, 3100), BatchAt(3000, kAttributes + kCursor + kAttributes + kAttributes, kAttributes)},
         {kStyle, kBlinking, kBackground, kRed, kStack, kCursor}},
        {"RemoteQuestionsMeasureTheRoundTrip",
         {RemoteAsksAt(0), BatchAt(400, kAttributes, kAttributes), AskAt(500), OpenAt(500, 1300)},
         {}},
        // Stopped with the answers still to come: after the continue they
        // have a bound again, as what the terminal wrote meanwhile waits
        // in its queue, and are still taken out; a round trip across a
        // stop measures nothing.
        {"AnswersAfterAStop",
         {AskAt(0), ContinueAt(1500, std::nullopt), OpenAt(1500, 3500), BatchAt(3000, kAnswers, ""),
          AskAt(3100, kCursorColour), OpenAt(3100, 5100)},
         kLearned},
        // ...or read by a shell meanwhile: given up at that bound, they
        // leave no fence that would take the remote's answer.
        {"AnswersReadByTheShellDuringAStop",
         {AskAt(0), ContinueAt(1500, std::nullopt), RemoteAsksAt(1600), BatchAt(3500, kAttributes, kAttributes),
          OpenAt(3500, std::nullopt)},
         kNothingLearned},
    };
}

// xterm's answers cut after each of their bytes, by a read that filled the
// buffer, with keys typed before and after; the rest in the next read.
std::vector<AnswersCase> CutCases()
{
    std::vector<std::size_t> between;
    std::size_t at = 0;
    for (const std::string& answer : {kAttributes, kStyle, kBlinking, kBackground, kRed, kStack}) {
        between.push_back(at += answer.size());
    }
    std::vector<AnswersCase> cases;
    for (std::size_t cut = 1; cut < kAnswers.size(); ++cut) {
        // Cut between two answers, nothing waits.
        const bool whole = std::ranges::find(between, cut) != between.end();
        cases.push_back({"CutAfter" + std::to_string(cut),
                         {AskAt(0),
                          CutBatchAt(60, "ab" + kAnswers.substr(0, cut), "ab",
                                     whole ? std::nullopt : std::optional<std::int64_t>(160)),
                          BatchAt(61, kAnswers.substr(cut) + "cd", "cd")},
                         kLearned});
    }
    return cases;
}

// Text typed around 8-bit answers, in a UTF-8 terminal and in a Latin-1
// one. A C1 byte is text in UTF-8 where it continues a well-formed
// character begun in the same read (U+011B, U+201C, U+009B itself), or cut
// by a read that filled the buffer; a lead byte at the end of a read that
// did not, or one whose character breaks off (Latin-1's é, E9, in a UTF-8
// locale; E0 9B, an overlong form), claims nothing. In Latin-1 no C1 byte
// is text: its Ä (C4) claims nothing, however the reads go.
std::vector<AnswersCase> EightBitCases()
{
    const auto asked = [](std::vector<Event> events) {
        events.insert(events.begin(), {EightBitAt(0, true), AskAt(0)});
        return events;
    };
    const std::string kE = "\xc4\x9b";         // U+011B, whose second byte is C1's CSI
    const std::string kQuote = "\xe2\x80\x9c"; // U+201C, ending in ST
    const std::string kApostrophe = "\xe2\x80\x9b";
    const std::string kC1Csi = "\xc2\x9b"; // U+009B, the character
    return {
        {"Utf8KeysAndAnswersInOneRead",
         asked({BatchAt(60, kE + kAnswers8.substr(0, 34) + kQuote + kC1Csi + kAnswers8.substr(34) + kE,
                        kE + kQuote + kC1Csi + kE)}),
         kLearned8},
        {"Utf8LeadByteEndsAReadBeforeTheAnswers", asked({BatchAt(50, "a\xc4", "a\xc4"), BatchAt(60, kAnswers8, "")}),
         kLearned8},
        {"Utf8LeadByteEndsAReadTakenWithTheAnswers",
         asked({ReadsAt(60, {"a\xc4", kAnswers8.substr(0, 34), kAnswers8.substr(34)}, "a\xc4")}), kLearned8},
        {"Utf8CharacterCutByAFullRead",
         asked({CutBatchAt(50, "a\xc4", "a\xc4"), BatchAt(51, "\x9b" + kAnswers8, "\x9b")}), kLearned8},
        {"Utf8ThreeByteCharacterCutByAFullRead",
         asked({CutBatchAt(50, kApostrophe.substr(0, 2), kApostrophe.substr(0, 2)),
                BatchAt(51, kApostrophe.substr(2) + kAnswers8, kApostrophe.substr(2))}),
         kLearned8},
        {"Utf8CharacterBrokenOffBeforeTheAnswers",
         asked({BatchAt(60, "\xe9" + kAnswers8.substr(0, 34) + "\xe0" + kAnswers8.substr(34), "\xe9\xe0")}), kLearned8},
        {"Latin1LettersAndAnswersInOneRead", asked({BatchAt(60, "\xc4" + kAnswers8 + "\xe9", "\xc4\xe9")}), kLearned8,
         /*latin1=*/true},
        {"Latin1LetterEndsAFullRead",
         asked({CutBatchAt(50, "a\xc4", "a\xc4"), BatchAt(51, kAnswers8 + "\xe9", "\xe9")}), kLearned8, true},
    };
}

std::vector<AnswersCase> AllCases()
{
    std::vector<AnswersCase> cases = FixedCases();
    for (AnswersCase& c : EightBitCases()) {
        cases.push_back(std::move(c));
    }
    for (AnswersCase& c : CutCases()) {
        cases.push_back(std::move(c));
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rules, Answers, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<AnswersCase>& p) { return p.param.name; });

TEST(TerminalAnswersQuestions, BracketedByDeviceAttributes)
{
    TerminalAnswers answers;
    EXPECT_EQ(answers.Ask(kLook, now), "\x1b[c\x1bP$q q\x1b\\\x1b[?12$p\x1b]11;?\a\x1b]4;1;?\a\x1b[#R\x1b[c");
    EXPECT_TRUE(answers.Open());
}

} // namespace
} // namespace dorvik
