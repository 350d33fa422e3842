#include "frontend/netcat_side.h"

#include "frontend/exit_status.h"

#include <algorithm>

namespace dorvik {

NetcatSide::NetcatSide(std::string_view executable, std::string_view host, std::string_view port)
{
    child.Executable = executable;
    child.Parameters = {std::string(host), std::string(port)};
    child.Options = poUsePipes;
}

std::string_view NetcatSide::ReadOutput(std::size_t most) noexcept
{
    const std::size_t count = child.Output().Read(OutputChunk.data(), std::min(most, OutputChunk.size()));
    return {OutputChunk.data(), count};
}

std::string_view NetcatSide::ReadReadyOutput() noexcept
{
    const std::string_view output = ReadOutput();
    if (output.empty()) {
        outputEnded_ = true;
    }
    return output;
}

void NetcatSide::DropErrors() noexcept
{
    std::array<char, 4096> dropped{};
    if (child.Stderr().Read(dropped.data(), dropped.size()) == 0) {
        errorsEnded_ = true;
    }
}

int NetcatSide::Status() const noexcept
{
    return child.ExitSignal() != 0 ? kStatusSignalBase + child.ExitSignal() : child.ExitCode();
}

} // namespace dorvik
