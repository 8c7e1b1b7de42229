#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A place in a job where its worker threads stop until the test lets them go. It counts the
// workers it held and those that passed once they were let go, so that a test can stop a job at a
// chosen point, act, and then see how much work still followed.
class HeldWorkers final
{
public:
    HeldWorkers() = default;
    ~HeldWorkers() { letGo(); }
    HeldWorkers(const HeldWorkers &) = delete;
    HeldWorkers &operator=(const HeldWorkers &) = delete;

    // From a worker: waits here until letGo(); once that has come, passes at once.
    void stopHere()
    {
        std::unique_lock lock(m_mutex);
        if (m_letGo) {
            ++m_passedAfter;
            return;
        }
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_letGo; });
    }

    // Whether a worker has stopped here within the bound.
    bool waitUntilHeld(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_held > 0; });
    }

    void letGo()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_letGo = true;
        }
        m_changed.notify_all();
    }

    int passedAfter() const
    {
        const std::lock_guard lock(m_mutex);
        return m_passedAfter;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_letGo = false;
    int m_held = 0;
    int m_passedAfter = 0;
};
