#include "host/thread.h"

#include "harness.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <set>
#include <stdexcept>

namespace dorvik {
namespace {

bool Eventually(const TThread& thread)
{
    return test::Eventually([&] { return thread.Finished(); });
}

class Body final : public TThread {
public:
    Body(bool suspended, bool fail) : TThread(suspended, 1U << 20U), fail_(fail) {}
    // Atomic because the new thread writes it while the test's thread may be reading.
    std::atomic<bool> ran{false};

protected:
    void Execute() override
    {
        ran = true;
        if (fail_) {
            throw std::runtime_error("body failed");
        }
    }

private:
    bool fail_;
};

TEST(Thread, RunsItsBodyOnceConstructed)
{
    auto thread = CreateThread<Body>(false, false);
    ASSERT_TRUE(Eventually(*thread));
    EXPECT_TRUE(thread->ran);
    EXPECT_EQ(thread->FatalException(), nullptr);
}

TEST(Thread, FailureLeavingTheBodyIsKept)
{
    auto thread = CreateThread<Body>(false, true);
    ASSERT_TRUE(Eventually(*thread));
    // Must stop the test on null: std::rethrow_exception requires a non-null pointer.
    ASSERT_NE(thread->FatalException(), nullptr);
    EXPECT_THROW(std::rethrow_exception(thread->FatalException()), std::runtime_error);
}

// The threads of this process, by their ids.
std::set<pid_t> Tasks()
{
    std::set<pid_t> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        tasks.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return tasks;
}

TEST(Thread, SuspendedWaitsForResume)
{
    // Taken before the creation; otherwise the new thread's id would be in the set and never count
    // as new.
    const std::set<pid_t> before = Tasks();
    auto thread = CreateThread<Body>(true, false);
    // The new thread sleeps; a body that had run would have ended it instead.
    const bool asleep = test::Eventually([&] {
        return std::ranges::any_of(
            Tasks(), [&](pid_t task) { return !before.contains(task) && test::ProcessState(task) == 'S'; });
    });
    EXPECT_TRUE(asleep) << "the thread exists and waits";
    // Means something only after the wait above: a thread not yet scheduled would also show false.
    EXPECT_FALSE(thread->ran);
    thread->Resume();
    ASSERT_TRUE(Eventually(*thread));
    EXPECT_TRUE(thread->ran);
}

class Unrunnable final : public TThread {
public:
    // Clearing the low 16 bits keeps this huge value a multiple of 65536.
    Unrunnable() : TThread(false, std::numeric_limits<std::size_t>::max() & ~std::size_t{0xFFFF}) {}

protected:
    void Execute() override {}
};

TEST(Thread, SystemRefusalIsAnEThread)
{
    try {
        (void)CreateThread<Unrunnable>();
        FAIL() << "the thread was created";
    } catch (const EThread& failure) {
        EXPECT_STREQ(failure.what(), "Failed to create new thread");
        EXPECT_STREQ(failure.Kind(), "EThread");
        EXPECT_NE(failure.Error(), 0) << "what the system said";
    }
}

} // namespace
} // namespace dorvik
