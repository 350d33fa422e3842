#include "frontend/ending.h"

#include "frontend/exit_status.h"
#include "frontend/texts.h"

namespace dorvik {

void Ending::Choose(bool netcatRunning, int exitCode, int status) noexcept
{
    line_ = netcatRunning ? text::kConnectionClosed : text::kConnectionFailed;
    if (!netcatRunning) {
        status_ = status;
    }
    code_ = exitCode;
}

void Ending::Failed(const std::exception& failure, bool onTheWayOut) noexcept
{
    FailureReport& report = reports_[onTheWayOut ? 1 : 0];
    if (report.length == 0) {
        report = DescribeFailure(failure);
    }
}

void Ending::Report() const noexcept
{
    for (const FailureReport& report : reports_) {
        ReportFailure(report);
    }
}

int Ending::Status() const noexcept
{
    const bool failed = reports_[0].length > 0 || reports_[1].length > 0;
    return failed ? kStatusFailure : status_;
}

} // namespace dorvik
