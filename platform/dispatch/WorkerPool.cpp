/*
 * Runs work on a fixed set of std::threads that drain one shared queue under m_mutex: post appends
 * the work and wakes one thread, and run waits on m_wake, takes the front and runs it unlocked.
 * The first exception thrown by any work is kept in m_failure, with m_failed set;
 * rethrowKeptFailure throws it again. When no thread could be started, post runs the work inline
 * on the caller's thread. stop drops the queued work and joins the threads.
 */
#include "platform/dispatch/WorkerPool.h"

#include "platform/core/Log.h"
#include "platform/core/TestHook.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {

namespace {

constinit TestHook<WorkerPool::ThreadStartFault> threadStartFault;

} // namespace

void WorkerPool::setThreadStartFaultForTesting(ThreadStartFault fault)
{
    threadStartFault.set(std::move(fault));
}

WorkerPool::WorkerPool(int threads)
{
    // A count of zero or less still starts one thread.
    const int count = std::max(1, threads);
    m_threads.reserve(std::size_t(count));
    // Read once, so every thread index sees the same hook.
    const std::shared_ptr<ThreadStartFault> fault = threadStartFault.get();
    for (int i = 0; i < count; ++i) {
        try {
            if (fault) {
                // A non-zero number from the hook is thrown as if the system had refused the
                // thread.
                if (const int error = (*fault)(i))
                    throw std::system_error(error, std::generic_category());
            }
            m_threads.emplace_back(&WorkerPool::run, this);
        } catch (const std::exception &error) {
            // The threads started so far do the work; more would be refused alike.
            // A thread's own memory that could not be had counts as memory.
            m_startError = ENOMEM;
            if (const auto *refusal = dynamic_cast<const std::system_error *>(&error))
                m_startError = refusal->code().value() ? refusal->code().value() : EAGAIN;
            log(QStringLiteral("Warning! Only %1 of %2 worker threads could be started: %3")
                    .arg(i)
                    .arg(count)
                    .arg(QString::fromLocal8Bit(std::strerror(m_startError))));
            // Stops at the first refusal: with 8 asked and index 3 refused, 3 threads run and the
            // log says "3 of 8".
            break;
        }
    }
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        // Work not yet started is dropped; work already running ends before its thread is joined.
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

int WorkerPool::defaultThreadCount()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void WorkerPool::post(std::function<void()> work)
{
    // m_threads is empty only when the constructor started no thread.
    if (m_threads.empty()) {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return;
        }
        runOne(work);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_quit)
            return;
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void WorkerPool::runOne(std::function<void()> &work)
{
    try {
        work();
    } catch (...) {
        std::lock_guard lock(m_mutex);
        // Only the first failure is kept; later ones only set the flag again.
        if (!m_failure)
            m_failure = std::current_exception();
        m_failed.store(true, std::memory_order_release);
    }
    // What it captured goes only now, after the failure is kept: whoever learns that the work
    // has ended also finds its failure.
    work = nullptr;
}

void WorkerPool::rethrowKeptFailure() const
{
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    // Copied under the lock and thrown outside it, so the mutex is not held while the exception
    // unwinds.
    std::rethrow_exception(failure);
}

void WorkerPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Quit is checked first, so work still queued at stop is never started.
        m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        std::function<void()> work = std::move(m_queue.front());
        m_queue.pop_front();
        // Unlocked while the work runs, so post and the other threads can use the queue meanwhile.
        lock.unlock();
        runOne(work); // what it captured goes before the lock is taken again
        lock.lock();
    }
}

} // namespace platform
