#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>

namespace dorvik {

// What the system said (errno, or a code it returned), 0 if nothing: a
// base without a vtable, so that keeping it at the throw is not checked by
// a sanitizer, whose check needs a descriptor when none may be left.
struct SystemCause {
    int code = 0;
};

// Every failure the program raises names its kind, for the one report that
// main writes when a failure escapes.
class Failure : public std::runtime_error, private SystemCause {
public:
    explicit Failure(const char* message, int error = 0) : std::runtime_error(message), SystemCause{error} {}
    [[nodiscard]] virtual const char* Kind() const noexcept = 0;
    [[nodiscard]] int Error() const noexcept { return code; }
};

// A read or write on a standard descriptor that the system refused.
class EInOutError final : public Failure {
public:
    using Failure::Failure;
    [[nodiscard]] const char* Kind() const noexcept override { return "EInOutError"; }
};

// The message of a failed system call, taken from errno.
[[nodiscard]] const char* SystemMessage(int error) noexcept;

// One line for standard error, "dorvik: <kind>: <message>", and ": " and
// the system's message where the failure has one, for a failure that ends
// the program; made when the failure is caught, written once the terminal
// is back in its mode.
struct FailureReport {
    std::array<char, 512> line{};
    std::size_t length = 0;
};
[[nodiscard]] FailureReport DescribeFailure(const std::exception& failure) noexcept;
void ReportFailure(const FailureReport& report) noexcept;
void ReportFailure(const std::exception& failure) noexcept;
// "dorvik: <what>: <the system's message>", for what failed on the way
// without ending the program.
void ReportSystemFailure(const char* what, int error) noexcept;

} // namespace dorvik
