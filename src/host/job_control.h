#pragma once

namespace dorvik {

// Stops asked for from outside (SIGTSTP, SIGTTIN, SIGTTOU) or by a thread
// that found the terminal taken by another job; the relay loop carries
// them out, so only it touches the terminal's mode.
void RequestStop() noexcept;
[[nodiscard]] bool TakeStopRequest() noexcept;

// Counts the returns to the foreground in raw mode, so a thread that found
// itself in the background can wait for the next one.
[[nodiscard]] unsigned ResumeCount() noexcept;
void NoteResumed() noexcept;
void WaitForResumeAfter(unsigned count) noexcept;

// fd is a terminal whose foreground process group is not ours: reading it
// or changing its mode now belongs to another job.
[[nodiscard]] bool InBackground(int fd) noexcept;

} // namespace dorvik
