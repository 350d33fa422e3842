#pragma once

#include "host/failure.h"

#include <array>
#include <exception>
#include <string_view>

namespace dorvik {

// How the connection ends: the end line and its number, the status the
// program leaves with, the first failure while relaying and the first on
// the way to the end, each named on standard error as the terminal shows
// its line, and whether the end is cut short (waits for nothing).
class Ending {
public:
    // netcat's end as the end begins: still running (the user ended it)
    // or ended by itself with status.
    void Choose(bool netcatRunning, int exitCode, int status) noexcept;
    // An ending signal, or a terminal that is gone: no end line, no wait.
    void CutShort() noexcept { cutShort_ = true; }
    void Failed(const std::exception& failure, bool onTheWayOut) noexcept;

    [[nodiscard]] bool IsCutShort() const noexcept { return cutShort_; }
    // The end line's text, empty where the ending has none, and its number.
    [[nodiscard]] std::string_view Line() const noexcept { return line_; }
    [[nodiscard]] int Code() const noexcept { return code_; }
    // On standard error, once the terminal has its mode back.
    void Report() const noexcept;
    [[nodiscard]] int Status() const noexcept;

private:
    std::string_view line_;
    int code_ = 0;
    int status_ = 0;
    bool cutShort_ = false;
    // While relaying, then on the way to the end.
    std::array<FailureReport, 2> reports_{};
};

} // namespace dorvik
