#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {

// A process-wide function that tests set to hold a worker, or give it a fault, at a chosen point.
// Set from the test's thread, read from any worker: a reader gets the hook as it was set, alive
// for its whole call, and pays one relaxed load when none is set.
template <typename Function>
class TestHook
{
public:
    constexpr TestHook() = default;
    TestHook(const TestHook &) = delete;
    TestHook &operator=(const TestHook &) = delete;

    void set(Function hook)
    {
        const std::lock_guard lock(m_mutex);
        m_hook = hook ? std::make_shared<Function>(std::move(hook)) : nullptr;
        m_isSet.store(bool(m_hook), std::memory_order_relaxed);
    }

    std::shared_ptr<Function> get() const
    {
        if (!m_isSet.load(std::memory_order_relaxed))
            return nullptr;
        const std::lock_guard lock(m_mutex);
        return m_hook;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<Function> m_hook;
    std::atomic<bool> m_isSet = false;
};

} // namespace platform
