/*
 * Gives the bytes the system is given for a path, or nothing when the path holds a NUL.
 */
#include "platform/files/NativePath.h"

#include <QFile>

namespace platform {

std::optional<QByteArray> nativePath(const QString &path)
{
    if (path.contains(QChar(u'\0')))
        return std::nullopt;
    return QFile::encodeName(path);
}

} // namespace platform
