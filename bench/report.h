#pragma once

#include "measures.h"

#include <map>
#include <string>
#include <vector>

namespace dorvik::bench {

// Every round's figures of every command, by the command's name.
using Results = std::map<std::string, std::vector<Figures>>;

// The table of medians, in the order of names.
void PrintTable(const std::vector<std::string>& names, const Results& results);
// Each command's medians against the base command's.
void PrintRatios(const std::vector<std::string>& names, const Results& results, const std::string& base);
// Key latency against the base, as the median of the per-round ratios: one
// round's noise moves both commands of that round alike.
void PrintRoundRatios(const std::vector<std::string>& names, const Results& results, const std::string& base);

} // namespace dorvik::bench
