#include "host/terminal.h"

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace dorvik {
namespace {

TEST(TerminalMode, RawChangesExactlyTheListedFlags)
{
    TerminalMode all;
    all.known = true;
    std::memset(&all.attributes, 0xFF, sizeof all.attributes);
    const TerminalMode raw = MakeRawMode(all);
    const termios& t = raw.attributes;

    EXPECT_EQ(t.c_iflag, ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
    EXPECT_EQ(t.c_oflag, ~static_cast<tcflag_t>(OPOST));
    EXPECT_EQ(t.c_lflag, ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    EXPECT_EQ(t.c_cflag, ~static_cast<tcflag_t>(CSIZE | PARENB) | CS8);
    for (std::size_t i = 0; i < NCCS; ++i) {
        const cc_t expected = i == VMIN ? 1 : i == VTIME ? 0 : 0xFF;
        EXPECT_EQ(t.c_cc[i], expected) << "c_cc[" << i << "]";
    }
    EXPECT_EQ(t.c_line, all.attributes.c_line);
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&all.attributes));
}

TEST(TerminalMode, NotATerminalIsUnknownAndNeverApplied)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const TerminalMode mode = ReadTerminalMode(fds[0]);
    EXPECT_FALSE(mode.known);
    ApplyTerminalMode(fds[0], mode);
    ::close(fds[0]);
    ::close(fds[1]);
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

} // namespace
} // namespace dorvik
