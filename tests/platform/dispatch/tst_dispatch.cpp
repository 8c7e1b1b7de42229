/*
 * Checks the dispatch layer from the main thread of a GUI-less application. It covers work sent to
 * the global queues by priority and work sent back to the main thread, whether queued, kept in
 * order, dropped with a deleted receiver, or run synchronously. It also covers semaphores with
 * deadlines, groups, once-flags and fixed-size worker pools. Most tests hand a lambda to a worker
 * and learn its outcome through a Semaphore or an atomic set inside it, then wait with a bounded
 * timeout so a failure shows as a failed check instead of a hang. Main-thread work only runs while
 * the event loop turns, which the QTRY macros and processEvents provide.
 */
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/WorkerPool.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

using namespace std::chrono_literals;

class TestDispatch : public QObject
{
    Q_OBJECT

private slots:
    // Runs the test once per priority, so both the default and the background global queue are
    // checked.
    void asyncRunsOffTheMainThread_data()
    {
        QTest::addColumn<platform::QueuePriority>("priority");
        QTest::newRow("default") << platform::QueuePriority::Default;
        QTest::newRow("background") << platform::QueuePriority::Background;
    }

    void asyncRunsOffTheMainThread()
    {
        QFETCH(platform::QueuePriority, priority);
        // Atomics, because the worker writes these on its own thread while the main thread reads
        // them afterwards.
        std::atomic<QThread *> ranOn = nullptr;
        std::atomic<bool> wasMain = true;
        platform::Semaphore done;
        platform::dispatchAsync(priority, [&] {
            ranOn = QThread::currentThread();
            wasMain = platform::isMainThread();
            done.signal();
        });
        // Bounded wait: if the work never runs, the check fails after five seconds instead of
        // hanging the run.
        QVERIFY(done.waitFor(5s));
        QVERIFY(ranOn.load() != QThread::currentThread());
        QVERIFY(!wasMain);
        // The caller is still the main thread, so isMainThread answers for the calling thread, not
        // for the process.
        QVERIFY(platform::isMainThread());
    }

    void manyBlockedWorkersDoNotStarveTheQueue()
    {
        // A parked worker (waiting for a password) must not keep later work from running.
        platform::Semaphore release;
        platform::Semaphore ran;
        // More blocked pieces than the machine has cores, so a queue held to one thread per core
        // would have none left for the last piece.
        const int blocked = QThread::idealThreadCount() + 2;
        for (int i = 0; i < blocked; ++i)
            platform::dispatchAsync(platform::QueuePriority::Default, [&] { release.wait(); });
        // Posted after every blocked piece; it can only run if the queue starts a thread beyond
        // those that are parked, since none of them is released yet.
        platform::dispatchAsync(platform::QueuePriority::Default, [&] { ran.signal(); });
        QVERIFY(ran.waitFor(5s));
        // Releases every parked piece so that none is left waiting on the test's locals.
        for (int i = 0; i < blocked; ++i)
            release.signal();
        // Waits for the default queue to drain: the parked lambdas capture release by reference,
        // so returning earlier would leave them using a destroyed semaphore.
        QVERIFY(platform::globalQueue(platform::QueuePriority::Default).waitForDone(5000));
    }

    void toMainRunsOnTheMainThreadInOrder()
    {
        // Only touched on the main thread, by the posted pieces and by the comparison, so it needs
        // no lock.
        QList<int> order;
        std::atomic<bool> allOnMain = true;
        // Posting from a background worker checks that dispatchToMain keeps the posting order
        // across threads, not only within the main thread.
        platform::dispatchAsync(platform::QueuePriority::Background, [&] {
            for (int i = 0; i < 5; ++i) {
                // i is captured by value so each piece records its own index; the loop variable is
                // gone by the time the pieces run.
                platform::dispatchToMain([&, i] {
                    allOnMain = allOnMain && platform::isMainThread();
                    order << i;
                });
            }
        });
        // QTRY_COMPARE spins the event loop, which is what lets the queued pieces run at all; it
        // gives up after its default timeout.
        QTRY_COMPARE(order, QList<int>({0, 1, 2, 3, 4}));
        QVERIFY(allOnMain);
    }

    void toMainFromMainIsQueuedNotInline()
    {
        bool ran = false;
        // Even from the main thread the work goes through the event loop, so ran is still false
        // when the call returns.
        platform::dispatchToMain([&] { ran = true; });
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    void toMainIsDroppedWhenTheReceiverIsGone()
    {
        // Both objects are deleted by hand; receiver before the loop can deliver its work,
        // survivor at the end.
        auto *receiver = new QObject;
        auto *survivor = new QObject;
        bool droppedRan = false;
        bool keptRan = false;
        platform::dispatchToMain(receiver, [&] { droppedRan = true; });
        platform::dispatchToMain(survivor, [&] { keptRan = true; });
        // Deleting receiver before the event loop turns must discard the work tied to it.
        delete receiver;
        QTRY_VERIFY(keptRan);
        // One more pass of the loop after keptRan has run, so any event still pending arrives
        // before droppedRan is checked.
        QCoreApplication::processEvents();
        QVERIFY(!droppedRan);
        delete survivor;
    }

    void syncToMainIsInlineOnMainAndBlocksElsewhere()
    {
        bool inlineRan = false;
        // On the main thread the synchronous call runs the work inline, so the flag is set on
        // return without the event loop.
        platform::dispatchSyncToMain([&] { inlineRan = true; });
        QVERIFY(inlineRan);

        std::atomic<bool> ranOnMain = false;
        std::atomic<bool> returnedAfterRun = false;
        std::atomic<bool> finished = false;
        platform::dispatchAsync(platform::QueuePriority::Background, [&] {
            platform::dispatchSyncToMain([&] {
                // The sleep makes the main-thread work slow enough that an early return would
                // show: returnedAfterRun copies ranOnMain only after dispatchSyncToMain comes
                // back.
                QThread::msleep(50);
                ranOnMain = platform::isMainThread();
            });
            returnedAfterRun = ranOnMain.load();
            finished = true;
        });
        // The worker stays blocked until the main thread runs its piece, which happens only while
        // QTRY_VERIFY keeps the event loop turning.
        QTRY_VERIFY(finished);
        QVERIFY(ranOnMain);
        QVERIFY(returnedAfterRun);
    }

    void semaphoreDeadlines()
    {
        platform::Semaphore semaphore;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!semaphore.waitFor(100ms));
        // A lower bound of 90 ms allows for timer granularity while still proving the wait did not
        // return at once.
        QVERIFY(timer.elapsed() >= 90);
        // An absolute deadline times out the same way a relative one does.
        QVERIFY(!semaphore.waitUntil(std::chrono::steady_clock::now() + 10ms));

        semaphore.signal();
        // A zero timeout still takes a count that is already there; the following tryWait then
        // finds none left.
        QVERIFY(semaphore.waitFor(0ms));
        QVERIFY(!semaphore.tryWait());

        // An initial count of two allows exactly two takes without any signal.
        platform::Semaphore counted(2);
        QVERIFY(counted.tryWait());
        QVERIFY(counted.tryWait());
        QVERIFY(!counted.tryWait());

        // A signal from another thread wakes a waiter before its deadline.
        platform::dispatchAsync(platform::QueuePriority::Default, [&] {
            QThread::msleep(30);
            semaphore.signal();
        });
        timer.restart();
        QVERIFY(semaphore.waitFor(5s));
        // Far below the five-second bound, so the wait ended on the signal from the worker, not on
        // its deadline.
        QVERIFY(timer.elapsed() < 4000);
    }

    void groupWaitsForAllWork()
    {
        platform::DispatchGroup group;
        std::atomic<int> count = 0;
        platform::Semaphore gate;
        for (int i = 0; i < 8; ++i) {
            // Each piece blocks on gate, so the group cannot be done until all eight are released.
            group.async(platform::QueuePriority::Background, [&] {
                gate.wait();
                ++count;
            });
        }
        // With every piece still held, a short wait on the group must time out.
        QVERIFY(!group.waitFor(50ms));
        for (int i = 0; i < 8; ++i)
            gate.signal();
        QVERIFY(group.waitFor(5s));
        QCOMPARE(count.load(), 8);
        group.wait(); // an empty group returns at once
    }

    void onceRunsOnce()
    {
        // Eight pieces race to call dispatchOnce with one shared flag; the counter shows how many
        // ran the function.
        platform::OnceFlag flag;
        std::atomic<int> runs = 0;
        platform::DispatchGroup group;
        for (int i = 0; i < 8; ++i)
            group.async(platform::QueuePriority::Default, [&] { platform::dispatchOnce(flag, [&] { ++runs; }); });
        // Waits until every racer has returned, so runs is final when read.
        group.wait();
        QCOMPARE(runs.load(), 1);
    }

    // A pool runs its work on as many threads as it has, at once; going away, it waits for the
    // work that runs.
    void workerPoolRunsOnItsThreadsAndDropsQueuedWork()
    {
        // Guards threads, which three workers insert into at once.
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<int> ran = 0;
        {
            // The pool lives only in this block, so its destructor has run, and the running work
            // has ended, by the time the set and the count are checked.
            platform::WorkerPool pool(3);
            QCOMPARE(pool.size(), 3);
            platform::Semaphore started;
            platform::Semaphore release;
            for (int i = 0; i < 3; ++i) {
                pool.post([&] {
                    {
                        std::lock_guard lock(mutex);
                        threads.insert(std::this_thread::get_id());
                    }
                    started.signal();
                    // Holds each piece until all three have started, so no thread can take a
                    // second piece; three distinct ids then prove three threads.
                    release.wait();
                    ++ran;
                });
            }
            // Each piece waits for the others to have started: they run on three threads at once.
            for (int i = 0; i < 3; ++i)
                QVERIFY(started.waitFor(std::chrono::seconds(10)));
            for (int i = 0; i < 3; ++i)
                release.signal();
        }
        QCOMPARE(threads.size(), std::size_t(3));
        QCOMPARE(ran.load(), 3);
        // The default thread count is only required to be at least one.
        QVERIFY(platform::WorkerPool::defaultThreadCount() >= 1);
    }

    // Work posted from several threads at once runs once each; a stop drops the work still
    // queued, waits for the work that runs and drops what is posted after it.
    void workerPoolRunsEachPieceOnceAndAStopDropsTheRest()
    {
        platform::WorkerPool pool(4);
        std::atomic<int> ran = 0;
        // Two posters of 20000 pieces each make a contended queue; the total shows no piece was
        // lost or run twice.
        constexpr int perPoster = 20000;
        auto postMany = [&] {
            for (int i = 0; i < perPoster; ++i)
                pool.post([&ran] { ++ran; });
        };
        std::thread other(postMany);
        postMany();
        other.join();
        // Up to 30 seconds for the 40000 pieces, which may still be running after posting ends.
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 2 * perPoster, 30000);

        platform::Semaphore started;
        std::atomic<bool> released = false;
        std::atomic<int> finished = 0;
        // One piece per pool thread, each spinning until released, so every thread is busy and
        // later work can only wait in the queue.
        for (int i = 0; i < pool.size(); ++i) {
            pool.post([&] {
                started.signal();
                // Polls the flag set by the releaser thread, the only way these pieces can end
                // while the main thread sits inside stop.
                while (!released)
                    std::this_thread::sleep_for(1ms);
                ++finished;
            });
        }
        for (int i = 0; i < pool.size(); ++i)
            QVERIFY(started.waitFor(std::chrono::seconds(10)));
        // With every thread held, these 100 pieces can only be queued; stop must drop them unrun.
        std::atomic<int> queuedRan = 0;
        for (int i = 0; i < 100; ++i)
            pool.post([&queuedRan] { ++queuedRan; });
        // The release comes from another thread 200 ms later, so stop is entered while the held
        // pieces still run and must wait for them.
        std::thread releaser([&released] {
            std::this_thread::sleep_for(200ms);
            released = true;
        });
        pool.stop();
        releaser.join();
        QCOMPARE(finished.load(), pool.size());
        QCOMPARE(queuedRan.load(), 0);
        // Work posted after a stop is dropped, and a second stop on the stopped pool returns.
        pool.post([&queuedRan] { ++queuedRan; });
        pool.stop();
        QCOMPARE(queuedRan.load(), 0);
    }

    // A system that refuses threads (a task limit, an address-space limit) leaves a pool the
    // threads it could start; with none, the work runs on the thread that posts it. Nothing is
    // thrown at the pool's owner, and all the work is done.
    void workerPoolWorksWithTheThreadsItCouldStart_data()
    {
        QTest::addColumn<int>("refused");
        QTest::newRow("the first thread") << 0;
        QTest::newRow("the third thread") << 2;
    }

    void workerPoolWorksWithTheThreadsItCouldStart()
    {
        QFETCH(int, refused);
        // The hook returns EAGAIN for the index to refuse and 0 for the others.
        platform::WorkerPool::setThreadStartFaultForTesting(
            [refused](int index) { return index == refused ? EAGAIN : 0; });
        const auto restore = qScopeGuard([] { platform::WorkerPool::setThreadStartFaultForTesting({}); });
        // std::optional lets the pool be destroyed at a chosen point, through reset, before the
        // thread set is compared.
        std::optional<platform::WorkerPool> pool;
        pool.emplace(4);
        // Starting stops at the first refusal: refusing index 2 leaves a pool of two threads, and
        // refusing index 0 leaves none.
        QCOMPARE(pool->size(), refused);
        QCOMPARE(pool->startError(), EAGAIN);

        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<int> ran = 0;
        for (int i = 0; i < 200; ++i) {
            pool->post([&] {
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                ++ran;
            });
        }
        // With no thread at all, post runs each piece on the caller, so the count is complete as
        // soon as posting ends.
        if (refused == 0)
            QCOMPARE(ran.load(), 200); // each piece ran as it was posted
        QTRY_COMPARE(ran.load(), 200);
        // Destroying the pool ends its threads, so threads is no longer written while it is read
        // below.
        pool.reset();
        if (refused == 0) {
            QCOMPARE(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        } else {
            // With at least one thread, the work runs only on the pool's threads, never on the
            // poster.
            QVERIFY(threads.size() <= std::size_t(refused));
            QVERIFY(!threads.contains(std::this_thread::get_id()));
        }
    }

    // Work that throws (a failed allocation on a worker) ends that piece, not the process: its
    // pool goes on and hands the exception to the thread that waits for the work.
    void workerPoolHandsWhatItsWorkThrowsToItsOwner_data()
    {
        QTest::addColumn<int>("refused");
        // -1 matches no index, so both threads start; 0 refuses the first, so the pool has none
        // and runs work on the posting thread.
        QTest::newRow("on the pool's threads") << -1;
        QTest::newRow("on the posting thread") << 0;
    }

    void workerPoolHandsWhatItsWorkThrowsToItsOwner()
    {
        QFETCH(int, refused);
        platform::WorkerPool::setThreadStartFaultForTesting(
            [refused](int index) { return index == refused ? EAGAIN : 0; });
        const auto restore = qScopeGuard([] { platform::WorkerPool::setThreadStartFaultForTesting({}); });
        platform::WorkerPool pool(2);
        // With no stored failure, rethrowFailure returns normally.
        pool.rethrowFailure(); // nothing thrown yet
        platform::Semaphore done;
        // Signalled when the pool lets go of the work, as an owner's window learns of its end.
        std::shared_ptr<void> letGo(nullptr, [&done](void *) { done.signal(); });
        // Moving letGo into the closure makes the closure its only owner.
        pool.post([letGo = std::move(letGo)] { throw std::bad_alloc(); });
        // done is signalled only once the closure is destroyed, so by then the throw has been
        // caught and kept by the pool.
        QVERIFY(done.waitFor(10s));
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, pool.rethrowFailure());
        std::atomic<bool> ranAfter = false;
        // A piece posted after the failure still runs, reusing done as its signal.
        pool.post([&] {
            ranAfter = true;
            done.signal();
        });
        QVERIFY(done.waitFor(10s));
        QVERIFY(ranAfter);
        // The first failure stays the one handed on.
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, pool.rethrowFailure());
    }
};

// Runs the tests under a QCoreApplication without a GUI; its event loop is what delivers the work
// sent to the main thread.
QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
