#include "report.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace dorvik::bench {

namespace {

using Field = std::optional<double> Figures::*;

// Headings and cells both come from one list of these, so a new entry adds a column without
// further changes to the table code.
struct Column {
    const char* header;
    Field field;
    int decimals;
};

// The table's columns but the paste check and the ends, in their order.
constexpr std::array kColumns{
    Column{"idle CPU %", &Figures::idleCpuPercent, 3},
    Column{"idle CPU %, non-blocking input", &Figures::idleNonBlockingCpuPercent, 3},
    Column{"key µs median", &Figures::keyMedianUs, 0},
    Column{"key µs p99", &Figures::keyP99Us, 0},
    Column{"echo µs median", &Figures::echoMedianUs, 0},
    Column{"echo µs p99", &Figures::echoP99Us, 0},
    Column{"lone ESC ms median", &Figures::loneEscMedianMs, 1},
    Column{"lone ESC ms p95", &Figures::loneEscP95Ms, 1},
    Column{"switches / key", &Figures::switchesPerKey, 1},
    Column{"migrations / key", &Figures::migrationsPerKey, 2},
    Column{"output MiB/s", &Figures::outputMiBps, 1},
    Column{"output CPU s", &Figures::outputCpuSeconds, 3},
    Column{"escapes MiB/s", &Figures::escapeOutputMiBps, 1},
    Column{"escapes CPU s", &Figures::escapeOutputCpuSeconds, 3},
    Column{"peak RSS KiB", &Figures::peakRssKiB, 0},
    Column{"paste s", &Figures::pasteSeconds, 3},
};

std::optional<double> Median(std::vector<double> values)
{
    if (values.empty()) {
        return std::nullopt;
    }
    std::ranges::sort(values);
    return values[values.size() / 2];
}

std::optional<double> WorstOf(const std::vector<Figures>& rounds, Field field)
{
    std::optional<double> worst;
    for (const Figures& r : rounds) {
        if (const std::optional<double>& value = r.*field) {
            worst = std::max(worst.value_or(*value), *value);
        }
    }
    return worst;
}

// yes when every round that checked found it exact.
std::string PasteCell(const std::vector<Figures>& rounds)
{
    std::optional<bool> exact;
    for (const Figures& r : rounds) {
        if (r.pasteExact) {
            // One mismatch sticks, whatever later rounds find. Rounds that did not check are
            // passed over and do not count as a failure.
            exact = exact.value_or(true) && *r.pasteExact;
        }
    }
    return exact ? (*exact ? "yes" : "NO") : kNoFigure;
}

// No peer holds an ESC, so the program's lone ESC stands against the hold
// it means to make: 1.00 is the hold alone, a peer's is near 0.
constexpr double kEscapeHoldMs = 50;
constexpr const char* kLoneEscToHold = "lone ESC median to 50 ms";

std::optional<double> LoneEscToHold(const std::vector<Figures>& rounds)
{
    const std::optional<double> median = MedianOf(rounds, &Figures::loneEscMedianMs);
    return median ? std::optional<double>(*median / kEscapeHoldMs) : std::nullopt;
}

std::string Row(const std::string& name, const std::vector<std::string>& cells)
{
    // The name takes a cell of its own, so a row is one wider than the cells given; the count
    // passed to Rule() must include it.
    std::string row = "| " + name;
    for (const std::string& cell : cells) {
        row += " | " + cell;
    }
    return row + " |\n";
}

std::string Rule(std::size_t columns)
{
    std::string rule = "|";
    for (std::size_t i = 0; i < columns; ++i) {
        rule += "---|";
    }
    return rule + "\n";
}

} // namespace

std::string Cell(std::optional<double> value, int decimals)
{
    if (!value) {
        return kNoFigure;
    }
    // A longer number is cut at 63 characters, not written past the end.
    std::array<char, 64> text{};
    (void)std::snprintf(text.data(), text.size(), "%.*f", decimals, *value);
    return text.data();
}

std::optional<double> MedianOf(const std::vector<Figures>& rounds, Field field)
{
    std::vector<double> values;
    for (const Figures& r : rounds) {
        if (const std::optional<double>& value = r.*field) {
            values.push_back(*value);
        }
    }
    return Median(values);
}

std::optional<double> Ratio(std::optional<double> a, std::optional<double> b)
{
    // A base of zero gives no ratio, so the table shows no infinity.
    if (!a || !b || *b == 0) {
        return std::nullopt;
    }
    return *a / *b;
}

std::optional<double> MedianRoundRatio(const std::vector<Figures>& a, const std::vector<Figures>& base, Field field)
{
    std::vector<double> ratios;
    // Pairs round i of one command with round i of the base, so that slow drift of the machine
    // largely cancels out. For 20, 40, 30 against 10, 20, 10 the ratios are 2, 2, 3 and the median
    // is 2, while the ratio of the medians would be 30 / 10 = 3. A round that lacks either figure
    // drops out as a pair.
    for (std::size_t i = 0; i < a.size() && i < base.size(); ++i) {
        if (const std::optional<double> ratio = Ratio(a[i].*field, base[i].*field)) {
            ratios.push_back(*ratio);
        }
    }
    return Median(ratios);
}

std::string Table(const std::vector<std::string>& names, const Results& results)
{
    std::vector<std::string> headers;
    headers.reserve(kColumns.size() + 4);
    for (const Column& column : kColumns) {
        headers.emplace_back(column.header);
    }
    headers.emplace_back("paste exact");
    headers.emplace_back("Shift-F1 s, worst");
    headers.emplace_back("remote close ms, median");
    headers.emplace_back("remote close ms, worst");
    std::string table = Row("command", headers) + Rule(headers.size() + 1);
    for (const std::string& name : names) {
        const std::vector<Figures>& rounds = results.at(name);
        std::vector<std::string> cells;
        cells.reserve(kColumns.size() + 4);
        for (const Column& column : kColumns) {
            cells.push_back(Cell(MedianOf(rounds, column.field), column.decimals));
        }
        cells.push_back(PasteCell(rounds));
        cells.push_back(Cell(WorstOf(rounds, &Figures::shiftF1Seconds), 3));
        cells.push_back(Cell(MedianOf(rounds, &Figures::remoteCloseMedianMs), 1));
        cells.push_back(Cell(WorstOf(rounds, &Figures::remoteCloseWorstMs), 1));
        table += Row(name, cells);
    }
    return table;
}

std::string Ratios(const std::vector<std::string>& names, const Results& results, const std::string& base)
{
    // In the order of the headings written out below; the two lists must change together.
    constexpr std::array<Field, 7> kFields{&Figures::keyMedianUs,       &Figures::echoMedianUs,
                                           &Figures::outputMiBps,       &Figures::outputCpuSeconds,
                                           &Figures::escapeOutputMiBps, &Figures::escapeOutputCpuSeconds,
                                           &Figures::peakRssKiB};
    std::string table = "ratios of medians to " + base + " (lower is better, except MiB/s):\n\n" +
                        Row("command", {"key median", "echo median", "output MiB/s", "output CPU", "escapes MiB/s",
                                        "escapes CPU", "peak RSS"}) +
                        Rule(kFields.size() + 1);
    const std::vector<Figures>& b = results.at(base);
    for (const std::string& name : names) {
        const std::vector<Figures>& r = results.at(name);
        std::vector<std::string> cells;
        cells.reserve(kFields.size());
        for (const Field field : kFields) {
            // The base has a row too, which reads 1.00 wherever it has a nonzero figure.
            cells.push_back(Cell(Ratio(MedianOf(r, field), MedianOf(b, field)), 2));
        }
        table += Row(name, cells);
    }
    return table;
}

std::string RoundRatios(const std::vector<std::string>& names, const Results& results, const std::string& floor,
                        const std::string& threaded)
{
    std::string table = "medians of the per-round ratios:\n\n" +
                        Row("command", {"key median to " + threaded, "key median to " + floor, kLoneEscToHold,
                                        "output CPU to " + floor, "escapes CPU to " + floor}) +
                        Rule(6);
    const std::vector<Figures>& f = results.at(floor);
    const std::vector<Figures>& t = results.at(threaded);
    for (const std::string& name : names) {
        const std::vector<Figures>& r = results.at(name);
        table += Row(name, {Cell(MedianRoundRatio(r, t, &Figures::keyMedianUs), 2),
                            Cell(MedianRoundRatio(r, f, &Figures::keyMedianUs), 2), Cell(LoneEscToHold(r), 2),
                            Cell(MedianRoundRatio(r, f, &Figures::outputCpuSeconds), 2),
                            Cell(MedianRoundRatio(r, f, &Figures::escapeOutputCpuSeconds), 2)});
    }
    return table;
}

} // namespace dorvik::bench
