// The one line a failure leaves on standard error: its kind, its message,
// and what the system said where it said anything.
#include "host/console.h"
#include "host/failure.h"
#include "host/process.h"
#include "host/thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

namespace dorvik {
namespace {

struct ReportCase {
    const char* name;
    std::shared_ptr<const std::exception> failure;
    std::string line;
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailureReportLine : public testing::TestWithParam<ReportCase> {};

TEST_P(FailureReportLine, NamesKindMessageAndCause)
{
    const FailureReport report = DescribeFailure(*GetParam().failure);
    EXPECT_EQ(std::string(report.line.data(), report.length), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureReportLine,
    testing::Values(ReportCase{"CallAndCause", std::make_shared<EProcess>("Failed to create pipe", EMFILE),
                               "dorvik: EProcess: Failed to create pipe: Too many open files\n"},
                    ReportCase{"ThreadWithTheCodeReturned",
                               std::make_shared<EThread>("Failed to create new thread", EAGAIN),
                               "dorvik: EThread: Failed to create new thread: Resource temporarily unavailable\n"},
                    ReportCase{"WithoutCause", std::make_shared<EProcess>("Failed to create pipe"),
                               "dorvik: EProcess: Failed to create pipe\n"},
                    // A message that is the system's already is not said twice.
                    ReportCase{"MessageIsTheCause", std::make_shared<EInOutError>(SystemMessage(ENOSPC), ENOSPC),
                               "dorvik: EInOutError: No space left on device\n"},
                    ReportCase{"NotOurs", std::make_shared<std::runtime_error>("bad"), "dorvik: exception: bad\n"}),
    [](const testing::TestParamInfo<ReportCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace dorvik
