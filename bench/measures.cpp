#include "measures.h"

#include "arrival_service.h"
#include "loopback_peer.h"
#include "output_source.h"
#include "process_tools.h"
#include "sched_counts.h"
#include "session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace dorvik::bench {

namespace {

using test::EchoService;
using test::Launch;
using test::Session;

constexpr int kPatienceMs = 60000;
// A probe still on its way arrives within this.
constexpr int kProbesSettleMs = 300;

// Nothing of no samples.
std::optional<double> Percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return std::nullopt;
    }
    std::ranges::sort(values);
    const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

Launch Under(const Contender& c, const std::string& port)
{
    // The first element is the program and the rest its arguments, so a contender's function must
    // return at least one element.
    std::vector<std::string> argv = c.argv(c.path, port);
    Launch launch;
    launch.program = argv.front();
    launch.arguments.assign(argv.begin() + 1, argv.end());
    // Programs that leave the terminal alone get the bytes one by one too.
    launch.rawTerminal = true;
    return launch;
}

// Until a byte typed comes back: the command is connected and relaying.
// Ctrl-A, which no banner holds.
void WaitRelaying(Session& run, const std::string& name)
{
    // A byte typed while the command is still starting may get no answer in time, so it is typed
    // again, up to 100 times with 100 ms of waiting each.
    for (int attempt = 0; attempt < 100; ++attempt) {
        run.Type("\x01");
        if (run.WaitForOutput("\x01", 100)) {
            // Several probes may be under way by now. Their late echoes get 200 ms to come in and
            // are then thrown away, so that they do not mix with the measured output.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            run.ReadOutput(0);
            run.ForgetTranscript();
            return;
        }
    }
    throw std::runtime_error("no echo from " + name);
}

double IdleCpuPercent(const Session& run, const Plan& plan)
{
    const std::int64_t cpu = test::TreeCpuNs(run.Pid());
    const std::int64_t wall = NowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.idleMilliseconds));
    // 100 stands for one core busy all the time: 50 ms of CPU over a 5000 ms wait gives 1.
    return 100.0 * static_cast<double>(test::TreeCpuNs(run.Pid()) - cpu) / static_cast<double>(NowNs() - wall);
}

// Each ESC goes out before the next is typed, so none joins another.
void MeasureLoneEsc(Session& run, const ArrivalService& service, const Plan& plan, Figures& f)
{
    std::vector<double> escapes;
    for (int i = 0; i < plan.loneEscSamples; ++i) {
        const std::int64_t sent = NowNs();
        run.Type("\x1b");
        if (const std::optional<std::int64_t> arrived = service.NextArrival(5000)) {
            escapes.push_back(static_cast<double>(*arrived - sent) / 1e6);
        }
        (void)run.WaitForOutput("\x1b", 5000);
        run.ForgetTranscript();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    f.loneEscMedianMs = Percentile(escapes, 0.5);
    f.loneEscP95Ms = Percentile(escapes, 0.95);
}

void MeasureInteractive(const Contender& c, const Plan& plan, Figures& f)
{
    const ArrivalService service;
    Session run(Under(c, service.Port()));
    WaitRelaying(run, c.name);
    while (service.NextArrival(0).has_value()) {
    }
    if (!plan.keysOnly) {
        f.idleCpuPercent = IdleCpuPercent(run, plan);
    }
    std::vector<double> keys;
    std::vector<double> echoes;
    const TreeSchedCounter sched(run.Pid());
    for (int i = 0; i < plan.keySamples; ++i) {
        const std::int64_t sent = NowNs();
        run.Type("k");
        if (const std::optional<std::int64_t> arrived = service.NextArrival(5000)) {
            keys.push_back(static_cast<double>(*arrived - sent) / 1000.0);
        }
        // The echo of the same byte, back on the master.
        if (run.WaitForOutput("k", 5000)) {
            echoes.push_back(static_cast<double>(NowNs() - sent) / 1000.0);
        }
        run.ForgetTranscript();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const SchedCounts counts = sched.Read();
    if (!keys.empty()) {
        const auto perKey = [&](std::int64_t count) { return static_cast<double>(count) / plan.keySamples; };
        f.switchesPerKey = perKey(counts.switches);
        if (counts.migrations) {
            f.migrationsPerKey = perKey(*counts.migrations);
        }
    }
    f.keyMedianUs = Percentile(keys, 0.5);
    f.keyP99Us = Percentile(keys, 0.99);
    f.echoMedianUs = Percentile(echoes, 0.5);
    f.echoP99Us = Percentile(echoes, 0.99);
    MeasureLoneEsc(run, service, plan, f);
}

// A parent that left standard input non-blocking must not make it spin.
void MeasureNonBlockingIdle(const Contender& c, const Plan& plan, Figures& f)
{
    const EchoService service({"--mode", "echo"});
    Launch launch = Under(c, service.Port());
    launch.nonBlockingInput = true;
    Session run(launch);
    WaitRelaying(run, c.name);
    f.idleNonBlockingCpuPercent = IdleCpuPercent(run, plan);
}

struct OutputFigures {
    std::optional<double> mibPerSecond;
    std::optional<double> cpuSeconds;
    std::optional<double> peakRssKiB;
};

// Timed from the first 64th on, once the command has started and the flow runs.
OutputFigures MeasureOutput(const Contender& c, const Plan& plan, OutputText text)
{
    const OutputSource source(text, plan.outputBytes);
    Session run(Under(c, source.Port()));
    const std::size_t warmUp = plan.outputBytes / 64;
    std::size_t got = 0;
    std::int64_t cpu = 0;
    std::int64_t wall = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The deadline keeps a stalled command from holding up the whole run.
    while (got < plan.outputBytes && std::chrono::steady_clock::now() < end) {
        const std::size_t before = got;
        got += run.ReadOutput(100);
        run.ForgetTranscript();
        // True once only, on the read that crosses the mark. With 64 MiB of output the mark is at
        // 1 MiB, and the CPU and wall clocks both start there.
        if (before < warmUp && got >= warmUp) {
            cpu = test::TreeCpuNs(run.Pid());
            wall = NowNs();
        }
    }
    OutputFigures f;
    // The source holds the connection after its last byte, so the command can still be inspected
    // here.
    f.peakRssKiB = static_cast<double>(test::TreePeakRssKiB(run.Pid()));
    // The flow was too slow or broke off: only the peak memory is reported, without a rate or CPU
    // time.
    if (got < plan.outputBytes) {
        return f;
    }
    const double seconds = static_cast<double>(NowNs() - wall) / 1e9;
    f.cpuSeconds = static_cast<double>(test::TreeCpuNs(run.Pid()) - cpu) / 1e9;
    f.mibPerSecond = static_cast<double>(got - warmUp) / (1 << 20) / seconds;
    return f;
}

std::size_t FileSize(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

void MeasurePaste(const Contender& c, const Plan& plan, Figures& f)
{
    const test::TempDir dir;
    const std::string received = dir.File("received");
    const EchoService service({"--mode", "sink", "--record", received});
    Session run(Under(c, service.Port()));
    // A first byte through tells that the command is connected.
    const std::string probe = "\x02";
    while (FileSize(received) < probe.size()) {
        run.Type(probe);
        test::Eventually([&] { return FileSize(received) >= probe.size(); }, 100);
    }
    // A probe typed again while the first was on its way arrives later:
    // the paste starts once no more come.
    std::size_t start = FileSize(received);
    while (test::Eventually([&] { return FileSize(received) != start; }, kProbesSettleMs)) {
        start = FileSize(received);
    }
    std::string text(plan.pasteBytes, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(' ' + ((i * 7 + i / 97) % 95));
    }
    const std::int64_t began = NowNs();
    run.Paste(text);
    const bool arrived = test::Eventually([&] { return FileSize(received) >= start + text.size(); }, kPatienceMs);
    if (arrived) {
        f.pasteSeconds = static_cast<double>(NowNs() - began) / 1e9;
    }
    f.pasteExact = dir.Read("received").substr(start) == text;
}

// The hot key behind a paste that a peer never reads: the time to the end.
void MeasureShiftF1(const Contender& c, const Plan& plan, Figures& f)
{
    const EchoService service({"--mode", "stall"});
    Session run(Under(c, service.Port()));
    run.WaitForOutput("shift-f2 to sleep", kPatienceMs);
    run.Paste(std::string(plan.stalledPasteBytes, 'p'));
    const std::int64_t began = NowNs();
    // The xterm form of Shift-F1, in which the 2 stands for Shift. The measure ends when the
    // command exits.
    run.Type("\x1b[1;2P");
    if (run.WaitExit(kPatienceMs)) {
        f.shiftF1Seconds = static_cast<double>(NowNs() - began) / 1e9;
    }
}

// A remote that closes while the command sits idle, connected and past its
// first moments (a probe typed has reached the remote): the time from the
// close to the end line. A command that does not see the close by itself
// within the bound gets no figure.
void MeasureRemoteClose(const Contender& c, const Plan& plan, Figures& f)
{
    constexpr int kCloseSeenMs = 3000;
    std::vector<double> samples;
    for (int i = 0; i < plan.remoteCloseSamples; ++i) {
        test::LoopbackPeer peer;
        Session run(Under(c, peer.Port()));
        if (!peer.Accept(kPatienceMs)) {
            continue;
        }
        bool relaying = false;
        for (int attempt = 0; attempt < 100 && !relaying; ++attempt) {
            run.Type("\x01");
            relaying = test::Eventually([&] { return !peer.Received().empty(); }, 100);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        run.ReadOutput(0);
        const std::int64_t began = NowNs();
        peer.Close();
        if (relaying && run.WaitForOutput(">>> connection failed (", kCloseSeenMs)) {
            samples.push_back(static_cast<double>(NowNs() - began) / 1e6);
        }
    }
    f.remoteCloseMedianMs = Percentile(samples, 0.5);
    f.remoteCloseWorstMs = Percentile(samples, 1.0);
}

} // namespace

Plan TinyPlan(bool keysOnly)
{
    Plan plan;
    plan.keysOnly = keysOnly;
    plan.keySamples = 5;
    plan.loneEscSamples = 3;
    plan.idleMilliseconds = 100;
    plan.outputBytes = std::size_t{256} << 10U;
    plan.pasteBytes = std::size_t{16} << 10U;
    plan.stalledPasteBytes = std::size_t{256} << 10U;
    plan.remoteCloseSamples = 2;
    return plan;
}

Figures MeasureRound(const Contender& contender, const Plan& plan)
{
    Figures f;
    if (!plan.outputOnly) {
        MeasureInteractive(contender, plan, f);
        if (plan.keysOnly) {
            return f;
        }
        MeasureNonBlockingIdle(contender, plan, f);
    }
    const OutputFigures plain = MeasureOutput(contender, plan, OutputText::Plain);
    f.outputMiBps = plain.mibPerSecond;
    f.outputCpuSeconds = plain.cpuSeconds;
    f.peakRssKiB = plain.peakRssKiB;
    const OutputFigures escapes = MeasureOutput(contender, plan, OutputText::Escapes);
    f.escapeOutputMiBps = escapes.mibPerSecond;
    f.escapeOutputCpuSeconds = escapes.cpuSeconds;
    if (plan.outputOnly) {
        return f;
    }
    MeasurePaste(contender, plan, f);
    if (contender.hasHotKeys) {
        MeasureShiftF1(contender, plan, f);
        MeasureRemoteClose(contender, plan, f);
    }
    return f;
}

} // namespace dorvik::bench
