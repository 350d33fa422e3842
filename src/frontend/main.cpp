#include "frontend/exit_status.h"
#include "frontend/relay.h"
#include "frontend/startup.h"
#include "host/console.h"
#include "host/failure.h"
#include "host/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>
#include <vector>

namespace {

// A standard descriptor that was closed would be taken by the next one we
// open, and keys or console text would go to the wrong place.
void FillClosedStandardDescriptors() noexcept
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            (void)::open("/dev/null", O_RDWR); // NOLINT(cppcoreguidelines-pro-type-vararg)
        }
    }
}

int Run(int argc, char** argv)
{
    dorvik::Console console(STDOUT_FILENO);
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (!dorvik::ShowStartup(console, arguments)) {
        console.Flush();
        return dorvik::kStatusStartupFailed;
    }
    const int status = dorvik::RunConnection(console, arguments[0], arguments[1]);
    console.Flush();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    FillClosedStandardDescriptors();
    dorvik::RecordStartSignals();
    // A reader that has gone (the child, a pipe on standard output) makes
    // writes fail; it must not end the program.
    (void)::signal(SIGPIPE, SIG_IGN);
    // Inherited "ignore" would reap the child behind our back.
    (void)::signal(SIGCHLD, SIG_DFL);
    try {
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        dorvik::ReportFailure(failure);
    }
    return dorvik::kStatusFailure;
}
