#pragma once

namespace dorvik {

// The program's exit statuses besides a child's own.
inline constexpr int kStatusStartupFailed = 255;
// A failure that nothing could mend: reported on standard error.
inline constexpr int kStatusFailure = 217;
// Ended by signal n: 128 + n, as a shell reports it.
inline constexpr int kStatusSignalBase = 128;

} // namespace dorvik
