#pragma once

#include "host/failure.h"

#include <array>
#include <exception>
#include <string_view>

namespace dorvik {

// How the connection ends: the end line and its number, the status the
// program leaves with, the first failure of the connection and the first of
// the way out, each named on standard error as the terminal shows its
// line, and whether the way out waits for nothing.
class Ending {
public:
    // netcat's end as the way out begins: still running (the user ended it)
    // or ended by itself with status.
    void Choose(bool netcatRunning, int exitCode, int status) noexcept;
    // An ending signal, or a terminal that is gone: no end line, no wait.
    void Hurry() noexcept { hurry_ = true; }
    void Failed(const std::exception& failure, bool onTheWayOut) noexcept;

    [[nodiscard]] bool Hurried() const noexcept { return hurry_; }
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
    bool hurry_ = false;
    // The connection's, then the way out's.
    std::array<FailureReport, 2> reports_{};
};

} // namespace dorvik
