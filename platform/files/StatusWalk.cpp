/*
 * Walks a tree depth first without following symbolic links. It reads each entry's statx relative
 * to its folder's descriptor and hands the entry to a visitor. walk() reads the root's status and
 * gives the root; for a folder, a Walker then enters it. enter() lists the folder, gives each
 * child and recurses into child folders, then may give the folder again, post-order or as
 * unreadable. Each status is left in RecentStatus only for the length of one visitor call, a set
 * of ancestor identities keeps a folder on the current path from being entered again, and a false
 * from the visitor unwinds every level.
 */
#include "platform/files/StatusWalk.h"
#include "platform/files/NativePath.h"

#include "platform/files/FolderListingHook.h"
#include "platform/files/MountPoints.h"
#include "platform/files/RecentStatus.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The mask asks for the basic fields plus birth time; the flags read a final link itself and do
// not trigger an automount.
constexpr unsigned statusMask = STATX_BASIC_STATS | STATX_BTIME;
constexpr int statusFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

using Identity = std::pair<dev_t, ino_t>;

// Only the file-type bits of stx_mode count; devices, pipes and sockets all become Other.
StatusWalk::Kind kindOf(const struct statx &status)
{
    switch (status.stx_mode & S_IFMT) {
    case S_IFDIR:
        return StatusWalk::Kind::Directory;
    case S_IFREG:
        return StatusWalk::Kind::File;
    case S_IFLNK:
        return StatusWalk::Kind::SymbolicLink;
    default:
        return StatusWalk::Kind::Other;
    }
}

// The device number is rebuilt from statx's major and minor fields, so it compares equal to the
// root's device and keys the ancestor set.
Identity identityOf(const struct statx &status)
{
    return {makedev(status.stx_dev_major, status.stx_dev_minor), ino_t(status.stx_ino)};
}

class Walker
{
public:
    // device is the root's device, which sameVolume and otherVolume are judged against; visit is
    // held by reference and must outlive the Walker.
    Walker(StatusWalk::Options options, dev_t device, const StatusWalk::Visitor &visit)
        : m_options(options)
        , m_device(device)
        , m_visit(visit)
    {
    }

    // Set only by a listing that failed part way; an unreadable folder leaves it 0, and a visitor
    // that ends the walk leaves it 0 too.
    int error() const { return m_error; }

    // Gives the entry; false when the walk is to end.
    bool give(const QByteArray &native, int level, const struct statx *status, int error = 0, Identity listed = {})
    {
        StatusWalk::Entry entry = entryOf(native, level, status, error);
        // With no status, the entry is still identified by its folder's device and the inode
        // number readdir gave.
        if (!status) {
            entry.device = quint64(listed.first);
            entry.inode = quint64(listed.second);
        }
        // A NoStatus entry clears the recent status, so an earlier entry's status is never read
        // for it.
        if (status)
            RecentStatus::remember(native, *status);
        else
            RecentStatus::forget();
        return visit(entry);
    }

    // Gives a folder again, once walked or found unreadable.
    bool giveAgain(const QByteArray &native, int level, const struct statx &status, StatusWalk::Kind kind,
                   int error = 0)
    {
        StatusWalk::Entry entry = entryOf(native, level, &status, error);
        entry.kind = kind;
        RecentStatus::forget();
        return visit(entry);
    }

    // Lists a folder that was given, walks its entries and gives it again as the options ask;
    // false when the walk is to end (with error() set when a listing failed).
    bool enter(const QByteArray &native, int level, const struct statx &status)
    {
        // An unreadable folder ends nothing: the walk goes on unless the visitor, shown it again,
        // returns false.
        const int listed = list(native, level, status);
        if (listed == unreadable)
            return !m_options.reportUnreadable
                   || giveAgain(native, level, status, StatusWalk::Kind::UnreadableDirectory, m_unreadable);
        if (listed == stop)
            return false;
        return !m_options.postOrder || giveAgain(native, level, status, StatusWalk::Kind::DirectoryPostOrder);
    }

private:
    // Results of list(); stop carries a visitor's false or a failed listing up through every
    // level.
    static constexpr int walked = 0;
    static constexpr int stop = 1;
    static constexpr int unreadable = 2;

    StatusWalk::Entry entryOf(const QByteArray &native, int level, const struct statx *status, int error) const
    {
        StatusWalk::Entry entry;
        entry.path = QFile::decodeName(native);
        entry.level = level;
        entry.error = error;
        if (status) {
            entry.kind = kindOf(*status);
            entry.size = qint64(status->stx_size);
            entry.allocatedBlocks = qint64(status->stx_blocks);
            entry.blockSize = qint64(status->stx_blksize);
            entry.linkCount = qint64(status->stx_nlink);
            // Only folders below the root are marked; the root defines the volume.
            entry.otherVolume = level > 0 && entry.kind == StatusWalk::Kind::Directory
                                && leavesVolume(*status, m_device);
            const Identity identity = identityOf(*status);
            entry.device = quint64(identity.first);
            entry.inode = quint64(identity.second);
        }
        return entry;
    }

    bool visit(const StatusWalk::Entry &entry)
    {
        // Forgotten once the visitor returns, so a later entry never finds a stale status.
        const bool more = m_visit(entry);
        RecentStatus::forget();
        return more;
    }

    // Walks a folder's entries: walked, stop, or unreadable (given already, not entered).
    int list(const QByteArray &native, int level, const struct statx &status)
    {
        const Identity identity = identityOf(status);
        // A folder on another device under sameVolume, or one already being walked higher up,
        // counts as walked: it was given, but its contents are skipped.
        if ((m_options.sameVolume && identity.first != m_device) || m_ancestors.count(identity))
            return walked;
        runFolderListingHook(native, FolderListingStep::Opening);
        // O_NOFOLLOW and O_DIRECTORY make the open fail if the name no longer holds a folder but a
        // link or another item.
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            m_unreadable = errno;
            return unreadable;
        }
        DIR *folder = ::fdopendir(fd);
        // fdopendir failing leaves fd open, so it is closed here; after success, closedir closes
        // it.
        if (!folder) {
            m_unreadable = errno;
            ::close(fd);
            return unreadable;
        }
        // Every name is read before any child is given, so a listing that fails part way gives
        // none of its children, and changes the visitor makes in this folder do not change which
        // names are walked.
        std::vector<std::pair<QByteArray, ino_t>> names;
        for (;;) {
            // readdir returns null both at the end and on error; only errno tells them apart.
            errno = 0;
            const dirent *item = ::readdir(folder);
            if (!item)
                break;
            const QByteArray name(item->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name, item->d_ino);
        }
        if (errno != 0) {
            m_error = errno;
            ::closedir(folder);
            return stop;
        }
        runFolderListingHook(native, FolderListingStep::NamesRead);
        // Added only after the listing succeeded and erased after the children, so the set holds
        // exactly the folders on the current path.
        m_ancestors.insert(identity);
        bool more = true;
        for (const auto &[name, inode] : names) {
            // "/" and "etc" give "/etc"; "/home" and "x" give "/home/x".
            const QByteArray path = native.endsWith('/') ? QByteArray(native + name) : QByteArray(native + '/' + name);
            struct statx child = {};
            // Read relative to the open folder with the same flags, so the status is of the name
            // just listed, not of a link's target; on failure errno becomes the entry's error.
            const bool known = ::statx(::dirfd(folder), name.constData(), statusFlags, statusMask, &child) == 0;
            if (!give(path, level + 1, known ? &child : nullptr, known ? 0 : errno, {identity.first, inode})) {
                more = false;
                break;
            }
            // Only a real folder is entered; a link to one has kind SymbolicLink.
            if (known && kindOf(child) == StatusWalk::Kind::Directory && !enter(path, level + 1, child)) {
                more = false;
                break;
            }
        }
        m_ancestors.erase(identity);
        ::closedir(folder);
        return more ? walked : stop;
    }

    StatusWalk::Options m_options;
    dev_t m_device;
    const StatusWalk::Visitor &m_visit;
    std::set<Identity> m_ancestors; // the folders being walked, so that none is entered twice
    int m_error = 0;
    int m_unreadable = 0; // why the last folder that could not be listed was not
};

} // namespace

int StatusWalk::walk(const QString &root, Options options, const Visitor &visit)
{
    // A root nativePath rejects ends the walk with invalidNameError before anything is given.
    const std::optional<QByteArray> checked = nativePath(root);
    if (!checked)
        return invalidNameError;
    const QByteArray &native = *checked;
    struct statx status = {};
    // An empty native path is reported as ENOENT rather than passed to statx.
    if (native.isEmpty() || ::statx(AT_FDCWD, native.constData(), statusFlags, statusMask, &status) != 0)
        return native.isEmpty() ? ENOENT : errno;
    Walker walker(options, identityOf(status).first, visit);
    // The root is given at level 0 and entered only if it is itself a folder, not a link to one;
    // if the visitor stops at once, the result is 0.
    if (walker.give(native, 0, &status) && kindOf(status) == Kind::Directory)
        walker.enter(native, 0, status);
    return walker.error();
}

} // namespace platform
