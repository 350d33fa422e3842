#pragma once

// What /proc tells of a process and its descendants, and running a command;
// shared by the tests and the benchmark, so without GoogleTest.

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace dorvik::test {

// The process and every descendant, root first.
[[nodiscard]] std::vector<pid_t> ProcessTree(pid_t root);
// The direct children of every thread of pid.
[[nodiscard]] std::set<pid_t> Children(pid_t pid);
// CPU time of every thread of every process in the tree, in nanoseconds.
[[nodiscard]] std::int64_t TreeCpuNs(pid_t root);
// The user and system time of every thread of pid, in clock ticks; -1 when
// it is gone.
[[nodiscard]] long CpuTicks(pid_t pid);
// The peak resident memory of the tree, VmHWM summed, in KiB.
[[nodiscard]] long TreePeakRssKiB(pid_t root);
[[nodiscard]] std::size_t DescriptorCount(pid_t pid);
// How many of its descriptors are sockets.
[[nodiscard]] std::size_t SocketCount(pid_t pid);
// The state letter /proc shows ('R', 'S', 'T', 'Z', ...); 0 when it is gone.
[[nodiscard]] char ProcessState(pid_t pid);
// A line of /proc/pid/status, such as "SigIgn", without its name.
[[nodiscard]] std::string StatusField(pid_t pid, const std::string& name);
// Whether a process with this pid exists (a zombie counts).
[[nodiscard]] bool ProcessExists(pid_t pid);
// The bytes waiting in the pipe that is pid's descriptor fd; -1 when that
// cannot be told.
[[nodiscard]] int UnreadInPipe(pid_t pid, int fd);
// The live processes whose working directory is dir: a child left behind
// there, whether or not it got as far as saying who it is.
[[nodiscard]] std::vector<pid_t> ProcessesWorkingIn(const std::string& dir);

// Runs argv without a shell, standard input from /dev/null; its exit status
// and what it printed on standard output and error.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv);

// Pointers into strings for execve, ending in a null pointer.
[[nodiscard]] std::vector<char*> ArgvPointers(std::vector<std::string>& strings);

} // namespace dorvik::test
