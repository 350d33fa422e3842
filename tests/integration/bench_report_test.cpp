// The benchmark's report shows a figure only where the run measured it.

#include "process_tools.h"
#include "report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dorvik::bench {
namespace {

// --- the formatting, on figures made up for it ---

std::vector<Figures> KeyRounds(const std::vector<std::optional<double>>& keys)
{
    // The index is the round, so a round without a key figure keeps its place as an empty
    // optional, and command and base still pair up by position.
    std::vector<Figures> rounds(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        rounds[i].keyMedianUs = keys[i];
    }
    return rounds;
}

// One case of figures in and cells out. Entry i of command and entry i of base belong to the same
// round, and the expected strings are the cells as printed with two decimals.
struct RatioCase {
    const char* name;
    std::vector<std::optional<double>> command;
    std::vector<std::optional<double>> base;
    std::string roundRatio; // median of the per-round ratios
    // Ratio of the two medians, each taken over its own side's measured rounds, so it can differ
    // from roundRatio when rounds are missing.
    std::string medianRatio;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const RatioCase& c, std::ostream* out)
{
    *out << c.name;
}

class Ratios : public testing::TestWithParam<RatioCase> {};

TEST_P(Ratios, ShowOnlyWhatBothSidesMeasured)
{
    const std::vector<Figures> command = KeyRounds(GetParam().command);
    const std::vector<Figures> base = KeyRounds(GetParam().base);
    // The first check divides within each round and then takes the median; the second takes each
    // side's median and then divides.
    EXPECT_EQ(Cell(MedianRoundRatio(command, base, &Figures::keyMedianUs), 2), GetParam().roundRatio);
    EXPECT_EQ(Cell(Ratio(MedianOf(command, &Figures::keyMedianUs), MedianOf(base, &Figures::keyMedianUs)), 2),
              GetParam().medianRatio);
}

constexpr std::nullopt_t kNone = std::nullopt;

// In MissingRoundsLeftOut only the third round has both sides, so the per-round ratio is 50 / 100
// = 0.50. The medians use what each side has: 300 and 50 for the command, where the upper of the
// two counts, and 100 for the base, giving 3.00. BaseZero expects a division by zero to show no
// figure rather than an infinity.
INSTANTIATE_TEST_SUITE_P(
    Report, Ratios,
    testing::Values(RatioCase{"BothMeasured", {200, 300, 400}, {100, 100, 100}, "3.00", "3.00"},
                    RatioCase{"BaseSkipped", {200, 300}, {kNone, kNone}, kNoFigure, kNoFigure},
                    RatioCase{"CommandSkipped", {kNone, kNone}, {100, 100}, kNoFigure, kNoFigure},
                    RatioCase{"BaseZero", {200}, {0}, kNoFigure, kNoFigure},
                    // Only rounds with both sides count, and a missing figure is no 0.
                    RatioCase{"MissingRoundsLeftOut", {kNone, 300, 50}, {100, kNone, 100}, "0.50", "3.00"},
                    RatioCase{"NoRounds", {}, {}, kNoFigure, kNoFigure}),
    [](const testing::TestParamInfo<RatioCase>& p) { return std::string(p.param.name); });

TEST(Report, TableShowsADashForEveryMeasureNotTaken)
{
    Figures keys;
    keys.keyMedianUs = 300;
    Figures all = keys;
    all.idleCpuPercent = 0.0;
    all.pasteExact = true;
    all.shiftF1Seconds = 0.2;
    all.remoteCloseMedianMs = 0.6;
    all.remoteCloseWorstMs = 1.5;
    const std::string table = Table({"keys", "all"}, {{"keys", {keys}}, {"all", {all}}});
    const std::string dashes = std::string(" | ") + kNoFigure;
    const std::size_t keysRow = table.find("| keys |");
    ASSERT_NE(keysRow, std::string::npos) << table;
    const std::string row = table.substr(keysRow, table.find('\n', keysRow) - keysRow);
    // Idle CPU, then the key latency; the paste check, Shift-F1 and the
    // remote's close at the end.
    EXPECT_EQ(row.rfind("| keys" + dashes + dashes + " | 300 |", 0), 0U) << table;
    EXPECT_EQ(row.substr(row.size() - (4 * dashes.size()) - 2), dashes + dashes + dashes + dashes + " |") << table;
    // A measured 0 is a figure.
    EXPECT_NE(table.find("| all | 0.000 |"), std::string::npos) << table;
    EXPECT_NE(table.find(" | yes | 0.200 | 0.6 | 1.5 |\n"), std::string::npos) << table;
}

// A lone ESC stands against the 50 ms hold, not against a peer, which
// holds none: the program's row says how many holds it waited.
TEST(Report, LoneEscStandsAgainstItsHold)
{
    std::vector<Figures> program(3);
    std::vector<Figures> peer(3);
    const std::vector<double> programMs{101, 99, 140};
    for (std::size_t i = 0; i < program.size(); ++i) {
        program[i].loneEscMedianMs = programMs[i];
        peer[i].loneEscMedianMs = 0.25;
    }
    const Results results{{"program", program},
                          {"peer", peer},
                          {"floor", std::vector<Figures>(3)},
                          {"threaded", std::vector<Figures>(3)}};
    const std::string table = RoundRatios({"program", "peer", "floor", "threaded"}, results, "floor", "threaded");
    const std::string header = table.substr(table.find("| command"), table.find('\n', table.find("| command")));
    const std::string dash = kNoFigure;
    // The key ratios first, then the lone ESC's, then output CPU.
    EXPECT_NE(header.find("| key median to floor | lone ESC median to 50 ms | output CPU"), std::string::npos) << table;
    EXPECT_NE(table.find("| program | " + dash + " | " + dash + " | 2.02 | "), std::string::npos) << table;
    EXPECT_NE(table.find("| peer | " + dash + " | " + dash + " | 0.01 | "), std::string::npos) << table;
    EXPECT_NE(table.find("| floor | " + dash + " | " + dash + " | " + dash + " | "), std::string::npos) << table;
}

// --- the report of real runs of the benchmark, at its smallest sizes ---

using Row = std::vector<std::string>;

// The report's markdown tables, each a list of rows with the header first.
std::vector<std::vector<Row>> Tables(const std::string& report)
{
    std::vector<std::vector<Row>> tables;
    bool inTable = false;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("|---")) {
            continue;
        }
        if (!line.starts_with("| ")) {
            inTable = false;
            continue;
        }
        Row cells;
        std::istringstream fields(line.substr(2));
        for (std::string cell; std::getline(fields, cell, '|');) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        if (!inTable) {
            tables.emplace_back();
            inTable = true;
        }
        tables.back().push_back(cells);
    }
    return tables;
}

bool IsFigure(const std::string& cell)
{
    char* end = nullptr;
    const double value = std::strtod(cell.c_str(), &end);
    // The end pointer must have reached the terminator, which refuses "12x". An empty cell would
    // pass that test too, hence the check for empty, and isfinite refuses the "nan" and "inf" that
    // strtod accepts.
    return !cell.empty() && *end == '\0' && std::isfinite(value);
}

// Which measure each column of the report stands on.
const std::map<std::string, std::string>& MeasureOfColumn()
{
    static const std::map<std::string, std::string> kMeasures{
        {"idle CPU %", "idle"},
        {"idle CPU %, non-blocking input", "idle"},
        {"key µs median", "keys"},
        {"key µs p99", "keys"},
        {"echo µs median", "keys"},
        {"echo µs p99", "keys"},
        {"lone ESC ms median", "keys"},
        {"lone ESC ms p95", "keys"},
        {"switches / key", "keys"},
        {"migrations / key", "migrations"},
        {"output MiB/s", "output"},
        {"output CPU s", "output"},
        {"escapes MiB/s", "output"},
        {"escapes CPU s", "output"},
        {"peak RSS KiB", "output"},
        {"paste s", "paste"},
        {"paste exact", "paste"},
        {"Shift-F1 s, worst", "hot key"},
        {"remote close ms, median", "hot key"},
        {"remote close ms, worst", "hot key"},
        {"key median", "keys"},
        {"echo median", "keys"},
        {"output CPU", "output"},
        {"escapes CPU", "output"},
        {"peak RSS", "output"},
        {"key median to two-thread relay", "keys"},
        {"key median to floor relay", "keys"},
        {"lone ESC median to 50 ms", "keys"},
        {"output CPU to floor relay", "output"},
        {"escapes CPU to floor relay", "output"},
    };
    return kMeasures;
}

// The measures are names from the right-hand side of MeasureOfColumn; a column whose measure is
// not in the set must show no figure.
struct ModeCase {
    const char* name;
    std::vector<std::string> options;
    std::set<std::string> measures;
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class Modes : public testing::TestWithParam<ModeCase> {};

TEST_P(Modes, EveryFigureShownWasMeasured)
{
    std::vector<std::string> argv{DORVIK_BENCH_PROGRAM, "--dorvik64", DORVIK_PROGRAM, "--dorvik32",
                                  DORVIK_PROGRAM,       "--tiny",     "--rounds",     "2"};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    const test::CommandResult run = test::RunCommand(argv);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* impossible : {"nan", "inf"}) {
        EXPECT_EQ(run.output.find(impossible), std::string::npos) << run.output;
    }
    // The figures, the per-round ratios, the ratios to the floor and to socat.
    const std::vector<std::vector<Row>> tables = Tables(run.output);
    ASSERT_EQ(tables.size(), 4U) << run.output;
    std::set<std::string> measures = GetParam().measures;
    // Where the machine lets perf events be opened; the floor relay's row says which.
    const std::vector<Row>& figures = tables.front();
    const auto column = std::find(figures.front().begin(), figures.front().end(), "migrations / key");
    ASSERT_NE(column, figures.front().end());
    for (const Row& row : figures) {
        if (row.front() == "floor relay" &&
            IsFigure(row.at(static_cast<std::size_t>(column - figures.front().begin())))) {
            measures.insert("migrations");
        }
    }
    // At these sizes a command's CPU time can round to nothing, and a ratio
    // to nothing has no figure.
    const auto zeroCpu = [&](const std::string& ratioColumn) {
        const std::string figure =
            ratioColumn.find("escapes CPU") != std::string::npos ? "escapes CPU s" : "output CPU s";
        const auto at = std::find(figures.front().begin(), figures.front().end(), figure);
        const auto index = static_cast<std::size_t>(at - figures.front().begin());
        return at != figures.front().end() && std::any_of(figures.begin() + 1, figures.end(),
                                                          [&](const Row& row) { return row.at(index) == "0.000"; });
    };
    std::size_t rows = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const std::vector<Row>& table = tables[t];
        const Row& header = table.front();
        for (std::size_t r = 1; r < table.size(); ++r, ++rows) {
            const Row& row = table[r];
            ASSERT_EQ(row.size(), header.size()) << run.output;
            const bool hotKeys = row.front().starts_with("dorvik");
            for (std::size_t c = 1; c < row.size(); ++c) {
                const std::string& measure = MeasureOfColumn().at(header[c]);
                const bool measured = measures.contains(measure) && (measure != "hot key" || hotKeys);
                const bool cpuOfNothing =
                    t > 0 && header[c].find("CPU") != std::string::npos && zeroCpu(header[c]) && row[c] == kNoFigure;
                const bool shown = header[c] == "paste exact" ? row[c] == "yes" : IsFigure(row[c]) || cpuOfNothing;
                EXPECT_TRUE(measured ? shown : row[c] == kNoFigure)
                    << row.front() << ", " << header[c] << ": " << row[c] << "\n"
                    << run.output;
            }
        }
    }
    EXPECT_EQ(rows, 4U * 6U); // every command in every table
}

INSTANTIATE_TEST_SUITE_P(Bench, Modes,
                         testing::Values(ModeCase{"KeysOnly", {"--keys-only"}, {"keys"}},
                                         ModeCase{"OutputOnly", {"--output-only"}, {"output"}},
                                         ModeCase{"Everything", {}, {"idle", "keys", "output", "paste", "hot key"}}),
                         [](const testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace dorvik::bench
