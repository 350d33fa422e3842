// Side-by-side benchmark of terminal front ends for a TCP connection.
//
// Each command runs under a fresh pseudo-terminal whose master this harness
// holds, against a service on 127.0.0.1 that runs in this process (echo,
// source or sink), so that the moment a byte arrives is known exactly. All
// commands run in one go, alternating, three rounds; figures are medians.
//
//   dorvik_bench --dorvik64 PATH --dorvik32 PATH [--rounds N] [--keys-only]
//   dorvik_bench --floor HOST PORT     (the floor relay itself; used by the harness)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// ---------------------------------------------------------------- floor relay

// The least a relay of this design does: netcat on pipes, poll, 255 bytes a read.
int FloorRelay(const char* host, const char* port)
{
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    if (::pipe(in.data()) != 0 || ::pipe(out.data()) != 0) {
        return 1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::execl("/bin/netcat", "/bin/netcat", host, port, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::signal(SIGPIPE, SIG_IGN);
    std::array<char, 255> buffer{};
    for (;;) {
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {out[0], POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            if (::write(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(n)) < 0) {
                // Like the program, the floor does not look at write results.
            }
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            if (::write(in[1], buffer.data(), static_cast<std::size_t>(n)) < 0) {
                // Like the program, the floor does not look at write results.
            }
        }
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    return 0;
}

// ---------------------------------------------------------------- the service

enum class Mode { Echo, Source, Sink };

// One connection on 127.0.0.1, served by a thread of its own.
class Service {
public:
    Service(Mode mode, std::size_t sourceBytes) : mode_(mode), sourceBytes_(sourceBytes)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0) {
            Fail("listen");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (::pipe2(notify_.data(), O_CLOEXEC) != 0) {
            Fail("pipe");
        }
        thread_ = std::thread([this] { Serve(); });
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (connection_ >= 0) {
            ::shutdown(connection_, SHUT_RDWR);
        }
        thread_.join();
        for (const int fd : {listener_, connection_, notify_[0], notify_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    [[nodiscard]] std::string Port() const { return std::to_string(port_); }
    [[nodiscard]] bool Connected() const { return connected_; }
    void Go() { go_ = true; }
    // Waits for the next piece received; the time it arrived.
    std::optional<std::int64_t> NextArrival(int timeoutMs) const
    {
        pollfd fd{notify_[0], POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) != 1) {
            return std::nullopt;
        }
        std::int64_t at = 0;
        if (::read(notify_[0], &at, sizeof at) != sizeof at) {
            return std::nullopt;
        }
        return at;
    }
    [[nodiscard]] std::size_t Received() const { return received_; }
    [[nodiscard]] std::int64_t LastArrival() const { return lastArrival_; }
    std::string Data()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return data_;
    }

private:
    void Serve()
    {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        connection_ = fd;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connected_ = true;
        if (mode_ == Mode::Source) {
            while (!go_ && !stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::string block(65536, 'x');
            for (std::size_t i = 0; i < block.size(); ++i) {
                block[i] = static_cast<char>('a' + i % 26);
            }
            for (std::size_t sent = 0; sent < sourceBytes_ && !stop_;) {
                const std::size_t n = std::min(block.size(), sourceBytes_ - sent);
                const ssize_t w = ::send(fd, block.data(), n, MSG_NOSIGNAL);
                if (w <= 0) {
                    return;
                }
                sent += static_cast<std::size_t>(w);
            }
            while (!stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return;
        }
        std::array<char, 65536> buffer{};
        for (;;) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            const std::int64_t at = NowNs();
            if (n <= 0) {
                return;
            }
            if (mode_ == Mode::Echo) {
                (void)::send(fd, buffer.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL);
            } else {
                const std::lock_guard<std::mutex> hold(lock_);
                data_.append(buffer.data(), static_cast<std::size_t>(n));
            }
            received_ += static_cast<std::size_t>(n);
            lastArrival_ = at;
            if (::write(notify_[1], &at, sizeof at) < 0) {
                // Like the program, the floor does not look at write results.
            }
        }
    }

    Mode mode_;
    std::size_t sourceBytes_;
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    std::array<int, 2> notify_{-1, -1};
    std::atomic<bool> connected_{false};
    std::atomic<bool> go_{false};
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> received_{0};
    std::atomic<std::int64_t> lastArrival_{0};
    std::mutex lock_;
    std::string data_;
    std::thread thread_;
};

// ---------------------------------------------------------------- processes

std::vector<pid_t> ProcessTree(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid] = parent;
    }
    ::closedir(proc);
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[i]) {
                tree.push_back(pid);
            }
        }
    }
    return tree;
}

// CPU time of every thread of every process in the tree, in nanoseconds.
std::int64_t TreeCpuNs(pid_t root)
{
    std::int64_t total = 0;
    for (const pid_t pid : ProcessTree(root)) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = ::opendir(tasks.c_str());
        if (dir == nullptr) {
            continue;
        }
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            std::int64_t onCpu = 0;
            if (schedstat >> onCpu) {
                total += onCpu;
            }
        }
        ::closedir(dir);
    }
    return total;
}

long TreePeakRssKiB(pid_t root)
{
    long total = 0;
    for (const pid_t pid : ProcessTree(root)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) {
                total += std::atol(line.c_str() + 6);
            }
        }
    }
    return total;
}

// One command under a fresh pseudo-terminal, already in raw mode so that
// programs that leave the terminal alone get the bytes one by one too.
class Pty {
public:
    explicit Pty(std::vector<std::string> argv)
    {
        termios raw{};
        ::cfmakeraw(&raw);
        winsize size{40, 120, 0, 0};
        pid_ = ::forkpty(&master_, nullptr, &raw, &size);
        if (pid_ < 0) {
            Fail("forkpty");
        }
        if (pid_ == 0) {
            std::vector<char*> args;
            for (std::string& a : argv) {
                args.push_back(a.data());
            }
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty()
    {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                ::close(master_);
                return;
            }
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const pid_t pid : ProcessTree(pid_)) {
            ::kill(pid, SIGKILL);
        }
        ::waitpid(pid_, nullptr, 0);
        ::close(master_);
    }

    [[nodiscard]] pid_t Pid() const { return pid_; }
    void Write(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd fd{master_, POLLOUT, 0};
                ::poll(&fd, 1, 10);
                continue;
            }
            if (n <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Reads what is there now; the count.
    std::size_t Drain(std::string* into = nullptr) const
    {
        std::array<char, 65536> buffer{};
        std::size_t total = 0;
        for (;;) {
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n <= 0) {
                return total;
            }
            total += static_cast<std::size_t>(n);
            if (into != nullptr) {
                into->append(buffer.data(), static_cast<std::size_t>(n));
            }
        }
    }
    bool WaitReadable(int timeoutMs) const
    {
        pollfd fd{master_, POLLIN, 0};
        return ::poll(&fd, 1, timeoutMs) == 1;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
};

// ---------------------------------------------------------------- measures

struct Figures {
    double idleCpuPercent = 0;
    double keyMedianUs = 0;
    double keyP99Us = 0;
    double echoMedianUs = 0;
    double echoP99Us = 0;
    double outputMiBps = 0;
    double outputCpuSeconds = 0;
    double peakRssKiB = 0;
    double pasteSeconds = 0;
    bool pasteExact = true;
};

constexpr std::size_t kOutputBytes = 64U << 20U;
constexpr std::size_t kPasteBytes = 1U << 20U;
constexpr int kSamples = 200;

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

using Argv = std::vector<std::string>;

// Until a byte typed comes back: the command is connected and relaying.
bool WaitRelaying(const Pty& pty)
{
    std::string seen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pty.Write("w");
        if (pty.WaitReadable(100)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pty.Drain(&seen);
            if (seen.find('w') != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

bool keysOnly = false; // latencies alone, for quick comparisons

void MeasureInteractive(const Argv& argv, Service& service, Figures& f)
{
    Pty pty(argv);
    if (!WaitRelaying(pty)) {
        throw std::runtime_error("no echo from " + argv[0]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty.Drain();
    while (service.NextArrival(0)) {
    }

    if (!keysOnly) {
        const std::int64_t cpu0 = TreeCpuNs(pty.Pid());
        const std::int64_t wall0 = NowNs();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        f.idleCpuPercent =
            100.0 * static_cast<double>(TreeCpuNs(pty.Pid()) - cpu0) / static_cast<double>(NowNs() - wall0);
    }

    std::vector<double> keys;
    std::vector<double> echoes;
    for (int i = 0; i < kSamples; ++i) {
        const std::int64_t sent = NowNs();
        pty.Write("k");
        const std::optional<std::int64_t> arrived = service.NextArrival(5000);
        if (arrived) {
            keys.push_back(static_cast<double>(*arrived - sent) / 1000.0);
        }
        // The echo of the same byte, back on the master.
        std::string back;
        while (back.find('k') == std::string::npos && pty.WaitReadable(5000)) {
            pty.Drain(&back);
        }
        echoes.push_back(static_cast<double>(NowNs() - sent) / 1000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    f.keyMedianUs = Percentile(keys, 0.5);
    f.keyP99Us = Percentile(keys, 0.99);
    f.echoMedianUs = Percentile(echoes, 0.5);
    f.echoP99Us = Percentile(echoes, 0.99);
}

// The command has connected and had time to start relaying.
void WaitConnected(const Service& service)
{
    for (int i = 0; i < 500 && !service.Connected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void MeasureOutput(const Argv& argv, Service& service, Figures& f)
{
    Pty pty(argv);
    WaitConnected(service);
    pty.Drain();
    const std::int64_t cpu0 = TreeCpuNs(pty.Pid());
    const std::int64_t wall0 = NowNs();
    service.Go();
    std::size_t got = 0;
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (got < kOutputBytes && Clock::now() < end) {
        if (pty.WaitReadable(100)) {
            got += pty.Drain();
        }
    }
    const std::int64_t wall = NowNs() - wall0;
    f.outputCpuSeconds = static_cast<double>(TreeCpuNs(pty.Pid()) - cpu0) / 1e9;
    f.outputMiBps = static_cast<double>(got) / (1 << 20) / (static_cast<double>(wall) / 1e9);
    f.peakRssKiB = static_cast<double>(TreePeakRssKiB(pty.Pid()));
}

void MeasurePaste(const Argv& argv, Service& service, Figures& f)
{
    Pty pty(argv);
    WaitConnected(service);
    std::string text(kPasteBytes, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(' ' + (i * 7 + i / 97) % 95);
    }
    const std::int64_t start = NowNs();
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size(); at += 65536) {
            pty.Write(std::string_view(text).substr(at, 65536));
        }
    });
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (service.Received() < text.size() && Clock::now() < end) {
        pty.Drain();
        service.NextArrival(10);
    }
    writer.join();
    f.pasteSeconds = static_cast<double>(service.LastArrival() - start) / 1e9;
    f.pasteExact = service.Data() == text;
}

struct Contender {
    std::string name;
    Argv (*argv)(const std::string& port);
};

std::string dorvik64;
std::string dorvik32;
std::string self;

const std::vector<Contender> kContenders = {
    {"dorvik 64-bit",
     [](const std::string& port) {
         return Argv{dorvik64, "127.0.0.1", port};
     }},
    {"dorvik 32-bit",
     [](const std::string& port) {
         return Argv{dorvik32, "127.0.0.1", port};
     }},
    {"socat",
     [](const std::string& port) {
         return Argv{"socat", "-,rawer", "TCP:127.0.0.1:" + port};
     }},
    {"nc",
     [](const std::string& port) {
         return Argv{"/bin/nc", "127.0.0.1", port};
     }},
    {"floor relay",
     [](const std::string& port) {
         return Argv{self, "--floor", "127.0.0.1", port};
     }},
};

Figures Median(const std::vector<Figures>& rounds)
{
    const auto median = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& r : rounds) {
            values.push_back(r.*field);
        }
        return Percentile(values, 0.5);
    };
    Figures m;
    m.idleCpuPercent = median(&Figures::idleCpuPercent);
    m.keyMedianUs = median(&Figures::keyMedianUs);
    m.keyP99Us = median(&Figures::keyP99Us);
    m.echoMedianUs = median(&Figures::echoMedianUs);
    m.echoP99Us = median(&Figures::echoP99Us);
    m.outputMiBps = median(&Figures::outputMiBps);
    m.outputCpuSeconds = median(&Figures::outputCpuSeconds);
    m.peakRssKiB = median(&Figures::peakRssKiB);
    m.pasteSeconds = median(&Figures::pasteSeconds);
    m.pasteExact = std::all_of(rounds.begin(), rounds.end(), [](const Figures& r) { return r.pasteExact; });
    return m;
}

void PrintTable(const std::vector<std::string>& names, const std::vector<Figures>& figures)
{
    std::printf("| command | idle CPU %% | key µs median | key µs p99 | echo µs median | echo µs p99 | output MiB/s "
                "| output CPU s | peak RSS KiB | paste exact | paste s |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Figures& f = figures[i];
        std::printf("| %s | %.3f | %.0f | %.0f | %.0f | %.0f | %.1f | %.3f | %.0f | %s | %.3f |\n", names[i].c_str(),
                    f.idleCpuPercent, f.keyMedianUs, f.keyP99Us, f.echoMedianUs, f.echoP99Us, f.outputMiBps,
                    f.outputCpuSeconds, f.peakRssKiB, f.pasteExact ? "yes" : "NO", f.pasteSeconds);
    }
}

void PrintRatios(const std::vector<std::string>& names, const std::vector<Figures>& figures, std::size_t base)
{
    std::printf("\nratios to %s (lower is better, except MiB/s):\n\n", names[base].c_str());
    std::printf("| command | key median | echo median | output MiB/s | output CPU | peak RSS |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const Figures& b = figures[base];
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Figures& f = figures[i];
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", names[i].c_str(), f.keyMedianUs / b.keyMedianUs,
                    f.echoMedianUs / b.echoMedianUs, f.outputMiBps / b.outputMiBps,
                    f.outputCpuSeconds / b.outputCpuSeconds, f.peakRssKiB / b.peakRssKiB);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--floor") {
        return FloorRelay(argv[2], argv[3]);
    }
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--dorvik64") {
            dorvik64 = argv[i + 1];
        } else if (option == "--dorvik32") {
            dorvik32 = argv[i + 1];
        } else if (option == "--rounds") {
            rounds = std::atoi(argv[i + 1]);
        }
    }
    keysOnly = std::find_if(argv, argv + argc, [](const char* a) { return std::string_view(a) == "--keys-only"; }) !=
               argv + argc;
    if (dorvik64.empty() || dorvik32.empty()) {
        std::fprintf(stderr, "usage: dorvik_bench --dorvik64 PATH --dorvik32 PATH [--rounds N]\n");
        return 2;
    }
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    self.assign(path.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<std::vector<Figures>> all(kContenders.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < kContenders.size(); ++k) {
            // A B C ... then ... C B A: neither end of the order is always first.
            const std::size_t i = round % 2 == 0 ? k : kContenders.size() - 1 - k;
            const Contender& c = kContenders[i];
            std::fprintf(stderr, "round %d: %s\n", round + 1, c.name.c_str());
            Figures f;
            {
                Service service(Mode::Echo, 0);
                MeasureInteractive(c.argv(service.Port()), service, f);
            }
            if (!keysOnly) {
                Service service(Mode::Source, kOutputBytes);
                MeasureOutput(c.argv(service.Port()), service, f);
            }
            if (!keysOnly) {
                Service service(Mode::Sink, 0);
                MeasurePaste(c.argv(service.Port()), service, f);
            }
            all[i].push_back(f);
        }
    }

    std::vector<std::string> names;
    std::vector<Figures> medians;
    for (std::size_t i = 0; i < kContenders.size(); ++i) {
        names.push_back(kContenders[i].name);
        medians.push_back(Median(all[i]));
    }
    std::printf("\n%d rounds, medians; output is %zu MiB, paste %zu KiB of printable text\n\n", rounds,
                kOutputBytes >> 20U, kPasteBytes >> 10U);
    PrintTable(names, medians);
    PrintRatios(names, medians, 4);
    PrintRatios(names, medians, 2);
    return 0;
}
