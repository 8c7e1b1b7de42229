#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/WorkerPool.h"

#include <QString>

#include <cerrno>
#include <new>
#include <system_error>

// A system short of threads or memory while it lives: each worker pool is refused its thread of
// index `refusedThread` (-1: none), or with -2 the job is refused its own thread. shortage()
// throws what a refused allocation ("memory") or thread ("thread") throws, for a test's hook in
// the job's work to call.
class ScarceResources final
{
public:
    explicit ScarceResources(int refusedThread)
    {
        platform::WorkerPool::setThreadStartFaultForTesting(
            [refusedThread](int index) { return index == refusedThread ? EAGAIN : 0; });
        platform::setOwnThreadStartFaultForTesting([refusedThread] { return refusedThread == -2 ? EAGAIN : 0; });
    }

    ~ScarceResources()
    {
        platform::WorkerPool::setThreadStartFaultForTesting({});
        platform::setOwnThreadStartFaultForTesting({});
    }

    ScarceResources(const ScarceResources &) = delete;
    ScarceResources &operator=(const ScarceResources &) = delete;

    static void shortage(const QString &thrown)
    {
        if (thrown == u"memory")
            throw std::bad_alloc();
        if (thrown == u"thread")
            throw std::system_error(EAGAIN, std::generic_category());
    }
};
