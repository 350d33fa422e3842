#include "frontend/relay.h"
#include "frontend/startup.h"
#include "host/console.h"
#include "host/failure.h"

#include <unistd.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kStatusNormal = 0;
constexpr int kStatusStartupFailed = 255;
constexpr int kStatusEscapedFailure = 217;

void ReportEscapedFailure(std::string_view kind, std::string_view message) noexcept
{
    std::string line = "dorvik: ";
    line.append(kind).append(": ").append(message).append("\n");
    (void)::write(STDERR_FILENO, line.data(), line.size());
}

int Run(int argc, char** argv)
{
    dorvik::Console console(STDOUT_FILENO);
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (!dorvik::ShowStartup(console, arguments)) {
        console.Flush();
        return kStatusStartupFailed;
    }
    dorvik::RunConnection(console, arguments[0], arguments[1]);
    console.Flush();
    return kStatusNormal;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that has gone (the child, a pipe on standard output) makes
    // writes fail; it must not end the program.
    (void)::signal(SIGPIPE, SIG_IGN);
    // Inherited "ignore" would reap the child behind our back.
    (void)::signal(SIGCHLD, SIG_DFL);
    try {
        return Run(argc, argv);
    } catch (const dorvik::Failure& failure) {
        ReportEscapedFailure(failure.Kind(), failure.what());
    } catch (const std::exception& failure) {
        ReportEscapedFailure("exception", failure.what());
    }
    return kStatusEscapedFailure;
}
