#include "host/thread.h"

namespace dorvik {

TThread::TThread(bool createSuspended, std::size_t stackSize) : createSuspended_(createSuspended)
{
    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes); error != 0) {
        throw EThread("Failed to create new thread", error);
    }
    int error = ::pthread_attr_setstacksize(&attributes, stackSize);
    if (error == 0) {
        error = ::pthread_create(&handle_, &attributes, &TThread::Run, this);
    }
    ::pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw EThread("Failed to create new thread", error);
    }
}

TThread::~TThread()
{
    if (!released_.load(std::memory_order_acquire)) {
        // Must be set before Resume: its release store makes the flag visible to Run, which then
        // skips Execute.
        abandoned_ = true;
        Resume();
    }
    ::pthread_join(handle_, nullptr);
}

void TThread::AfterConstruction() noexcept
{
    if (!createSuspended_) {
        Resume();
    }
}

void TThread::Resume() noexcept
{
    released_.store(true, std::memory_order_release);
    released_.notify_one();
}

void* TThread::Run(void* self) noexcept
{
    auto* thread = static_cast<TThread*>(self);
    thread->released_.wait(false, std::memory_order_acquire);
    if (!thread->abandoned_) {
        try {
            thread->Execute();
        } catch (...) {
            thread->fatal_ = std::current_exception();
        }
    }
    thread->finished_.store(true, std::memory_order_release);
    return nullptr;
}

} // namespace dorvik
