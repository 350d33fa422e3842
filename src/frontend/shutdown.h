#pragma once

#include "frontend/ending.h"
#include "frontend/netcat_side.h"
#include "frontend/pauses.h"
#include "frontend/sources.h"
#include "host/console.h"
#include "keyboard/key_ring.h"

#include <cstdint>
#include <exception>
#include <string_view>

namespace dorvik {

// The one way to the end, for every reason, in the connection's last
// phases: netcat ended, and the pause after it where we ended it; the end
// line, where the reason has one, within a bound; the terminal's mode back,
// the failures reported, and the end line's wait for a slow reader. The
// terminal stays raw until the end line is out, so nothing typed meanwhile
// is a line the shell would lose to the capture. Each step says when it is
// next due; the connection's phase says which step is under way.
class Shutdown {
public:
    Shutdown(NetcatSide& netcat, Console& console, Terminals& terminals, KeyRing& keys) noexcept
        : netcat_(netcat), console_(console), terminals_(terminals), keys_(keys)
    {
    }

    // A failure, and the line the terminal shows for it.
    void Failed(const std::exception& failure, std::string_view line) noexcept;
    // An ending signal, or a terminal that is gone: no end line, no wait.
    void CutShort() noexcept { ending_.CutShort(); }
    [[nodiscard]] bool IsCutShort() const noexcept { return ending_.IsCutShort(); }
    [[nodiscard]] int Status() const noexcept { return ending_.Status(); }

    // netcat ended by us, unless it ended by itself; bySignal: the end is
    // cut short. True if it was still running.
    bool EndNetcat(bool bySignal) noexcept;
    // The pause after netcat's end, from now, once it has been collected;
    // none after one that ended by itself.
    void BeginPause(std::int64_t now, bool wasRunning) noexcept
    {
        until_ = now + (wasRunning ? kChildEndMilliseconds : 0);
    }
    [[nodiscard]] bool PauseOver(std::int64_t now) const noexcept { return IsCutShort() || now >= until_; }

    void WriteFailureLine();
    // The end line, where the ending has one; its bound begins at now.
    void WriteEndLine(std::int64_t now);
    // The terminal's mode back once the end line is out and the keys typed
    // before it are taken, or at the end of its bound: true then.
    bool Close(std::int64_t now);
    // The end line has gone out, or will not.
    [[nodiscard]] bool Drained() const noexcept { return IsCutShort() || console_.Pending() == 0; }

    // When the pause or the end line's bound is over.
    [[nodiscard]] std::int64_t Deadline() const noexcept { return until_; }

private:
    [[nodiscard]] bool TypedBeforeTheEndTaken() noexcept;

    NetcatSide& netcat_;
    Console& console_;
    Terminals& terminals_;
    KeyRing& keys_;
    Ending ending_;
    std::string_view failureLine_;
    std::int64_t until_ = 0;
};

} // namespace dorvik
