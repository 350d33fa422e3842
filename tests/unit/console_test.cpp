#include "host/console.h"
#include "host/failure.h"

#include "harness.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>

namespace dorvik {
namespace {

// The descriptor is made non-blocking first: with the writer still open and nothing to read, read
// then returns -1 and ends the loop, where a blocking read would hang the test. An empty result
// means nothing has left the console.
std::string ReadAvailable(int fd)
{
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string bytes;
    std::array<char, 4096> buffer{};
    for (ssize_t n = 0; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}

struct PipeEnds {
    PipeEnds() { EXPECT_EQ(::pipe(fds.data()), 0); }
    PipeEnds(const PipeEnds&) = delete;
    PipeEnds& operator=(const PipeEnds&) = delete;
    ~PipeEnds()
    {
        for (const int fd : fds) {
            // A test that closes an end itself puts -1 in its place, so that end isn't closed a
            // second time here.
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    std::array<int, 2> fds{};
};

TEST(Console, PipeGetsBytesOnlyWhenTheBufferFillsOrOnFlush)
{
    PipeEnds pipe;
    Console console(pipe.fds[1]);
    EXPECT_FALSE(console.IsTerminal());
    console.Write({"ab", "", "c"});
    EXPECT_EQ(ReadAvailable(pipe.fds[0]), "");

    const std::string big(300, 'x');
    console.Write({big});
    // 3 + 300 bytes make 303: one full buffer of 256 goes out, with 253 x's behind the waiting
    // "abc", and 47 stay until Flush.
    EXPECT_EQ(ReadAvailable(pipe.fds[0]), "abc" + std::string(253, 'x'));
    console.Flush();
    EXPECT_EQ(ReadAvailable(pipe.fds[0]), std::string(47, 'x'));
}

TEST(Console, TerminalGetsEveryStatementAtItsEnd)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Raw mode turns off output processing, which could otherwise turn "\n" into "\r\n" and spoil
    // the byte comparison.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    {
        Console console(slave);
        EXPECT_TRUE(console.IsTerminal());
        console.Write({"one", "\r\n"});
        EXPECT_EQ(ReadAvailable(master), "one\r\n");
        console.Write({std::string(1, '\0'), "\x1b[0m"});
        EXPECT_EQ(ReadAvailable(master), std::string(1, '\0') + "\x1b[0m");
    }
    ::close(slave);
    ::close(master);
}

TEST(Console, RefusedWriteFailsTheStatementAndDropsTheBuffer)
{
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    Console console(full);
    // /dev/full refuses each write with ENOSPC, but this text is short enough to stay in the
    // buffer, so the refusal shows only at Flush.
    console.Write({"kept in the buffer"});
    EXPECT_THROW(console.Flush(), EInOutError);
    EXPECT_NO_THROW(console.Flush()) << "the failed bytes are gone";
    EXPECT_NO_THROW(console.Write({"later"})) << "a refusal is reported once";
    // "later" is not kept as the first text was: nothing is pending, although no Flush followed
    // it.
    EXPECT_EQ(console.Pending(), 0U);
    ::close(full);
}

TEST(Console, ReaderGoneIsAFailureNotASignal)
{
    // With SIGPIPE ignored the write fails with EPIPE, whose message is "Broken pipe"; the
    // signal's default action would end the test program.
    const test::SigpipeIgnored asInTheProgram;
    PipeEnds pipe;
    ::close(pipe.fds[0]);
    pipe.fds[0] = -1;
    Console console(pipe.fds[1]);
    console.Write({"x"});
    try {
        console.Flush();
        FAIL() << "no failure";
    } catch (const EInOutError& failure) {
        EXPECT_STREQ(failure.Kind(), "EInOutError");
        EXPECT_STREQ(failure.what(), "Broken pipe");
    }
}

// A write to a terminal that hung up is no failure: the terminal is gone,
// and nothing more goes to it.
TEST(Console, TerminalThatHungUpIsGoneNotAFailure)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Console console(slave);
    console.TakeHangUpsAsGone(true);
    console.Defer(true);
    console.Write({"before"});
    ::close(master);
    EXPECT_NO_THROW(console.Send(true));
    EXPECT_TRUE(console.Gone());
    console.Write({"after"});
    EXPECT_EQ(console.Pending(), 0U);
    console.Defer(false);
    EXPECT_NO_THROW(console.Write({"at the end"}));
    ::close(slave);
}

// A parent may leave standard output non-blocking; a full pipe then makes
// the console wait for room, and every byte arrives in order.
TEST(Console, NonBlockingFullPipeIsWaitedFor)
{
    PipeEnds pipe;
    ::fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(std::size_t{1} << 20U, 'f');
    std::string received;
    std::thread reader([&] {
        std::array<char, 4096> buffer{};
        for (ssize_t n = 0; (n = ::read(pipe.fds[0], buffer.data(), buffer.size())) > 0;) {
            received.append(buffer.data(), static_cast<std::size_t>(n));
            // The write end stays open in this process, so no end of file comes; the byte count is
            // what ends the reader and lets join return.
            if (received.size() >= filler.size()) {
                return;
            }
        }
    });
    Console console(pipe.fds[1]);
    for (std::size_t at = 0; at < filler.size(); at += 1000) {
        EXPECT_NO_THROW(console.Write({std::string_view(filler).substr(at, 1000)}));
    }
    EXPECT_NO_THROW(console.Flush());
    reader.join();
    EXPECT_TRUE(received == filler) << "bytes lost or reordered";
}

// Inside the relay loop the console never waits: a reader that stopped
// reading leaves the bytes in the buffer until standard output takes them,
// 256 at a time off a terminal, everything once the loop is idle.
TEST(Console, DeferredConsoleWritesOnlyWhenSent)
{
    PipeEnds pipe;
    Console console(pipe.fds[1]);
    console.Defer(true);
    console.Write({std::string(300, 'a')});
    EXPECT_EQ(ReadAvailable(pipe.fds[0]), "");
    EXPECT_TRUE(console.Due(false));
    // Of the 300 pending bytes one buffer of 256 goes and 44 stay, which are due only when the
    // argument says the loop is idle.
    console.Send(false);
    EXPECT_EQ(ReadAvailable(pipe.fds[0]), std::string(256, 'a'));
    EXPECT_FALSE(console.Due(false)) << "less than a buffer waits for more";
    EXPECT_TRUE(console.Due(true)) << "but not while the loop sleeps";
    console.Send(true);
    EXPECT_EQ(ReadAvailable(pipe.fds[0]), std::string(44, 'a'));
}

// On a terminal a statement that had to wait never goes out joined to the
// next one: each is a write of its own.
TEST(Console, DeferredStatementsOnATerminalGoOutOneByOne)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    {
        Console console(slave);
        console.Defer(true);
        console.Write({"first", " statement"});
        console.Write({"second"});
        // The two statements, 15 and 6 bytes, would fit in one buffer together, yet each Send
        // takes a single one.
        console.Send(false);
        EXPECT_EQ(ReadAvailable(master), "first statement");
        console.Send(false);
        EXPECT_EQ(ReadAvailable(master), "second");
        EXPECT_EQ(console.Pending(), 0U);
    }
    ::close(slave);
    ::close(master);
}

// On the way out a full pipe gets nothing and the bytes are dropped, so a
// stopped reader cannot hold the end.
TEST(Console, SendWhatFitsNeverWaits)
{
    PipeEnds pipe;
    ::fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'f');
    // Fills the pipe until the non-blocking write is refused. The end is then made blocking again,
    // so a plain write to it would hang from here on.
    while (::write(pipe.fds[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(pipe.fds[1], F_SETFL, 0);
    Console console(pipe.fds[1]);
    console.Defer(true);
    console.Write({"last reply"});
    console.SendWhatFits();
    EXPECT_EQ(console.Pending(), 0U);
    EXPECT_NE(ReadAvailable(pipe.fds[0]).find('f'), std::string::npos);
    console.Write({"then one that fits"});
    console.SendWhatFits();
    EXPECT_EQ(ReadAvailable(pipe.fds[0]), "then one that fits");
}

} // namespace
} // namespace dorvik
