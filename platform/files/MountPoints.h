#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Whether an item is the root of a mount: another file system, or another place of the same one
// (a bind mount), shown there. A device number alone misses the bind mount, so the kernel's own
// mark is asked for, and where it has none the mount id is compared with the item's folder's.
// What a mount shows is not part of the tree it sits in: removals and walks stop at one.

// From statuses read with statx(2) (STATX_MNT_ID asked for, a final link not followed): the
// item's and its folder's.
bool isMountRoot(const struct statx &status, const struct statx &folderStatus);
// The item at a path (a final link is not followed); false, with the system error in *error,
// when it cannot be examined.
bool isMountRoot(const QString &path, int *error = nullptr);
// The same for a path as the system takes it, so that a name that is not text is examined as
// it stands.
bool isMountRootAtNativePath(const QByteArray &native, int *error = nullptr);

// For a walk that stays on one volume: whether an item it met is where another file system is
// mounted (a bind mount of the same one included), or lies on another device than the volume's,
// so that its content is not the tree's. The status must come from statx.
bool leavesVolume(const struct statx &status, dev_t volumeDevice);

// The first mount root found strictly inside a folder, from the system's table of this process's
// mounts, without entering the folder (one that denies us its content included); empty when
// there is none. The folder is taken by its real path; the result is a path below it.
QByteArray mountRootInsideFolder(const QByteArray &nativeFolder);

} // namespace platform
