#pragma once

#include <string>
#include <vector>

namespace dorvik::bench {

// What one round measures of one command.
struct Figures {
    double idleCpuPercent = 0;
    double idleNonBlockingCpuPercent = 0;
    double keyMedianUs = 0;
    double keyP99Us = 0;
    double echoMedianUs = 0;
    double echoP99Us = 0;
    double outputMiBps = 0;
    double outputCpuSeconds = 0;
    double peakRssKiB = 0;
    double pasteSeconds = 0;
    bool pasteExact = true;
    double shiftF1Seconds = -1; // commands without the hot key: -1
};

// A command to measure: its argv, given the port of 127.0.0.1 to reach.
struct Contender {
    std::string name;
    std::vector<std::string> (*argv)(const std::string& path, const std::string& port);
    std::string path;
    bool hasHotKeys = false;
};

struct Plan {
    bool keysOnly = false; // latencies alone, for quick comparisons
};

// One round of every measure of one command.
Figures MeasureRound(const Contender& contender, const Plan& plan);

} // namespace dorvik::bench
