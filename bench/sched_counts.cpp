/*
 * Measures scheduler activity of a process tree by listing its threads once and comparing totals
 * over that fixed list. The constructor sums each thread's switches from /proc as a baseline and
 * opens a perf counter per thread. Read sums the switches again and subtracts the baseline, while
 * the migration counters begin at zero when opened and need none.
 */
#include "sched_counts.h"

#include "process_tools.h"

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace dorvik::bench {

namespace {

std::vector<pid_t> Threads(pid_t root)
{
    std::vector<pid_t> threads;
    for (const pid_t pid : test::ProcessTree(root)) {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(("/proc/" + std::to_string(pid) + "/task").c_str()),
                                                      [](DIR* d) { return d != nullptr ? ::closedir(d) : 0; });
        if (!dir) {
            continue;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            if (entry->d_name[0] != '.') {
                threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
            }
        }
    }
    return threads;
}

std::int64_t Switches(pid_t tid)
{
    // A thread that has ended has no status file, so the stream yields no lines and it counts as
    // 0.
    std::ifstream status("/proc/" + std::to_string(tid) + "/status");
    std::int64_t total = 0;
    for (std::string line; std::getline(status, line);) {
        // Matches both the voluntary and the nonvoluntary line: 12 and 3 give 15.
        if (line.find("ctxt_switches:") != std::string::npos) {
            total += std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    return total;
}

Fd OpenMigrationCounter(pid_t tid)
{
    perf_event_attr attr{};
    attr.type = PERF_TYPE_SOFTWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_SW_CPU_MIGRATIONS;
    // The first -1 follows the thread on any CPU, the second puts the counter in no group.
    return Fd(static_cast<int>(::syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC)));
}

} // namespace

TreeSchedCounter::TreeSchedCounter(pid_t root) : threads_(Threads(root))
{
    for (const pid_t tid : threads_) {
        switchesAtStart_ += Switches(tid);
        Fd counter = OpenMigrationCounter(tid);
        if (!counter.Valid()) {
            migrations_.clear();
            break;
        }
        migrations_.push_back(std::move(counter));
    }
}

SchedCounts TreeSchedCounter::Read() const
{
    SchedCounts counts;
    for (const pid_t tid : threads_) {
        counts.switches += Switches(tid);
    }
    counts.switches -= switchesAtStart_;
    // A sum is given only when every listed thread has a counter; an empty list leaves migrations
    // unset.
    if (!migrations_.empty() && migrations_.size() == threads_.size()) {
        std::int64_t total = 0;
        for (const Fd& counter : migrations_) {
            std::uint64_t value = 0;
            if (::read(counter.Get(), &value, sizeof value) != sizeof value) {
                return counts;
            }
            total += static_cast<std::int64_t>(value);
        }
        counts.migrations = total;
    }
    return counts;
}

} // namespace dorvik::bench
