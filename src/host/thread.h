#pragma once

#include "host/failure.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <utility>

namespace dorvik {

class EThread final : public Failure {
public:
    using Failure::Failure;
    [[nodiscard]] const char* Kind() const noexcept override { return "EThread"; }
};

// A thread whose body is a virtual operation. The system thread exists once
// the constructor returns; the body begins when construction is complete
// (see CreateThread), or at Resume for a thread created suspended. A failure
// that leaves the body is kept in the object, without a word.
class TThread {
public:
    TThread(bool createSuspended, std::size_t stackSize);
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    virtual ~TThread();

    void Resume() noexcept;
    [[nodiscard]] bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
    // Valid once Finished() is true.
    [[nodiscard]] std::exception_ptr FatalException() const noexcept { return fatal_; }

protected:
    virtual void Execute() = 0;

private:
    template <typename T, typename... Args>
    friend std::unique_ptr<T> CreateThread(Args&&... args);
    void AfterConstruction() noexcept;

    static void* Run(void* self) noexcept;

    pthread_t handle_{};
    bool createSuspended_;
    bool abandoned_ = false;
    std::atomic<bool> released_{false};
    std::atomic<bool> finished_{false};
    std::exception_ptr fatal_;
};

// Builds a thread of type T; its body starts only now that every part of
// the object exists.
template <typename T, typename... Args>
std::unique_ptr<T> CreateThread(Args&&... args)
{
    auto thread = std::make_unique<T>(std::forward<Args>(args)...);
    thread->AfterConstruction();
    return thread;
}

} // namespace dorvik
