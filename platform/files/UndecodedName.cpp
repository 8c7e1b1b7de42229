/*
 * Finds which component of an absolute path names nothing because its name on disk is not UTF-8
 * and was decoded with U+FFFD. Components are checked from the root with lstat until one is
 * missing. That component's folder is then listed for a name that fails decodesFaithfully yet
 * decodes to the same text.
 */
#include "platform/files/UndecodedName.h"

#include "platform/files/PosixFile.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {
namespace {

// Whether the folder holds a name that is not UTF-8 and reads as `decoded`.
bool holdsUndecodedName(const QString &folder, const QString &decoded)
{
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArrayView name(entry->d_name);
        if (!decodesFaithfully(name) && QFile::decodeName(name.toByteArray()) == decoded) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

} // namespace

QString firstComponentNamedNotUtf8(const QString &path)
{
    // Only an absolute path holding U+FFFD can come from such a name; any other returns empty
    // without touching the disk.
    if (!path.startsWith(u'/') || !path.contains(QChar::ReplacementCharacter))
        return {};
    QString folder;
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &component : components) {
        const QString candidate = folder + u'/' + component;
        struct stat status = {};
        if (::lstat(QFile::encodeName(candidate).constData(), &status) == 0) {
            folder = candidate;
            continue;
        }
        // A component missing for another reason, or missing but free of U+FFFD, ends the search
        // with an empty result.
        if (errno != ENOENT || !component.contains(QChar::ReplacementCharacter))
            return {};
        return holdsUndecodedName(folder.isEmpty() ? QStringLiteral("/") : folder, component) ? candidate : QString();
    }
    return {};
}

} // namespace platform
