// A small TCP service on 127.0.0.1 for the demo, the tests and the benchmark.
//
//   echo_service [--mode echo|terminal|source|sink|stall|http] [--bytes N] [--record FILE]
//                [--pieces] [--hold] [--port N] [--lifetime SECONDS]
//
// It prints the port it listens on, then serves every connection in a
// thread of its own: echo sends back what it gets, terminal answers as cat
// on a pseudo-terminal does (see TerminalLine), source sends N bytes and
// closes, sink takes everything, stall never reads, http answers one request and closes.
// --record appends every byte received to FILE, with --pieces each piece
// (what one receive took) as a netstring, "3:abc,"; --hold keeps a source's
// connection open after its bytes, until the peer goes. It always ends by itself
// after --lifetime seconds (default 600).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Settings {
    std::string mode = "echo";
    long long bytes = 64LL * 1024 * 1024;
    std::string record;
    int port = 0;
    unsigned lifetime = 600;
    bool hold = false;
    bool pieces = false;
};

// One file for the connections' threads.
std::mutex recordLock; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void Record(const Settings& settings, const char* data, std::size_t size)
{
    if (settings.record.empty()) {
        return;
    }
    std::string piece(data, size);
    if (settings.pieces) {
        piece = std::to_string(size) + ":" + piece + ",";
    }
    const std::lock_guard<std::mutex> hold(recordLock);
    const int fd = ::open(settings.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (::write(fd, piece.data(), piece.size()) < 0) {
            // The recording is for tests, which see what is missing.
        }
        ::close(fd);
    }
}

void Source(int fd, long long total)
{
    std::array<char, 65536> block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>('a' + (i % 26));
    }
    while (total > 0) {
        const auto n = static_cast<std::size_t>(std::min<long long>(total, block.size()));
        if (!SendAll(fd, block.data(), n)) {
            return;
        }
        total -= static_cast<long long>(n);
    }
}

// Reads nothing; only notices the peer going away.
void WaitForThePeerToGo(int fd)
{
    pollfd gone{fd, POLLRDHUP, 0};
    while (::poll(&gone, 1, -1) < 0 && errno == EINTR) {
    }
}

// The demo's remote end: a terminal's line discipline with cat behind it.
// It echoes what is typed (control bytes as ^X), erases on BS or DEL,
// drops the line on Ctrl-C, and on Enter (CR, or LF) starts a new line and
// repeats the line, control bytes again as ^X, so that what a key sent shows.
class TerminalLine {
public:
    std::string Take(const char* data, std::size_t size)
    {
        std::string answer;
        for (std::size_t i = 0; i < size; ++i) {
            Take(static_cast<unsigned char>(data[i]), answer);
        }
        return answer;
    }

private:
    void Take(unsigned char c, std::string& answer)
    {
        if (c == '\r' || c == '\n') {
            answer += "\r\n" + Shown(line_) + "\r\n";
            line_.clear();
        } else if (c == '\b' || c == 0x7f) {
            Erase(answer);
        } else if (c == 0x03) {
            answer += "^C\r\n";
            line_.clear();
        } else if (c < 0x20) {
            answer += Shown(c);
            line_.push_back(static_cast<char>(c));
        } else {
            answer.push_back(static_cast<char>(c));
            line_.push_back(static_cast<char>(c));
        }
    }

    // One character off the line and the screen: a UTF-8 character whole,
    // a control byte as the two columns of its ^X.
    void Erase(std::string& answer)
    {
        while (!line_.empty() && (static_cast<unsigned char>(line_.back()) & 0xc0U) == 0x80U) {
            line_.pop_back();
        }
        if (line_.empty()) {
            return;
        }
        const bool control = static_cast<unsigned char>(line_.back()) < 0x20;
        line_.pop_back();
        answer += control ? "\b\b  \b\b" : "\b \b";
    }

    static std::string Shown(unsigned char c) { return {'^', static_cast<char>(c + 0x40)}; }
    static std::string Shown(const std::string& line)
    {
        std::string shown;
        for (const char c : line) {
            shown += static_cast<unsigned char>(c) < 0x20 ? Shown(static_cast<unsigned char>(c)) : std::string(1, c);
        }
        return shown;
    }

    std::string line_;
};

void Serve(const Settings& settings, int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (settings.mode == "source") {
        Source(fd, settings.bytes);
        if (settings.hold) {
            WaitForThePeerToGo(fd);
        }
        ::close(fd);
        return;
    }
    if (settings.mode == "stall") {
        WaitForThePeerToGo(fd);
        ::close(fd);
        return;
    }
    std::string request;
    TerminalLine terminal;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(n);
        Record(settings, buffer.data(), size);
        if (settings.mode == "echo" && !SendAll(fd, buffer.data(), size)) {
            break;
        }
        if (settings.mode == "terminal") {
            const std::string answer = terminal.Take(buffer.data(), size);
            if (!SendAll(fd, answer.data(), answer.size())) {
                break;
            }
        }
        if (settings.mode == "http") {
            request.append(buffer.data(), size);
            if (request.find("\r\n\r\n") != std::string::npos) {
                const std::string body = "<html><body>hello from the echo service</body></html>\r\n";
                const std::string reply =
                    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
                SendAll(fd, reply.data(), reply.size());
                break;
            }
        }
    }
    ::close(fd);
}

Settings Parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--hold" || option == "--pieces") {
            (option == "--hold" ? settings.hold : settings.pieces) = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            (void)std::fprintf(stderr, "echo_service: %s needs a value\n", argv[i]);
            std::exit(2);
        }
        const char* value = argv[i + 1];
        if (option == "--mode") {
            settings.mode = value;
        } else if (option == "--bytes") {
            settings.bytes = std::atoll(value);
        } else if (option == "--record") {
            settings.record = value;
        } else if (option == "--port") {
            settings.port = std::atoi(value);
        } else if (option == "--lifetime") {
            settings.lifetime = static_cast<unsigned>(std::atoi(value));
        } else {
            (void)std::fprintf(stderr, "echo_service: unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    return settings;
}

} // namespace

int main(int argc, char** argv)
{
    const Settings settings = Parse(argc, argv);
    ::alarm(settings.lifetime);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(settings.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::perror("echo_service");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    (void)std::fflush(stdout);

    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return 1;
        }
        std::thread(Serve, std::cref(settings), fd).detach();
    }
}
