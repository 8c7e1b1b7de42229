/*
 * Puts the dispatch layer on Qt and the standard library: two thread pools, built on first use,
 * serve dispatchAsync; a detached std::thread serves dispatchOnOwnThread; and the QCoreApplication
 * object's event loop takes the work sent to the main thread. DispatchGroup counts work under its
 * mutex and wakes every waiter when the count falls back to zero.
 */
#include "platform/dispatch/Dispatch.h"

#include "platform/core/TestHook.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// Constant-initialised, so it is ready before any code can read it; empty until a test sets it.
constinit TestHook<std::function<int()>> ownThreadStartFault;

QThreadPool *makePool(QThread::Priority priority)
{
    auto *pool = new QThreadPool;
    // Work on these queues may block on a semaphore for a long time (a parked open waiting for
    // the next password), so the pools are wide; idle threads expire on their own.
    pool->setMaxThreadCount(qMax(32, 4 * QThread::idealThreadCount()));
    pool->setThreadPriority(priority);
    return pool;
}

} // namespace

QThreadPool &globalQueue(QueuePriority priority)
{
    // Function-local statics: the first caller builds each pool once, even when threads race, and
    // the pools are never deleted.
    static QThreadPool *const defaultQueue = makePool(QThread::NormalPriority);
    static QThreadPool *const backgroundQueue = makePool(QThread::LowPriority);
    // Any priority other than Default gets the background pool.
    return priority == QueuePriority::Default ? *defaultQueue : *backgroundQueue;
}

void dispatchAsync(QueuePriority priority, std::function<void()> work)
{
    globalQueue(priority).start(std::move(work));
}

int dispatchOnOwnThread(std::function<void()> work)
{
    try {
        // A hook that returns a non-zero number refuses the thread before one is made, and the
        // work is destroyed unrun.
        if (const std::shared_ptr<std::function<int()>> fault = ownThreadStartFault.get()) {
            if (const int error = (*fault)())
                return error;
        }
        std::thread(std::move(work)).detach();
        return 0;
    } catch (const std::system_error &error) {
        // A system_error that carries code 0 is still reported as EAGAIN, so a refusal never comes
        // back as 0, the value that means the work runs.
        return error.code().value() ? error.code().value() : EAGAIN;
    } catch (const std::bad_alloc &) {
        return ENOMEM;
    }
}

void setOwnThreadStartFaultForTesting(std::function<int()> fault)
{
    ownThreadStartFault.set(std::move(fault));
}

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchToMain(std::function<void()> work)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void dispatchToMain(QObject *receiver, std::function<void()> work)
{
    // The QPointer is checked on the main thread when the work runs; it becomes null once the
    // receiver is destroyed.
    dispatchToMain([guard = QPointer<QObject>(receiver), work = std::move(work)] {
        if (guard)
            work();
    });
}

void dispatchSyncToMain(const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    // With no application there is no main loop to queue to, so the work runs inline on the
    // caller's thread.
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    // BlockingQueuedConnection returns only once the main thread has run the work.
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

void DispatchGroup::enter()
{
    const std::lock_guard lock(m_mutex);
    ++m_count;
}

void DispatchGroup::leave()
{
    const std::lock_guard lock(m_mutex);
    if (--m_count == 0)
        m_idle.notify_all();
}

void DispatchGroup::async(QueuePriority priority, std::function<void()> work)
{
    enter();
    // The lambda captures this, so leave() reaches the group after the work ends; that is why the
    // group must outlive its work.
    dispatchAsync(priority, [this, work = std::move(work)] {
        work();
        leave();
    });
}

void DispatchGroup::wait()
{
    std::unique_lock lock(m_mutex);
    // The predicate returns at once when the count is already zero and sleeps through spurious
    // wake-ups.
    m_idle.wait(lock, [this] { return m_count == 0; });
}

bool DispatchGroup::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_count == 0; });
}

} // namespace platform
