#include "frontend/shutdown.h"

#include "frontend/texts.h"
#include "host/terminal.h"

#include <string>

namespace dorvik {

void Shutdown::Failed(const std::exception& failure, std::string_view line) noexcept
{
    ending_.Failed(failure, line == text::kException2);
    failureLine_ = line;
}

bool Shutdown::EndNetcat(bool bySignal) noexcept
{
    const bool running = netcat_.Running();
    if (bySignal) {
        ending_.CutShort();
    } else {
        ending_.Choose(running, netcat_.ExitCode(), netcat_.Status());
    }
    netcat_.Terminate();
    return running;
}

void Shutdown::WriteFailureLine()
{
    console_.Write({"\n\r", failureLine_, "\r\n"});
}

void Shutdown::WriteEndLine(std::int64_t now)
{
    if (const std::string_view line = ending_.Line(); !line.empty()) {
        const std::string code = std::to_string(ending_.Code());
        console_.Write({"\r\n", line, code, text::kEndLineClose, "\r\n\n"});
    }
    until_ = now + kLastBytesMilliseconds;
}

bool Shutdown::Close(std::int64_t now)
{
    if (IsCutShort()) {
        // An ending signal: what fits at once, and only to a console that is
        // ours and still there.
        if (ConsoleIsOurs(console_, terminals_)) {
            console_.SendWhatFits();
        }
        console_.Drop();
    } else if ((!TypedBeforeTheEndTaken() || (console_.Pending() > 0 && ConsoleIsOurs(console_, terminals_))) &&
               now < until_) {
        return false;
    }
    // The one place at the end that puts the terminal's mode back: only the
    // mode we set, only while the terminal is ours.
    const int refused = terminals_.Restore();
    ending_.Report();
    ReportRefusedRestore(refused);
    return true;
}

// Keys typed before the end line was out were typed for the remote (a paste
// into a connection that died): left in the terminal, the shell would read
// them as its own commands. The capture reads them, within the end line's
// bound, and they go nowhere.
bool Shutdown::TypedBeforeTheEndTaken() noexcept
{
    DropKeys(keys_);
    return TypedAllRead(terminals_);
}

} // namespace dorvik
