// tmux as the terminal and the judge: remote output from a fake netcat runs
// through dorvik in a tmux pane, and tmux's own view of the pane (alternate
// screen, cursor, insert, keypad, origin, wrap, mouse, scrolling region,
// default colours) is
// what it was before dorvik started once dorvik has given the pane back;
// after a sleep and fg it is what the remote left. A differential run plays
// random streams the same way and holds the program's model of the pane
// against tmux's.
#include "terminal/screen_modes.h"
#include "tmux_pane.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace dorvik::test {
namespace {

const std::string kClosed = ">>> connection closed (0) <<<";
// The pane's height, for its scrolling region's last line.
constexpr int kPaneLines = 40;

std::string Script(const std::vector<std::string>& pieces)
{
    std::string script;
    for (const std::string& piece : pieces) {
        script.append(piece).push_back('\0');
    }
    return script;
}

// What tmux shows of the program's model of a pane.
std::string Predicted(const TerminalModes& m)
{
    const auto flag = [](bool on) { return on ? "1" : "0"; };
    // tmux has no X10 or highlight tracking.
    const bool mouse = m.mouse == 1000 || m.mouse == 1002 || m.mouse == 1003;
    const int upper = m.regionTop == 0 ? 0 : m.regionTop - 1;
    const int lower = m.regionBottom == 0 ? kPaneLines - 1 : std::min<int>(m.regionBottom, kPaneLines) - 1;
    return std::string("alternate ") + flag(m.alternate != 0) + " cursor " + flag(!m.cursorHidden) + " insert " +
           flag(m.insert) + " keypad " + flag(m.keypad) + " cursor keys " + flag(m.cursorKeys) + " origin " +
           flag(m.origin) + " wrap " + flag(!m.noAutowrap) + " mouse " + flag(mouse) + " " + flag(m.mouse == 1000) +
           " " + flag(m.mouse == 1002) + " " + flag(m.mouse == 1003) + " sgr " + flag(m.mouseSgr) + " utf8 " +
           flag(m.mouseUtf8) + " region " + std::to_string(upper) + " " + std::to_string(lower) + "\n";
}

// What the model says tmux shows once it has taken in the reads.
ScreenModes Model(const std::vector<std::string>& reads)
{
    ScreenModes model;
    for (const std::string& read : reads) {
        model.Follow(read);
    }
    return model;
}

std::string Predicted(const std::vector<std::string>& reads)
{
    return Predicted(Model(reads).Modes());
}

// Whether the default colours are set, as the model says and as tmux shows.
std::string PredictedLook(const std::vector<std::string>& reads)
{
    const ScreenModes model = Model(reads);
    const auto& colours = model.Modes().look.colours;
    return std::string("fg ") + (colours[0].set ? "set" : "default") + " bg " + (colours[1].set ? "set" : "default");
}

// Which of the palette's first entries are set, as the model says.
std::string PredictedPalette(const std::vector<std::string>& reads)
{
    const ScreenModes model = Model(reads);
    const auto& palette = model.Modes().look.palette;
    std::string predicted;
    for (std::size_t entry = 0; entry < 3; ++entry) {
        predicted += (entry == 0 ? "" : " ") + std::to_string(entry) + (palette[entry].set ? " set" : " own");
    }
    return predicted;
}

std::string ShownLook(const TmuxPane& tmux, const std::string& target)
{
    std::istringstream look(tmux.Look(target));
    std::string fg;
    std::string foreground;
    std::string bg;
    std::string background;
    look >> fg >> foreground >> bg >> background;
    const auto set = [](const std::string& colour) { return colour == "default" ? "default" : "set"; };
    return std::string("fg ") + set(foreground) + " bg " + set(background);
}

// tmux's view once the fake netcat has written everything and dorvik and
// tmux have had their moment: the view the model predicts, or whatever
// tmux shows when the test's patience ends, which the test then judges.
std::string Settled(const TmuxPane& tmux, const TempDir& dir, const std::vector<std::string>& reads)
{
    if (!Eventually([&] { return dir.Exists("written"); })) {
        return "the fake netcat never wrote everything";
    }
    const std::string predicted = Predicted(reads);
    (void)Eventually([&] { return tmux.Modes() == predicted; });
    return tmux.Modes();
}

// The test build, with the fake netcat from its working directory.
std::string Command()
{
    return "FAKE_MODE=script " + std::string(DORVIK_UNDER_TEST) + " host port";
}

const std::string kOwnLook = "fg default bg default\n";
const std::string kOwnPalette = "0 own 1 own 2 own";
// The cells the onlooker reads the palette from, in colours 0, 1 and 2.
const std::string kPaletteCells = "\r\n\x1b[30mP0\x1b[31mP1\x1b[32mP2\x1b[0m\r\n";

struct Row {
    const char* name;
    std::vector<std::string> pieces; // each a read of its own
    const char* shown = "";          // on the screen still after the end line
    std::string look = kOwnLook;     // the pane's colours while the remote runs
    std::string palette{};           // its first palette entries then, where looked at
    std::string netcatSees{};        // the answers to the remote's own questions
};

void PrintTo(const Row& r, std::ostream* out)
{
    *out << r.name;
}

class TmuxJudges : public Tmux, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        Tmux::SetUp();
        if (IsSkipped()) {
            return;
        }
        UseFakeChild(dir_);
        dir_.Write("script", Script(GetParam().pieces));
        tmux_.emplace(dir_);
        ASSERT_TRUE(tmux_->Started());
        ASSERT_TRUE(tmux_->ScreenShows("ready>")) << tmux_->Screen();
        before_ = tmux_->Modes();
        ASSERT_EQ(tmux_->Look(), kOwnLook);
        tmux_->Line(Command());
        during_ = Settled(*tmux_, dir_, GetParam().pieces);
        ASSERT_TRUE(Eventually([&] { return tmux_->Look() == GetParam().look; })) << tmux_->Look();
        if (!GetParam().palette.empty()) {
            ASSERT_TRUE(tmux_->Onlook());
            ExpectPalette(GetParam().palette);
            EXPECT_EQ(PredictedPalette(GetParam().pieces), GetParam().palette) << "the model differs from tmux";
        }
    }
    // The palette as the row has it, where the row looks at it.
    void ExpectPalette(const std::string& palette) const
    {
        if (!GetParam().palette.empty()) {
            EXPECT_TRUE(Eventually([&] { return tmux_->Palette() == palette; })) << tmux_->Palette();
        }
    }
    // Of our questions tmux answers DA1 alone, which fences them, and no
    // key is typed for the remote: netcat sees the answers to the remote's
    // own questions, once, and nothing else.
    void ExpectNothingReachedNetcat() const
    {
        EXPECT_TRUE(dir_.Exists("stdin.bin"));
        EXPECT_EQ(dir_.Read("stdin.bin"), GetParam().netcatSees) << "an answer or a question reached netcat";
    }
    void ExpectEndLineAndWhatWasShown() const
    {
        ASSERT_TRUE(tmux_->ScreenShows(kClosed)) << tmux_->Screen();
        const std::string screen = tmux_->Screen();
        const std::string shown = GetParam().shown;
        EXPECT_LT(screen.find(shown), screen.find(kClosed)) << "the end line covers the remote's last words:\n"
                                                            << screen;
    }

    TempDir dir_;
    std::optional<TmuxPane> tmux_;
    std::string before_;
    std::string during_;
};

TEST_P(TmuxJudges, ShiftF1LeavesThePaneAsItWasFound)
{
    tmux_->Keys({"S-F1"});
    ExpectEndLineAndWhatWasShown();
    EXPECT_EQ(tmux_->Modes(), before_) << "the remote left " << during_;
    EXPECT_EQ(tmux_->Look(), kOwnLook);
    ExpectPalette(kOwnPalette);
    ExpectNothingReachedNetcat();
}

TEST_P(TmuxJudges, AsleepThePaneIsAsItWasAndFgPutsBackWhatTheRemoteLeft)
{
    tmux_->Keys({"S-F2"});
    ASSERT_TRUE(tmux_->ScreenShows("Stopped")) << tmux_->Screen();
    EXPECT_EQ(tmux_->Modes(), before_) << "the remote left " << during_;
    EXPECT_EQ(tmux_->Look(), kOwnLook);
    ExpectPalette(kOwnPalette);
    tmux_->Line("fg");
    EXPECT_TRUE(Eventually([&] { return tmux_->Modes() == during_; })) << tmux_->Modes() << "not " << during_;
    EXPECT_TRUE(Eventually([&] { return tmux_->Look() == GetParam().look; })) << tmux_->Look();
    ExpectPalette(GetParam().palette);
    tmux_->Keys({"S-F1"});
    ASSERT_TRUE(tmux_->ScreenShows(kClosed)) << tmux_->Screen();
    EXPECT_EQ(tmux_->Modes(), before_);
    EXPECT_EQ(tmux_->Look(), kOwnLook);
    ExpectPalette(kOwnPalette);
    ExpectNothingReachedNetcat();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, TmuxJudges,
    testing::Values(
        // tmux ends a device control string only with ST.
        Row{"CutOffInsideADeviceString", {"last words\r\n", "\x1bP1$r", "abc"}, "last words"},
        // 47 leaves the one alternate screen 1049 entered; 1049's way out
        // would move the cursor back over the remote's last lines.
        Row{"AlternateLeftByAnotherMode",
            {"one\r\ntwo\r\n", "\x1b[?47h\x1b[?1049h", "\x1b[?47l", "last words\r\n"},
            "last words"},
        Row{"MouseClicksThenDrags", {"\x1b[?1000h", "\x1b[?1002h"}},
        Row{"EverythingOnAndOffAgain",
            {"\x1b[?1049h\x1b[?25l\x1b[?1000;1006h\x1b[4h\x1b=\x1b[?1h\x1b[?6h\x1b[?7l\x1b[3;20r",
             "\x1b[?1049l\x1b[?25h\x1b[?1000;1006l\x1b[4l\x1b>\x1b[?1l\x1b[?6l\x1b[?7h\x1b[r"}},
        Row{"SplitInsideTheParameters", {"\x1b[?10", "49h\x1b[?25l\x1b[?100", "6;1003h\x1b[5;3", "0r"}},
        Row{"EverythingTmuxReports",
            {"\x1b[?1049h\x1b[4h\x1b=\x1b[?1h\x1b[?6h\x1b[?7l\x1b[?1003h\x1b[?1006h\x1b[?1005h\x1b[3;20r\x1b[?25l"}},
        Row{"FullResetOnTheAlternateScreen",
            {"\x1b[?1049h\x1b[?25l\x1b[4h", "\x1b"
                                            "c"}},
        Row{"ApplicationStringCutShortBySequences", {"\x1b_x\x1b[?1049h\x1b[?1000h\x1b[?25l"}},
        Row{"DeviceStringAbortedBeforeItsFinalByte", {"\x1bP\x1b[?25l"}},
        Row{"EightBitBytesInsideASequence",
            {"\x1b[?10\xc3\xa9"
             "49h"}},
        Row{"LineDrawingInG1", {"\x1b)0\x0e", "lqqk\r\n"}},
        // A colour scheme's default colours, and the cursor and palette tmux
        // keeps but does not show.
        Row{"DefaultColours",
            {"\x1b]10;#c0c0c0\x07\x1b]11;rgb:10/20/30\x1b\\", "\x1b]12;red\x07\x1b]4;1;#ff0000\x07\x1b[5 q"},
            "",
            "fg #c0c0c0 bg #102030\n"},
        Row{"BackgroundSplitInsideTheString", {"\x1b]1", "1;#1020", "30\x07"}, "", "fg default bg #102030\n"},
        // tmux answers a colour it has been given, and only that.
        Row{"ColoursResetAndAskedFor",
            {"\x1b]10;red\x07\x1b]11;blue\x07\x1b]110\x07", "\x1b]11;?\x07\x1b]10;?\x07"},
            "",
            "fg default bg #0000ff\n",
            "",
            "\x1b]11;rgb:0000/0000/ffff\x07"},
        // tmux reads a colour and a question as one colour: none here, a
        // background there; the question is never asked again, and what it
        // set comes back after fg.
        Row{"ColourAndAQuestion", {"\x1b]10;red;?\x07"}},
        Row{"ColourAsNumbersAndAQuestion", {"\x1b]11;16,32,48;?\x07"}, "", "fg default bg #102030\n"},
        // A full reset keeps them in tmux.
        Row{"ColoursThroughAFullReset",
            {"\x1b]11;#102030\x07\x1b"
             "c"},
            "",
            "fg default bg #102030\n"},
        // The cut is ended by the way out, which sets what it held in tmux.
        Row{"CutInsideABackground", {"last words\r\n", "\x1b]11;#102030"}, "last words"},
        // Palette indices as tmux reads them: nothing is 0, a sign and
        // blanks may come before the digits.
        Row{"PaletteEntryWithAnEmptyIndex", {"\x1b]4;;#ff00ff\x07", kPaletteCells}, "", kOwnLook, "0 set 1 own 2 own"},
        Row{"PaletteEntriesWithASignAndBlanks",
            {"\x1b]4;+1;#ff00ff; 2;#ff00ff\x07", kPaletteCells},
            "",
            kOwnLook,
            "0 own 1 set 2 set"},
        Row{"PaletteEntriesResetWithASignAndAnEmptyIndex",
            {"\x1b]4;0;#ff00ff;1;#ff00ff;2;#ff00ff\x07", "\x1b]104;+1\x07\x1b]104;;\x07", kPaletteCells},
            "",
            kOwnLook,
            "0 own 1 own 2 set"},
        Row{"PaletteEntryAndAQuestion", {"\x1b]4;1;#ff00ff;2;?\x07", kPaletteCells}, "", kOwnLook, "0 own 1 set 2 own"},
        // A full reset clears the palette and keeps the default colours.
        Row{"PaletteThroughAFullReset",
            {"\x1b]4;1;#ff00ff\x07\x1b]11;#102030\x07",
             "\x1b"
             "c",
             kPaletteCells},
            "",
            "fg default bg #102030\n",
            kOwnPalette}),
    [](const testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

// Literals of their own, as a hex escape would swallow the digit after it.
const std::string kSaveCursor = std::string(1, '\x1b') + '7';
const std::string kRestoreCursor = std::string(1, '\x1b') + '8';
const std::string kHighByteInside = std::string("\x1b[?10\x80") + "49h";

// Random remote output built from what terminals follow and what trips
// parsers up.
class Streams {
public:
    explicit Streams(unsigned seed) : random_(seed) {}

    std::vector<std::string> Next()
    {
        std::string stream;
        const int count = Pick(1, 10);
        for (int i = 0; i < count; ++i) {
            stream += Piece();
        }
        // In up to three reads, cut anywhere.
        std::vector<std::string> reads;
        const int cuts = Pick(0, 2);
        std::vector<std::size_t> at{0};
        for (int i = 0; i < cuts; ++i) {
            at.push_back(static_cast<std::size_t>(Pick(0, static_cast<int>(stream.size()))));
        }
        at.push_back(stream.size());
        std::ranges::sort(at);
        for (std::size_t i = 0; i + 1 < at.size(); ++i) {
            if (at[i + 1] > at[i]) {
                reads.push_back(stream.substr(at[i], at[i + 1] - at[i]));
            }
        }
        return reads;
    }

private:
    int Pick(int least, int most) { return std::uniform_int_distribution<int>(least, most)(random_); }
    template <typename T>
    const T& OneOf(const std::vector<T>& items)
    {
        return items[static_cast<std::size_t>(Pick(0, static_cast<int>(items.size()) - 1))];
    }

    std::string Mode()
    {
        static const std::vector<int> kModes{1,    5,    6,    7,    9,    12,   25,   47,   1047, 1049,
                                             1000, 1001, 1002, 1003, 1004, 1005, 1006, 1015, 2004, 2026};
        return std::to_string(OneOf(kModes));
    }

    std::string Piece()
    {
        switch (Pick(0, 18)) {
        case 0:
        case 1:
        case 2:
            return "\x1b[?" + Mode() + (Pick(0, 1) == 0 ? "h" : "l");
        case 3:
            return "\x1b[?" + Mode() + ";" + Mode() + (Pick(0, 1) == 0 ? "h" : "l");
        case 4:
            return OneOf<std::string>({"\x1b[4h", "\x1b[4l", "\x1b=", "\x1b>", "\x1b[r", kSaveCursor, kRestoreCursor});
        case 5:
            return "\x1b[" + std::to_string(Pick(0, 38)) + ";" + std::to_string(Pick(0, kPaneLines)) + "r";
        case 6:
            return OneOf<std::string>({"\x1b[1;31m", "\x1b[0m", "\x1b[m", "\x1b[22m", "\x1b[38;5;200;4:3m"});
        case 7:
            return "\x1b"
                   "c";
        case 8:
            return OneOf<std::string>({"\x1b(0", "\x1b(B", "\x1b)0", "\x1b)B", "\x0e", "\x0f"});
        case 9:
            return OneOf<std::string>({"\x1b]0;a title\x07", "\x1b]2;cut", "\x1b]2;st\x1b\\", "\x1b\\"});
        case 10:
            return OneOf<std::string>({"\x1bP1$rxx\x1b\\", "\x1bPq#0", "\x1bP", "\x1bP1$r\x18", "\x1bPq\x1b\x1b\\"});
        case 11:
            return OneOf<std::string>({"\x1b_apc", "\x1b^pm", "\x1bXsos", "\x1b_a\x1b\\", "\x1bk"});
        case 12:
            return OneOf<std::string>({"\x9b", "\xc3\xa9", "\x1b\x9b", kHighByteInside, "\x1b[\xff?25l"});
        case 13: {
            std::string many = "\x1b[?";
            const int count = Pick(20, 26);
            for (int i = 0; i < count; ++i) {
                many += "1;";
            }
            return many + Mode() + (Pick(0, 1) == 0 ? "h" : "l");
        }
        case 14:
            if (Pick(0, 1) == 0) {
                return "\x1b[?" + OneOf<std::string>({"2147483647", "2147483648", "99999999999"}) + ";" + Mode() + "h";
            }
            return "\x1b[?" + std::string(static_cast<std::size_t>(Pick(55, 70)), '0') + Mode() + "h";
        case 15:
            return OneOf<std::string>({"\x18", "\x1a", "\x1b"});
        case 16:
            return OneOf<std::string>({"\x1b]10;#c0c0c0\x07", "\x1b]11;rgb:10/20/30\x1b\\", "\x1b]110\x07",
                                       "\x1b]111\x1b\\", "\x1b]11;?\x07", "\x1b]10;?\x1b\\", "\x1b]12;red\x07",
                                       "\x1b]4;1;#ff0000\x07", "\x1b]104\x07", "\x1b]8;;https://example.com/\x07",
                                       "\x1b]8;;\x07", "\x1b[5 q", "\x1b[0 q", "\x1b[?12h"});
        default:
            return OneOf<std::string>({"text ", "line\r\n", "\t", "\b"});
        }
    }

    std::mt19937 random_;
};

std::string Shown(const std::vector<std::string>& reads)
{
    std::string out;
    for (const std::string& read : reads) {
        for (const char c : read) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7f && c != '\\') {
                out += c;
            } else {
                char hex[8];
                (void)std::snprintf(hex, sizeof hex, "\\x%02x", u);
                out += hex;
            }
        }
        out += " | ";
    }
    return out;
}

// One wait for every pane of a batch, so that a fault in every pane costs
// one; the test judges each pane afterwards.
void WaitForEveryPane(int panes, const std::function<bool(int)>& done)
{
    (void)Eventually([&] {
        for (int pane = 0; pane < panes; ++pane) {
            if (!done(pane)) {
                return false;
            }
        }
        return true;
    });
}

// Each shard plays its streams in a tmux server of its own, a batch of
// panes at a time.
class Differential : public Tmux, public testing::WithParamInterface<unsigned> {};

TEST_P(Differential, RandomStreamsLeaveTmuxAsFoundAndAsTheModelSays)
{
    constexpr int kPanes = 16;
    constexpr int kBatches = 5;
    const char* chosen = std::getenv("DORVIK_DIFFERENTIAL_SEED");
    const unsigned seed =
        (chosen != nullptr ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 10)) : 20261220U) + GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set DORVIK_DIFFERENTIAL_SEED to the seed less " +
                 std::to_string(GetParam()) + " to replay)");
    Streams streams(seed);
    TempDir dir;
    TmuxPane tmux(dir);
    ASSERT_TRUE(tmux.Started());
    int played = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
        std::vector<std::vector<std::string>> reads(kPanes);
        const std::vector<std::string> before(kPanes);
        for (int pane = 0; pane < kPanes; ++pane) {
            const std::string sub = "b" + std::to_string(batch) + "p" + std::to_string(pane);
            dir.MakeDirectory(sub);
            dir.Link(sub + "/netcat", FAKE_NETCAT);
            reads[static_cast<std::size_t>(pane)] = streams.Next();
            dir.Write(sub + "/script", Script(reads[static_cast<std::size_t>(pane)]));
            // The pane lives on after dorvik: tmux hides a dead pane's cursor.
            ASSERT_TRUE(tmux.NewWindow(pane + 1, dir.File(sub), Command() + "; exec sleep 60"));
        }
        for (int pane = 0; pane < kPanes; ++pane) {
            const std::string sub = "b" + std::to_string(batch) + "p" + std::to_string(pane);
            ASSERT_TRUE(Eventually([&] { return dir.Exists(sub + "/written"); })) << sub;
        }
        // dorvik and tmux take their moment.
        const auto predicted = [&](int pane) {
            const std::string target = ":" + std::to_string(pane + 1);
            const std::vector<std::string>& r = reads[static_cast<std::size_t>(pane)];
            return tmux.Modes(target) == Predicted(r) && ShownLook(tmux, target) == PredictedLook(r);
        };
        WaitForEveryPane(kPanes, predicted);
        for (int pane = 0; pane < kPanes; ++pane) {
            const std::string target = ":" + std::to_string(pane + 1);
            const std::vector<std::string>& r = reads[static_cast<std::size_t>(pane)];
            const std::string during = tmux.Modes(target);
            EXPECT_EQ(Predicted(r), during) << "the model differs from tmux after: " << Shown(r);
            EXPECT_EQ(PredictedLook(r), ShownLook(tmux, target)) << "the model differs from tmux after: " << Shown(r);
            tmux.Keys({"S-F1"}, target);
        }
        const std::string fresh = "alternate 0 cursor 1 insert 0 keypad 0 cursor keys 0 origin 0 wrap 1 mouse 0 0 0 0 "
                                  "sgr 0 utf8 0 region 0 " +
                                  std::to_string(kPaneLines - 1) + "\n";
        const auto ended = [&](int pane) {
            return tmux.Screen(":" + std::to_string(pane + 1)).find(kClosed) != std::string::npos;
        };
        WaitForEveryPane(kPanes, ended);
        for (int pane = 0; pane < kPanes; ++pane) {
            const std::string target = ":" + std::to_string(pane + 1);
            const std::vector<std::string>& r = reads[static_cast<std::size_t>(pane)];
            EXPECT_TRUE(ended(pane)) << "no end line after: " << Shown(r) << "\n" << tmux.Screen(target);
            EXPECT_EQ(tmux.Modes(target), fresh) << "not as found after: " << Shown(r);
            EXPECT_EQ(tmux.Look(target), kOwnLook) << "not as found after: " << Shown(r);
            tmux.KillWindow(pane + 1);
            ++played;
        }
        if (HasFailure()) {
            break;
        }
    }
    RecordProperty("streams", played);
}

INSTANTIATE_TEST_SUITE_P(Shards, Differential, testing::Values(0U, 1000U, 2000U, 3000U));

} // namespace
} // namespace dorvik::test
