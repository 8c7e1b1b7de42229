#pragma once

#include "platform/files/FileAttributes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace platform {

// One folder's names, read at once and kept in one buffer, and each entry's status read relative
// to the folder (without following a link, birth time included), as a tree walk reads them. Once
// listed, statuses may be read from several threads at a time, so that a large folder's entries
// can be examined in parts on several.
class FolderListing final
{
public:
    // The file system and the file number, which tell a folder met twice.
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Identity &) const = default;
    };
    // One item met on the way down a tree: where, and which (an identity of 0 when not known).
    // The span its birth time lies in (ns since 1970) tells it from an item that took its
    // number once it was deleted, as file systems soon give a freed number again.
    struct Met
    {
        QByteArray native;
        Identity identity;
        std::int64_t bornFrom = std::numeric_limits<std::int64_t>::min();
        std::int64_t bornTo = std::numeric_limits<std::int64_t>::max();
    };

    ~FolderListing();
    Q_DISABLE_COPY_MOVE(FolderListing)

    // Opens the folder at native and reads its names (without "." and ".."). Null, with the
    // system error in *error, when it cannot be opened; a listing that failed part way has
    // readError() set and holds no names.
    static std::unique_ptr<FolderListing> list(const QByteArray &native, int *error);
    int readError() const { return m_readError; }
    // True when the folder kept changing while its names were read, and the names read hold
    // fewer folders than it has: a folder renamed meanwhile may be under neither name.
    bool isUnsettled() const { return m_unsettled; }
    // The folder that was opened, which need not be the one examined at its path before.
    Identity identity() const { return m_identity; }

    std::size_t size() const { return m_ends.size(); }
    QByteArrayView name(std::size_t index) const;
    // The entry as the folder listed it, when its status is no longer there to tell: born before
    // its names were read.
    Met metListed(std::size_t index, const QByteArray &native) const
    {
        return {native, {m_identity.device, m_inodes[index]}, std::numeric_limits<std::int64_t>::min(), m_listedAt};
    }
    // 0, or the system error that left *status unread (EBADF once closed).
    int status(std::size_t index, struct statx *status) const;
    // Gives the folder's descriptor back once every status wanted was read, and no status is
    // being read: a walk that holds hundreds of listings ahead would otherwise hold as many
    // descriptors, and every growth of the process's descriptor table stalls all its threads.
    void close();

    // The status of the item at native, as the entries' are read.
    static int statusAtPath(const QByteArray &native, struct statx *status);
    // Whether nothing is at native any more: an entry listed and gone before it was examined.
    static bool isGone(const QByteArray &native);
    // Whether the last of `way` (the items met from a folder down to it, each inside the one
    // before) no longer exists, as opposed to no longer being where it was met: its folder, still
    // where it was, has nothing with its identity under its name or another; or that folder is
    // gone in turn (a folder is removed only once emptied). An item renamed or moved within its
    // folder, or one whose folder on the way is elsewhere or cannot be examined, is not gone:
    // nothing tells that it was deleted. An item moved out of its folder cannot be told from a
    // deleted one. Without its identity, an item is gone only when its name leads to nothing.
    static bool isGoneFromTree(const std::vector<Met> &way);
    static bool isFolder(const struct statx &status);
    static FileType typeOf(const struct statx &status);
    // True for a path longer than the system calls take: such an item can be listed through
    // its folder but never opened or examined by its path.
    static bool isTooLong(QByteArrayView native);
    static Identity identityOf(const struct statx &status);

private:
    FolderListing(int fd, void *folder) : m_fd(fd), m_folder(folder) {}
    int readNames();
    static bool isGoneFromTree(const std::vector<Met> &way, std::size_t last);

    int m_fd;
    void *m_folder;                  // the DIR that owns m_fd, null once closed
    QByteArray m_names;              // every name, each ended by a NUL
    std::vector<std::size_t> m_ends; // where each name ends in m_names
    std::vector<ino_t> m_inodes;     // each entry's, as listed
    Identity m_identity;
    std::int64_t m_listedAt = std::numeric_limits<std::int64_t>::max(); // the names' reading began
    int m_readError = 0;
    bool m_unsettled = false;
};

} // namespace platform
