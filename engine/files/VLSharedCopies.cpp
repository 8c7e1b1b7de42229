/*
 * Makes, ages out and removes the per-share folders under the Library's shared-copies area.
 * makeShareFolder creates the area on demand and then a new UUID-named folder inside it.
 * removeExpired walks the area and deletes only entries that pass the work-folder name test, are
 * real folders, and were last changed before now less keptAge. removeShareFolder deletes a single
 * share. Every removal goes through removeLogged, so a failure is only logged and never reaches
 * the caller.
 */
#include "engine/files/VLSharedCopies.h"

#include "engine/files/KXAdditions.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/core/Log.h"
#include "platform/files/FileOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

namespace {

const QString areaName = QStringLiteral("Shared");

void removeLogged(const QString &path)
{
    if (const int error = platform::removeItemAtPath(path, platform::RemovalAccess::GrantOwner))
        platform::log(u"Error deleting shared item "_qs + VLError::posix(error).description() + u" ("_qs + path + u')');
}

} // namespace

QString VLSharedCopies::area()
{
    const QUrl library = KXAdditions::com_nimbrel_vaultine_userLibraryURL();
    return library.isEmpty() ? QString() : QDir::cleanPath(library.toLocalFile() + u'/' + areaName);
}

QString VLSharedCopies::makeShareFolder(VLError *error)
{
    const QString shared = area();
    // An empty area counts as ENOENT, so no folder is tried. EEXIST on the area only means an
    // earlier share made it, and the share folder is still made.
    int failed = shared.isEmpty() ? ENOENT : platform::createFolderExclusively(shared, 0700);
    QString path;
    if (failed == 0 || failed == EEXIST) {
        path = shared + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Exclusive creation fails on an existing name instead of reusing it, so two shares never
        // end up in one folder.
        failed = platform::createFolderExclusively(path, 0700);
    }
    if (failed == 0)
        return path;
    if (error)
        *error = VLError::posix(failed);
    return {};
}

void VLSharedCopies::removeExpired(const QDateTime &now)
{
    const QString path = area();
    const QDir shared(path);
    if (path.isEmpty() || !shared.exists())
        return;
    if (platform::fileKindAtPath(path) == platform::FileKind::SymbolicLink)
        platform::log(u"The shared-copies area is a symbolic link, to "_qs + QFileInfo(path).symLinkTarget()
                      + u": shares are made there, and only they are ever removed from it"_qs);
    // With keptAge at 168 hours and now at noon on day 8, oldest is noon on day 1; a folder last
    // changed at 09:00 that day goes.
    const QDateTime oldest = now.addSecs(-std::chrono::duration_cast<std::chrono::seconds>(keptAge).count());
    const QFileInfoList entries = shared.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                       | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Share folders are named as work folders are; whatever else is there is the user's.
        if (!VLTempCleaner::isWorkFolderName(entry.fileName())
            || platform::fileKindAtPath(entry.filePath()) != platform::FileKind::Folder)
            continue;
        // A share's folder changes when its copy is written into it, which dates the share.
        const QDateTime changed = entry.lastModified();
        // A folder whose modification time is invalid is not kept: it counts as expired.
        if (changed.isValid() && changed >= oldest)
            continue;
        removeLogged(entry.filePath());
    }
}

void VLSharedCopies::removeShareFolder(const QString &path)
{
    // The cleaned path's parent must equal the area exactly, so area/X/Y and a path that climbs
    // out through ".." are both refused.
    const QString shared = area();
    // Only a share's own folder, never the area or anything outside it.
    if (shared.isEmpty() || QFileInfo(QDir::cleanPath(path)).path() != shared)
        return;
    // A folder that is already gone is not an error and logs nothing.
    if (platform::fileKindAtPath(path) != platform::FileKind::Missing)
        removeLogged(path);
}
