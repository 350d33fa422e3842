#pragma once

#include "host/fd.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace dorvik::bench {

struct SchedCounts {
    std::int64_t switches = 0;                // voluntary and not
    std::optional<std::int64_t> migrations{}; // none where perf events cannot be opened
};

// Counts the context switches and CPU migrations of every thread of a
// process tree from construction on. Threads that start later are not seen.
class TreeSchedCounter {
public:
    explicit TreeSchedCounter(pid_t root);

    [[nodiscard]] SchedCounts Read() const;

private:
    std::vector<pid_t> threads_;
    std::int64_t switchesAtStart_ = 0;
    std::vector<Fd> migrations_; // empty when one could not be opened
};

} // namespace dorvik::bench
