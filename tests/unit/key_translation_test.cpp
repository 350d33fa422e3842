#include "keyboard/key_translation.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvik {
namespace {

using namespace std::string_literals;

struct TranslationCase {
    // Used as the last part of the test's name, so gtest needs it unique within its table and made
    // of letters, digits or underscores.
    const char* name;
    std::string batch;
    std::string sent;
};

// gtest finds this overload through the namespace of the type; a failure then shows the row's name
// and not a dump of the object's bytes.
void PrintTo(const TranslationCase& c, std::ostream* out)
{
    *out << c.name;
}

class Translation : public testing::TestWithParam<TranslationCase> {};

TEST_P(Translation, RewritesTheBatch)
{
    std::string batch = GetParam().batch;
    TranslateKeys(batch);
    EXPECT_EQ(batch, GetParam().sent);
}

// F1 grows from three bytes, ESC O P, to the five of ESC [11~, and shifted F1 and F2 are cut out,
// so a batch can get longer or shorter. The text around them stays in place, NUL bytes included.
// The two SplitSequence rows show that a key cut in half is not recognised: "\x1bO" and "P" each
// pass unchanged. Ctrl and Alt variants, with 5 or 3 as the modifier, aren't touched.
INSTANTIATE_TEST_SUITE_P(
    Keys, Translation,
    testing::Values(
        TranslationCase{"Empty", "", ""}, TranslationCase{"PlainText", "hello\r", "hello\r"},
        TranslationCase{"F1", "\x1bOP", "\x1b[11~"}, TranslationCase{"F1Twice", "\x1bOP\x1bOP", "\x1b[11~\x1b[11~"},
        TranslationCase{"F2ToF4", "\x1bOQ\x1bOR\x1bOS", "\x1b[12~\x1b[13~\x1b[14~"},
        TranslationCase{"HomeEnd", "\x1b[H\x1b[F", "\x1b[1~\x1b[4~"},
        TranslationCase{"ShiftF3F4", "\x1b[1;2R\x1b[1;2S", "\x1b[25~\x1b[26~"},
        TranslationCase{"ShiftF1Removed", "ab\x1b[1;2Pcd", "abcd"},
        TranslationCase{"ShiftF2RemovedFromTheMiddle", "abc\x1b[1;2Qdef", "abcdef"},
        TranslationCase{"LoneEscape", "\x1b", "\x1b"}, TranslationCase{"EscapeOAlone", "\x1bO", "\x1bO"},
        TranslationCase{"EscapeOOther", "\x1bOT", "\x1bOT"}, TranslationCase{"SplitSequenceHead", "x\x1bO", "x\x1bO"},
        TranslationCase{"SplitSequenceTail", "P", "P"}, TranslationCase{"CtrlF1Unchanged", "\x1b[1;5P", "\x1b[1;5P"},
        TranslationCase{"AltF1Unchanged", "\x1b[1;3P", "\x1b[1;3P"},
        TranslationCase{"NulBytesKept", "\0\x1bOP\0"s, "\0\x1b[11~\0"s},
        // F1 comes before the removals, so a sequence that a removal makes is left alone.
        TranslationCase{"RemovalMakesNoNewSequence", "\x1b\x1b[1;2POP", "\x1bOP"},
        TranslationCase{"CaseSensitive", "\x1bop", "\x1bop"}),
    [](const testing::TestParamInfo<TranslationCase>& p) { return std::string(p.param.name); });

struct ReplaceCase {
    const char* name;
    std::string find;
    std::string replacement;
    std::string text;
    std::string result;
};

void PrintTo(const ReplaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class Replace : public testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, ReplacesEveryOccurrenceFromTheStart)
{
    std::string text = GetParam().text;
    ReplaceAll(GetParam().find, GetParam().replacement, text);
    EXPECT_EQ(text, GetParam().result);
}

// In "aabb" the "ab" in the middle becomes "a", which gives "aab"; that holds a new "ab", and the
// result is "aa". An empty search string has to leave the text alone, since it would match
// everywhere. The Nul row needs the s suffix, as a plain literal would end at its first NUL.
INSTANTIATE_TEST_SUITE_P(Strings, Replace,
                         testing::Values(ReplaceCase{"EmptyFindChangesNothing", "", "x", "abc", "abc"},
                                         ReplaceCase{"NoOccurrence", "z", "y", "abc", "abc"},
                                         ReplaceCase{"Every", "a", "b", "aXaXa", "bXbXb"},
                                         ReplaceCase{"EmptyReplacement", "ab", "", "abab!", "!"},
                                         // The search starts again at the front, so a match made by a
                                         // replacement is replaced too.
                                         ReplaceCase{"MadeByAReplacement", "ab", "a", "aabb", "aa"},
                                         ReplaceCase{"Longer", "a", "bb", "aa", "bbbb"},
                                         ReplaceCase{"Nul", "\0"s, "0", "a\0b\0"s, "a0b0"}),
                         [](const testing::TestParamInfo<ReplaceCase>& p) { return std::string(p.param.name); });

struct UnfinishedCase {
    const char* name;
    std::string keys;
    std::size_t length;
};

void PrintTo(const UnfinishedCase& c, std::ostream* out)
{
    *out << c.name;
}

class Unfinished : public testing::TestWithParam<UnfinishedCase> {};

// The tail that may be the start of a key still on its way, and nothing else.
TEST_P(Unfinished, FindsTheStartOfASequenceAtTheEnd)
{
    EXPECT_EQ(UnfinishedSequenceLength(GetParam().keys), GetParam().length);
}

// "\x1b[1;2" lacks only its last byte, so all 5 bytes count. "\x1b[2" gives 0, since no key in the
// table goes on that way and waiting would be pointless. A whole sequence gives 0 too, and one
// earlier in the text doesn't count: in the last row only the 3 bytes of "\x1b[1" do.
INSTANTIATE_TEST_SUITE_P(Tails, Unfinished,
                         testing::Values(UnfinishedCase{"Empty", "", 0}, UnfinishedCase{"PlainText", "abc", 0},
                                         UnfinishedCase{"LoneEscape", "ab\x1b", 1},
                                         UnfinishedCase{"HalfOfF1", "\x1bO", 2},
                                         UnfinishedCase{"WholeF1IsFinished", "\x1bOP", 0},
                                         UnfinishedCase{"MostOfShiftF1", "text\x1b[1;2", 5},
                                         UnfinishedCase{"StartOfHome", "\x1b[", 2},
                                         UnfinishedCase{"NotATableSequence", "\x1b[2", 0},
                                         UnfinishedCase{"OnlyTheTail", "\x1b[1;2Px\x1b[1", 3}),
                         [](const testing::TestParamInfo<UnfinishedCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace dorvik
