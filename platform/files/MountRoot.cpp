#include "platform/files/MountRoot.h"

#include <QFile>

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace platform {

bool isMountRoot(const struct statx &status, dev_t parentDevice)
{
    // The kernel tells a mount's root whatever was asked for; a bind mount of the folder's own
    // file system shows only so. Without that, another device is all there is to go by.
    if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
        && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return true;
    return makedev(status.stx_dev_major, status.stx_dev_minor) != parentDevice;
}

bool isMountRootAtPath(const QString &path)
{
    QByteArray native = QFile::encodeName(path);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    const qsizetype slash = native.lastIndexOf('/');
    if (native.isEmpty() || slash < 0 || slash == native.size() - 1)
        return false;
    const QByteArray parent = slash == 0 ? QByteArray("/") : native.left(slash);
    constexpr int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    struct statx item = {};
    struct statx folder = {};
    if (::statx(AT_FDCWD, native.constData(), flags, STATX_BASIC_STATS, &item) != 0
        || ::statx(AT_FDCWD, parent.constData(), flags, STATX_BASIC_STATS, &folder) != 0)
        return false;
    return isMountRoot(item, makedev(folder.stx_dev_major, folder.stx_dev_minor));
}

} // namespace platform
