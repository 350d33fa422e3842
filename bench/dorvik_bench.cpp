// Side-by-side benchmark of terminal front ends for a TCP connection.
//
// Each command runs under a fresh pseudo-terminal whose master this harness
// holds, against a service on 127.0.0.1: the project's echo service, or
// for key latencies one inside this process, so that the moment a byte
// arrives is known exactly. All commands run in one go, alternating;
// figures are medians of the rounds.
//
//   dorvik_bench --dorvik64 PATH --dorvik32 PATH [--before64 PATH] [--before32 PATH]
//                [--rounds N] [--keys-only|--output-only] [--tiny]
//   dorvik_bench --floor HOST PORT      (the anchor relays themselves;
//   dorvik_bench --threaded HOST PORT    the harness runs them)
//
// --before64 and --before32 run an earlier build of the program too, beside
// this one (a change's cost, measured in the same run); --tiny takes every
// measure at sizes that only show the harness works.

#include "floor_relay.h"
#include "measures.h"
#include "report.h"
#include "threaded_relay.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using dorvik::bench::Contender;

constexpr std::string_view kUsage =
    "usage: dorvik_bench --dorvik64 PATH --dorvik32 PATH [--before64 PATH] [--before32 PATH]\n"
    "                    [--rounds N] [--keys-only|--output-only] [--tiny]\n"
    "       dorvik_bench --floor|--threaded HOST PORT\n";
constexpr const char* kFloor = "floor relay";
constexpr const char* kThreaded = "two-thread relay";

struct Options {
    std::string dorvik64;
    std::string dorvik32;
    std::string before64;
    std::string before32;
    int rounds = 3;
    bool keysOnly = false;
    bool outputOnly = false;
    bool tiny = false;
};

// Options in any order; nothing when they are wrong.
std::optional<Options> Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--keys-only") {
            options.keysOnly = true;
        } else if (option == "--output-only") {
            options.outputOnly = true;
        } else if (option == "--tiny") {
            options.tiny = true;
        } else if (option == "--dorvik64" && hasValue) {
            options.dorvik64 = argv[++i];
        } else if (option == "--dorvik32" && hasValue) {
            options.dorvik32 = argv[++i];
        } else if (option == "--before64" && hasValue) {
            options.before64 = argv[++i];
        } else if (option == "--before32" && hasValue) {
            options.before32 = argv[++i];
        } else if (option == "--rounds" && hasValue) {
            options.rounds = std::atoi(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (options.dorvik64.empty() || options.dorvik32.empty() || options.rounds < 1 ||
        (options.keysOnly && options.outputOnly)) {
        return std::nullopt;
    }
    return options;
}

std::string ThisProgram()
{
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return {path.data(), length > 0 ? static_cast<std::size_t>(length) : 0};
}

std::vector<std::string> HostPort(const std::string& path, const std::string& port)
{
    return {path, "127.0.0.1", port};
}

std::vector<Contender> Contenders(const Options& options)
{
    std::vector<Contender> contenders{
        {"dorvik 64-bit", HostPort, options.dorvik64, true},
        {"dorvik 32-bit", HostPort, options.dorvik32, true},
    };
    if (!options.before64.empty()) {
        contenders.push_back({"dorvik 64-bit before", HostPort, options.before64, true});
    }
    if (!options.before32.empty()) {
        contenders.push_back({"dorvik 32-bit before", HostPort, options.before32, true});
    }
    std::vector<Contender> peers{
        {"socat",
         [](const std::string& path, const std::string& port) {
             return std::vector<std::string>{path, "-,rawer", "TCP:127.0.0.1:" + port};
         },
         "/usr/bin/socat", false},
        {"nc", HostPort, "/bin/nc", false},
        {kFloor,
         [](const std::string& path, const std::string& port) {
             return std::vector<std::string>{path, "--floor", "127.0.0.1", port};
         },
         ThisProgram(), false},
        {kThreaded,
         [](const std::string& path, const std::string& port) {
             return std::vector<std::string>{path, "--threaded", "127.0.0.1", port};
         },
         ThisProgram(), false},
    };
    contenders.insert(contenders.end(), peers.begin(), peers.end());
    return contenders;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--floor") {
        return dorvik::bench::FloorRelay(argv[2], argv[3]);
    }
    if (argc == 4 && std::string_view(argv[1]) == "--threaded") {
        return dorvik::bench::ThreadedRelay(argv[2], argv[3]);
    }
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        (void)std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return 2;
    }
    (void)::signal(SIGPIPE, SIG_IGN);
    const std::vector<Contender> contenders = Contenders(*options);
    dorvik::bench::Plan plan =
        options->tiny ? dorvik::bench::TinyPlan(options->keysOnly) : dorvik::bench::Plan{options->keysOnly};
    plan.outputOnly = options->outputOnly;

    dorvik::bench::Results results;
    std::vector<std::string> names;
    names.reserve(contenders.size());
    for (const Contender& c : contenders) {
        names.push_back(c.name);
    }
    for (int round = 0; round < options->rounds; ++round) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            // A B C ... then ... C B A: neither end of the order is always first.
            const Contender& c = contenders[round % 2 == 0 ? k : contenders.size() - 1 - k];
            (void)std::fprintf(stderr, "round %d: %s\n", round + 1, c.name.c_str());
            results[c.name].push_back(dorvik::bench::MeasureRound(c, plan));
        }
    }

    const auto kib = [](std::size_t bytes) { return static_cast<unsigned long>(bytes >> 10U); };
    std::printf("\n%d rounds, medians; %d keys, %d lone ESCs; output %lu KiB, paste %lu KiB of printable text, "
                "Shift-F1 after a %lu KiB paste into a peer that never reads%s\n\n",
                options->rounds, plan.keySamples, plan.loneEscSamples, kib(plan.outputBytes), kib(plan.pasteBytes),
                kib(plan.stalledPasteBytes),
                plan.keysOnly     ? "; keys only"
                : plan.outputOnly ? "; output only"
                                  : "");
    std::printf("%s\n%s\n%s\n%s", dorvik::bench::Table(names, results).c_str(),
                dorvik::bench::RoundRatios(names, results, kFloor, kThreaded).c_str(),
                dorvik::bench::Ratios(names, results, kFloor).c_str(),
                dorvik::bench::Ratios(names, results, "socat").c_str());
    if (!options->before64.empty()) {
        std::printf("\n%s", dorvik::bench::Ratios(names, results, "dorvik 64-bit before").c_str());
    }
    return 0;
}
