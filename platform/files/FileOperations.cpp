#include "platform/files/FileOperations.h"
#include "platform/files/MountPoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

int result(int value)
{
    return value == 0 ? 0 : errno;
}

} // namespace

FileKind fileKindAtPath(const QString &path, int *error)
{
    struct stat status
    {
    };
    if (::lstat(native(path).constData(), &status) != 0) {
        if (error)
            *error = errno;
        return FileKind::Missing;
    }
    if (error)
        *error = 0;
    if (S_ISDIR(status.st_mode))
        return FileKind::Folder;
    if (S_ISLNK(status.st_mode))
        return FileKind::SymbolicLink;
    if (S_ISREG(status.st_mode))
        return FileKind::File;
    return FileKind::Other;
}

std::int64_t fileSizeAtPath(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(native(path).constData(), &status) == 0 ? std::int64_t(status.st_size) : 0;
}

int renameItem(const QString &from, const QString &to, bool replace)
{
    const QByteArray source = native(from);
    const QByteArray destination = native(to);
    if (replace)
        return result(::rename(source.constData(), destination.constData()));
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link is exclusive for files; folders and
    // links fall back to a check right before the rename.
    struct stat status
    {
    };
    if (::lstat(source.constData(), &status) != 0)
        return errno;
    if (S_ISREG(status.st_mode)) {
        if (::link(source.constData(), destination.constData()) == 0)
            return result(::unlink(source.constData()));
        // File systems without hard links take the checked rename below.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return errno;
    }
    if (::lstat(destination.constData(), &status) == 0)
        return EEXIST;
    return result(::rename(source.constData(), destination.constData()));
}

int createFolderExclusively(const QString &path, unsigned permissions)
{
    return result(::mkdir(native(path).constData(), mode_t(permissions)));
}

int createFileExclusively(const QString &path, unsigned permissions)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode_t(permissions));
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

int makeOwnerOnlyFile(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::fchmod(fd, 0600);
    ::close(fd);
    return 0;
}

int createSymbolicLink(const QString &path, const QString &destination)
{
    return result(::symlink(native(destination).constData(), native(path).constData()));
}

PosixFile openForUpdate(const QString &path, unsigned permissions, int *error)
{
    const int fd = ::open(native(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, mode_t(permissions));
    if (error)
        *error = fd < 0 ? errno : 0;
    return PosixFile(fd);
}

int truncateFile(const PosixFile &file, std::uint64_t length)
{
    return result(::ftruncate(file.descriptor(), off_t(length)));
}

int removeItemAtPath(const QString &path, RemovalAccess access)
{
    QByteArray root = native(path);
    struct stat status
    {
    };
    if (::lstat(root.constData(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return result(::unlink(root.constData()));

    char *roots[] = {root.data(), nullptr};
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!fts)
        return errno;
    int error = 0;
    while (FTSENT *entry = ::fts_read(fts)) {
        switch (entry->fts_info) {
        case FTS_D:
            // What a mount shows lives elsewhere, also when it is the same file system: never
            // entered, so its content is never removed with this tree.
            if (isMountRootAtNativePath(QByteArray(entry->fts_accpath))) {
                error = EBUSY;
                break;
            }
            // Its entries are read on the next step, so opening it up now is in time.
            if (access == RemovalAccess::GrantOwner && (entry->fts_statp->st_mode & S_IRWXU) != S_IRWXU
                && entry->fts_statp->st_uid == ::geteuid())
                ::chmod(entry->fts_accpath, (entry->fts_statp->st_mode & 07777) | S_IRWXU);
            break;
        case FTS_DP:
            if (::rmdir(entry->fts_accpath) != 0)
                error = errno;
            break;
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            error = entry->fts_errno ? entry->fts_errno : EIO;
            break;
        default:
            if (::unlink(entry->fts_accpath) != 0)
                error = errno;
            break;
        }
        if (error)
            break;
    }
    ::fts_close(fts);
    return error;
}

int checkItemRemovable(const QString &path, RemovalAccess access, QString *blocker)
{
    QByteArray root = native(path);
    struct stat status
    {
    };
    if (::lstat(root.constData(), &status) != 0) {
        if (blocker)
            *blocker = path;
        return errno;
    }
    // A file goes with its folder's permission, which moving it aside checks already; but a file
    // can be mounted over as well.
    if (!S_ISDIR(status.st_mode)) {
        if (!isMountRootAtNativePath(root))
            return 0;
        if (blocker)
            *blocker = path;
        return EBUSY;
    }

    char *roots[] = {root.data(), nullptr};
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!fts)
        return errno;
    const uid_t user = ::geteuid();
    int error = 0;
    while (FTSENT *entry = ::fts_read(fts)) {
        const struct stat *entryStatus = entry->fts_statp;
        if (entry->fts_info == FTS_DP)
            continue;
        const bool hasStatus = entry->fts_info != FTS_NS && entry->fts_info != FTS_ERR;
        // Any mount, a bind mount of this same file system too, shows what lives elsewhere: the
        // removal would stop at it, and before that empty what it shows.
        if (hasStatus
            && (entryStatus->st_dev != status.st_dev || isMountRootAtNativePath(QByteArray(entry->fts_accpath))))
            error = EBUSY;
        else if (!hasStatus || entry->fts_info == FTS_DNR)
            error = entry->fts_errno ? entry->fts_errno : EIO;
        if (!error && entry->fts_level > 0 && user != 0) {
            // In a sticky folder of another, only our own entries may go.
            const struct stat *parent = entry->fts_parent->fts_statp;
            if ((parent->st_mode & S_ISVTX) && parent->st_uid != user && entryStatus->st_uid != user)
                error = EPERM;
        }
        QByteArray mountInside;
        if (!error && entry->fts_info == FTS_D) {
            if (access == RemovalAccess::GrantOwner && entryStatus->st_uid == user
                && (entryStatus->st_mode & S_IRWXU) != S_IRWXU) {
                // Not entered here (the removal opens it up first), so a mount inside it is
                // looked up in the system's table instead.
                mountInside = mountRootInsideFolder(QByteArray(entry->fts_accpath));
                if (mountInside.isEmpty())
                    ::fts_set(fts, entry, FTS_SKIP);
                else
                    error = EBUSY;
            } else if (::faccessat(AT_FDCWD, entry->fts_accpath, R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
                error = errno;
            }
        }
        if (error) {
            if (blocker)
                *blocker = QFile::decodeName(mountInside.isEmpty() ? QByteArray(entry->fts_path) : mountInside);
            break;
        }
    }
    ::fts_close(fts);
    return error;
}

int removeEmptyFolder(const QString &path)
{
    return result(::rmdir(native(path).constData()));
}

bool liesInFolder(const QString &path, const QString &folder)
{
    struct stat target
    {
    };
    if (path.isEmpty() || folder.isEmpty() || ::stat(native(folder).constData(), &target) != 0)
        return false;
    // From the deepest part of the path that exists, resolved, up to the root: one of them is
    // the folder itself when the item is in it, by whatever way it is reached.
    QByteArray existing = native(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    while (!existing.isEmpty() && ::access(existing.constData(), F_OK) != 0) {
        const qsizetype slash = existing.lastIndexOf('/');
        existing = slash <= 0 ? QByteArray("/") : existing.left(slash);
    }
    char *resolved = ::realpath(existing.constData(), nullptr);
    if (!resolved)
        return false;
    QByteArray walk(resolved);
    std::free(resolved);
    for (;;) {
        struct stat status
        {
        };
        if (::stat(walk.constData(), &status) == 0 && status.st_dev == target.st_dev && status.st_ino == target.st_ino)
            return true;
        if (walk == "/")
            return false;
        const qsizetype slash = walk.lastIndexOf('/');
        walk = slash <= 0 ? QByteArray("/") : walk.left(slash);
    }
}

bool isReadableItemAtPath(const QString &path, bool folder)
{
    return readabilityOfItemAtPath(path, folder) == 0;
}

int readabilityOfItemAtPath(const QString &path, bool folder)
{
    return ::access(native(path).constData(), folder ? (R_OK | X_OK) : R_OK) == 0 ? 0 : errno;
}

QByteArray realPathOfItemAtPath(const QString &path, int *error)
{
    char real[PATH_MAX];
    if (path.isEmpty() || !::realpath(native(path).constData(), real)) {
        if (error)
            *error = path.isEmpty() ? ENOENT : errno;
        return {};
    }
    if (error)
        *error = 0;
    return QByteArray(real);
}

qsizetype maximumNameLengthInFolder(const QString &folder)
{
    // The limit of nearly every file system, where the folder's own cannot be asked.
    constexpr qsizetype usual = 255;
    errno = 0;
    const long limit = ::pathconf(native(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : usual;
}

QString homeFolderFromUserDatabase()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
}

QString errorDescription(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace platform
