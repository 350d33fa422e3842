// The connection as one loop, on a clock the test drives: its phases and
// what happens in each when output comes, keys are typed, netcat ends, a
// signal arrives, the job sleeps or the terminal answers. Its sources are
// fakes around real pipes; the one wait looks at the pipes for real and
// moves the clock on to the soonest of its timeout and the script's next
// event, so every part's deadline shows in the times things happen at.
#include "frontend/connection.h"
#include "driven_clock.h"
#include "host/fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dorvik {
namespace {

constexpr std::int64_t kStart = 10000;
const std::string kShiftF1 = "\x1b[1;2P";
const std::string kShiftF2 = "\x1b[1;2Q";
const std::string kAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kSteadyBlock = "\x1bP1$r2 q\x1b\\";
// The end line after Shift-F1, as the transcript shows it.
const std::string kClosedShown = R"(\r\n>>> connection closed (0) <<<\r\n\n)";

// The wait of a script that waits for ever, or far too often.
struct WaitsForEver {
    std::int64_t at;
};
struct Runaway {};

// Bytes as a reader of the transcript reads them.
std::string Shown(std::string_view bytes)
{
    std::string shown;
    for (const char c : bytes) {
        switch (c) {
        case '\x1b':
            shown += "ESC";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\n':
            shown += "\\n";
            break;
        default:
            shown += c;
        }
    }
    return shown;
}

struct Pipe {
    Pipe()
    {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        read = Fd(ends[0]);
        write = Fd(ends[1]);
    }
    // Everything in the pipe now.
    [[nodiscard]] std::string Drain() const
    {
        std::string bytes;
        std::array<char, 4096> chunk{};
        ssize_t count = 0;
        while ((count = ::read(read.Get(), chunk.data(), chunk.size())) > 0) {
            bytes.append(chunk.data(), static_cast<std::size_t>(count));
        }
        return bytes;
    }
    Fd read;
    Fd write;
};

// What happened, in order, with the time since the start: the lines the
// table's rows expect.
class Transcript {
public:
    // What reached the pipes goes first.
    std::function<void()> collect;

    void Add(const std::string& what, std::string_view bytes = {})
    {
        if (collect && bytes.empty()) {
            collect();
        }
        const std::string line = std::to_string(now - kStart) + " " + what;
        if (!bytes.empty() && !lines_.empty() && lines_.back().starts_with(line + " ")) {
            lines_.back() += Shown(bytes);
            return;
        }
        lines_.push_back(bytes.empty() ? line : line + " " + Shown(bytes));
    }
    [[nodiscard]] const std::vector<std::string>& Lines() const noexcept { return lines_; }

private:
    std::vector<std::string> lines_;
};

class FakeNetcat final : public NetcatSide {
public:
    FakeNetcat()
        : input_(Fd(input.write.Release())), output_(Fd(output.read.Release())), errors_(Fd(errors.read.Release()))
    {
    }

    void Start() override
    {
        if (startFails) {
            throw EProcess("Failed to start");
        }
        started_ = true;
    }
    [[nodiscard]] bool Started() const noexcept override { return started_; }
    [[nodiscard]] bool Running() noexcept override { return started_ && !ended_; }
    void Terminate() noexcept override
    {
        if (Running()) {
            ended_ = true;
            exitCode_ = 0;
            log->Add("terminated");
        }
    }
    [[nodiscard]] int ExitCode() const noexcept override { return exitCode_; }
    [[nodiscard]] int ExitSignal() const noexcept override { return 0; }
    [[nodiscard]] int EndNotifier() const noexcept override { return withEndNotifier ? end.read.Get() : -1; }
    [[nodiscard]] TOutputPipeStream& Input() noexcept override { return input_; }
    [[nodiscard]] TInputPipeStream& Output() noexcept override { return output_; }
    [[nodiscard]] TInputPipeStream& Errors() noexcept override { return errors_; }
    // Refused unless the script lets it connect (the program as it was
    // where the system does not let it copy netcat's socket); then nothing
    // for as many looks as it takes to connect, and the socket.
    [[nodiscard]] PeerLook FindConnection() override
    {
        if (looksToConnect < 0) {
            return {Fd(), true};
        }
        log->Add("look");
        if (looksToConnect-- > 0) {
            return {};
        }
        return {std::move(connected_[0]), false};
    }

    // The script's side.
    void Write(std::string_view bytes) const
    {
        if (::write(output.write.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("netcat's output");
        }
    }
    // The remote closes netcat's connection.
    void PeerCloses() { connected_[1].Reset(); }
    // outputStaysOpen: a process it left behind holds its output pipe.
    void Ends(int status, bool outputStaysOpen)
    {
        ended_ = true;
        exitCode_ = status;
        if (!outputStaysOpen) {
            output.write.Reset();
        }
        if (::write(end.write.Get(), "x", 1) != 1) {
            throw std::runtime_error("netcat's end");
        }
    }

    Transcript* log = nullptr;
    bool startFails = false;
    bool withEndNotifier = true;
    int looksToConnect = -1; // -1: the copy is refused
    Pipe input;              // read: what netcat was sent
    Pipe output;             // write: what netcat writes
    Pipe errors;
    Pipe end;

private:
    // Its connected socket: the end netcat holds, and the remote's.
    static std::array<Fd, 2> Connected()
    {
        std::array<int, 2> ends{};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
            throw std::runtime_error("socketpair");
        }
        return {Fd(ends[0]), Fd(ends[1])};
    }

    TOutputPipeStream input_;
    TInputPipeStream output_;
    TInputPipeStream errors_;
    std::array<Fd, 2> connected_ = Connected();
    bool started_ = false;
    bool ended_ = false;
    int exitCode_ = 0;
};

class FakeSignals final : public JobSignals {
public:
    [[nodiscard]] int Ending() const noexcept override { return ending; }
    void HangUp() noexcept override { ending = ending != 0 ? ending : SIGHUP; }
    [[nodiscard]] int TakeStop() noexcept override { return std::exchange(stop, 0); }
    [[nodiscard]] bool TakeContinued() noexcept override { return std::exchange(continued, false); }
    [[nodiscard]] bool StopWouldHold(int /*signal*/) const noexcept override { return stopsHold; }
    // The job sleeps until the script continues it; what the script does
    // meanwhile happens while it sleeps.
    void StopJob(int signal) noexcept override
    {
        log->Add(signal == SIGTSTP ? "stop SIGTSTP" : signal == SIGTTIN ? "stop SIGTTIN" : "stop");
        sleep(now + sleepFor);
        ++continues;
        log->Add("continued");
    }

    Transcript* log = nullptr;
    std::function<void(std::int64_t)> sleep;
    std::int64_t sleepFor = 1000;
    int ending = 0;
    int stop = 0;
    bool continued = false;
    bool stopsHold = true;
};

class FakeTerminals final : public Terminals {
public:
    [[nodiscard]] bool KeysKnown() const noexcept override { return known; }
    [[nodiscard]] TerminalState Keys() const noexcept override { return keys; }
    [[nodiscard]] std::size_t KeysUnread() const noexcept override { return unread; }
    void EnterRaw() noexcept override
    {
        if (!raw) {
            log->Add("raw");
        }
        raw = true;
    }
    int Restore() noexcept override
    {
        if (raw) {
            log->Add("restored");
        }
        raw = false;
        return 0;
    }
    [[nodiscard]] TerminalState Console() const noexcept override { return TerminalState::Ours; }
    [[nodiscard]] std::size_t ConsoleUnread() const noexcept override { return 0; }

    Transcript* log = nullptr;
    bool known = true;
    TerminalState keys = TerminalState::Ours;
    std::size_t unread = 0; // typed, and not yet read by the capture
    bool raw = false;
};

// The world of one connection: its sources, the script of what happens
// when, and the transcript of what the connection did.
class World final : public Waiter {
public:
    World()
    {
        now = kStart;
        continues = 0;
        keys.WakeFd = wake_.Get();
        netcat.log = &log;
        signals.log = &log;
        signals.sleep = [this](std::int64_t until) { RunUntil(until); };
        terminals.log = &log;
        log.collect = [this] { Collect(); };
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World() override
    {
        while (console.Pending() > 0 && !consolePipe.Drain().empty()) {
        }
        console.Drop();
    }

    // Script: at ms after the start.
    void At(std::int64_t ms, std::function<void()> event) { script_.emplace(kStart + ms, std::move(event)); }
    void Type(std::int64_t ms, const std::string& typed, ReadMark last = ReadMark::Last)
    {
        At(ms, [this, typed, last] {
            for (std::size_t i = 0; i < typed.size(); ++i) {
                PushKey(keys, static_cast<std::uint8_t>(typed[i]), now, i + 1 < typed.size() ? ReadMark::Inside : last);
            }
            WakeConsumer(keys);
        });
    }
    void Output(std::int64_t ms, std::string bytes)
    {
        At(ms, [this, bytes = std::move(bytes)] { netcat.Write(bytes); });
    }
    void PeerCloses(std::int64_t ms)
    {
        At(ms, [this] { netcat.PeerCloses(); });
    }
    void NetcatEnds(std::int64_t ms, int status, bool outputStaysOpen = false)
    {
        At(ms, [this, status, outputStaysOpen] { netcat.Ends(status, outputStaysOpen); });
    }
    // The console's reader stops reading, and its pipe is full; later it
    // reads again.
    void ReaderStops(std::int64_t ms)
    {
        At(ms, [this] {
            reading_ = false;
            const std::string filler(4096, 'f');
            ssize_t count = 0;
            while ((count = ::write(consolePipe.write.Get(), filler.data(), filler.size())) > 0) {
                filler_ += static_cast<std::size_t>(count);
            }
        });
    }
    // From then on the system refuses to wait.
    void WaitsFail(std::int64_t ms)
    {
        At(ms, [this] { waitsFail_ = true; });
    }
    void ReaderGoesOn(std::int64_t ms)
    {
        At(ms, [this] { reading_ = true; });
    }
    void Signal(std::int64_t ms, std::function<void(FakeSignals&)> raise)
    {
        At(ms, [this, raise = std::move(raise)] {
            raise(signals);
            WakeConsumer(keys);
        });
    }

    int Run(Asking asking = Asking::Nothing)
    {
        console.Defer(true);
        Connection connection({keys, console, netcat, signals, terminals, *this, TestClock, TestContinues}, asking);
        const int status = connection.Run();
        Collect();
        log.Add("status " + std::to_string(status));
        return status;
    }

    // As poll would: at once when a slot is ready, else when the first
    // event that readies one happens, or at the timeout.
    [[nodiscard]] WaitFound Wait(const WaitSlots& slots, int timeout) override
    {
        if (++waits_ > 10000) {
            throw Runaway{};
        }
        Collect();
        const std::int64_t until = now + timeout;
        while (true) {
            if (waitsFail_) {
                throw EInOutError("Failed to wait", EINVAL);
            }
            if (Ready(slots) || timeout == 0) {
                return WaitOn(slots, 0);
            }
            const bool eventFirst = !script_.empty() && (timeout < 0 || script_.begin()->first <= until);
            if (!eventFirst) {
                if (timeout < 0) {
                    throw WaitsForEver{now - kStart};
                }
                now = until;
                return WaitOn(slots, 0);
            }
            RunNext();
        }
    }

    KeyRing keys;
    Pipe consolePipe;
    Console console{consolePipe.write.Get()};
    FakeNetcat netcat;
    FakeSignals signals;
    FakeTerminals terminals;
    Transcript log;

private:
    static bool Ready(const WaitSlots& slots)
    {
        std::array<pollfd, 7> fds{{{slots.childOutput, POLLIN, 0},
                                   {slots.wakeUp, POLLIN, 0},
                                   {slots.childEnd, POLLIN, 0},
                                   {slots.childInput, POLLOUT, 0},
                                   {slots.console, POLLOUT, 0},
                                   {slots.childErrors, POLLIN, 0},
                                   {slots.peer, POLLRDHUP, 0}}};
        return ::poll(fds.data(), fds.size(), 0) > 0;
    }
    void RunNext()
    {
        auto event = script_.extract(script_.begin());
        now = event.key();
        Collect();
        event.mapped()();
        Collect();
    }
    // The clock moves to until, and the script's events due by then happen.
    void RunUntil(std::int64_t until)
    {
        while (!script_.empty() && script_.begin()->first <= until) {
            RunNext();
        }
        now = until;
    }
    // What reached netcat and the console so far.
    void Collect()
    {
        if (const std::string sent = netcat.input.Drain(); !sent.empty()) {
            log.Add("netcat", sent);
        }
        if (!reading_) {
            return;
        }
        std::string shown = consolePipe.Drain();
        shown.erase(0, std::exchange(filler_, 0));
        if (!shown.empty()) {
            log.Add("console", shown);
        }
        if (netcat.Input().Handle() < 0 && !inputClosed_) {
            inputClosed_ = true;
            log.Add("netcat's input closed");
        }
    }

    Fd wake_{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    std::multimap<std::int64_t, std::function<void()>> script_;
    int waits_ = 0;
    bool reading_ = true;
    bool waitsFail_ = false;
    bool inputClosed_ = false;
    std::size_t filler_ = 0; // what the pipe was filled with, not ours
};

struct Case {
    std::string name;
    std::function<void(World&)> script;
    std::vector<std::string> transcript;
    Asking asking = Asking::Nothing;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Phases : public testing::TestWithParam<Case> {};

TEST_P(Phases, EveryPartIsDueOnTime)
{
    World world;
    GetParam().script(world);
    try {
        (void)world.Run(GetParam().asking);
    } catch (const WaitsForEver& wait) {
        world.log.Add("waits for ever at " + std::to_string(wait.at));
    } catch (const Runaway&) {
        world.log.Add("waits again and again");
    }
    EXPECT_EQ(world.log.Lines(), GetParam().transcript);
}

INSTANTIATE_TEST_SUITE_P(
    Connection, Phases,
    testing::ValuesIn(std::vector<Case>{
        // netcat's first moments.
        {"KeysWaitForNetcatsFirstMoments",
         [](World& w) {
             w.Type(0, "a");
             w.Type(300, kShiftF1);
         },
         {"0 raw", "100 netcat a", "350 terminated", "450 console " + kClosedShown, "450 restored", "450 status 0"}},
        {"OutputWaitsForNetcatsFirstMoments",
         [](World& w) {
             w.Output(10, "hi");
             w.Type(300, kShiftF1);
         },
         {"0 raw", "100 console hi", "350 terminated", "450 console " + kClosedShown, "450 restored", "450 status 0"}},
        {"StartedInTheBackground",
         [](World& w) {
             w.terminals.keys = TerminalState::Background;
             w.At(500, [&w] { w.terminals.keys = TerminalState::Ours; });
             w.Type(1500, kShiftF1);
         },
         {"0 stop SIGTTIN", "1000 continued", "1000 raw", "1550 terminated", "1650 console " + kClosedShown,
          "1650 restored", "1650 status 0"}},
        {"NetcatCannotStart",
         [](World& w) { w.netcat.startFails = true; },
         {"0 raw", "0 console \\n\\r!! exception 1\\r\\n\\r\\n>>> connection failed (0) <<<\\r\\n\\n", "0 restored",
          "0 status 217"}},
        // Relaying.
        {"OutputShownAtOnce",
         [](World& w) {
             w.Output(200, "hi");
             w.Type(300, kShiftF1);
         },
         {"0 raw", "200 console hi", "350 terminated", "450 console " + kClosedShown, "450 restored", "450 status 0"}},
        {"LoneEscGoesAfterItsHold",
         [](World& w) {
             w.Type(200, "\x1b");
             w.Type(400, kShiftF1);
         },
         {"0 raw", "250 netcat ESC", "450 terminated", "550 console " + kClosedShown, "550 restored", "550 status 0"}},
        {"KeyCutAtAFullReadWaitsForItsRest",
         [](World& w) {
             w.Type(200, "x\x1b[1", ReadMark::LastOfFull);
             w.Type(500, kShiftF1);
         },
         {"0 raw", "200 netcat x", "350 netcat ESC[1", "550 terminated", "650 console " + kClosedShown, "650 restored",
          "650 status 0"}},
        {"NetcatEndsByItself",
         [](World& w) {
             w.Output(200, "bye");
             w.NetcatEnds(200, 1);
         },
         {"0 raw", "200 console bye\\r\\n>>> connection failed (1) <<<\\r\\n\\n", "200 restored", "200 status 1"}},
        {"NetcatWithoutAnEndNotifierIsLookedAt",
         [](World& w) {
             w.netcat.withEndNotifier = false;
             w.NetcatEnds(205, 1, /*outputStaysOpen=*/true);
         },
         {"0 raw", "220 console \\r\\n>>> connection failed (1) <<<\\r\\n\\n", "220 restored", "220 status 1"}},
        // The remote's close.
        {"ThePeersCloseEndsNetcatsInputInThePassThatShowsItsLastOutput",
         [](World& w) {
             w.netcat.looksToConnect = 0;
             w.At(300, [&w] {
                 w.netcat.Write("last words");
                 w.netcat.PeerCloses();
             });
             w.NetcatEnds(300, 0);
         },
         {"0 raw", "100 look", "300 netcat's input closed",
          "300 console last words\\r\\n>>> connection failed (0) <<<\\r\\n\\n", "300 restored", "300 status 0"}},
        {"NetcatsSocketIsLookedForLessOftenUntilItHasConnected",
         [](World& w) {
             w.netcat.looksToConnect = 2;
             w.PeerCloses(1000);
             w.NetcatEnds(1000, 0);
         },
         {"0 raw", "100 look", "200 look", "400 look", "1000 netcat's input closed",
          "1000 console \\r\\n>>> connection failed (0) <<<\\r\\n\\n", "1000 restored", "1000 status 0"}},
        {"ARefusedCopyLeavesTheCloseToTheNextKey",
         [](World& w) {
             w.PeerCloses(200);
             w.Type(300, kShiftF1);
         },
         {"0 raw", "350 terminated", "450 console " + kClosedShown, "450 restored", "450 status 0"}},
        // The end.
        {"EndLineWaitsForASlowReaderWithinItsBound",
         [](World& w) {
             w.ReaderStops(200);
             w.Type(300, kShiftF1);
             w.ReaderGoesOn(2000);
         },
         {"0 raw", "350 terminated", "950 restored", "2000 console " + kClosedShown, "2000 status 0"}},
        {"KeysTypedBeforeTheEndLineHoldTheModeBackWithinItsBound",
         [](World& w) {
             w.Type(300, kShiftF1);
             w.At(300, [&w] { w.terminals.unread = 3; });
         },
         {"0 raw", "350 terminated", "450 console " + kClosedShown, "950 restored", "950 status 0"}},
        {"EndingSignalCutsTheEndShort",
         [](World& w) { w.Signal(200, [](FakeSignals& s) { s.ending = SIGTERM; }); },
         {"0 raw", "200 terminated", "200 restored", "200 status 0"}},
        // Job control.
        {"ShiftF2SleepsAndTheKeysAroundItGoOutOnceBack",
         [](World& w) {
             w.Type(200, "a" + kShiftF2 + "b");
             w.Type(1500, kShiftF1);
         },
         {"0 raw", "200 netcat a", "250 restored", "250 stop SIGTSTP", "1250 continued", "1250 raw", "1350 netcat b",
          "1550 terminated", "1650 console " + kClosedShown, "1650 restored", "1650 status 0"}},
        {"OutputWaitingAfterASleepIsShownBeforeShiftF1",
         [](World& w) {
             w.Type(200, kShiftF2);
             w.Output(500, "late");
             w.Type(600, kShiftF1);
         },
         {"0 raw", "250 restored", "250 stop SIGTSTP", "1250 continued", "1250 raw", "1350 terminated",
          "1450 console late" + kClosedShown, "1450 restored", "1450 status 0"}},
        {"KeysTypedAheadHoldTheStopWithinItsBound",
         [](World& w) {
             w.Type(200, kShiftF2);
             w.At(200, [&w] { w.terminals.unread = 3; });
             w.At(1000, [&w] { w.terminals.unread = 0; });
             w.Type(2000, kShiftF1);
         },
         {"0 raw", "750 restored", "750 stop SIGTSTP", "1750 continued", "1750 raw", "2050 terminated",
          "2150 console " + kClosedShown, "2150 restored", "2150 status 0"}},
        {"StopFromOutside",
         [](World& w) {
             w.Signal(200, [](FakeSignals& s) { s.stop = SIGTSTP; });
             w.Type(1500, kShiftF1);
         },
         {"0 raw", "200 restored", "200 stop SIGTSTP", "1200 continued", "1200 raw", "1550 terminated",
          "1650 console " + kClosedShown, "1650 restored", "1650 status 0"}},
        {"ContinuedAfterAStopFromOutside",
         [](World& w) {
             w.Signal(200, [](FakeSignals& s) { s.continued = true; });
             w.Type(250, "a");
             w.Type(500, kShiftF1);
         },
         {"0 raw", "300 netcat a", "550 terminated", "650 console " + kClosedShown, "650 restored", "650 status 0"}},
        {"StopThatWouldNotHold",
         [](World& w) {
             w.signals.stopsHold = false;
             w.Type(200, kShiftF2 + "a");
             w.Type(500, kShiftF1);
         },
         {"0 raw", "250 netcat a", "550 terminated", "650 console " + kClosedShown, "650 restored", "650 status 0"}},
        {"StopWaitsForTheLastBytesWithinTheirBound",
         [](World& w) {
             w.Output(200, "\x1b[?1049h");
             w.ReaderStops(250);
             w.Type(300, kShiftF2);
             w.ReaderGoesOn(1000);
             w.Type(2000, kShiftF1);
         },
         {"0 raw", "200 console ESC[?1049h", "870 restored", "870 stop SIGTSTP", "1870 continued", "1870 raw",
          "1970 console ESC[?1049lESC[?1049h", "2050 terminated", "2150 console ESC[?1049l" + kClosedShown,
          "2150 restored", "2150 status 0"}},
        {"NetcatEndsWhileAsleep",
         [](World& w) {
             w.Type(200, kShiftF2);
             w.NetcatEnds(500, 2);
         },
         {"0 raw", "250 restored", "250 stop SIGTSTP", "1250 continued", "1250 raw",
          "1350 console \\r\\n>>> connection failed (2) <<<\\r\\n\\n", "1350 restored", "1350 status 2"}},
        {"AWaitThatFailsEndsTheConnection",
         [](World& w) { w.WaitsFail(200); },
         {"0 raw", "200 terminated", "200 console \\n\\r!! exception 1\\r\\n\\n\\r!! exception 2\\r\\n" + kClosedShown,
          "200 restored", "200 status 217"}},
        // The answers to our questions.
        {"AnswersNeverReachNetcat",
         [](World& w) {
             w.Output(200, "\x1b[6 q");
             w.Type(300, kAttributes + kSteadyBlock + kAttributes + "a");
             w.Type(500, kShiftF1);
         },
         {"0 raw", "200 console ESC[cESCP$q qESC\\ESC[?12$pESC[c", "300 console ESC[6 q", "350 netcat a",
          "550 terminated", "650 console ESC[0 qESC[2 q" + kClosedShown, "650 restored", "650 status 0"},
         Asking::Look},
        {"AWaitThatFailsWhileTheAnswersAreAwaitedEndsTheConnection",
         [](World& w) {
             w.Output(200, "\x1b[6 q");
             w.Type(300, kShiftF1);
             w.WaitsFail(500);
         },
         {"0 raw", "200 console ESC[cESCP$q qESC\\ESC[?12$pESC[c", "300 console ESC[6 q", "350 terminated",
          "500 console ESC[0 q\\n\\r!! exception 2\\r\\n" + kClosedShown, "500 restored", "500 status 217"},
         Asking::Look},
        {"TheEndWaitsForTheAnswers",
         [](World& w) {
             w.Output(200, "\x1b[6 q");
             w.Type(300, kShiftF1);
         },
         {"0 raw", "200 console ESC[cESCP$q qESC\\ESC[?12$pESC[c", "300 console ESC[6 q", "350 terminated",
          "2200 console ESC[0 q" + kClosedShown, "2200 restored", "2200 status 0"},
         Asking::Look},
        {"AnswersEndTheWaitAtOnce",
         [](World& w) {
             w.Output(200, "\x1b[6 q");
             w.Type(300, kShiftF1);
             w.Type(420, kAttributes + kSteadyBlock + kAttributes);
         },
         {"0 raw", "200 console ESC[cESCP$q qESC\\ESC[?12$pESC[c", "300 console ESC[6 q", "350 terminated",
          "470 console ESC[0 qESC[2 q" + kClosedShown, "470 restored", "470 status 0"},
         Asking::Look},
        {"OutputAfterOurQuestionsGoesOnAtItsDeadline",
         [](World& w) {
             w.Output(200, "\x1b[6 q");
             w.Type(1000, kShiftF1);
         },
         {"0 raw", "200 console ESC[cESCP$q qESC\\ESC[?12$pESC[c", "300 console ESC[6 q", "1050 terminated",
          "2200 console ESC[0 q" + kClosedShown, "2200 restored", "2200 status 0"},
         Asking::Look},
        {"AnswersAwaitedAcrossASleepFromOutsideGetTheirBoundAgain",
         [](World& w) {
             w.Output(200, "\x1b[6 q");
             w.Signal(500, [](FakeSignals& s) {
                 ++continues;
                 s.continued = true;
             });
             w.Type(2400, kAttributes + kSteadyBlock + kAttributes);
             w.Type(3000, kShiftF1);
         },
         {"0 raw", "200 console ESC[cESCP$q qESC\\ESC[?12$pESC[c", "300 console ESC[6 q", "3050 terminated",
          "3150 console ESC[0 qESC[2 q" + kClosedShown, "3150 restored", "3150 status 0"},
         Asking::Look},
        {"KeysTypedWhileTheAnswersAreAwaitedGoOutAfterTheSleep",
         [](World& w) {
             w.Output(200, "\x1b[6 q");
             w.Type(300, kShiftF2);
             w.Type(400, "x");
             w.Type(4000, kShiftF1);
         },
         {"0 raw", "200 console ESC[cESCP$q qESC\\ESC[?12$pESC[c", "300 console ESC[6 q", "2200 console ESC[0 q",
          "2220 restored", "2220 stop SIGTSTP", "3220 continued", "3220 raw", "3320 netcat x", "3320 console ESC[6 q",
          "4050 terminated", "4150 console ESC[0 q" + kClosedShown, "4150 restored", "4150 status 0"},
         Asking::Look},
    }),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

} // namespace
} // namespace dorvik
