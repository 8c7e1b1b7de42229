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
    std::function<void()> preparation;
    {
        const std::lock_guard lock(r.mutex);
        preparation = r.preparation;
    }
    if (preparation)
        preparation();
    // Held to the end, so that no worker closes (and reuses) a descriptor of the list meanwhile.
    r.mutex.lock();
    for (const ExitRelease kind : {ExitRelease::Display, ExitRelease::Channel, ExitRelease::Lock}) {
        for (const auto &[fd, itsKind] : r.descriptors) {
            if (itsKind != kind)
                continue;
            // A shutdown ends a connection even where another thread still holds the socket (one
            // that polls it), where a close alone would leave it open until that thread let go.
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace platform
