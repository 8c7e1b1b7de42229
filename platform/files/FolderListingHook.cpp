#include "platform/files/FolderListingHook.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex hookMutex;
std::shared_ptr<FolderListingHook> installedHook;
// Read without the lock on every listing: a walk of many folders pays nothing without a hook.
std::atomic<bool> hookInstalled = false;

} // namespace

void setFolderListingHook(FolderListingHook hook)
{
    const std::lock_guard lock(hookMutex);
    installedHook = hook ? std::make_shared<FolderListingHook>(std::move(hook)) : nullptr;
    hookInstalled = bool(installedHook);
}

void runFolderListingHook(const QByteArray &folder, FolderListingStep step)
{
    if (!hookInstalled.load(std::memory_order_relaxed))
        return;
    std::shared_ptr<FolderListingHook> hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = installedHook;
    }
    if (hook)
        (*hook)(folder, step);
}

} // namespace platform
