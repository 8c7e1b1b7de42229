#include "platform/files/FolderLock.h"

#include "platform/core/ImmediateExit.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

std::atomic<FolderLock::LockCall> g_lockCall{nullptr};

int closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

// Locks of the open file, not of the process: closing another descriptor of the same file in
// this process (a clean that looks at a folder) never lets go of the lock.
int lockWholeFile(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock);
}

} // namespace

const QString FolderLock::lockFileName = QStringLiteral(".lock");

void FolderLock::setLockCallForTesting(LockCall call)
{
    g_lockCall = call;
}

FolderLock::~FolderLock()
{
    release();
}

FolderLock::FolderLock(FolderLock &&other) noexcept : m_fd(std::exchange(other.m_fd, -1))
{
}

FolderLock &FolderLock::operator=(FolderLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FolderLock FolderLock::tryHold(const QString &path, int *error, bool *lockFailed)
{
    return hold(path, true, error, lockFailed);
}

FolderLock FolderLock::tryHoldExisting(const QString &path, int *error, bool *lockFailed)
{
    return hold(path, false, error, lockFailed);
}

FolderLock FolderLock::hold(const QString &path, bool create, int *error, bool *lockFailed)
{
    FolderLock lock;
    if (lockFailed)
        *lockFailed = false;
    const auto fail = [error] {
        if (error)
            *error = errno;
        return FolderLock();
    };
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return fail();
    const QByteArray name = QFile::encodeName(lockFileName);
    const int fd = ::openat(folder, name.constData(),
                            O_RDWR | (create ? O_CREAT : 0) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    closeKeepingErrno(folder);
    if (fd < 0)
        return fail();
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        errno = EINVAL;
        closeKeepingErrno(fd);
        return fail();
    }
    const LockCall call = g_lockCall.load();
    int result;
    do {
        result = call ? call(fd) : lockWholeFile(fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // POSIX lets a lock that another holds fail with either.
        if (errno == EACCES || errno == EAGAIN)
            errno = EWOULDBLOCK;
        if (lockFailed)
            *lockFailed = true;
        closeKeepingErrno(fd);
        return fail();
    }
    if (error)
        *error = 0;
    lock.m_fd = fd;
    releaseAtImmediateExit(fd, ExitRelease::Lock);
    return lock;
}

bool FolderLock::isFolderAt(const QString &path) const
{
    // The lock file is removed only with its folder, by whoever holds the lock: while it is still
    // the one at its place, the folder around it is the one that was locked.
    struct stat held = {};
    struct stat named = {};
    return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && held.st_nlink > 0
           && ::lstat(QFile::encodeName(path + u'/' + lockFileName).constData(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void FolderLock::release()
{
    if (m_fd < 0)
        return;
    forgetAtImmediateExit(m_fd);
    ::close(std::exchange(m_fd, -1));
}

} // namespace platform
