#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// A fixed set of threads that belongs to one operation and runs posted work in the order it
// was posted. Unlike the global queues it never shares its threads, so work that waits for other
// work posted to the same pool cannot starve: the operation chooses how much it keeps in flight.
//
// A system short of threads (a task limit, an address-space limit) gives the pool fewer than it
// asked for: it works with those it could start, and with none it runs each piece of work at once
// on the thread that posts it, so the operation still ends, only slower.
class WorkerPool final
{
public:
    explicit WorkerPool(int threads);
    // Stops the pool.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // One thread per processor core.
    static int defaultThreadCount();

    // For tests: asked before each thread a pool starts, with its index in that pool; an error
    // number other than 0 refuses that thread as the system would.
    using ThreadStartFault = std::function<int(int index)>;
    static void setThreadStartFaultForTesting(ThreadStartFault fault);

    // The threads that could be started; 0 when the work runs on the posting thread.
    int size() const { return int(m_threads.size()); }
    // The system's error for the first thread that could not be started; 0 when all were.
    int startError() const { return m_startError; }
    void post(std::function<void()> work);
    // Drops work not started yet and waits for the work that runs; work posted afterwards is
    // dropped. Once it returns, nothing of this pool runs any more.
    void stop();

    // Work that throws (a failed allocation, a refused resource) ends there, never the process:
    // the pool keeps the first exception, and the thread that waits for the work rethrows it with
    // this before it uses what the work should have made.
    void rethrowFailure() const
    {
        if (m_failed.load(std::memory_order_acquire))
            rethrowKeptFailure();
    }

private:
    void run();
    void runOne(std::function<void()> &work);
    [[noreturn]] void rethrowKeptFailure() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
    int m_startError = 0;
    std::exception_ptr m_failure; // guarded by m_mutex
    std::atomic<bool> m_failed = false;
};

} // namespace platform
