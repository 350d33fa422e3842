#include "host/terminal.h"

#include "session.h"

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace dorvik {
namespace {

// The C library's cfmakeraw is the standard raw transform; ours must give
// the same record from any start, a real terminal's and one with every bit set.
TEST(TerminalMode, RawIsWhatTheCLibraryMakes)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const TerminalMode terminal = ReadTerminalMode(slave);
    ::close(slave);
    ::close(master);
    ASSERT_TRUE(terminal.known);
    TerminalMode everything;
    everything.known = true;
    std::memset(&everything.attributes, 0xFF, sizeof everything.attributes);

    for (const TerminalMode& start : {terminal, everything}) {
        termios expected = start.attributes;
        ::cfmakeraw(&expected);
        const TerminalMode raw = MakeRawMode(start);
        EXPECT_TRUE(raw.known);
        EXPECT_TRUE(test::SameAttributes(raw.attributes, expected));
        EXPECT_EQ(raw.attributes.c_line, expected.c_line);
    }
}

TEST(TerminalMode, NotATerminalIsUnknown)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(ReadTerminalMode(fds[0]).known);
    ::close(fds[0]);
    ::close(fds[1]);
}

// A record that was never read would wreck a terminal it was applied to.
TEST(TerminalMode, UnknownModeIsNeverApplied)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const TerminalMode before = ReadTerminalMode(slave);
    const TerminalMode unknown; // zeroed and not known
    ApplyTerminalMode(slave, unknown);
    const TerminalMode after = ReadTerminalMode(slave);
    EXPECT_TRUE(test::SameAttributes(after.attributes, before.attributes));
    ::close(slave);
    ::close(master);
}

TEST(TerminalMode, AppliesAndReadsBack)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const TerminalMode saved = ReadTerminalMode(slave);
    ASSERT_TRUE(saved.known);
    ApplyTerminalMode(slave, MakeRawMode(saved));
    EXPECT_EQ(ReadTerminalMode(slave).attributes.c_lflag & ICANON, 0U);
    ApplyTerminalMode(slave, saved);
    EXPECT_EQ(ReadTerminalMode(slave).attributes.c_lflag, saved.attributes.c_lflag);
    ::close(slave);
    ::close(master);
}

// A terminal that hung up refuses raw mode: nothing was changed, so there
// is no mode to put back (and nothing to write to a terminal that is gone).
TEST(RawTerminal, RefusedRawModeIsNotCountedAsRaw)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    RawTerminal terminal(slave);
    ASSERT_TRUE(terminal.Known());
    ::close(master);
    terminal.EnterRaw();
    EXPECT_FALSE(terminal.IsRaw());
    ::close(slave);
}

TEST(RawTerminal, RawUntilRestored)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        RawTerminal terminal(slave);
        terminal.EnterRaw();
        EXPECT_TRUE(terminal.IsRaw());
        EXPECT_EQ(ReadTerminalMode(slave).attributes.c_lflag & ICANON, 0U);
    }
    EXPECT_NE(ReadTerminalMode(slave).attributes.c_lflag & ICANON, 0U) << "its destructor put the mode back";
    ::close(slave);
    ::close(master);
}

} // namespace
} // namespace dorvik
