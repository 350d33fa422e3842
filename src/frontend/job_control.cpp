#include "frontend/job_control.h"

#include "host/terminal.h"

#include <csignal>

namespace dorvik {

bool JobControl::Ask(int signal) noexcept
{
    if (!signals_.StopWouldHold(signal)) {
        return false;
    }
    signal_ = signal;
    pendingBeforeStop_ = console_.Pending();
    return true;
}

// A pipe that took some of the last bytes has a reader to wait for.
void JobControl::BeginStop(std::int64_t now) noexcept
{
    delay_.Begin(now, signal_, !console_.IsTerminal() && console_.Pending() != pendingBeforeStop_);
}

// The console's last bytes go out while it is ours and takes them within
// the bound; a pipe's reader takes them and passes them on.
bool JobControl::StopDue(std::int64_t now, bool typedTaken)
{
    const bool shown = (console_.Pending() == 0 || !ConsoleIsOurs(console_, terminals_)) && typedTaken;
    return delay_.Due(now, shown, [this] { return terminals_.ConsoleUnread() > 0; });
}

void JobControl::Stop() noexcept
{
    ReportRefusedRestore(terminals_.Restore());
    // A stop asked for until now is this one; one asked for after the
    // continue is the loop's to carry out.
    (void)signals_.TakeStop();
    signals_.StopJob(delay_.Signal());
}

// An orphaned job cannot stop; it looks again after the pause.
void JobControl::StopAgain() noexcept
{
    (void)signals_.TakeStop();
    signals_.StopJob(SIGTTIN);
}

// Written from the background under tostop, the job stops, as any would.
bool JobControl::StopIfAsked() noexcept
{
    const int stop = signals_.TakeStop();
    if (stop != 0) {
        signals_.StopJob(stop);
    }
    return stop != 0;
}

} // namespace dorvik
