#include "platform/files/MountPoints.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

int statusOf(const char *native, struct statx *status)
{
    const unsigned mask = STATX_TYPE | STATX_INO | STATX_MNT_ID;
    return ::statx(AT_FDCWD, native, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, status) == 0 ? 0 : errno;
}

QByteArray folderOf(const QByteArray &native)
{
    QByteArray path = native;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// A mount point as the table writes it: space, tab, newline and backslash as octal escapes.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray path;
    path.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            path += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

} // namespace

bool isMountRoot(const struct statx &status, const struct statx &folderStatus)
{
    if (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if ((status.stx_mask & STATX_MNT_ID) && (folderStatus.stx_mask & STATX_MNT_ID))
        return status.stx_mnt_id != folderStatus.stx_mnt_id;
    // A kernel that tells neither: another device at least, or the root of everything.
    if (status.stx_dev_major != folderStatus.stx_dev_major || status.stx_dev_minor != folderStatus.stx_dev_minor)
        return true;
    return status.stx_ino == folderStatus.stx_ino;
}

bool leavesVolume(const struct statx &status, dev_t volumeDevice)
{
    // The kernel marks a mount's root whatever was asked for; a bind mount of the volume's own
    // file system shows only so. Without the mark, another device is all there is to go by.
    if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
        && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return true;
    return makedev(status.stx_dev_major, status.stx_dev_minor) != volumeDevice;
}

bool isMountRoot(const QString &path, int *error)
{
    return isMountRootAtNativePath(QFile::encodeName(path), error);
}

bool isMountRootAtNativePath(const QByteArray &native, int *error)
{
    struct statx status = {};
    int failed = statusOf(native.constData(), &status);
    if (!failed && (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
        if (error)
            *error = 0;
        return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    struct statx folderStatus = {};
    if (!failed)
        failed = statusOf(folderOf(native).constData(), &folderStatus);
    if (error)
        *error = failed;
    return !failed && isMountRoot(status, folderStatus);
}

} // namespace platform

namespace platform {

QByteArray mountRootInsideFolder(const QByteArray &nativeFolder)
{
    char real[PATH_MAX];
    if (!::realpath(nativeFolder.constData(), real))
        return {};
    const QByteArray folder(real);
    const QByteArray prefix = folder == "/" ? folder : folder + '/';
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // Read whole: the table is made as it is read, and a line-by-line read may see it change.
    const QByteArray lines = table.readAll();
    for (const QByteArray &line : lines.split('\n')) {
        // mount id, parent id, device, root, mount point, ...
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray mountPoint = unescaped(fields[4]);
        if (mountPoint.startsWith(prefix) && mountPoint.size() > prefix.size())
            return nativeFolder + '/' + mountPoint.mid(prefix.size());
    }
    return {};
}

} // namespace platform
