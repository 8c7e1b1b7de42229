#include "platform/core/ImmediateExit.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

struct Registry
{
    std::mutex mutex;
    std::map<int, ExitRelease> descriptors;
    std::function<void()> preparation;
};

Registry &registry()
{
    // Never destroyed: a worker may still let go of a lock while the process ends.
    static auto *instance = new Registry;
    return *instance;
}

} // namespace

void releaseAtImmediateExit(int fd, ExitRelease kind)
{
    if (fd < 0)
        return;
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    r.descriptors[fd] = kind;
}

void forgetAtImmediateExit(int fd)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    r.descriptors.erase(fd);
}

void setImmediateExitPreparation(std::function<void()> preparation)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    r.preparation = std::move(preparation);
}

void exitImmediately(int code)
{
    Registry &r = registry();
    // Held to the end, so that no worker closes (and reuses) a descriptor of the list meanwhile.
    const auto release = [&r](ExitRelease kind) {
        for (const auto &[fd, itsKind] : r.descriptors) {
            if (itsKind != kind)
                continue;
            // A shutdown ends a connection even where another thread still holds the socket (one
            // that polls it), where a close alone would leave it open until that thread let go.
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    };
    std::function<void()> preparation;
    r.mutex.lock();
    // The channel first: once the windows are gone, no launch may hand its files to this process.
    release(ExitRelease::Channel);
    preparation = r.preparation;
    r.mutex.unlock();
    if (preparation)
        preparation();
    r.mutex.lock();
    release(ExitRelease::Display);
    release(ExitRelease::Lock);
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace platform
