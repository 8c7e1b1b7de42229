#pragma once

#include <QString>

namespace platform {

// An advisory lock on a folder, held for as long as the object lives, so that other processes
// that honour it leave the folder alone. The lock is a byte-range lock of the open file (an "open
// file description" lock) on a lock file inside the folder, opened for writing: network file
// systems such as NFS lock such a file, though not a folder. A process that ends lets go of its
// locks, so a folder left by a crash is free again.
class FolderLock final
{
public:
    // The lock file's name inside a held folder. It stays until the folder goes.
    static const QString lockFileName;

    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock &&other) noexcept;
    FolderLock &operator=(FolderLock &&other) noexcept;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Takes the lock without waiting, making the lock file when there is none (for a folder the
    // caller has just made). Not held when the folder or its lock file cannot be opened (error
    // set to its reason), another holder has it (error EWOULDBLOCK) or the file system cannot
    // lock it (its error, e.g. ENOLCK; lockFailed set).
    static FolderLock tryHold(const QString &path, int *error = nullptr, bool *lockFailed = nullptr);
    // The same for a folder that someone else may have made: only a lock file that is already
    // there (a regular file, not a link) is taken, and nothing is created (ENOENT without one).
    static FolderLock tryHoldExisting(const QString &path, int *error = nullptr, bool *lockFailed = nullptr);

    // Stands in for the lock call on the lock file's descriptor, so that tests can meet the
    // errors of file systems without locks. Null puts the real call back.
    using LockCall = int (*)(int fd);
    static void setLockCallForTesting(LockCall call);

    bool isHeld() const { return m_fd >= 0; }
    // Whether the held folder is still the one at this path (not removed, not replaced).
    bool isFolderAt(const QString &path) const;
    void release();

private:
    static FolderLock hold(const QString &path, bool create, int *error, bool *lockFailed);

    int m_fd = -1;
};

} // namespace platform
