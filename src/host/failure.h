#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>

namespace dorvik {

// Every failure the program raises names its kind, for the one report that
// main writes when a failure escapes.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    [[nodiscard]] virtual const char* Kind() const noexcept = 0;
};

// A read or write on a standard descriptor that the system refused.
class EInOutError final : public Failure {
public:
    using Failure::Failure;
    [[nodiscard]] const char* Kind() const noexcept override { return "EInOutError"; }
};

// The message of a failed system call, taken from errno.
[[nodiscard]] const char* SystemMessage(int error) noexcept;

// One line for standard error, "dorvik: <kind>: <message>", for a failure
// that ends the program; made when the failure is caught, written once the
// terminal is back in its mode.
struct FailureReport {
    std::array<char, 512> line{};
    std::size_t length = 0;
};
[[nodiscard]] FailureReport DescribeFailure(const std::exception& failure) noexcept;
void ReportFailure(const FailureReport& report) noexcept;
void ReportFailure(const std::exception& failure) noexcept;

} // namespace dorvik
