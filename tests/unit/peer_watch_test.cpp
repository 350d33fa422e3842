// The watch on netcat's connection: when it looks for netcat's socket, on a
// clock the test drives, and that the one wait is told of the peer's close
// by a copy of a real TCP socket, with no timer.
#include "frontend/peer_watch.h"
#include "frontend/pauses.h"
#include "frontend/wait_slots.h"
#include "host/descriptor_copy.h"
#include "host/process.h"

#include "driven_clock.h"
#include "harness.h"
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

namespace dorvik {
namespace {

constexpr std::int64_t kStart = 7000;

// A client socket connected to the test's own peer.
Fd ConnectTo(const std::string& port)
{
    Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    if (::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return client;
}

// The watch with a look the test answers: each look is counted at the
// moment it happens, and finds what the test put there.
class DrivenWatch : public testing::Test {
protected:
    void SetUp() override { now = kStart; }
    // A pass that relays, at this moment.
    bool Pass(std::int64_t at, bool fired = false, bool output = false)
    {
        now = at;
        return watch_.PeerGone(fired, output, now);
    }

    std::vector<std::int64_t> looks_;
    PeerLook next_;
    PeerWatch watch_{[this] {
        looks_.push_back(now);
        return std::exchange(next_, PeerLook{});
    }};
};

// Until netcat has connected: a look in the first pass, then each twice as
// late as the one before, up to the longest wait; nothing in between.
TEST_F(DrivenWatch, LooksLessOftenWhileNetcatIsNotConnected)
{
    std::vector<std::int64_t> expected{kStart};
    EXPECT_FALSE(Pass(kStart));
    std::int64_t at = kStart;
    for (std::int64_t retry = PeerWatch::kFirstRetryMilliseconds; expected.size() < 12;
         retry = std::min(retry * 2, PeerWatch::kLongestRetryMilliseconds)) {
        ASSERT_EQ(watch_.Deadline(), at + retry);
        EXPECT_EQ(WaitTimeout(watch_.Deadline(), now), std::min(retry, kLastBytesMilliseconds));
        (void)Pass(at + retry - 1);
        at += retry;
        (void)Pass(at);
        expected.push_back(at);
    }
    EXPECT_EQ(looks_, expected);
    EXPECT_EQ(*watch_.Deadline() - at, PeerWatch::kLongestRetryMilliseconds);
    EXPECT_EQ(watch_.Handle(), -1);
}

// netcat's output means it has connected: a look then, but not more than
// one a first retry's time, so a flood from a child that is no netcat
// costs nothing.
TEST_F(DrivenWatch, OutputBringsTheNextLookForward)
{
    (void)Pass(kStart);
    (void)Pass(kStart + 20);
    (void)Pass(kStart + 60, false, true);
    (void)Pass(kStart + 99, false, true);
    EXPECT_EQ(looks_, std::vector<std::int64_t>{kStart});
    (void)Pass(kStart + 100, false, true);
    (void)Pass(kStart + 150, false, true);
    (void)Pass(kStart + 200, false, true);
    EXPECT_EQ(looks_, (std::vector<std::int64_t>{kStart, kStart + 100, kStart + 200}));
}

// Where the system will not let us copy netcat's socket: no more looks and
// no slot, as before there was a watch.
TEST_F(DrivenWatch, RefusedCopyEndsTheLooking)
{
    next_.refused = true;
    (void)Pass(kStart);
    EXPECT_EQ(watch_.Deadline(), std::nullopt);
    EXPECT_FALSE(Pass(kStart + 100000, true, true));
    EXPECT_EQ(looks_.size(), 1U);
    EXPECT_EQ(watch_.Handle(), -1);
}

// How the remote ends its side of the connection.
enum class PeerEnd { Close, ShutDownSending };

void PrintTo(PeerEnd end, std::ostream* out)
{
    *out << (end == PeerEnd::Close ? "Close" : "ShutDownSending");
}

class PeerGoes : public DrivenWatch, public testing::WithParamInterface<PeerEnd> {};

// Once the copy is taken the wait has no deadline from the watch and
// sleeps until the peer's close wakes it; then the watch says so, once, and
// its copy is gone.
TEST_P(PeerGoes, WakesTheWaitWithNoTimer)
{
    test::LoopbackPeer peer;
    Fd client = ConnectTo(peer.Port());
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(peer.Accept(test::kPatience));
    const int copy = client.Get();
    next_.socket = std::move(client);
    EXPECT_FALSE(Pass(kStart));
    ASSERT_EQ(watch_.Handle(), copy);
    EXPECT_EQ(watch_.Deadline(), std::nullopt);
    EXPECT_EQ(WaitTimeout(watch_.Deadline(), now), -1) << "no timer: idle stays idle";

    WaitSlots slots;
    slots.peer = watch_.Handle();
    ASSERT_TRUE(peer.Send("bytes the remote sends are not its close"));
    EXPECT_FALSE(WaitOn(slots, 0).peer);
    EXPECT_FALSE(Pass(kStart + 60000));

    if (GetParam() == PeerEnd::Close) {
        peer.Close();
    } else {
        peer.ShutDownSending();
    }
    // Bounded only so that a fault fails instead of hanging.
    const WaitFound found = WaitOn(slots, test::kPatience);
    ASSERT_TRUE(found.peer);
    EXPECT_TRUE(Pass(kStart + 60001, found.peer));
    EXPECT_EQ(watch_.Handle(), -1) << "the copy is closed";
    EXPECT_FALSE(Pass(kStart + 60002, true)) << "told once";
    EXPECT_EQ(looks_.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Remote, PeerGoes, testing::Values(PeerEnd::Close, PeerEnd::ShutDownSending),
                         [](const testing::TestParamInfo<PeerEnd>& p) {
                             return std::string(p.param == PeerEnd::Close ? "Closes" : "ShutsDownItsSending");
                         });

TEST_F(DrivenWatch, StopClosesTheCopy)
{
    test::LoopbackPeer peer;
    Fd client = ConnectTo(peer.Port());
    ASSERT_TRUE(peer.Accept(test::kPatience));
    next_.socket = std::move(client);
    (void)Pass(kStart);
    ASSERT_GE(watch_.Handle(), 0);
    watch_.Stop();
    EXPECT_EQ(watch_.Handle(), -1);
    EXPECT_EQ(watch_.Deadline(), std::nullopt);
    EXPECT_TRUE(test::Eventually([&] {
        (void)peer.Received();
        return peer.SawEnd();
    })) << "ours was the last reference";
}

// The real look, at a child that connects when told: nothing before it
// has, its connected socket after, and the copy sees the peer's close.
TEST(LookForConnection, FindsTheChildsSocketOnceConnected)
{
    test::LoopbackPeer peer;
    TProcess child;
    child.Executable = "/bin/bash";
    child.Parameters = {"-c", "read go && exec 3<>/dev/tcp/127.0.0.1/" + peer.Port() + " && read done"};
    child.Options = poUsePipes;
    child.Execute();
    if (child.EndNotifier() < 0) {
        GTEST_SKIP() << "no pidfd on this kernel";
    }
    const PeerLook before = LookForConnection(child.ProcessId(), child.EndNotifier());
    if (before.refused) {
        GTEST_SKIP() << "this system does not let a parent copy its child's descriptors";
    }
    EXPECT_FALSE(before.socket.Valid());

    ASSERT_EQ(child.Input().Write("go\n"), 3U);
    ASSERT_TRUE(peer.Accept(test::kPatience));
    PeerLook found;
    ASSERT_TRUE(test::Eventually([&] {
        found = LookForConnection(child.ProcessId(), child.EndNotifier());
        return found.socket.Valid();
    }));
    EXPECT_TRUE(TcpConnected(found.socket.Get()));
    peer.Close();
    pollfd closed{found.socket.Get(), POLLRDHUP, 0};
    ASSERT_EQ(::poll(&closed, 1, test::kPatience), 1);
    EXPECT_NE(closed.revents & POLLRDHUP, 0);
    child.Terminate();
}

} // namespace
} // namespace dorvik
