// The README's blocks as a user pastes them, whole and in order, into a
// shell in tmux. The usage blocks, as written, in a directory where
// build/x64/dorvik is the program: each starts its server, waits until it
// listens and connects to it, and not to another listener of the same
// user, and then does what the text around it says. The set-up and install
// blocks, in a copy of the clone, as root and as a user without root: each
// does one thing, and what needs root says so.
#include "tmux_pane.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dorvik::test {
namespace {

std::filesystem::path SourceDirectory()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// The sh blocks of one of the README's sections and its subsections, in order.
std::vector<std::string> SectionBlocks(const std::string& section)
{
    std::ifstream readme(SourceDirectory() / "README.md");
    std::vector<std::string> blocks;
    bool inSection = false;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## ")) {
            inSection = line == "## " + section;
        } else if (inBlock) {
            if (line == "```") {
                inBlock = false;
            } else {
                blocks.back() += line + "\n";
            }
        } else if (inSection && line == "```sh") {
            inBlock = true;
            blocks.emplace_back();
        }
    }
    return blocks;
}

std::vector<std::string> UsageBlocks()
{
    return SectionBlocks("Usage");
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Words of a block and what the test puts in their place.
using Words = std::map<std::string, std::string>;

// What follows the paste of one block, as its text tells it.
struct Step {
    std::string name;
    // A phrase of this block (the first step whose phrase it holds is its).
    std::string marker;
    // Pasted at the shell's prompt, not into a remote end's shell.
    bool atThePrompt = true;
    std::function<void(const TmuxPane&, const TempDir&)> then;
};

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \n");
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \n") + 1 - first);
}

// A cleared screen: the prompt, after the notices of background jobs that
// ended meanwhile ("[1]+  Done ...").
bool JustThePrompt(const std::string& screen)
{
    std::istringstream lines(Trimmed(screen));
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        if (!last.empty() && last.front() != '[') {
            return false;
        }
        last = line;
    }
    return last == "ready>";
}

bool Shows(const TmuxPane& tmux, const std::string& text)
{
    return tmux.ScreenShows(text);
}

// The remote closed: the end line with no key typed, and the shell's
// prompt with nothing typed at it.
void EndsWithoutAKey(const TmuxPane& tmux)
{
    EXPECT_TRUE(Shows(tmux, ">>> connection failed (0) <<<")) << tmux.Screen();
    ASSERT_TRUE(Eventually([&] { return !tmux.PaneIsRaw(); })) << tmux.Screen();
    EXPECT_TRUE(Eventually([&] {
        std::string screen = tmux.Screen();
        screen.erase(screen.find_last_not_of('\n') + 1);
        return screen.ends_with("\nready>") && screen.rfind("<<<") < screen.rfind("ready>");
    })) << tmux.Screen();
}

bool RunsIn(const TempDir& dir, const std::string& program)
{
    for (const pid_t pid : ProcessesWorkingIn(dir.Path())) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == program) {
            return true;
        }
    }
    return false;
}

void Connected(const TmuxPane& tmux)
{
    ASSERT_TRUE(Shows(tmux, "press shift-f1 to exit")) << tmux.Screen();
    ASSERT_TRUE(Eventually([&] { return tmux.PaneIsRaw(); })) << tmux.Screen();
}

const std::vector<Step>& Steps()
{
    static const std::vector<Step> kSteps{
        {"tee", "| tee session.log", true,
         [](const TmuxPane& tmux, const TempDir& dir) {
             Connected(tmux);
             tmux.Line("logged");
             EXPECT_TRUE(Shows(tmux, "\nlogged\nlogged\n")) << tmux.Screen();
             tmux.Keys({"S-F2"});
             ASSERT_TRUE(Shows(tmux, "Stopped")) << tmux.Screen();
             tmux.Line("echo status=$?");
             EXPECT_TRUE(Shows(tmux, "status=148")) << tmux.Screen();
             tmux.Line("fg");
             ASSERT_TRUE(Eventually([&] { return tmux.PaneIsRaw(); }));
             tmux.Keys({"S-F1"});
             EXPECT_TRUE(Shows(tmux, ">>> connection closed (0) <<<")) << tmux.Screen();
             EXPECT_TRUE(Eventually([&] {
                 return dir.Read("session.log").find("logged\r\nlogged") != std::string::npos;
             })) << dir.Read("session.log");
         }},
        {"cat", "exec setsid -c cat',pty", true,
         [](const TmuxPane& tmux, const TempDir& dir) {
             Connected(tmux);
             tmux.Line("typed");
             EXPECT_TRUE(Shows(tmux, "\ntyped\ntyped\n")) << tmux.Screen();
             tmux.Keys({"C-d"});
             // socat ends with cat, and the end line follows by itself.
             EndsWithoutAKey(tmux);
             EXPECT_TRUE(Eventually([&] { return !RunsIn(dir, "socat"); })) << tmux.Screen();
         }},
        {"shell", "EXEC:'setsid -c bash',pty", true,
         [](const TmuxPane& tmux, const TempDir&) {
             Connected(tmux);
             // A shell of the remote terminal's own, with job control there.
             tmux.Line("echo remote-$((6 * 7)) job control $(set -o | grep -c 'monitor.*on')");
             ASSERT_TRUE(Shows(tmux, "remote-42 job control 1")) << tmux.Screen();
             EXPECT_EQ(tmux.Screen().find("no job control"), std::string::npos) << tmux.Screen();
         }},
        {"set-up", "export TERM=", false,
         [](const TmuxPane& tmux, const TempDir&) {
             tmux.Line(
                 "echo \"term=$TERM size=$(stty size) cols=$(tput cols) erase=$(stty -a | grep -o 'erase = ^.')\"");
             EXPECT_TRUE(Shows(tmux, "term=putty-noapp size=40 120 cols=120 erase=erase = ^H")) << tmux.Screen();
             tmux.Line("exit");
             EndsWithoutAKey(tmux);
         }},
        {"web", "python3 -m http.server", true,
         [](const TmuxPane& tmux, const TempDir&) {
             Connected(tmux);
             tmux.Keys({"-l", "GET / HTTP/1.0"});
             tmux.Keys({"Enter", "C-j", "Enter", "C-j"});
             EXPECT_TRUE(Shows(tmux, "HTTP/1.0 200 OK")) << tmux.Screen();
             EndsWithoutAKey(tmux);
         }},
        {"pipe", "printf 'GET / HTTP/1.0", true,
         [](const TmuxPane& tmux, const TempDir& dir) {
             EXPECT_TRUE(Shows(tmux, "HTTP/1.0 200 OK")) << tmux.Screen();
             EXPECT_TRUE(Shows(tmux, ">>> connection failed (0) <<<")) << tmux.Screen();
             EXPECT_TRUE(Eventually([&] { return !RunsIn(dir, "python3"); })) << "the web server still runs:\n"
                                                                              << tmux.Screen();
         }},
    };
    return kSteps;
}

// How the blocks are pasted: bracketed or not, and whether another
// listener of the same user, a socat on 127.0.0.1 too, started first.
struct Pasting {
    std::string name;
    bool bracketed = false;
    bool anotherListener = false;
};

void PrintTo(const Pasting& pasting, std::ostream* out)
{
    *out << pasting.name;
}

class ReadmeBlocks : public Tmux, public testing::WithParamInterface<Pasting> {
protected:
    void SetUp() override
    {
        Tmux::SetUp();
        if (IsSkipped()) {
            return;
        }
        for (const char* tool : {"socat -V", "python3 --version", "ss -V", "infocmp putty-noapp"}) {
            if (RunCommand({"sh", "-c", std::string(tool) + " >/dev/null 2>&1"}).status != 0) {
                GTEST_SKIP() << "not there: " << tool << " (make demo installs it)";
            }
        }
    }
};

TEST_P(ReadmeBlocks, PastedWholeInOrderEachDoesWhatTheTextSays)
{
    const std::vector<std::string> blocks = UsageBlocks();
    ASSERT_FALSE(blocks.empty()) << "no sh blocks under the README's Usage";
    const TempDir dir;
    // The blocks' build/x64/dorvik, so that they are pasted as written.
    std::filesystem::create_directories(dir.File("build/x64"));
    std::filesystem::create_symlink(DORVIK_PROGRAM, dir.File("build/x64/dorvik"));
    std::optional<RemoteTerminal> another;
    const std::string stranger = "I am somebody else";
    if (GetParam().anotherListener) {
        another.emplace("echo " + stranger);
        ASSERT_TRUE(another->Ready());
    }
    TmuxPane tmux(dir);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.ScreenShows("ready>")) << tmux.Screen();
    for (const std::string& block : blocks) {
        const Step* step = nullptr;
        for (const Step& candidate : Steps()) {
            if (block.find(candidate.marker) != std::string::npos) {
                step = &candidate;
                break;
            }
        }
        ASSERT_NE(step, nullptr) << "a usage block this test does not know:\n" << block;
        SCOPED_TRACE(step->name);
        if (step->atThePrompt) {
            ASSERT_TRUE(Eventually([&] { return !tmux.PaneIsRaw(); })) << tmux.Screen();
            // A key the last step typed as it ended may wait at the prompt.
            tmux.Keys({"C-u"});
            tmux.Line("clear");
            ASSERT_TRUE(Eventually([&] { return JustThePrompt(tmux.Screen()); })) << tmux.Screen();
        }
        dir.Write("block", block);
        tmux.Paste(dir.File("block"), GetParam().bracketed);
        if (GetParam().bracketed) {
            // The shell holds a bracketed paste until Enter.
            tmux.Keys({"Enter"});
        }
        step->then(tmux, dir);
        EXPECT_EQ(tmux.Screen().find(stranger), std::string::npos) << "reached the other listener:\n" << tmux.Screen();
        if (HasFatalFailure()) {
            return;
        }
    }
    if (another) {
        // It serves one connection and then ends: nobody took it.
        EXPECT_TRUE(Listening(another->Port())) << "the other listener was connected to";
    }
}

INSTANTIATE_TEST_SUITE_P(Pastes, ReadmeBlocks,
                         testing::Values(Pasting{"Plain", false, false}, Pasting{"Bracketed", true, false},
                                         Pasting{"BesideAnotherListener", false, true}),
                         [](const testing::TestParamInfo<Pasting>& p) { return p.param.name; });

std::vector<std::string> SplitWords(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The first block of Set up: the one line to run as root, as install-deps
// prints it, every package named once and installed here; and the blocks
// after it one command each, so that none starts after another ends.
// The demo's line first, then the one for everything: each what
// install-deps prints for its set, every package named once, all of them
// installed here (make check installed them); then one command a block.
TEST(ReadmeSetUp, TheDemosLineThenTheWholeLineAsRootEachNamesEveryPackageOnce)
{
    const std::vector<std::string> blocks = SectionBlocks("Set up");
    ASSERT_GE(blocks.size(), 4U) << "the demo's root line, the whole root line, the demo and make check";
    const std::vector<std::string> sets{"demo", "all"};
    for (std::size_t line = 0; line < sets.size(); ++line) {
        SCOPED_TRACE(sets[line]);
        const CommandResult printed =
            RunCommand({(SourceDirectory() / "scripts/install-deps").string(), "--print", sets[line]});
        ASSERT_EQ(printed.status, 0) << printed.output;
        EXPECT_EQ(blocks[line], printed.output);
        const std::string install = "--no-install-recommends ";
        const std::size_t at = blocks[line].find(install);
        ASSERT_NE(at, std::string::npos) << blocks[line];
        std::map<std::string, int> named;
        for (const std::string& package : SplitWords(blocks[line].substr(at + install.size()))) {
            ++named[package];
        }
        for (const auto& [package, times] : named) {
            EXPECT_EQ(times, 1) << package;
            const CommandResult status = RunCommand({"dpkg-query", "-W", "-f=${Status}", package});
            EXPECT_EQ(status.output, "install ok installed") << package << " is not installed";
        }
    }
    for (std::size_t block = sets.size(); block < blocks.size(); ++block) {
        EXPECT_EQ(std::count(blocks[block].begin(), blocks[block].end(), '\n'), 1) << blocks[block];
    }
}

// Who pastes the blocks: root, or a user without root (nobody).
struct Paster {
    std::string name;
    std::string user;
};

void PrintTo(const Paster& paster, std::ostream* out)
{
    *out << paster.name;
}

class ReadmeSetUpAndInstall : public Tmux, public testing::WithParamInterface<Paster> {
protected:
    void SetUp() override
    {
        Tmux::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "not root: the blocks are pasted as root and as nobody";
        }
        if (RunCommand({(SourceDirectory() / "scripts/install-deps").string()}).status != 0) {
            GTEST_SKIP() << "not every package of the README's root line is installed";
        }
        // The clone's files as they are, owned by the one who pastes.
        const std::string copy = "cd '" + SourceDirectory().string() +
                                 "' && scripts/files --untracked | tar -cf - --no-recursion -T - | tar -xf - -C '" +
                                 dir_.File("dorvik") + "'";
        dir_.MakeDirectory("dorvik");
        const CommandResult copied = RunCommand({"sh", "-c", copy});
        ASSERT_EQ(copied.status, 0) << copied.output;
        if (!GetParam().user.empty()) {
            const CommandResult owned = RunCommand({"chown", "-R", GetParam().user, dir_.Path()});
            ASSERT_EQ(owned.status, 0) << owned.output;
        }
    }

    // What a block started and left running (a build, make check after the
    // demo) goes with the copy.
    void TearDown() override
    {
        for (const pid_t pid : ProcessesWorkingIn(dir_.File("dorvik"))) {
            const pid_t group = ::getpgid(pid);
            if (group > 0 && group != ::getpgrp()) {
                ::kill(-group, SIGKILL);
            }
        }
        Tmux::TearDown();
    }

    // Pastes block at the prompt, with each of words replaced.
    void PasteAtThePrompt(const TmuxPane& tmux, std::string block, const Words& words = {}) const
    {
        ASSERT_TRUE(Eventually([&] { return !tmux.PaneIsRaw(); })) << tmux.Screen();
        tmux.Line("clear");
        ASSERT_TRUE(Eventually([&] { return JustThePrompt(tmux.Screen()); })) << tmux.Screen();
        for (const auto& [from, to] : words) {
            ReplaceAll(block, from, to);
        }
        dir_.Write("block", block);
        // As a terminal pastes, bracketed: the shell takes the whole block
        // at once, and runs its lines one after another.
        tmux.Paste(dir_.File("block"), true);
        tmux.Keys({"Enter"});
    }

    // The shell at its prompt runs the next line at once: nothing that the
    // block started is still running.
    static void ShellIsIdle(const TmuxPane& tmux)
    {
        tmux.Line("echo idle-$((6 * 7))");
        EXPECT_TRUE(tmux.ScreenShows("\nidle-42\nready>")) << tmux.Screen();
    }

    TempDir dir_;
};

// What a block does, found by a phrase of it.
const std::string& Block(const std::vector<std::string>& blocks, const std::string& phrase)
{
    static const std::string kNone;
    for (const std::string& block : blocks) {
        if (block.find(phrase) != std::string::npos) {
            return block;
        }
    }
    ADD_FAILURE() << "no block with " << phrase;
    return kNone;
}

TEST_P(ReadmeSetUpAndInstall, EachBlockDoesOneThingAndWhatNeedsRootSaysSo)
{
    const std::string project = dir_.File("dorvik");
    TmuxPane tmux(dir_, project, GetParam().user);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.ScreenShows("ready>")) << tmux.Screen();
    const bool root = GetParam().user.empty();

    // The demo, built in the copy: Shift-F2 gives the shell back with
    // nothing else started, and so does Shift-F1.
    {
        SCOPED_TRACE("make demo");
        PasteAtThePrompt(tmux, Block(SectionBlocks("Set up"), "make demo"));
        // It builds the program first.
        ASSERT_TRUE(
            Eventually([&] { return tmux.Screen().find("press shift-f1 to exit") != std::string::npos; }, 240000))
            << tmux.Screen();
        ASSERT_TRUE(Eventually([&] { return tmux.PaneIsRaw(); })) << tmux.Screen();
        tmux.Keys({"S-F2"});
        ASSERT_TRUE(tmux.ScreenShows("Stopped")) << tmux.Screen();
        ShellIsIdle(tmux);
        tmux.Line("fg");
        ASSERT_TRUE(Eventually([&] { return tmux.PaneIsRaw(); })) << tmux.Screen();
        tmux.Keys({"S-F1"});
        ASSERT_TRUE(tmux.ScreenShows(">>> connection closed (0) <<<")) << tmux.Screen();
        ShellIsIdle(tmux);
    }

    const std::vector<std::string> install = SectionBlocks("Install");
    const std::string stage = dir_.File("stage");
    const std::string program = stage + "/usr/local/bin/dorvik";
    if (root) {
        // Into a DESTDIR: the block installs, and only the next one takes away.
        SCOPED_TRACE("make install, make uninstall");
        const Words into{{"make install", "make install DESTDIR=" + stage},
                         {"make uninstall", "make uninstall DESTDIR=" + stage}};
        PasteAtThePrompt(tmux, Block(install, "make install\n"), into);
        ShellIsIdle(tmux);
        EXPECT_TRUE(std::filesystem::exists(program)) << tmux.Screen();
        EXPECT_TRUE(std::filesystem::exists(stage + "/usr/local/share/man/man1/dorvik.1.gz"));
        PasteAtThePrompt(tmux, Block(install, "make uninstall\n"), into);
        ShellIsIdle(tmux);
        EXPECT_FALSE(std::filesystem::exists(program)) << tmux.Screen();
    } else {
        SCOPED_TRACE("make install without root");
        PasteAtThePrompt(tmux, Block(install, "make install\n"));
        EXPECT_TRUE(tmux.ScreenShows("is not writable: run it as root")) << tmux.Screen();
        ShellIsIdle(tmux);
    }
    {
        SCOPED_TRACE("make install into a staging directory");
        PasteAtThePrompt(tmux, Block(install, "DESTDIR=/tmp/stage"), {{"/tmp/stage", stage}});
        ShellIsIdle(tmux);
        for (const char* path :
             {"/usr/bin/dorvik", "/usr/share/man/man1/dorvik.1.gz", "/usr/share/doc/dorvik/copyright"}) {
            EXPECT_TRUE(std::filesystem::exists(stage + path)) << path << "\n" << tmux.Screen();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pasters, ReadmeSetUpAndInstall,
                         testing::Values(Paster{"Root", ""}, Paster{"WithoutRoot", "nobody"}),
                         [](const testing::TestParamInfo<Paster>& p) { return p.param.name; });

} // namespace
} // namespace dorvik::test
