#include "frontend/netcat_side.h"

#include "frontend/exit_status.h"

#include <algorithm>

namespace dorvik {

std::string_view NetcatSide::ReadOutput(std::size_t most) noexcept
{
    const std::size_t count = Output().Read(OutputChunk.data(), std::min(most, OutputChunk.size()));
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

int NetcatSide::Status() const noexcept
{
    return ExitSignal() != 0 ? kStatusSignalBase + ExitSignal() : ExitCode();
}

void NetcatSide::Watch(WaitSlots& slots, bool showing, bool relaying, bool sending) noexcept
{
    slots.childOutput = showing ? Output().Handle() : -1;
    slots.childEnd = relaying ? EndNotifier() : -1;
    slots.childInput = sending ? Input().Handle() : -1;
    slots.childErrors = errorsEnded_ ? -1 : Errors().Handle();
}

// netcat's complaints are nobody's to read, but a full pipe would stop it.
// Where its end was not watched, only a look can tell.
void NetcatSide::Found(const WaitSlots& slots, const WaitFound& found) noexcept
{
    mayHaveEnded_ = slots.childEnd < 0 || found.interrupted || found.childEnd;
    if (found.childErrors) {
        std::array<char, 4096> dropped{};
        if (Errors().Read(dropped.data(), dropped.size()) == 0) {
            errorsEnded_ = true;
        }
    }
}

NetcatProcess::NetcatProcess(std::string_view executable, std::string_view host, std::string_view port)
{
    child_.Executable = executable;
    child_.Parameters = {std::string(host), std::string(port)};
    child_.Options = poUsePipes;
}

} // namespace dorvik
