// A remote that closes the connection, with the shipped program and the
// real /bin/netcat, which by itself would notice only when a send fails.
#include "harness.h"
#include "loopback_peer.h"

#include <sys/wait.h>

#include <csignal>
#include <string>

namespace dorvik::test {
namespace {

constexpr std::string_view kFailed0 = "\r\n>>> connection failed (0) <<<\r\n\n";

enum class Goodbye { Close, ShutDownSending };

struct CloseCase {
    const char* name;
    Goodbye how;
    std::size_t lastWords; // bytes the remote sends just before it goes
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

// Started, connected, and its start-up texts read.
class RemoteClose : public NeedsNetcat {
protected:
    Session& Start(const Launch& launch)
    {
        run_.emplace(launch);
        EXPECT_TRUE(peer_.Accept(kPatience)) << "netcat connects";
        EXPECT_TRUE(run_->WaitForRawMode());
        EXPECT_TRUE(run_->WaitForOutput("shift-f2 to sleep"));
        return *run_;
    }
    Session& Start() { return Start(NetcatLaunch(peer_.Port())); }

    LoopbackPeer peer_;
    std::optional<Session> run_;
};

class RemoteCloses : public RemoteClose, public testing::WithParamInterface<CloseCase> {};

// No key is typed: the end line comes by itself, after every byte the
// remote sent, with netcat's own status; nothing is left for the shell, and
// once the program has ended so has the connection.
TEST_P(RemoteCloses, EndLineComesWithoutAKey)
{
    const CloseCase& c = GetParam();
    Session& run = Start();
    std::string lastWords;
    for (std::size_t i = 0; lastWords.size() < c.lastWords; ++i) {
        lastWords += "line " + std::to_string(i) + " of the remote's last words\r\n";
    }
    ASSERT_TRUE(peer_.Send(lastWords));
    if (c.how == Goodbye::Close) {
        peer_.Close();
    } else {
        peer_.ShutDownSending();
    }
    ExpectOrderlyEnd(run, 0, kFailed0);
    EXPECT_TRUE(run.Transcript().ends_with(lastWords + std::string(kFailed0)))
        << "the remote's last words whole, then the end line";
    EXPECT_EQ(run.UnreadInput(), 0U);
    if (c.how == Goodbye::ShutDownSending) {
        EXPECT_TRUE(Eventually([&] {
            (void)peer_.Received();
            return peer_.SawEnd();
        })) << "the connection ends with the program";
    }
}

INSTANTIATE_TEST_SUITE_P(Remote, RemoteCloses,
                         testing::Values(CloseCase{"ClosesAfterItsLastWords", Goodbye::Close, 200000},
                                         CloseCase{"ClosesSayingNothing", Goodbye::Close, 0},
                                         CloseCase{"ShutsDownOnlyItsSending", Goodbye::ShutDownSending, 4000}),
                         [](const testing::TestParamInfo<CloseCase>& p) { return std::string(p.param.name); });

// The shipped program where the system refuses to copy netcat's socket
// with error ("EPERM", "ENOSYS"): a preloaded stand-in says so.
Launch RefusingLaunch(const std::string& port, const std::string& error)
{
    Launch launch = NetcatLaunch(port);
    launch.environment = {std::string("LD_PRELOAD=") + REFUSED_COPIES, "DORVIK_REFUSED_COPY=" + error};
    return launch;
}

bool CanRefuseCopies()
{
    return !std::string(REFUSED_COPIES).empty();
}

// Where the system does not let the program copy netcat's socket, it runs
// as it always has: it takes no copy, and netcat notices the close when a
// send fails, at a key after it.
class RefusedCopy : public RemoteClose, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        RemoteClose::SetUp();
        if (!CanRefuseCopies()) {
            GTEST_SKIP() << "no preloading under the sanitizers";
        }
    }
};

TEST_P(RefusedCopy, CloseIsSeenAtTheNextKeys)
{
    Session& run = Start(RefusingLaunch(peer_.Port(), GetParam()));
    ASSERT_TRUE(peer_.Send("login: "));
    ASSERT_TRUE(run.WaitForOutput("login: "));
    // A pass after the one that showed netcat's output, which looked.
    run.Type("x");
    ASSERT_TRUE(Eventually([&] { return peer_.Received() == "x"; }));
    EXPECT_EQ(SocketCount(run.Pid()), 0U) << "no copy of netcat's socket";
    peer_.Close();
    EXPECT_TRUE(Eventually([&] {
        run.Type("y");
        return run.WaitExit(100).has_value();
    })) << "ends once a send has failed";
    ExpectOrderlyEnd(run, 0, kFailed0);
}

INSTANTIATE_TEST_SUITE_P(System, RefusedCopy, testing::Values("EPERM", "ENOSYS"),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// Keys typed for the remote before the end line (here while the program was
// stopped, so that they surely came first: more than the key ring holds)
// are not left in the terminal for whoever reads it next.
class TypedBeforeTheEnd : public RemoteClose, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        RemoteClose::SetUp();
        if (Refused() && !CanRefuseCopies()) {
            GTEST_SKIP() << "no preloading under the sanitizers";
        }
    }
    [[nodiscard]] static bool Refused() { return GetParam()[0] != '\0'; }
};

TEST_P(TypedBeforeTheEnd, KeysDoNotReachTheShell)
{
    Session& run = Start(Refused() ? RefusingLaunch(peer_.Port(), GetParam()) : NetcatLaunch(peer_.Port()));
    run.Signal(SIGSTOP);
    ASSERT_TRUE(run.WaitForState('T'));
    peer_.Close();
    run.Type(std::string(4000, 'k'));
    run.Signal(SIGCONT);
    ExpectOrderlyEnd(run, 0, kFailed0);
    EXPECT_EQ(run.UnreadInput(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Copy, TypedBeforeTheEnd, testing::Values("", "EPERM"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param[0] ? "Refused" : "Taken");
                         });

} // namespace
} // namespace dorvik::test
