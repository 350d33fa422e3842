#include "measures.h"

#include "arrival_service.h"
#include "process_tools.h"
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

constexpr std::size_t kOutputBytes = std::size_t{64} << 20U;
// Timed from here on, once the command has started and the flow runs.
constexpr std::size_t kOutputWarmUp = std::size_t{1} << 20U;
constexpr std::size_t kPasteBytes = std::size_t{1} << 20U;
constexpr std::size_t kStalledPasteBytes = std::size_t{8} << 20U;
constexpr int kSamples = 200;
constexpr auto kIdle = std::chrono::seconds(5);
constexpr int kPatienceMs = 60000;

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

Launch Under(const Contender& c, const std::string& port)
{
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        run.Type("\x01");
        if (run.WaitForOutput("\x01", 100)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            run.ReadOutput(0);
            run.ForgetTranscript();
            return;
        }
    }
    throw std::runtime_error("no echo from " + name);
}

double IdleCpuPercent(const Session& run)
{
    const std::int64_t cpu = test::TreeCpuNs(run.Pid());
    const std::int64_t wall = NowNs();
    std::this_thread::sleep_for(kIdle);
    return 100.0 * static_cast<double>(test::TreeCpuNs(run.Pid()) - cpu) / static_cast<double>(NowNs() - wall);
}

void MeasureInteractive(const Contender& c, const Plan& plan, Figures& f)
{
    const ArrivalService service;
    Session run(Under(c, service.Port()));
    WaitRelaying(run, c.name);
    while (service.NextArrival(0).has_value()) {
    }
    if (!plan.keysOnly) {
        f.idleCpuPercent = IdleCpuPercent(run);
    }
    std::vector<double> keys;
    std::vector<double> echoes;
    for (int i = 0; i < kSamples; ++i) {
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
    f.keyMedianUs = Percentile(keys, 0.5);
    f.keyP99Us = Percentile(keys, 0.99);
    f.echoMedianUs = Percentile(echoes, 0.5);
    f.echoP99Us = Percentile(echoes, 0.99);
}

// A parent that left standard input non-blocking must not make it spin.
void MeasureNonBlockingIdle(const Contender& c, Figures& f)
{
    const EchoService service({"--mode", "echo"});
    Launch launch = Under(c, service.Port());
    launch.nonBlockingInput = true;
    Session run(launch);
    WaitRelaying(run, c.name);
    f.idleNonBlockingCpuPercent = IdleCpuPercent(run);
}

void MeasureOutput(const Contender& c, Figures& f)
{
    const EchoService service({"--mode", "source", "--bytes", std::to_string(kOutputBytes), "--hold"});
    Session run(Under(c, service.Port()));
    std::size_t got = 0;
    std::int64_t cpu = 0;
    std::int64_t wall = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (got < kOutputBytes && std::chrono::steady_clock::now() < end) {
        const std::size_t before = got;
        got += run.ReadOutput(100);
        run.ForgetTranscript();
        if (before < kOutputWarmUp && got >= kOutputWarmUp) {
            cpu = test::TreeCpuNs(run.Pid());
            wall = NowNs();
        }
    }
    const double seconds = static_cast<double>(NowNs() - wall) / 1e9;
    f.outputCpuSeconds = static_cast<double>(test::TreeCpuNs(run.Pid()) - cpu) / 1e9;
    f.outputMiBps = static_cast<double>(got - kOutputWarmUp) / (1 << 20) / seconds;
    f.peakRssKiB = static_cast<double>(test::TreePeakRssKiB(run.Pid()));
}

std::size_t FileSize(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

void MeasurePaste(const Contender& c, Figures& f)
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
    const std::size_t start = FileSize(received);
    std::string text(kPasteBytes, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(' ' + (i * 7 + i / 97) % 95);
    }
    const std::int64_t began = NowNs();
    run.Paste(text);
    test::Eventually([&] { return FileSize(received) >= start + text.size(); }, kPatienceMs);
    f.pasteSeconds = static_cast<double>(NowNs() - began) / 1e9;
    f.pasteExact = dir.Read("received").substr(start) == text;
}

// The hot key behind a paste that a peer never reads: the time to the end.
void MeasureShiftF1(const Contender& c, Figures& f)
{
    const EchoService service({"--mode", "stall"});
    Session run(Under(c, service.Port()));
    run.WaitForOutput("shift-f2 to sleep", kPatienceMs);
    run.Paste(std::string(kStalledPasteBytes, 'p'));
    const std::int64_t began = NowNs();
    run.Type("\x1b[1;2P");
    f.shiftF1Seconds = run.WaitExit(kPatienceMs) ? static_cast<double>(NowNs() - began) / 1e9 : 999;
}

} // namespace

Figures MeasureRound(const Contender& contender, const Plan& plan)
{
    Figures f;
    MeasureInteractive(contender, plan, f);
    if (plan.keysOnly) {
        return f;
    }
    MeasureNonBlockingIdle(contender, f);
    MeasureOutput(contender, f);
    MeasurePaste(contender, f);
    if (contender.hasHotKeys) {
        MeasureShiftF1(contender, f);
    }
    return f;
}

} // namespace dorvik::bench
