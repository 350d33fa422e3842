// xterm as the terminal and the judge of its own look: the shipped program
// in a real xterm under Xvfb, through the real /bin/netcat to a bash on a
// pseudo-terminal served by socat. The local shell sets a look first, the
// remote changes it, the program is left each way there is; xterm's own
// answers (and the window's title) must then be what they were before, and
// after a sleep and fg what the remote had made them.
#include "tmux_pane.h"
#include "xterm_window.h"

#include <string>
#include <vector>

namespace dorvik::test {
namespace {

enum class WayOut { SleepAndFg, ShiftF1, Sigterm, RemoteEnds };

// A part of the look: how xterm is started, what the local shell and the
// remote write, what to ask xterm about it.
struct Look {
    const char* name;
    std::vector<std::string> options;   // xterm's
    std::string local;                  // the local shell's commands, before the program
    std::string remote;                 // the remote's
    std::vector<std::string> questions; // the title is always looked at
    // What the way out leaves changed from before, where the terminal can
    // neither tell nor keep it.
    LookAnswers leaves = {};
    bool tee = false; // through a pipe to tee, to the same terminal
    // The remote's own look_probe, asking as it changes the look (in place
    // of remote): it must get each answer once.
    std::vector<std::string> remoteAsks = {};
    // After fg the remote's again, then SIGTERM: the only way out.
    std::string afterFg = {};
    const char* terminal = "xterm";
    bool titleKept = true; // the terminal keeps a title stack
};

const std::vector<std::string> kEverything{"style", "mode:12", "fg", "bg", "cursor", "palette:1"};

std::vector<Look> Looks()
{
    // vim with t_SI and t_EI set, on entering and leaving insert mode.
    const std::string vim = R"(printf '\e[6 q'; printf '\e[2 q')";
    return {
        {"Plain", {}, "", "echo plain", kEverything},
        {"Modes",
         {},
         "",
         R"(printf '\e[?1049h\e[?1h\e[?25l\e[?2004h\e[?1000h')",
         {"mode:1049", "mode:1", "mode:25", "mode:2004", "mode:1000"}},
        {"CursorShapeSteadyXterm", {}, "", vim, {"style", "mode:12"}},
        {"CursorShapeBlinkingXterm", {"-bc"}, "", vim, {"style", "mode:12"}},
        {"CursorShapeSetByTheShell", {}, R"(printf '\e[5 q')", vim, {"style", "mode:12"}},
        {"ColourScheme",
         {},
         R"(printf '\e]4;1;#123456\a\e]11;#fdf6e3\a')",
         R"(printf '\e]4;1;#00ff00\a\e]11;#000000\a\e]12;#ff0000\a')",
         {"fg", "bg", "cursor", "palette:1"}},
        {"Title", {}, R"(printf '\e]2;local-title\a')", R"(printf '\e]2;remote-title\a')", {}},
        // Into a pipe the questions would land in the log: they go to the
        // terminal aside, and the cursor comes back as found, not as the
        // reset's blinking block.
        {"CursorShapeThroughTee", {}, "", vim, {"style", "mode:12"}, {}, true},
        {"TitleThroughTee", {}, R"(printf '\e]2;local-title\a')", R"(printf '\e]2;remote-title\a')", {}, {}, true},
        {"ColoursThroughTee",
         {},
         R"(printf '\e]11;#112233\a')",
         R"(printf '\e]11;#000000\a\e]4;1;#00ff00\a')",
         {"bg", "palette:1"},
         {},
         true},
        // The remote's own pushes and pops of the stacks, balanced across a
        // sleep (vim's t_ti and t_te), over a look the shell set at run time.
        {"RemotesOwnStacksAcrossASleep",
         {},
         R"(printf '\e]11;#112233\a\e]2;usertitle\a')",
         R"(printf '\e[22;0t\e]2;remote-edit\a\e[#P\e]11;#102030\a')",
         {"bg"},
         {},
         false,
         {},
         R"(printf '\e[23;0t\e]2;bash\a\e[#Q\e]11;#405060\a')"},
        // st keeps no colour stack and ignores the resets: the colours it
        // answered are written back. It keeps no title stack either, nor
        // tells its title: the remote's stays.
        {"StColourScheme",
         {},
         R"(printf '\e]4;1;#123456\a\e]11;#fdf6e3\a')",
         R"(printf '\e]4;1;#00ff00\a\e]11;#000000\a\e]12;#ff0000\a')",
         {"fg", "bg", "cursor", "palette:1"},
         {},
         false,
         {},
         {},
         "st"},
        {"StTitle",
         {},
         R"(printf '\e]2;local-title\a')",
         R"(printf '\e]2;remote-title\a')",
         {"fg", "bg"},
         {},
         false,
         {},
         {},
         "st",
         false},
        // S8C1T: xterm answers in C1 form, the remote's questions and the
        // program's alike; the way out and a sleep switch that back, fg on.
        {"EightBitAnswers", {}, "", R"(printf '\e G\e[6 q')", {"style", "mode:12"}},
        // The remote asks what the program asks, in the write that makes
        // the program ask.
        {"RemoteAsksAsTheProgramDoes", {}, "", "", {"style", "mode:12"}, {}, false, {"steady", "style", "bg", "late"}},
    };
}

struct Row {
    std::string name;
    Look look;
    WayOut way;
};

void PrintTo(const Row& r, std::ostream* out)
{
    *out << r.name;
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const Look& look : Looks()) {
        if (!look.afterFg.empty()) {
            rows.push_back({std::string(look.name) + "ThenSleepFgAndSigterm", look, WayOut::SleepAndFg});
            continue;
        }
        for (const auto& [way, name] :
             {std::pair{WayOut::SleepAndFg, "SleepAndFg"}, std::pair{WayOut::ShiftF1, "ShiftF1"},
              std::pair{WayOut::Sigterm, "Sigterm"}, std::pair{WayOut::RemoteEnds, "RemoteEnds"}}) {
            rows.push_back({std::string(look.name) + "Then" + name, look, way});
        }
    }
    return rows;
}

class XtermLook : public Xterm, public testing::WithParamInterface<Row> {
protected:
    [[nodiscard]] static LookAnswers Ask(const XtermWindow& xterm, const std::string& name,
                                         const std::vector<std::string>& questions = GetParam().look.questions)
    {
        return xterm.Ask(name, questions);
    }
    // What the way out leaves: the look before, but what cannot come back.
    [[nodiscard]] static LookAnswers Left(LookAnswers before)
    {
        for (const auto& [name, answer] : GetParam().look.leaves) {
            before[name] = answer;
        }
        return before;
    }

    TempDir dir_;
};

TEST_P(XtermLook, TerminalHoldsWhatItHeldBefore)
{
    const Look& look = GetParam().look;
    if (RunCommand({"sh", "-c", std::string("command -v ") + look.terminal}).status != 0) {
        GTEST_SKIP() << look.terminal << " is not installed";
    }
    const RemoteTerminal remote("bash --norc --noprofile -i");
    ASSERT_TRUE(remote.Ready());
    XtermWindow xterm(dir_, look.options, look.terminal);
    ASSERT_TRUE(xterm.Started()) << look.terminal << " under Xvfb did not come up: " << xterm.Why();

    if (!look.local.empty()) {
        xterm.Line(look.local);
    }
    const LookAnswers before = Ask(xterm, "before");
    ASSERT_FALSE(before.empty()) << "look_probe never ran in the local shell";
    ASSERT_NE(before.at("da1"), "none") << "xterm answered nothing";
    const std::string titleBefore = xterm.Title();

    xterm.Line("(echo $BASHPID > dorvik.pid; exec " + std::string(DORVIK_PROGRAM) + " 127.0.0.1 " + remote.Port() +
               ")" + (look.tee ? " | tee " + dir_.File("log") : ""));
    ASSERT_TRUE(Eventually([&] { return dir_.Exists("dorvik.pid") && xterm.Raw(); }));
    const pid_t pid = std::stoi(dir_.Read("dorvik.pid"));
    xterm.Line("touch " + dir_.File("remote-up"));
    ASSERT_TRUE(Eventually([&] { return dir_.Exists("remote-up"); })) << "the remote's shell never ran a line";
    if (look.remoteAsks.empty()) {
        xterm.Line(look.remote);
    } else {
        const LookAnswers asked = Ask(xterm, "asked", look.remoteAsks);
        EXPECT_EQ(asked.at("style"), "1$r2 q") << "the remote's own question";
        EXPECT_TRUE(asked.at("bg").starts_with("rgb:")) << asked.at("bg");
        EXPECT_NE(asked.at("da1"), "none");
        EXPECT_FALSE(asked.contains("twice")) << asked.at("twice");
        EXPECT_FALSE(asked.contains("late")) << asked.at("late");
    }
    const LookAnswers remoteLook = Ask(xterm, "remote");
    ASSERT_FALSE(remoteLook.empty()) << "look_probe never ran in the remote's shell";
    ASSERT_NE(remoteLook.at("da1"), "none") << "the remote's questions got no answer";
    if (look.remote.find("remote-title") != std::string::npos) {
        EXPECT_TRUE(Eventually([&] { return xterm.Title() == "remote-title"; })) << xterm.Title();
    }
    const std::string remoteTitle = xterm.Title();

    const auto gone = [&] { return Eventually([&] { return !ProcessExists(pid); }); };
    switch (GetParam().way) {
    case WayOut::SleepAndFg:
        xterm.Keys("shift+F2");
        ASSERT_TRUE(Eventually([&] { return ProcessState(pid) == 'T' && !xterm.Raw(); }));
        EXPECT_EQ(Ask(xterm, "stopped"), Left(before)) << "at the shell while the program sleeps";
        EXPECT_EQ(xterm.Title(), look.titleKept ? titleBefore : remoteTitle) << "at the shell while the program sleeps";
        xterm.Line("fg");
        ASSERT_TRUE(Eventually([&] { return ProcessState(pid) != 'T' && xterm.Raw(); }));
        EXPECT_EQ(Ask(xterm, "continued"), remoteLook) << "the remote's look again after fg";
        EXPECT_EQ(xterm.Title(), remoteTitle) << "after fg";
        if (!look.afterFg.empty()) {
            xterm.Line(look.afterFg);
            (void)Ask(xterm, "again");
            ::kill(pid, SIGTERM);
        } else {
            xterm.Keys("shift+F1");
        }
        ASSERT_TRUE(gone());
        break;
    case WayOut::ShiftF1:
        xterm.Keys("shift+F1");
        ASSERT_TRUE(gone());
        break;
    case WayOut::Sigterm:
        ::kill(pid, SIGTERM);
        ASSERT_TRUE(gone());
        break;
    case WayOut::RemoteEnds:
        // netcat sees the remote's end when it next sends: a key ends it.
        xterm.Line("exit");
        ASSERT_TRUE(Eventually([&] {
            xterm.Keys("Return");
            return Eventually([&] { return !ProcessExists(pid); }, 1000);
        }));
        break;
    }
    EXPECT_EQ(Ask(xterm, "after"), Left(before));
    // Where the terminal keeps no title stack and cannot tell its title,
    // the remote's stays: the manual says so.
    EXPECT_EQ(xterm.Title(), look.titleKept ? titleBefore : remoteTitle);
    if (look.tee) {
        const std::string log = dir_.Read("log");
        for (const char* ours : {"\x1b[c\x1bP$q q", "\x1b[c\x1b[#R"}) {
            EXPECT_EQ(log.find(ours), std::string::npos) << "asked into the pipe";
        }
        EXPECT_NE(log.find(look.remote.find("q'") != std::string::npos ? "\x1b[6 q" : "\x1b]"), std::string::npos)
            << "the log has the remote's output";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, XtermLook, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& p) { return p.param.name; });

} // namespace
} // namespace dorvik::test

namespace dorvik::test {
namespace {

// A full reset on the alternate screen takes xterm back to the normal
// screen, with the cursor 1049 would put back at home and the cursor's
// style its own again: the way out must leave the cursor where the remote
// left it, not put the end line and the prompt over the top of the screen,
// and the style as xterm has it.
class XtermFullReset : public Xterm {
protected:
    TempDir dir_;
};

int Line(const std::string& position)
{
    return std::stoi(position);
}

TEST_F(XtermFullReset, OnTheAlternateScreenTheWayOutLeavesTheCursorWhereItIs)
{
    const RemoteTerminal remote("bash --norc --noprofile -i");
    ASSERT_TRUE(remote.Ready());
    XtermWindow xterm(dir_, {});
    ASSERT_TRUE(xterm.Started()) << "xterm under Xvfb did not come up: " << xterm.Why();
    const std::vector<std::string> questions{"style", "mode:12", "mode:1049", "position"};
    const LookAnswers before = xterm.Ask("before", questions);
    ASSERT_FALSE(before.empty()) << "look_probe never ran in the local shell";

    xterm.Line("(echo $BASHPID > dorvik.pid; exec " + std::string(DORVIK_PROGRAM) + " 127.0.0.1 " + remote.Port() +
               ")");
    ASSERT_TRUE(Eventually([&] { return dir_.Exists("dorvik.pid") && xterm.Raw(); }));
    const pid_t pid = std::stoi(dir_.Read("dorvik.pid"));
    xterm.Line("touch " + dir_.File("remote-up"));
    ASSERT_TRUE(Eventually([&] { return dir_.Exists("remote-up"); })) << "the remote's shell never ran a line";
    xterm.Line(R"(printf '\e[4 q\e[?1049h\ec\e[12;1H')");
    const LookAnswers remoteLook = xterm.Ask("remote", questions);
    ASSERT_FALSE(remoteLook.empty()) << "look_probe never ran in the remote's shell";
    ASSERT_EQ(remoteLook.at("mode:1049"), "2") << "xterm left the alternate screen";
    ASSERT_EQ(remoteLook.at("style"), before.at("style")) << "xterm's own cursor again";

    xterm.Keys("shift+F1");
    ASSERT_TRUE(Eventually([&] { return !ProcessExists(pid); }));
    const LookAnswers after = xterm.Ask("after", questions);
    ASSERT_FALSE(after.empty()) << "look_probe never ran in the local shell";
    EXPECT_EQ(after.at("style"), before.at("style"));
    EXPECT_EQ(after.at("mode:12"), before.at("mode:12"));
    EXPECT_EQ(after.at("mode:1049"), "2");
    EXPECT_GT(Line(after.at("position")), Line(remoteLook.at("position")))
        << "the way out moved the cursor up from line " << remoteLook.at("position");
}

} // namespace
} // namespace dorvik::test
