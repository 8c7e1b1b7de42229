/*
 * Wraps the POSIX calls behind the file-manager additions: renaming without replacing, exclusive
 * creation, flushing, recursive removal and its dry run, and path checks. Each function first
 * turns the QString path into native bytes with nativePath, answers invalidNameError when that
 * fails, and otherwise reports 0 or an errno value, mostly through result. Creating a folder, file
 * or link asks creationFault first, so a hook set with setCreationFaultHook can fail any of them
 * before anything reaches the disk. removeItemAtPath and checkItemRemovable walk the tree with the
 * same fts flags, so the check meets the entries the removal would.
 */
#include "platform/files/FileOperations.h"
#include "platform/core/TestHook.h"
#include "platform/files/MountPoints.h"
#include "platform/files/NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Empty until a test sets it; creationFault answers 0 while it is empty.
constinit TestHook<std::function<int(const QString &path)>> creationFaultHook;

// Turns the 0 or -1 convention of a system call into 0 or errno, so it must be called straight
// after that call, before anything else can change errno.
int result(int value)
{
    return value == 0 ? 0 : errno;
}

} // namespace

// A failed lstat answers Missing for any reason, EACCES as well as ENOENT, so only error tells a
// missing item from one that cannot be examined.
FileKind fileKindAtPath(const QString &path, int *error)
{
    struct stat status
    {
    };
    const std::optional<QByteArray> native = nativePath(path);
    if (!native || ::lstat(native->constData(), &status) != 0) {
        if (error)
            *error = native ? errno : invalidNameError;
        return FileKind::Missing;
    }
    if (error)
        *error = 0;
    // lstat reports the item itself, so a link to a folder comes out as SymbolicLink, not Folder.
    if (S_ISDIR(status.st_mode))
        return FileKind::Folder;
    if (S_ISLNK(status.st_mode))
        return FileKind::SymbolicLink;
    if (S_ISREG(status.st_mode))
        return FileKind::File;
    return FileKind::Other;
}

// 0 means either an empty item or no status at all; for a link it is the link's own size, not its
// target's.
std::int64_t fileSizeAtPath(const QString &path)
{
    struct stat status
    {
    };
    const std::optional<QByteArray> native = nativePath(path);
    return native && ::lstat(native->constData(), &status) == 0 ? std::int64_t(status.st_size) : 0;
}

int renameItem(const QString &from, const QString &to, bool replace)
{
    const std::optional<QByteArray> sourceBytes = nativePath(from);
    const std::optional<QByteArray> destinationBytes = nativePath(to);
    if (!sourceBytes || !destinationBytes)
        return invalidNameError;
    const QByteArray &source = *sourceBytes;
    const QByteArray &destination = *destinationBytes;
    // A plain rename replaces an existing destination in one step.
    if (replace)
        return result(::rename(source.constData(), destination.constData()));
    // RENAME_NOREPLACE makes the existence check and the rename one atomic step; an existing
    // destination fails here with EEXIST.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only EINVAL and ENOSYS mean the flag is unsupported; any other failure, EEXIST included, is
    // final.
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
        // link fails with EEXIST when anything already has the destination name, so it is an
        // exclusive move; the source name is dropped only once the new one exists.
        if (::link(source.constData(), destination.constData()) == 0)
            return result(::unlink(source.constData()));
        // File systems without hard links (a FUSE driver answers ENOSYS) take the checked rename
        // below.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
            return errno;
    }
    if (::lstat(destination.constData(), &status) == 0)
        return EEXIST;
    return result(::rename(source.constData(), destination.constData()));
}

int exchangeItems(const QString &first, const QString &second)
{
    const std::optional<QByteArray> a = nativePath(first);
    const std::optional<QByteArray> b = nativePath(second);
    if (!a || !b)
        return invalidNameError;
    // RENAME_EXCHANGE needs both items to exist; there is no fallback here, so callers test the
    // error with isUnsupportedExchange.
    return result(::renameat2(AT_FDCWD, a->constData(), AT_FDCWD, b->constData(), RENAME_EXCHANGE));
}

bool isUnsupportedExchange(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

int createFolderExclusively(const QString &path, unsigned permissions)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return invalidNameError;
    // The hook sees only paths that passed nativePath.
    if (const int fault = creationFault(path))
        return fault;
    // mkdir fails with EEXIST for anything at the path, a dangling link included; the permissions
    // are narrowed by the process umask.
    return result(::mkdir(native->constData(), mode_t(permissions)));
}

int createFileExclusively(const QString &path, unsigned permissions)
{
    int error = 0;
    // Only the error is kept; the file that was opened is not used further.
    PosixFile file = openForUpdate(path, permissions, &error);
    return error;
}

int makeOwnerOnlyFile(const QString &path)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return invalidNameError;
    // No O_EXCL and no truncation: an existing file keeps its content. The 0600 of open applies
    // only to a new file, narrowed by the umask, so fchmod sets it on an older file as well.
    const int fd = ::open(native->constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::fchmod(fd, 0600);
    ::close(fd);
    return 0;
}

int createSymbolicLink(const QString &path, const QString &destination)
{
    const std::optional<QByteArray> native = nativePath(path);
    const std::optional<QByteArray> target = nativePath(destination);
    if (!native || !target)
        return invalidNameError;
    if (const int fault = creationFault(path))
        return fault;
    // symlink stores the destination text as given; nothing checks that it leads anywhere.
    return result(::symlink(target->constData(), native->constData()));
}

PosixFile openForUpdate(const QString &path, unsigned permissions, int *error)
{
    const std::optional<QByteArray> native = nativePath(path);
    // When the name is invalid or the hook answers, open is never called and fd stays -1.
    int fault = native ? creationFault(path) : invalidNameError;
    // O_CREAT with O_EXCL fails with EEXIST when anything is at the path, including a link, so a
    // link is never followed into.
    const int fd = fault ? -1
                         : ::open(native->constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  mode_t(permissions));
    // errno is read only when open itself ran and failed.
    if (fd < 0 && !fault)
        fault = errno;
    if (error)
        *error = fault;
    // On failure the returned file holds descriptor -1.
    return PosixFile(fd);
}

void setCreationFaultHook(std::function<int(const QString &path)> hook)
{
    creationFaultHook.set(std::move(hook));
}

int creationFault(const QString &path)
{
    const auto hook = creationFaultHook.get();
    return hook ? (*hook)(path) : 0;
}

bool folderListsExactName(const QString &folder, const QString &name)
{
    const std::optional<QByteArray> native = nativePath(folder);
    const std::optional<QByteArray> wanted = nativePath(name);
    if (!native || !wanted)
        return false;
    // An unreadable folder also answers false, so false proves nothing unless the folder could be
    // opened.
    DIR *listing = ::opendir(native->constData());
    if (!listing)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(listing)) {
        // A byte-for-byte comparison; "." and ".." are not skipped and can match.
        if (*wanted == entry->d_name) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

int flushFile(const PosixFile &file)
{
    return result(::fsync(file.descriptor()));
}

int flushItem(const QString &path, bool wholeFileSystem)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return invalidNameError;
    // O_NONBLOCK keeps a FIFO or device from blocking the open; O_NOFOLLOW makes a final link fail
    // with ELOOP.
    int fd = ::open(native->constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP)
        return 0; // a link has nothing of its own to flush
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        // An item its owner may not read (a restored folder's own mode): the whole file system is
        // put on the disk through its folder instead, which takes it along.
        const qsizetype slash = native->lastIndexOf('/');
        // For "/a/b" the folder is "/a"; for "/a" the slash is at 0, giving "/"; for "b" there is
        // no slash (-1), giving ".".
        const QByteArray folder = slash > 0 ? native->left(slash) : QByteArray(slash == 0 ? "/" : ".");
        fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        wholeFileSystem = true;
    }
    if (fd < 0)
        return errno;
    // syncfs runs before fsync; when it fails, fsync is skipped and its error is returned.
    int error = wholeFileSystem ? result(::syncfs(fd)) : 0;
    if (!error)
        error = result(::fsync(fd));
    ::close(fd);
    // A file system that has nothing to flush for a folder says so; that is no failure.
    return error == EINVAL || error == EROFS ? 0 : error;
}

int truncateFile(const PosixFile &file, std::uint64_t length)
{
    // ftruncate also grows a shorter file, filling it with zeros.
    return result(::ftruncate(file.descriptor(), off_t(length)));
}

int removeItemAtPath(const QString &path, RemovalAccess access)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return invalidNameError;
    QByteArray root = *native;
    struct stat status
    {
    };
    if (::lstat(root.constData(), &status) != 0)
        return errno;
    // Anything but a folder, a link to a folder included, is unlinked without a walk.
    if (!S_ISDIR(status.st_mode))
        return result(::unlink(root.constData()));

    // fts_open takes writable strings, hence the local copy of the path.
    char *roots[] = {root.data(), nullptr};
    // FTS_PHYSICAL keeps links unfollowed and FTS_NOCHDIR leaves the working folder alone, so
    // fts_accpath can be used directly; the mount check below also catches bind mounts on the same
    // device.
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
                // Returning before the folder is read keeps the walk from reaching anything the
                // mount shows.
                error = EBUSY;
                break;
            }
            // Its entries are read on the next step, so opening it up now is in time.
            if (access == RemovalAccess::GrantOwner && (entry->fts_statp->st_mode & S_IRWXU) != S_IRWXU
                && entry->fts_statp->st_uid == ::geteuid())
                ::chmod(entry->fts_accpath, (entry->fts_statp->st_mode & 07777) | S_IRWXU);
            break;
        // FTS_DP comes after all of the folder's entries, so it should be empty by now.
        case FTS_DP:
            if (::rmdir(entry->fts_accpath) != 0)
                error = errno;
            break;
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            // Falling back to EIO keeps these cases from ever counting as success.
            error = entry->fts_errno ? entry->fts_errno : EIO;
            break;
        // Files, links and every other non-folder entry are unlinked.
        default:
            if (::unlink(entry->fts_accpath) != 0)
                error = errno;
            break;
        }
        // Entries already removed stay removed; the walk stops at the first failure.
        if (error)
            break;
    }
    ::fts_close(fts);
    return error;
}

int checkItemRemovable(const QString &path, RemovalAccess access, QString *blocker)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native) {
        if (blocker)
            *blocker = path;
        return invalidNameError;
    }
    QByteArray root = *native;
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
        // A file needs only the mount test here.
        if (!isMountRootAtNativePath(root))
            return 0;
        if (blocker)
            *blocker = path;
        return EBUSY;
    }

    char *roots[] = {root.data(), nullptr};
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    // This failure leaves blocker untouched.
    if (!fts)
        return errno;
    const uid_t user = ::geteuid();
    int error = 0;
    while (FTSENT *entry = ::fts_read(fts)) {
        const struct stat *entryStatus = entry->fts_statp;
        // Each folder is judged once, on its first visit; its second visit after its content is
        // skipped.
        if (entry->fts_info == FTS_DP)
            continue;
        // FTS_NS and FTS_ERR carry no usable status, so fts_statp is not read for them.
        const bool hasStatus = entry->fts_info != FTS_NS && entry->fts_info != FTS_ERR;
        // Any mount, a bind mount of this same file system too, shows what lives elsewhere: the
        // removal would stop at it, and before that empty what it shows.
        if (hasStatus
            && (entryStatus->st_dev != status.st_dev || isMountRootAtNativePath(QByteArray(entry->fts_accpath))))
            error = EBUSY;
        else if (!hasStatus || entry->fts_info == FTS_DNR)
            error = entry->fts_errno ? entry->fts_errno : EIO;
        // The root's own folder is not judged here, and user 0 is exempt from the sticky rule.
        if (!error && entry->fts_level > 0 && user != 0) {
            // In a sticky folder of another, only our own entries may go.
            const struct stat *parent = entry->fts_parent->fts_statp;
            // In /tmp (mode 1777, owned by root), another user's file there is refused with EPERM.
            if ((parent->st_mode & S_ISVTX) && parent->st_uid != user && entryStatus->st_uid != user)
                error = EPERM;
        }
        QByteArray mountInside;
        if (!error && entry->fts_info == FTS_D) {
            // The removal would chmod such a folder before reading it, so it is skipped here
            // instead of failing, and mountRootInsideFolder finds any mount below it.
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
    const std::optional<QByteArray> native = nativePath(path);
    // rmdir refuses a folder that still has entries.
    return native ? result(::rmdir(native->constData())) : invalidNameError;
}

bool liesInFolder(const QString &path, const QString &folder)
{
    struct stat target
    {
    };
    const std::optional<QByteArray> folderBytes = nativePath(folder);
    // Made absolute and cleaned first, so relative and ".." forms of the path resolve alike.
    const std::optional<QByteArray> pathBytes = nativePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (path.isEmpty() || !folderBytes || !pathBytes || folder.isEmpty()
        || ::stat(folderBytes->constData(), &target) != 0)
        return false;
    // From the deepest part of the path that exists, resolved, up to the root: one of them is
    // the folder itself when the item is in it, by whatever way it is reached.
    QByteArray existing = *pathBytes;
    // For "/home/u/new/a.txt" with "new" missing, this climbs to "/home/u".
    while (!existing.isEmpty() && ::access(existing.constData(), F_OK) != 0) {
        const qsizetype slash = existing.lastIndexOf('/');
        // Falling back to "/" ends the climb at the root, which always exists.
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
        // Device and inode are compared rather than strings, so a bind mount of the folder also
        // matches.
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
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return invalidNameError;
    // access uses the real IDs, not the effective ones, and follows links.
    return ::access(native->constData(), folder ? (R_OK | X_OK) : R_OK) == 0 ? 0 : errno;
}

QByteArray realPathOfItemAtPath(const QString &path, int *error)
{
    char real[PATH_MAX];
    const std::optional<QByteArray> native = nativePath(path);
    if (!native) {
        if (error)
            *error = invalidNameError;
        return {};
    }
    // An empty path answers ENOENT without asking the system.
    if (path.isEmpty() || !::realpath(native->constData(), real)) {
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
    const std::optional<QByteArray> native = nativePath(folder);
    if (!native)
        return usual;
    errno = 0;
    // pathconf answers -1 both for no fixed limit and for an error; either way the usual 255 is
    // used.
    const long limit = ::pathconf(native->constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : usual;
}

QString homeFolderFromUserDatabase()
{
    // Uses the real user ID; a missing entry or a null home folder gives an empty string.
    const passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
}

QString errorDescription(int error)
{
    // The system's message, decoded from the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace platform
