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

void Ending::Failed(const std::exception& failure) noexcept
{
    if (!failed_) {
        report_ = DescribeFailure(failure);
    }
    failed_ = true;
}

int Ending::Status() const noexcept
{
    return failed_ ? kStatusFailure : status_;
}

} // namespace dorvik
