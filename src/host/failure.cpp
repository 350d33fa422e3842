#include "host/failure.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace dorvik {

const char* SystemMessage(int error) noexcept
{
    return std::strerror(error);
}

namespace {

// "dorvik: <first>: <second>", then ": <cause>" where there is one. No
// allocation: the failure may be that memory ran out.
FailureReport Line(const char* first, const char* second, const char* cause) noexcept
{
    FailureReport report;
    const int length = std::snprintf(report.line.data(), report.line.size(), "dorvik: %s: %s%s%s\n", first, second,
                                     cause != nullptr ? ": " : "", cause != nullptr ? cause : "");
    if (length > 0) {
        report.length = std::min(static_cast<std::size_t>(length), report.line.size() - 1);
    }
    return report;
}

} // namespace

FailureReport DescribeFailure(const std::exception& failure) noexcept
{
    const auto* known = dynamic_cast<const Failure*>(&failure);
    const int error = known != nullptr ? known->Error() : 0;
    // Where the message is the system's already, it is said once.
    const bool cause = error != 0 && std::strcmp(failure.what(), SystemMessage(error)) != 0;
    return Line(known != nullptr ? known->Kind() : "exception", failure.what(), cause ? SystemMessage(error) : nullptr);
}

void ReportFailure(const FailureReport& report) noexcept
{
    if (report.length > 0 && ::write(STDERR_FILENO, report.line.data(), report.length) < 0) {
        // Standard error refused too; nothing is left to tell.
    }
}

void ReportFailure(const std::exception& failure) noexcept
{
    ReportFailure(DescribeFailure(failure));
}

void ReportSystemFailure(const char* what, int error) noexcept
{
    ReportFailure(Line(what, SystemMessage(error), nullptr));
}

} // namespace dorvik
