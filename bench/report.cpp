#include "report.h"

#include <algorithm>
#include <cstdio>

namespace dorvik::bench {

namespace {

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MedianOf(const std::vector<Figures>& rounds, double Figures::*field)
{
    std::vector<double> values;
    values.reserve(rounds.size());
    for (const Figures& r : rounds) {
        values.push_back(r.*field);
    }
    return Median(values);
}

// The highest figure; -1 when every round had none.
double WorstOf(const std::vector<Figures>& rounds, double Figures::*field)
{
    double worst = -1;
    for (const Figures& r : rounds) {
        worst = std::max(worst, r.*field);
    }
    return worst;
}

bool AllExact(const std::vector<Figures>& rounds)
{
    return std::all_of(rounds.begin(), rounds.end(), [](const Figures& r) { return r.pasteExact; });
}

} // namespace

void PrintTable(const std::vector<std::string>& names, const Results& results)
{
    std::printf("| command | idle CPU %% | idle CPU %%, non-blocking input | key µs median | key µs p99 | echo µs "
                "median | echo µs p99 | output MiB/s | output CPU s | peak RSS KiB | paste exact | paste s | "
                "Shift-F1 s, worst |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const std::string& name : names) {
        const std::vector<Figures>& r = results.at(name);
        const double shiftF1 = WorstOf(r, &Figures::shiftF1Seconds);
        std::printf("| %s | %.3f | %.3f | %.0f | %.0f | %.0f | %.0f | %.1f | %.3f | %.0f | %s | %.3f | ", name.c_str(),
                    MedianOf(r, &Figures::idleCpuPercent), MedianOf(r, &Figures::idleNonBlockingCpuPercent),
                    MedianOf(r, &Figures::keyMedianUs), MedianOf(r, &Figures::keyP99Us),
                    MedianOf(r, &Figures::echoMedianUs), MedianOf(r, &Figures::echoP99Us),
                    MedianOf(r, &Figures::outputMiBps), MedianOf(r, &Figures::outputCpuSeconds),
                    MedianOf(r, &Figures::peakRssKiB), AllExact(r) ? "yes" : "NO", MedianOf(r, &Figures::pasteSeconds));
        if (shiftF1 < 0) {
            std::printf("- |\n");
        } else {
            std::printf("%.3f |\n", shiftF1);
        }
    }
}

void PrintRatios(const std::vector<std::string>& names, const Results& results, const std::string& base)
{
    std::printf("\nratios of medians to %s (lower is better, except MiB/s):\n\n", base.c_str());
    std::printf("| command | key median | echo median | output MiB/s | output CPU | peak RSS |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const std::vector<Figures>& b = results.at(base);
    for (const std::string& name : names) {
        const std::vector<Figures>& r = results.at(name);
        const auto ratio = [&](double Figures::*field) { return MedianOf(r, field) / MedianOf(b, field); };
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", name.c_str(), ratio(&Figures::keyMedianUs),
                    ratio(&Figures::echoMedianUs), ratio(&Figures::outputMiBps), ratio(&Figures::outputCpuSeconds),
                    ratio(&Figures::peakRssKiB));
    }
}

void PrintRoundRatios(const std::vector<std::string>& names, const Results& results, const std::string& base)
{
    std::printf("\nkey latency median to %s, median of the per-round ratios:\n\n", base.c_str());
    const std::vector<Figures>& b = results.at(base);
    for (const std::string& name : names) {
        const std::vector<Figures>& r = results.at(name);
        std::vector<double> ratios;
        for (std::size_t i = 0; i < r.size() && i < b.size(); ++i) {
            ratios.push_back(r[i].keyMedianUs / b[i].keyMedianUs);
        }
        std::printf("- %s: %.2f\n", name.c_str(), Median(ratios));
    }
}

} // namespace dorvik::bench
