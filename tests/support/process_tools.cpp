#include "process_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace dorvik::test {

namespace {

using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

Directory OpenDirectory(const std::string& path)
{
    return {::opendir(path.c_str()), [](DIR* dir) { return dir != nullptr ? ::closedir(dir) : 0; }};
}

// The names in a directory, without "." and "..".
std::vector<std::string> Entries(const std::string& path)
{
    std::vector<std::string> names;
    const Directory dir = OpenDirectory(path);
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        // This drops other names that begin with a dot as well.
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
        }
    }
    return names;
}

std::string Proc(pid_t pid)
{
    return "/proc/" + std::to_string(pid);
}

std::string Path(const std::string& directory, const std::string& entry, const char* file)
{
    std::string path = directory;
    path.append("/").append(entry).append("/").append(file);
    return path;
}

// The fields of /proc/pid/stat after the command name: state, parent, ...
std::istringstream StatFields(pid_t pid)
{
    std::ifstream stat(Proc(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name may itself hold spaces and parentheses, so the last one counts: "7 (a) b) S 1"
    // leaves "S 1", two characters past it.
    const std::size_t close = line.rfind(')');
    return std::istringstream(close == std::string::npos || close + 2 > line.size() ? "" : line.substr(close + 2));
}

} // namespace

std::vector<pid_t> ProcessTree(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    for (const std::string& name : Entries("/proc")) {
        // Names that are not numbers, such as "self", become 0 and are skipped.
        const auto pid = static_cast<pid_t>(std::atoi(name.c_str()));
        char state = 0;
        pid_t parent = 0;
        if (pid > 0 && StatFields(pid) >> state >> parent) {
            parents[pid] = parent;
        }
    }
    std::vector<pid_t> tree{root};
    // The list grows while it is walked, hence the index. With 11 a child of 10 and 12 of 11, it
    // goes from 10 to 10, 11 to 10, 11, 12. The root stays in even if it has gone.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[i]) {
                tree.push_back(pid);
            }
        }
    }
    return tree;
}

std::set<pid_t> Children(pid_t pid)
{
    std::set<pid_t> children;
    const std::string tasks = Proc(pid) + "/task";
    for (const std::string& task : Entries(tasks)) {
        // The kernel lists a child under the thread that forked it, so one thread's list would not
        // do.
        std::ifstream list(Path(tasks, task, "children"));
        for (pid_t child = 0; list >> child;) {
            children.insert(child);
        }
    }
    return children;
}

std::int64_t TreeCpuNs(pid_t root)
{
    std::int64_t total = 0;
    for (const pid_t pid : ProcessTree(root)) {
        const std::string tasks = Proc(pid) + "/task";
        for (const std::string& task : Entries(tasks)) {
            // The first field is the time spent on a CPU. Threads that have ended are no longer
            // listed, so a later total can be smaller.
            std::ifstream schedstat(Path(tasks, task, "schedstat"));
            std::int64_t onCpu = 0;
            if (schedstat >> onCpu) {
                total += onCpu;
            }
        }
    }
    return total;
}

long CpuTicks(pid_t pid)
{
    std::ifstream stat(Proc(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
        return -1;
    }
    // The name may hold blanks; the fields after it start with the state.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    // utime and stime are the 14th and 15th fields, the state the 3rd.
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    long utime = 0;
    long stime = 0;
    return fields >> utime >> stime ? utime + stime : -1;
}

long TreePeakRssKiB(pid_t root)
{
    long total = 0;
    for (const pid_t pid : ProcessTree(root)) {
        // The number is read up to " kB"; a missing field counts as 0. Pages shared by processes
        // count once in each.
        total += std::atol(StatusField(pid, "VmHWM").c_str());
    }
    return total;
}

std::size_t DescriptorCount(pid_t pid)
{
    // For the calling process this includes the descriptor that the listing itself holds open.
    return Entries(Proc(pid) + "/fd").size();
}

std::size_t SocketCount(pid_t pid)
{
    const std::string directory = Proc(pid) + "/fd";
    std::size_t sockets = 0;
    for (const std::string& entry : Entries(directory)) {
        std::error_code error;
        const std::filesystem::path link = std::filesystem::path(directory) / entry;
        const std::string target = std::filesystem::read_symlink(link, error).string();
        sockets += target.starts_with("socket:") ? 1U : 0U;
    }
    return sockets;
}

char ProcessState(pid_t pid)
{
    char state = 0;
    StatFields(pid) >> state;
    return state;
}

std::string StatusField(pid_t pid, const std::string& name)
{
    std::ifstream status(Proc(pid) + "/status");
    // The colon keeps a name from matching a longer one that starts with it.
    const std::string label = name + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(label)) {
            const std::size_t start = line.find_first_not_of(" \t", label.size());
            return start == std::string::npos ? "" : line.substr(start);
        }
    }
    return "";
}

bool ProcessExists(pid_t pid)
{
    // Signal 0 only probes; EPERM still means the process exists. Zero and negative numbers would
    // address process groups.
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

int UnreadInPipe(pid_t pid, int fd)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // Opening through /proc gives a new read end of the same pipe, and asking for the count
    // consumes nothing. It must be closed again, or the pipe would keep a reader.
    const int pipe = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0) {
        return -1;
    }
    int unread = 0;
    const bool known = ::ioctl(pipe, FIONREAD, &unread) == 0;
    ::close(pipe);
    return known ? unread : -1;
}

std::vector<pid_t> ProcessesWorkingIn(const std::string& dir)
{
    std::vector<pid_t> found;
    std::error_code error;
    // The cwd links show resolved paths, so symbolic links in dir must be resolved before
    // comparing.
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(dir, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(name));
        std::error_code gone;
        if (std::filesystem::read_symlink(entry.path() / "cwd", gone) == wanted && ProcessState(pid) != 'Z') {
            found.push_back(pid);
        }
    }
    return found;
}

// The pointers borrow from strings, which must outlive them and stay unchanged.
std::vector<char*> ArgvPointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

CommandResult RunCommand(const std::vector<std::string>& argv)
{
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers = ArgvPointers(arguments);
    std::array<int, 2> out{};
    if (::pipe2(out.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork");
    }
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0) {
            ::_exit(127);
        }
        ::dup2(null, STDIN_FILENO);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(out[1]);
    CommandResult result;
    std::array<char, 4096> buffer{};
    for (ssize_t n = 0; (n = ::read(out[0], buffer.data(), buffer.size())) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        result.output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace dorvik::test
