#pragma once

#include "measures.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dorvik::bench {

// Every round's figures of every command, by the command's name; the
// commands ran alternating, so round i of each ran at about the same time.
using Results = std::map<std::string, std::vector<Figures>>;

// What a table shows where a measure has no figure: a mode skipped it, it
// produced no sample, or a ratio lacks a side.
inline constexpr const char* kNoFigure = "–";

// A figure with its decimals, or kNoFigure.
[[nodiscard]] std::string Cell(std::optional<double> value, int decimals);
// The median of the rounds that have the figure; nothing if none has.
[[nodiscard]] std::optional<double> MedianOf(const std::vector<Figures>& rounds,
                                             std::optional<double> Figures::* field);
// a / b, where both are there and b is not 0.
[[nodiscard]] std::optional<double> Ratio(std::optional<double> a, std::optional<double> b);
// The median over the rounds of a's figure over base's figure in the same round.
[[nodiscard]] std::optional<double> MedianRoundRatio(const std::vector<Figures>& a, const std::vector<Figures>& base,
                                                     std::optional<double> Figures::* field);

// The table of medians, in the order of names (markdown).
[[nodiscard]] std::string Table(const std::vector<std::string>& names, const Results& results);
// Each command's medians against the base command's.
[[nodiscard]] std::string Ratios(const std::vector<std::string>& names, const Results& results,
                                 const std::string& base);
// Key latency against each anchor and output CPU against the floor, as the
// median of the per-round ratios: one round's noise moves both commands of
// that round alike.
[[nodiscard]] std::string RoundRatios(const std::vector<std::string>& names, const Results& results,
                                      const std::string& floor, const std::string& threaded);

} // namespace dorvik::bench
