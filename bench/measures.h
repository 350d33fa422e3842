#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dorvik::bench {

// What one round measured of one command; a measure the round did not take
// (or that produced no sample) stays empty, and the report shows it as such.
struct Figures {
    std::optional<double> idleCpuPercent;
    std::optional<double> idleNonBlockingCpuPercent;
    std::optional<double> keyMedianUs;
    std::optional<double> keyP99Us;
    std::optional<double> echoMedianUs;
    std::optional<double> echoP99Us;
    // A lone ESC typed to its arrival: the program holds it first.
    std::optional<double> loneEscMedianMs;
    std::optional<double> loneEscP95Ms;
    // Of the whole tree, over the keys and their echoes, per key.
    std::optional<double> switchesPerKey;
    std::optional<double> migrationsPerKey; // where perf events may be opened
    std::optional<double> outputMiBps;
    std::optional<double> outputCpuSeconds;
    // The same amount of output with an escape sequence every 80 bytes.
    std::optional<double> escapeOutputMiBps;
    std::optional<double> escapeOutputCpuSeconds;
    std::optional<double> peakRssKiB;
    std::optional<double> pasteSeconds;
    std::optional<bool> pasteExact;
    std::optional<double> shiftF1Seconds; // commands with the hot key only
    // From the remote's close to the end line, while the command sits idle
    // (commands with an end line only): the median and the worst of a round.
    std::optional<double> remoteCloseMedianMs;
    std::optional<double> remoteCloseWorstMs;
};

// A command to measure: its argv, given the port of 127.0.0.1 to reach.
struct Contender {
    std::string name;
    std::vector<std::string> (*argv)(const std::string& path, const std::string& port);
    std::string path;
    bool hasHotKeys = false;
};

// What a round measures, and how much of it.
struct Plan {
    bool keysOnly = false;   // latencies alone, for quick comparisons
    bool outputOnly = false; // the output measures alone, plain and with escapes
    int keySamples = 200;
    int loneEscSamples = 40;
    int idleMilliseconds = 5000;
    std::size_t outputBytes = std::size_t{64} << 20U;
    std::size_t pasteBytes = std::size_t{1} << 20U;
    std::size_t stalledPasteBytes = std::size_t{8} << 20U;
    int remoteCloseSamples = 10;
};

// Sizes that only show the harness works; its figures mean nothing.
[[nodiscard]] Plan TinyPlan(bool keysOnly);

// One round of every measure of one command.
Figures MeasureRound(const Contender& contender, const Plan& plan);

} // namespace dorvik::bench
