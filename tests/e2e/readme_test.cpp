// The README's usage blocks as a user pastes them, whole and in order, into
// a shell in tmux: each starts its server, waits until it listens and
// connects, and then does what the text around it says. The program and the
// ports are the only words changed.
#include "tmux_pane.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace dorvik::test {
namespace {

// The sh blocks of the README's Usage section and its subsections, in order.
std::vector<std::string> UsageBlocks()
{
    std::ifstream readme(std::filesystem::path(__FILE__).parent_path() / "../../README.md");
    std::vector<std::string> blocks;
    bool inUsage = false;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## ")) {
            inUsage = line == "## Usage";
        } else if (inBlock) {
            if (line == "```") {
                inBlock = false;
            } else {
                blocks.back() += line + "\n";
            }
        } else if (inUsage && line == "```sh") {
            inBlock = true;
            blocks.emplace_back();
        }
    }
    return blocks;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The README's words for the program and the ports, and what the test uses.
using Words = std::map<std::string, std::string>;

// What follows the paste of one block, as its text tells it.
struct Step {
    std::string name;
    // A phrase of this block (the first step whose phrase it holds is its).
    std::string marker;
    // Pasted at the shell's prompt, not into a remote end's shell.
    bool atThePrompt = true;
    std::function<void(const TmuxPane&, const TempDir&, const Words&)> then;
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

// netcat notices a peer that closed only when it next sends a key; socat
// closes after half a second without traffic, so the keys come a second
// apart.
void NextKeyEndsIt(const TmuxPane& tmux)
{
    bool ended = false;
    for (int key = 0; key < 20 && !ended; ++key) {
        tmux.Keys({"-l", "x"});
        ended =
            Eventually([&] { return tmux.Screen().find(">>> connection failed (0) <<<") != std::string::npos; }, 1000);
    }
    EXPECT_TRUE(ended) << tmux.Screen();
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
         [](const TmuxPane& tmux, const TempDir& dir, const Words&) {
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
        {"cat", "exec cat',pty", true,
         [](const TmuxPane& tmux, const TempDir&, const Words&) {
             Connected(tmux);
             tmux.Line("typed");
             EXPECT_TRUE(Shows(tmux, "\ntyped\ntyped\n")) << tmux.Screen();
             tmux.Keys({"C-d"});
             NextKeyEndsIt(tmux);
         }},
        {"shell", "EXEC:bash,pty", true,
         [](const TmuxPane& tmux, const TempDir&, const Words&) {
             Connected(tmux);
             // A shell of the remote terminal's own, with job control there.
             tmux.Line("echo remote-$((6 * 7)) job control $(set -o | grep -c 'monitor.*on')");
             ASSERT_TRUE(Shows(tmux, "remote-42 job control 1")) << tmux.Screen();
             EXPECT_EQ(tmux.Screen().find("no job control"), std::string::npos) << tmux.Screen();
         }},
        {"set-up", "export TERM=", false,
         [](const TmuxPane& tmux, const TempDir&, const Words&) {
             tmux.Line(
                 "echo \"term=$TERM size=$(stty size) cols=$(tput cols) erase=$(stty -a | grep -o 'erase = ^.')\"");
             EXPECT_TRUE(Shows(tmux, "term=putty-noapp size=40 120 cols=120 erase=erase = ^H")) << tmux.Screen();
             tmux.Line("exit");
             NextKeyEndsIt(tmux);
         }},
        {"web", "python3 -m http.server", true,
         [](const TmuxPane& tmux, const TempDir&, const Words&) {
             Connected(tmux);
             tmux.Keys({"-l", "GET / HTTP/1.0"});
             tmux.Keys({"Enter", "C-j", "Enter", "C-j"});
             EXPECT_TRUE(Shows(tmux, "HTTP/1.0 200 OK")) << tmux.Screen();
             NextKeyEndsIt(tmux);
         }},
        {"pipe", "| build/x64/dorvik 127.0.0.1 8000", true,
         [](const TmuxPane& tmux, const TempDir&, const Words& words) {
             EXPECT_TRUE(Shows(tmux, "HTTP/1.0 200 OK")) << tmux.Screen();
             EXPECT_TRUE(Shows(tmux, ">>> connection failed (0) <<<")) << tmux.Screen();
             EXPECT_TRUE(Eventually([&] { return !Listening(words.at("8000")); })) << "the web server still runs:\n"
                                                                                   << tmux.Screen();
         }},
    };
    return kSteps;
}

class ReadmeBlocks : public Tmux, public testing::WithParamInterface<bool> {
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
    TempDir dir;
    TmuxPane tmux(dir);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.ScreenShows("ready>")) << tmux.Screen();
    const Words words{{"build/x64/dorvik", DORVIK_PROGRAM},
                      {"7001", FreeLoopbackPort()},
                      {"7002", FreeLoopbackPort()},
                      {"8000", FreeLoopbackPort()}};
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
        // Through marks, so that no word replaces a part of another's value.
        std::string pasted = block;
        for (const auto& [from, to] : words) {
            ReplaceAll(pasted, from, "\x01" + from + "\x01");
        }
        for (const auto& [from, to] : words) {
            ReplaceAll(pasted, "\x01" + from + "\x01", to);
        }
        dir.Write("block", pasted);
        tmux.Paste(dir.File("block"), GetParam());
        if (GetParam()) {
            // The shell holds a bracketed paste until Enter.
            tmux.Keys({"Enter"});
        }
        step->then(tmux, dir, words);
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pastes, ReadmeBlocks, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Bracketed" : "Plain"; });

} // namespace
} // namespace dorvik::test
