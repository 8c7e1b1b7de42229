#include "platform/files/FolderListing.h"

#include "platform/files/FolderListingHook.h"

#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr unsigned statusMask = STATX_BASIC_STATS | STATX_BTIME;
constexpr int statusFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
constexpr unsigned searchMask = STATX_TYPE | STATX_INO | STATX_BTIME;

} // namespace

FolderListing::~FolderListing()
{
    close();
}

void FolderListing::close()
{
    if (!m_folder)
        return;
    ::closedir(static_cast<DIR *>(m_folder));
    m_folder = nullptr;
    m_fd = -1;
}

std::unique_ptr<FolderListing> FolderListing::list(const QByteArray &native, int *error)
{
    runFolderListingHook(native, FolderListingStep::Opening);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        *error = errno;
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<FolderListing> listing(new FolderListing(fd, folder));
    struct stat own = {};
    if (::fstat(fd, &own) == 0)
        listing->m_identity = {own.st_dev, own.st_ino};
    listing->m_readError = listing->readNames();
    runFolderListingHook(native, FolderListingStep::NamesRead);
    *error = 0;
    return listing;
}

int FolderListing::readNames()
{
    // A reading of names is no snapshot: an entry renamed while it runs may be under neither
    // name. A folder renamed inside this one is seen in its link count (two, and one for each
    // folder in it, where the file system keeps that count) when the names hold fewer: they
    // are read again, a little later each time, until the two agree. A file system that counts
    // otherwise shows no change of the folder's times meanwhile, and its names are taken.
    DIR *folder = static_cast<DIR *>(m_folder);
    const int fd = ::dirfd(folder);
    constexpr int attempts = 5;
    struct stat first = {};
    bool changed = false;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            ::usleep(useconds_t(1000) << (attempt - 1));
            ::rewinddir(folder);
            m_names.clear();
            m_ends.clear();
            m_inodes.clear();
        }
        // The clock the file system stamps births with, so that an item born once the reading
        // began is never taken for one listed.
        struct timespec now = {};
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0)
            m_listedAt = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - 1;
        struct stat before = {};
        if (::fstat(fd, &before) != 0)
            before.st_nlink = 0;
        if (attempt == 0)
            first = before;
        std::size_t folders = 0;
        bool typesKnown = true;
        for (;;) {
            errno = 0;
            const dirent *item = ::readdir(folder);
            if (!item)
                break;
            const char *name = item->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            m_names.append(name, qsizetype(std::strlen(name) + 1));
            m_ends.push_back(std::size_t(m_names.size()) - 1);
            m_inodes.push_back(item->d_ino);
            folders += item->d_type == DT_DIR ? 1 : 0;
            typesKnown = typesKnown && item->d_type != DT_UNKNOWN;
        }
        if (errno != 0) {
            const int error = errno;
            m_names.clear();
            m_ends.clear();
            m_inodes.clear();
            return error;
        }
        struct stat after = {};
        if (!typesKnown || ::fstat(fd, &after) != 0 || after.st_nlink < 2 || folders + 2 >= after.st_nlink)
            return 0;
        const auto sameTimes = [](const struct stat &a, const struct stat &b) {
            return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
                   && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
        };
        changed = changed || !sameTimes(first, after) || !sameTimes(before, after);
    }
    m_unsettled = changed;
    return 0;
}

QByteArrayView FolderListing::name(std::size_t index) const
{
    const std::size_t begin = index == 0 ? 0 : m_ends[index - 1] + 1;
    return QByteArrayView(m_names.constData() + begin, qsizetype(m_ends[index] - begin));
}

int FolderListing::status(std::size_t index, struct statx *status) const
{
    if (m_fd < 0)
        return EBADF;
    return ::statx(m_fd, name(index).data(), statusFlags, statusMask, status) == 0 ? 0 : errno;
}

int FolderListing::statusAtPath(const QByteArray &native, struct statx *status)
{
    if (native.isEmpty())
        return ENOENT;
    return ::statx(AT_FDCWD, native.constData(), statusFlags, statusMask, status) == 0 ? 0 : errno;
}

bool FolderListing::isGone(const QByteArray &native)
{
    struct statx status = {};
    return !native.isEmpty() && statusAtPath(native, &status) == ENOENT;
}

namespace {

// Whether a status is of the item met: its identity, and a birth within its span where the file
// system tells births.
bool isItem(const struct statx &status, const FolderListing::Met &item)
{
    if (!(FolderListing::identityOf(status) == item.identity))
        return false;
    if (!(status.stx_mask & STATX_BTIME))
        return true;
    const std::int64_t born = std::int64_t(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec;
    return born >= item.bornFrom && born <= item.bornTo;
}

} // namespace

bool FolderListing::isGoneFromTree(const std::vector<Met> &way)
{
    return !way.empty() && isGoneFromTree(way, way.size() - 1);
}

bool FolderListing::isGoneFromTree(const std::vector<Met> &way, std::size_t last)
{
    // The first item of the way is where the search starts: whether it is gone is not known.
    if (last == 0)
        return false;
    const Met &item = way[last];
    const Met &folder = way[last - 1];
    struct statx status = {};
    const bool known = folder.identity.inode != 0;
    if (statusAtPath(folder.native, &status) != 0 || !isFolder(status)
        || (known && !(identityOf(status) == folder.identity)))
        return isGoneFromTree(way, last - 1);
    const int fd = ::open(folder.native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return false;
    }
    const auto closing = qScopeGuard([listing] { ::closedir(listing); });
    struct stat own = {};
    if (::fstat(fd, &own) != 0 || (known && !(Identity{own.st_dev, own.st_ino} == folder.identity)))
        return false;
    const QByteArray name = item.native.mid(item.native.lastIndexOf('/') + 1);
    // A reading of the folder's names may miss an entry renamed while it runs, as one renamed
    // back and forth is: it is read again a moment later, and one that lacks a folder that the
    // folder's link count tells is there proves nothing.
    constexpr int readings = 2;
    for (int reading = 0; reading < readings; ++reading) {
        if (reading > 0) {
            ::usleep(1000);
            ::rewinddir(listing);
        }
        // Its name leads to it again, or to what this cannot tell from it. Another item that took
        // the name (a program's temporary file made again) says nothing of this one.
        if (::statx(fd, name.constData(), statusFlags, searchMask, &status) == 0) {
            if (item.identity.inode == 0 || isItem(status, item))
                return false;
        } else if (errno != ENOENT) {
            return false;
        }
        if (item.identity.inode == 0)
            continue;
        std::size_t folders = 0;
        bool typesKnown = true;
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(listing);
            if (!entry) {
                if (errno != 0)
                    return false;
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            folders += entry->d_type == DT_DIR ? 1 : 0;
            typesKnown = typesKnown && entry->d_type != DT_UNKNOWN;
            // Only an entry of its number is examined, so that a large folder costs one reading;
            // its birth tells whether the number was given again. One gone again meanwhile was
            // there a moment ago.
            if (ino_t(entry->d_ino) != item.identity.inode)
                continue;
            if (::statx(fd, entry->d_name, statusFlags, searchMask, &status) != 0 || isItem(status, item))
                return false;
        }
        if (typesKnown && ::fstat(fd, &own) == 0 && own.st_nlink >= 2 && folders + 2 < own.st_nlink)
            return false;
    }
    return true;
}

bool FolderListing::isFolder(const struct statx &status)
{
    return S_ISDIR(status.stx_mode);
}

FileType FolderListing::typeOf(const struct statx &status)
{
    return fileTypeOfMode(status.stx_mode);
}

bool FolderListing::isTooLong(QByteArrayView native)
{
    // PATH_MAX counts the terminating NUL.
    return native.size() >= PATH_MAX;
}

FolderListing::Identity FolderListing::identityOf(const struct statx &status)
{
    return {makedev(status.stx_dev_major, status.stx_dev_minor), ino_t(status.stx_ino)};
}

} // namespace platform
