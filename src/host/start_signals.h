#pragma once

namespace dorvik {

// What the program was started with: the signal mask and the dispositions
// of the signals it changes. Recorded once, first thing, before any thread.
void RecordStartSignals() noexcept;
[[nodiscard]] bool IgnoredAtStart(int signal) noexcept;
// In a forked child before exec: hands on what the program was given, so a
// signal ignored by whoever started us stays ignored. Async-signal-safe.
void RestoreStartSignals() noexcept;

} // namespace dorvik
