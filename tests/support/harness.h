#pragma once

// What the suites share on top of the session: the programs under test,
// the fake child and what it leaves behind, the checks of an orderly end.

#include "process_tools.h"
#include "session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::test {

inline constexpr std::string_view kShiftF1 = "\x1b[1;2P";
inline constexpr std::string_view kShiftF2 = "\x1b[1;2Q";

// How the fake child behaves (see fake_netcat.cpp).
enum class FakeMode { Record, Flood, Exit, LastWords, Stubborn, NeverReads, Linger, Complain, FloodLater, Script };
void PrintTo(FakeMode mode, std::ostream* out);

// The test build of the program with the arguments "host" and "port", run
// in dir (where it finds its child) on a terminal whose output processing
// is off.
Launch UnderTestLaunch(const TempDir& dir);
// The same with the fake child in mode.
Launch FakeChildLaunch(const TempDir& dir, FakeMode mode = FakeMode::Record, const std::string& arg = "");
// The same, under strace, which logs the program's calls (strace's -e trace=
// list, its writes unless told) to dir's file "trace".
Launch TracedLaunch(const TempDir& dir, FakeMode mode, const std::string& arg, const std::string& calls = "write");
// The shipped program, to 127.0.0.1 and port, through the real /bin/netcat.
Launch NetcatLaunch(const std::string& port);
// Where the test build finds its child: the fake one.
void UseFakeChild(const TempDir& dir);
// strace, when this machine lets us trace our own children.
bool CanTrace();
// The sizes of the program's writes to standard output, in order.
std::vector<std::size_t> ConsoleWriteSizes(const std::string& straceLog);

// What the fake child in dir left: its pid once it has started (-1 and a
// failure if it never did), whether it is reading its input, what it got.
pid_t FakeChildPid(const TempDir& dir);
bool FakeChildReady(const TempDir& dir);
std::string FakeChildGot(const TempDir& dir);
bool FakeChildGets(const TempDir& dir, const std::string& bytes);

// The program ended by itself with exit status, endLine is in its output,
// the terminal is as it was found, and standard error is empty.
void ExpectOrderlyEnd(Session& run, int status, std::string_view endLine);
// The program was ended by signal, with the terminal as it was found.
void ExpectEndedBySignal(Session& run, int signal);

// The start-up bytes the program writes for two arguments.
std::string ConnectBanner(std::string_view host, std::string_view port);

// For as long as it lives, writes to a pipe nobody reads fail instead of
// ending the test, as in the program; what was there before comes back.
class SigpipeIgnored {
public:
    SigpipeIgnored();
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;
    ~SigpipeIgnored();

private:
    struct sigaction previous_{};
};

// A test of the test build with the fake child, in a directory of its own.
class FakeChildTest : public testing::Test {
protected:
    // Starts the program and waits until the child reads its input (and,
    // with the terminal as input, until the terminal is raw).
    Session& Start(const Launch& launch);
    Session& Start(FakeMode mode = FakeMode::Record, const std::string& arg = "");

    TempDir dir_;
    std::optional<Session> run_;
};

// Suites that need the real /bin/netcat skip, saying why, where it is missing.
class NeedsNetcat : public testing::Test {
protected:
    void SetUp() override;
};

} // namespace dorvik::test
