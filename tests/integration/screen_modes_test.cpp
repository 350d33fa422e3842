// What the remote end switches on in the terminal through its output (the
// alternate screen, the mouse, the keypad, colours) is switched off again on
// every way back to the shell, once, in order, and on again after a sleep;
// output that switched nothing ends with exactly the bytes it always did.
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <numeric>
#include <string>
#include <vector>

namespace dorvik::test {
namespace {

const std::string kClosed = "\r\n>>> connection closed (0) <<<\r\n\n";
const std::string kSt = "\x1b\\";
// The terminal on the pseudo-terminal answers nothing: asked, then the
// resets alone; the stacks pushed, then popped after the resets.
const std::string kAskCursor = "\x1b[c\x1bP$q q\x1b\\\x1b[?12$p\x1b[c";
const std::string kColourQuestions = "\x1b[#R\x1b]10;?\a\x1b]11;?\a\x1b]12;?\a";
const std::string kAskColours = "\x1b[c" + kColourQuestions + "\x1b[c";
const std::string kPushColours = "\x1b[#P";
const std::string kPopColours = "\x1b[#Q";
const std::string kPushTitle = "\x1b[22;0t";
const std::string kPopTitle = "\x1b[23;0t";

struct RemoteOutput {
    const char* name;
    std::vector<std::string> pieces; // each reaches the program in a read of its own
    std::string off;                 // what the program adds on the way out
    std::string shown = {};          // what the terminal gets, where not the pieces alone
};

void PrintTo(const RemoteOutput& r, std::ostream* out)
{
    *out << r.name;
}

// What the terminal gets of the remote's output.
std::string Shown(const RemoteOutput& r)
{
    return r.shown.empty() ? std::accumulate(r.pieces.begin(), r.pieces.end(), std::string()) : r.shown;
}

std::string Joined(const std::vector<std::string>& pieces)
{
    return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

const RemoteOutput kFullScreen{"FullScreenProgramSplitInsideItsParameters",
                               {"\x1b[?10", "49h\x1b[?1000;1006h", "\x1b[?1h\x1b=", "\x1b[?25l"},
                               "\x1b[?1000l\x1b[?1006l\x1b[?1l\x1b[?25h\x1b>\x1b[?1049l"};
const std::string kFullScreenOn = "\x1b[?1049h\x1b=\x1b[?25l\x1b[?1h\x1b[?1006h\x1b[?1000h";

class ScreenModesTest : public FakeChildTest {
protected:
    // The fake netcat that writes pieces, each in a read of its own.
    Launch ScriptLaunch(const std::vector<std::string>& pieces, const std::string& arg = "")
    {
        std::string script;
        for (const std::string& piece : pieces) {
            script.append(piece).push_back('\0');
        }
        dir_.Write("script", script);
        return FakeChildLaunch(dir_, FakeMode::Script, arg);
    }
    Session& StartWith(const std::vector<std::string>& pieces, const std::string& arg = "")
    {
        const Launch launch = ScriptLaunch(pieces, arg);
        if (arg == "exit") {
            run_.emplace(launch);
            return *run_;
        }
        return Start(launch);
    }
};

class LeftOn : public ScreenModesTest, public testing::WithParamInterface<RemoteOutput> {};

TEST_P(LeftOn, IsSwitchedOffOnceBeforeTheEndLine)
{
    const RemoteOutput& r = GetParam();
    Session& run = StartWith(r.pieces);
    ASSERT_TRUE(run.WaitForOutput(Shown(r)));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.Transcript(), ConnectBanner("host", "port") + Shown(r) + r.off + kClosed);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, LeftOn,
    testing::Values(
        RemoteOutput{"NothingSwitched", {"plain text\r\n", "\x1b[2J\x1b[H\x1b[3;1H", "\x1b[?7h"}, ""},
        RemoteOutput{"SwitchedOnAndOffAgain", {"\x1b[?1049h\x1b[?25l", "\x1b[1m", "\x1b[0m\x1b[?25h\x1b[?1049l"}, ""},
        kFullScreen, RemoteOutput{"ColoursSplitInsideTheParameters", {"\x1b[1;3", "1mred"}, "\x1b[0m"},
        RemoteOutput{"RegionAndLineDrawing",
                     {"\x1b[5;2", "0r", "\x1b(0qqq"},
                     "\x1b(B\x1b"
                     "7\x1b[r\x1b"
                     "8"},
        RemoteOutput{"OneAlternateScreenLeftOnce", {"\x1b[?1049h", "\x1b[?47h"}, "\x1b[?1049l"},
        // Left by 47, whose way out does not move the cursor back.
        RemoteOutput{"AlternateScreenLeftByAnotherMode", {"\x1b[?1049h", "\x1b[?47l"}, ""},
        RemoteOutput{"MouseModesInTurn", {"\x1b[?1000h", "\x1b[?1002h"}, "\x1b[?1002l"},
        RemoteOutput{"BoldAndNormalAgain", {"\x1b[1mbold", "\x1b[22m"}, ""},
        RemoteOutput{"KeyboardModes", {"\x1b[>4;2m", "\x1b[>1u\x1b)0\x0e"}, "\x1b[<1u\x1b[>4m\x1b)B\x0f"},
        // A string or sequence a read cut may still change the look: held
        // back a moment, and the stack pushed or the cursor asked first.
        RemoteOutput{
            "CutOffInsideAString", {"\x1b]2;a title"}, "\x18\x1b\\" + kPopTitle, kPushTitle + "\x1b]2;a title"},
        RemoteOutput{"CutOffInsideADeviceString", {"\x1bP1$r", "ab\x18"}, "\x18\x1b\\"},
        RemoteOutput{"CutOffInsideASequence", {"\x1b[?104"}, "\x18", kAskCursor + "\x1b[?104"}),
    [](const testing::TestParamInfo<RemoteOutput>& p) { return std::string(p.param.name); });

// Every way out with the terminal still there, a hang-up signal from
// outside among them.
struct WayOut {
    const char* name;
    int signal; // 0: by a hot key or netcat's end
    std::string end;
};

void PrintTo(const WayOut& w, std::ostream* out)
{
    *out << w.name;
}

class WaysOut : public ScreenModesTest, public testing::WithParamInterface<WayOut> {};

TEST_P(WaysOut, SwitchOffWhatTheRemoteLeftOn)
{
    const WayOut& w = GetParam();
    const bool childEnds = w.signal == 0 && w.end != kClosed;
    Session& run = StartWith(kFullScreen.pieces, childEnds ? "exit" : "");
    ASSERT_TRUE(run.WaitForOutput(Joined(kFullScreen.pieces)));
    if (w.signal != 0) {
        run.Signal(w.signal);
        ExpectEndedBySignal(run, w.signal);
    } else {
        if (!childEnds) {
            run.Type(kShiftF1);
        }
        ExpectOrderlyEnd(run, 0, w.end);
    }
    EXPECT_EQ(run.Transcript(), ConnectBanner("host", "port") + Joined(kFullScreen.pieces) + kFullScreen.off + w.end);
}

INSTANTIATE_TEST_SUITE_P(Ends, WaysOut,
                         testing::Values(WayOut{"ShiftF1", 0, kClosed},
                                         WayOut{"NetcatEnds", 0, "\r\n>>> connection failed (0) <<<\r\n\n"},
                                         WayOut{"Sigterm", SIGTERM, ""}, WayOut{"Sigint", SIGINT, ""},
                                         WayOut{"Sigquit", SIGQUIT, ""}, WayOut{"Sighup", SIGHUP, ""}),
                         [](const testing::TestParamInfo<WayOut>& p) { return std::string(p.param.name); });

// Asleep, the shell has the terminal as it was; continued, the remote
// program has its modes back.
TEST_F(ScreenModesTest, SleepSwitchesThemOffAndTheReturnOnAgain)
{
    Session& run = StartWith(kFullScreen.pieces);
    const std::string shown = ConnectBanner("host", "port") + Joined(kFullScreen.pieces);
    ASSERT_TRUE(run.WaitForOutput(shown));
    run.Type(kShiftF2);
    ASSERT_TRUE(run.WaitForState('T'));
    EXPECT_TRUE(run.WaitForOutput(shown + kFullScreen.off));
    ::kill(-run.Pid(), SIGCONT);
    EXPECT_TRUE(run.WaitForOutput(shown + kFullScreen.off + kFullScreenOn));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.Transcript(), shown + kFullScreen.off + kFullScreenOn + kFullScreen.off + kClosed);
}

// Standard input is not a terminal, standard output is the job's terminal:
// Ctrl-Z, another job takes the terminal, bg. The modes stay off while that
// job has it, and come back with fg.
TEST_F(ScreenModesTest, BackgroundWithoutAnInputTerminalLeavesTheOtherJobsScreen)
{
    Launch launch = ScriptLaunch(kFullScreen.pieces, "linger");
    launch.input = Input::Null;
    Session& run = Start(launch);
    const std::string shown = ConnectBanner("host", "port") + Joined(kFullScreen.pieces);
    ASSERT_TRUE(run.WaitForOutput(shown));
    // Ctrl-Z on a terminal that is not raw, without the echo of "^Z",
    // whose place among the program's bytes is the line discipline's.
    ::kill(-::getpgid(run.Pid()), SIGTSTP);
    ASSERT_TRUE(run.WaitForState('T'));
    const std::string asleep = shown + kFullScreen.off;
    EXPECT_TRUE(run.WaitForOutput(asleep));
    const pid_t child = FakeChildPid(dir_);
    ::kill(child, SIGUSR1);
    ASSERT_TRUE(Eventually([&] { return run.ForegroundGroup() == child; }));
    ::kill(-run.Pid(), SIGCONT); // bg
    ASSERT_TRUE(Eventually([&] { return ProcessState(run.Pid()) != 'T'; }));
    run.ReadOutput(300);
    EXPECT_EQ(run.Transcript(), asleep) << "nothing written to the other job's screen";
    // fg of a job that runs: the terminal comes back, and no continue with it.
    ::kill(child, SIGUSR2);
    ASSERT_TRUE(Eventually([&] { return run.ForegroundGroup() == ::getpgid(run.Pid()); }));
    EXPECT_TRUE(run.WaitForOutput(asleep + kFullScreenOn)) << "the remote's modes back";
    run.Signal(SIGTERM);
    ExpectEndedBySignal(run, SIGTERM);
}

// Through the pipe too the title is pushed before the remote's, which a
// read cut: its start waits a moment for that.
const RemoteOutput kCutOffTitle{
    "CutOffInsideATitle", {"abc\x1b]0;title"}, "\x18\x1b\\" + kPopTitle, "abc" + kPushTitle + "\x1b]0;title"};

// The questions that go to the terminal aside, not into the pipe, with
// its answers awaited in the keys: the terminal here answers none.
std::string WithoutAsideQuestions(std::string transcript)
{
    for (const std::string& asked : {"\x1b[c" + kColourQuestions + "\x1bP$q q\x1b\\\x1b[?12$p\x1b[c", kAskCursor}) {
        if (const std::size_t at = transcript.find(asked); at != std::string::npos) {
            transcript.erase(at, asked.size());
        }
    }
    return transcript;
}

// dorvik | tee log: the pipe's reader stops with the job, but only once it
// has passed the switched-off modes on to the terminal.
class SleepInAPipeline : public ScreenModesTest, public testing::WithParamInterface<RemoteOutput> {};

TEST_P(SleepInAPipeline, SwitchesThemOffOnTheTerminal)
{
    const RemoteOutput& r = GetParam();
    Launch launch = ScriptLaunch(r.pieces);
    launch.program = "/bin/sh";
    launch.arguments = {"-c", std::string(DORVIK_UNDER_TEST) + " host port | cat"};
    Session& run = Start(launch);
    const std::string shown = ConnectBanner("host", "port") + Shown(r);
    const auto showing = [&](const std::string& text) {
        return Eventually([&] {
            run.ReadOutput(10);
            return WithoutAsideQuestions(run.Transcript()).find(text) != std::string::npos;
        });
    };
    ASSERT_TRUE(showing(shown));
    run.Type(kShiftF2);
    const pid_t netcat = FakeChildPid(dir_);
    pid_t dorvik = -1;
    for (const pid_t pid : ProcessTree(run.Pid())) {
        if (pid != netcat) {
            EXPECT_TRUE(Eventually([&] { return ProcessState(pid) == 'T'; })) << "process " << pid;
        }
        if (Children(pid).contains(netcat)) {
            dorvik = pid;
        }
    }
    // The reader has taken everything before the job stops; whether a
    // reader stopped between its read and its write had passed it on is
    // the scheduler's, so the terminal is judged once the job runs again.
    EXPECT_EQ(UnreadInPipe(dorvik, STDOUT_FILENO), 0) << "the pipe to the reader";
    ::kill(-run.Pid(), SIGCONT);
    EXPECT_TRUE(showing(shown + r.off));
    EXPECT_EQ(WithoutAsideQuestions(run.Transcript()).substr(0, shown.size() + r.off.size()), shown + r.off)
        << "switched off before anything else reaches the terminal";
    ASSERT_TRUE(run.WaitForRawMode());
    run.Type(kShiftF1);
    ASSERT_TRUE(run.WaitExit().has_value());
}

const RemoteOutput kLook{"CursorAndBackground",
                         {"\x1b[5 q\x1b]11;#102030\x07"},
                         "\x1b[0 q\x1b]111\x1b\\" + kPopColours,
                         kPushColours + "\x1b[5 q\x1b]11;#102030\x07"};

INSTANTIATE_TEST_SUITE_P(Outputs, SleepInAPipeline, testing::Values(kFullScreen, kCutOffTitle, kLook),
                         [](const testing::TestParamInfo<RemoteOutput>& p) { return std::string(p.param.name); });

// The remote's look: the cursor, the terminal's colours, a hyperlink.
struct LookCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string off;           // what the way out adds
    std::string on;            // what fg adds
    std::string offAgain = {}; // the way out after fg, where it differs from off
    std::string asks = {};     // what learns the terminal's own look, before the output
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class LookLeft : public ScreenModesTest, public testing::WithParamInterface<LookCase> {
protected:
    Session& Shown()
    {
        Session& run = StartWith(GetParam().pieces);
        EXPECT_TRUE(run.WaitForOutput(shown_));
        return run;
    }

    const std::string shown_ = ConnectBanner("host", "port") + GetParam().asks + Joined(GetParam().pieces);
};

TEST_P(LookLeft, ShiftF1ResetsIt)
{
    Session& run = Shown();
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.Transcript(), shown_ + GetParam().off + kClosed);
}

TEST_P(LookLeft, SigtermResetsIt)
{
    Session& run = Shown();
    run.Signal(SIGTERM);
    ExpectEndedBySignal(run, SIGTERM);
    EXPECT_EQ(run.Transcript(), shown_ + GetParam().off);
}

TEST_P(LookLeft, ShiftF2ResetsItAndFgSetsItBack)
{
    const LookCase& c = GetParam();
    Session& run = Shown();
    run.Type(kShiftF2);
    ASSERT_TRUE(run.WaitForState('T'));
    EXPECT_TRUE(run.WaitForOutput(shown_ + c.off));
    ::kill(-run.Pid(), SIGCONT);
    EXPECT_TRUE(run.WaitForOutput(shown_ + c.off + c.on));
    ASSERT_TRUE(run.WaitForRawMode());
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    const std::string again = c.offAgain.empty() ? c.off : c.offAgain;
    EXPECT_EQ(run.Transcript(), shown_ + c.off + c.on + again + kClosed);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, LookLeft,
    testing::Values(
        LookCase{"BarCursor", {"\x1b[5 q", "insert"}, "\x1b[0 q", "\x1b[5 q", "", kAskCursor},
        LookCase{"BlinkingCursor", {"\x1b[?12h"}, "\x1b[?12l", "\x1b[?12h", "", kAskCursor},
        LookCase{"CursorColour",
                 {"\x1b]12;#ff0000\x07"},
                 "\x1b]112" + kSt + kPopColours,
                 kPushColours + "\x1b]12;#ff0000" + kSt,
                 "",
                 kPushColours + kAskColours},
        LookCase{"DefaultColoursSplitInside",
                 {"\x1b]10;#c0c0c0\x1b\\\x1b]1", "1;#1020", "30\x07"},
                 "\x1b]110" + kSt + "\x1b]111" + kSt + kPopColours,
                 kPushColours + "\x1b]10;#c0c0c0" + kSt + "\x1b]11;#102030" + kSt,
                 "",
                 kPushColours + kAskColours},
        LookCase{"PaletteEntries",
                 {"\x1b]4;1;#ff0000;2;#00ff00\x07"},
                 "\x1b]104;1;2" + kSt + kPopColours,
                 kPushColours + "\x1b]4;1;#ff0000" + kSt + "\x1b]4;2;#00ff00" + kSt,
                 "",
                 kPushColours + "\x1b[c" + kColourQuestions + "\x1b]4;1;?\a\x1b]4;2;?\a\x1b[c"},
        LookCase{"HyperlinkLeftOpen",
                 {"\x1b]8;id=7;https://example.com/\x1b\\", "link text"},
                 "\x1b]8;;" + kSt,
                 "\x1b]8;id=7;https://example.com/" + kSt},
        // vim asks for the background at its start; the answer comes as keys.
        LookCase{"QueriesOnly", {"\x1b]11;?\x07\x1b]4;1;?\x07", "\x1b]10;?\x1b\\\x1b]12;?\x07"}, "", ""},
        // The cut string is ended first; the colour it was setting is reset
        // and never set again, the one before it is.
        LookCase{"CutInsideAColour",
                 {"\x1b]11;#102030\x07", "\x1b]11;rgb:ff"},
                 "\x18\x1b\\\x1b]111" + kSt + kPopColours,
                 kPushColours + "\x1b]11;#102030" + kSt,
                 "\x1b]111" + kSt + kPopColours,
                 kPushColours + kAskColours},
        // A title is pushed before the remote's; fg pushes again and sets it.
        LookCase{
            "Title", {"\x1b]2;remote-title\x07"}, kPopTitle, kPushTitle + "\x1b]2;remote-title" + kSt, "", kPushTitle}),
    [](const testing::TestParamInfo<LookCase>& p) { return std::string(p.param.name); });

// The test answers as xterm does, in the order asked: ours went before the
// output with the remote's own question, and are taken out of the keys;
// the remote's gets its answer once; the cursor they tell of is written
// back after the reset.
TEST_F(ScreenModesTest, AnswersGiveTheCursorBackAndNeverReachNetcat)
{
    const std::string da1 = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
    const std::vector<std::string> pieces{"\x1b[c\x1b[6 q"};
    Session& run = StartWith(pieces);
    const std::string shown = ConnectBanner("host", "port") + kAskCursor + Joined(pieces);
    ASSERT_TRUE(run.WaitForOutput(shown));
    run.Type(da1 + "\x1bP1$r2 q\x1b\\\x1b[?12;2$y" + da1 + da1 + "typed");
    EXPECT_TRUE(Eventually([&] { return dir_.Read("stdin.bin") == da1 + "typed"; })) << dir_.Read("stdin.bin");
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.Transcript(), shown + da1 + "typed\x1b[0 q\x1b[2 q\x1b[?12l" + kClosed);
    EXPECT_EQ(dir_.Read("stdin.bin"), da1 + "typed") << "the remote's own answer, once, and the keys";
}

const std::string kChange = "\x1b[6 q";

const std::string kXtermAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kXtermCursor = "\x1bP1$r2 q\x1b\\\x1b[?12;2$y";
const std::string kCursorGivenBack = "\x1b[0 q\x1b[2 q\x1b[?12l";

// The remote's own DA1 request, in each form xterm answers as DA1, comes
// just before its first change of the cursor (the remote echoes what is
// typed, so each comes in a read of its own): counted, its answer goes to
// it, once, and is no fence of ours.
class AttributeRequest : public ScreenModesTest, public testing::WithParamInterface<std::string> {
protected:
    // The remote writes before, then its first change of the cursor; the
    // locale names the terminal's character set.
    Session& ChangedAfter(const std::string& before, const std::string& locale = "C.UTF-8")
    {
        Launch launch = FakeChildLaunch(dir_);
        launch.environment.insert(launch.environment.end(), {"TERM=xterm-256color", "TMUX=", "LC_ALL=" + locale});
        Session& run = Start(launch);
        run.Type(before);
        EXPECT_TRUE(run.WaitForOutput(before));
        run.Type(kChange);
        EXPECT_TRUE(run.WaitForOutput(before + kAskCursor + kChange)) << testing::PrintToString(run.Transcript());
        return run;
    }
    // After S8C1T, the answers in C1 form with typed before them; the way
    // out switches the answers back to 7-bit.
    void ExpectEightBitAnswersTakenOut(const std::string& locale, const std::string& typed)
    {
        const std::string eightBit = "\x1b G";
        Session& run = ChangedAfter(eightBit, locale);
        const std::string shown = ConnectBanner("host", "port") + eightBit + kAskCursor + kChange;
        const std::string da1 = "\x9b?64;1;2;6;9;15;16;17;18;21;22;28c";
        run.Type(typed + da1 +
                 "\x90"
                 "1$r2 q\x9c\x9b?12;2$y" +
                 da1 + "typed");
        const std::string got = eightBit + kChange + typed + "typed";
        EXPECT_TRUE(Eventually([&] { return dir_.Read("stdin.bin") == got; }, 3000))
            << testing::PrintToString(dir_.Read("stdin.bin"));
        run.Type(kShiftF1);
        ExpectOrderlyEnd(run, 0, kClosed);
        // 7-bit answers again (S7C1T) with the cursor's reset.
        EXPECT_EQ(run.Transcript(), shown + typed + "typed\x1b[0 q\x1b F\x1b[2 q\x1b[?12l" + kClosed);
    }
};

TEST_P(AttributeRequest, IsCountedAndAnsweredOnce)
{
    Session& run = ChangedAfter(GetParam());
    const std::string shown = ConnectBanner("host", "port") + GetParam() + kAskCursor + kChange;
    const std::string& da1 = kXtermAttributes;
    run.Type(da1 + da1 + kXtermCursor + da1 + "typed");
    const std::string got = GetParam() + kChange + da1 + "typed";
    EXPECT_TRUE(Eventually([&] { return dir_.Read("stdin.bin") == got; }, 3000))
        << testing::PrintToString(dir_.Read("stdin.bin"));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.Transcript(), shown + da1 + "typed" + kCursorGivenBack + kClosed);
}

INSTANTIATE_TEST_SUITE_P(Forms, AttributeRequest, testing::Values("\x1bZ", "\x1b[00c", "\x1b[0;0c", "\x1b[0c"),
                         [](const testing::TestParamInfo<std::string>& p) { return std::to_string(p.index); });

// After S8C1T xterm answers in C1 form; those answers are taken out too.
// In a UTF-8 locale a character typed with them whose second byte is C1's
// CSI is text; in a Latin-1 one (not installed here: its name says so) the
// same first byte is a letter of its own, and the answer after it ours.
TEST_F(AttributeRequest, EightBitAnswersNeverReachNetcatInUtf8Text)
{
    ExpectEightBitAnswersTakenOut("C.UTF-8", "\xc4\x9b");
}

TEST_F(AttributeRequest, EightBitAnswersNeverReachNetcatInLatin1Text)
{
    ExpectEightBitAnswersTakenOut("de_DE.ISO-8859-1", "\xc4");
}

// A terminal far away answers after the way out has begun: the way out
// waits for the answers within their bound, so none is left for the
// shell, and the cursor they tell of is given back.
TEST_F(ScreenModesTest, LateAnswersOnTheWayOutAreWaitedFor)
{
    const std::vector<std::string> pieces{"\x1b[6 q"};
    Session& run = StartWith(pieces);
    const std::string shown = ConnectBanner("host", "port") + kAskCursor + pieces[0];
    ASSERT_TRUE(run.WaitForOutput(shown)) << run.Transcript();
    run.Type(kShiftF1);
    // Half a second each way, as over a far ssh link.
    ::usleep(800 * 1000);
    run.Type(kXtermAttributes + kXtermCursor + kXtermAttributes);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.UnreadInput(), 0U) << "answers left for the shell";
    EXPECT_EQ(run.Transcript(), shown + kCursorGivenBack + kClosed);
}

// The answers come late, after Shift-F2: the way to the shell waits for
// them, so the shell reads none and no fence of ours is left open after
// fg, where the remote's own DA1 requests get one answer each.
TEST_F(ScreenModesTest, LateAnswersBeforeASleepLeaveNoFenceOpen)
{
    const std::vector<std::string> pieces{"\x1b[6 q"};
    Session& run = StartWith(pieces);
    const std::string shown = ConnectBanner("host", "port") + kAskCursor + pieces[0];
    ASSERT_TRUE(run.WaitForOutput(shown)) << run.Transcript();
    run.Type(kShiftF2);
    ::usleep(400 * 1000);
    run.Type(kXtermAttributes + kXtermCursor + kXtermAttributes);
    ASSERT_TRUE(run.WaitForState('T'));
    run.ReadUnreadInput();
    ::kill(-run.Pid(), SIGCONT);
    ASSERT_TRUE(run.WaitForRawMode());
    const std::string requests = "\x1b[c\x1b[c\x1b[c";
    run.Type(requests);
    ASSERT_TRUE(FakeChildGets(dir_, requests));
    ASSERT_TRUE(run.WaitForOutput(requests));
    const std::string& da1 = kXtermAttributes;
    run.Type(da1 + da1 + da1);
    EXPECT_TRUE(Eventually([&] { return dir_.Read("stdin.bin") == requests + da1 + da1 + da1; }, 3000))
        << dir_.Read("stdin.bin");
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
}

// Stopped from outside right after the questions, which nothing can wait
// for: the answers come meanwhile and wait in the terminal's queue, longer
// than their bound. After the continue they are still taken out.
TEST_F(ScreenModesTest, AnswersWrittenDuringAStopAreTakenOutAfterIt)
{
    const std::vector<std::string> pieces{"\x1b[6 q"};
    Session& run = StartWith(pieces);
    const std::string shown = ConnectBanner("host", "port") + kAskCursor + pieces[0];
    ASSERT_TRUE(run.WaitForOutput(shown)) << run.Transcript();
    run.Signal(SIGSTOP);
    ASSERT_TRUE(run.WaitForState('T'));
    run.Type(kXtermAttributes + kXtermCursor + kXtermAttributes + "typed");
    // Longer than the 2 s the answers are awaited while no round trip is known.
    ::usleep(2200 * 1000);
    ::kill(-run.Pid(), SIGCONT);
    EXPECT_TRUE(Eventually([&] { return dir_.Read("stdin.bin") == "typed"; }, 3000))
        << testing::PrintToString(dir_.Read("stdin.bin"));
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.Transcript(), shown + "typed" + kCursorGivenBack + kClosed);
}

// The program reads netcat's output 255 bytes at a time: here the part
// with the first change starts inside a sequence the read before it cut.
// The push and the questions go after that sequence's end, not into it
// and not nowhere; a change the cut sequence itself makes is held back
// until whole, and asked about before it.
struct CutCase {
    const char* name;
    std::size_t text; // bytes of text before the head
    std::string head; // up to the cut sequence's end
    std::string rest;
    std::string asks; // where they go: after the head
    std::string off;
};

void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.name;
}

class CutBeforeTheChange : public ScreenModesTest, public testing::WithParamInterface<CutCase> {};

TEST_P(CutBeforeTheChange, LearnsTheLookAfterTheCutSequence)
{
    const CutCase& c = GetParam();
    const std::string before(c.text, 'x');
    const std::vector<std::string> pieces{before + c.head + c.rest};
    Session& run = StartWith(pieces);
    const std::string shown = ConnectBanner("host", "port") + before + c.head + c.asks + c.rest;
    ASSERT_TRUE(run.WaitForOutput(shown)) << run.Transcript();
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.Transcript(), shown + c.off + kClosed);
}

INSTANTIATE_TEST_SUITE_P(Reads, CutBeforeTheChange,
                         testing::Values(CutCase{"OtherSequenceCut", 250, "\x1b[?1049h", "\x1b]2;remote\x07\x1b[6 q",
                                                 kPushTitle + kAskCursor, "\x1b[?1049l\x1b[0 q" + kPopTitle},
                                         // Held back until whole, and asked about before it.
                                         CutCase{"TheChangeItselfCut", 244, "\x1b[?1049h", "\x1b[6 q\x1b]2;remote\x07",
                                                 kPushTitle + kAskCursor, "\x1b[?1049l\x1b[0 q" + kPopTitle}),
                         [](const testing::TestParamInfo<CutCase>& p) { return std::string(p.param.name); });

// GNU screen shows a device control string's text on its own terminal, so
// under it the cursor is not asked ("$q q" would stay on the screen), and
// the stacks, which it passes by unseen, are still pushed.
TEST_F(ScreenModesTest, CursorNotAskedUnderGnuScreen)
{
    const std::vector<std::string> pieces{"\x1b[6 q\x1b]2;remote\x07"};
    Launch launch = ScriptLaunch(pieces);
    launch.environment.emplace_back("TERM=screen.xterm-256color");
    Session& run = Start(launch);
    const std::string shown = ConnectBanner("host", "port") + kPushTitle + Joined(pieces);
    ASSERT_TRUE(run.WaitForOutput(shown)) << run.Transcript();
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.Transcript(), shown + "\x1b[0 q" + kPopTitle + kClosed);
}

// netcat ends in the middle of a colour: the string is ended, the colour
// reset, and the end line follows.
TEST_F(ScreenModesTest, ColourCutByNetcatsEndIsEndedAndReset)
{
    const std::vector<std::string> pieces{"text\x1b]11;rgb:ff"};
    Session& run = StartWith(pieces, "exit");
    const std::string end = "\r\n>>> connection failed (0) <<<\r\n\n";
    ExpectOrderlyEnd(run, 0, end);
    EXPECT_EQ(run.Transcript(), ConnectBanner("host", "port") + Joined(pieces) + "\x18\x1b\\\x1b]111" + kSt + end);
}

// Where nothing can stop (an orphaned job, a stop ignored at start),
// Shift-F2 leaves the screen alone: switching the alternate screen off and
// on again would blank the remote program's screen.
struct Unstoppable {
    const char* name;
    bool sessionLeader;
    std::vector<int> ignored;
};

void PrintTo(const Unstoppable& u, std::ostream* out)
{
    *out << u.name;
}

class ShiftF2ThatCannotStop : public ScreenModesTest, public testing::WithParamInterface<Unstoppable> {};

TEST_P(ShiftF2ThatCannotStop, LeavesTheScreenAlone)
{
    Launch launch = ScriptLaunch(kFullScreen.pieces);
    launch.sessionLeader = GetParam().sessionLeader;
    launch.ignoredSignals = GetParam().ignored;
    Session& run = Start(launch);
    const std::string shown = ConnectBanner("host", "port") + Joined(kFullScreen.pieces);
    ASSERT_TRUE(run.WaitForOutput(shown));
    run.Type("k" + std::string(kShiftF2));
    ASSERT_TRUE(FakeChildGets(dir_, "k"));
    ASSERT_TRUE(run.WaitForOutput(shown + "k")) << "the remote's echo, before netcat is ended";
    run.Type(kShiftF1);
    ExpectOrderlyEnd(run, 0, kClosed);
    EXPECT_EQ(run.Transcript(), shown + "k" + kFullScreen.off + kClosed);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ShiftF2ThatCannotStop,
                         testing::Values(Unstoppable{"OrphanedJob", true, {}},
                                         Unstoppable{"StopIgnoredAtStart", false, {SIGTSTP}}),
                         [](const testing::TestParamInfo<Unstoppable>& p) { return std::string(p.param.name); });

} // namespace
} // namespace dorvik::test
