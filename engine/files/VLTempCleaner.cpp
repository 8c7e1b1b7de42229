#include "engine/files/VLTempCleaner.h"

#include "engine/files/KXAdditions.h"
#include "platform/core/Log.h"
#include "platform/core/VLError.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/files/FileOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <mutex>

VLTempCleaner &VLTempCleaner::sharedInstance()
{
    static VLTempCleaner instance;
    return instance;
}

QString VLTempCleaner::workFolderArea()
{
    const QUrl temp = KXAdditions::vl_tempDirectory();
    return temp.isEmpty() ? QString() : QDir::cleanPath(temp.toLocalFile());
}

bool VLTempCleaner::liesInWorkFolderArea(const QString &path)
{
    const QString area = workFolderArea();
    return !area.isEmpty() && platform::liesInFolder(path, area);
}

bool VLTempCleaner::isWorkFolderName(const QString &name)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return uuid.match(name).hasMatch();
}

QStringList VLTempCleaner::listArea(bool *listed)
{
    const QString path = workFolderArea();
    const QDir area(path);
    // Without a Library there is no area; never list a folder of another name instead.
    *listed = !path.isEmpty() && area.exists();
    if (!*listed)
        return {};
    if (platform::fileKindAtPath(path) == platform::FileKind::SymbolicLink) {
        static std::once_flag told;
        std::call_once(told, [&path] {
            platform::log(u"The work-folder area is a symbolic link, to "_qs + QFileInfo(path).symLinkTarget()
                          + u": work folders are made there, and only they are ever removed from it"_qs);
        });
    }
    return area.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void VLTempCleaner::clean()
{
    bool listed = false;
    QStringList names = listArea(&listed);
    if (!listed || names.isEmpty())
        return;
    platform::dispatchAsync(platform::QueuePriority::Background,
                            [names = std::move(names)] { sharedInstance().cleanContent(names); });
}

void VLTempCleaner::cleanWorkFolder(const QString &name)
{
    // Nothing to do once it has gone, as at quit, whose clean has taken it already.
    const QString area = workFolderArea();
    if (name.isEmpty() || area.isEmpty() || platform::fileKindAtPath(area + u'/' + name) == platform::FileKind::Missing)
        return;
    platform::dispatchAsync(platform::QueuePriority::Background, [name] { sharedInstance().cleanContent({name}); });
}

QString VLTempCleaner::workFolderNameOf(const QString &path)
{
    const QString area = workFolderArea();
    const QString cleaned = QDir::cleanPath(path);
    if (area.isEmpty() || path.isEmpty() || !cleaned.startsWith(area + u'/'))
        return {};
    return cleaned.mid(area.size() + 1).section(u'/', 0, 0);
}

bool VLTempCleaner::holdWorkFolder(const QString &path)
{
    int lockError = 0;
    bool lockFailed = false;
    platform::FolderLock hold = platform::FolderLock::tryHold(path, &lockError, &lockFailed);
    if (!hold.isHeld() && lockFailed && lockError != EWOULDBLOCK) {
        // A file system without locks must not stop every job: the folder goes on unheld. Another
        // instance's clean cannot learn its lock either, and passes it over.
        platform::log(u"Work folder not locked: "_qs + VLError::posix(lockError).description() + u" ("_qs + path
                      + u')');
        if (platform::fileKindAtPath(path) != platform::FileKind::Folder)
            return false;
    } else if (!hold.isHeld() || !hold.isFolderAt(path)) {
        return false;
    }
    const std::lock_guard lock(m_holdsMutex);
    m_ours[QDir::cleanPath(path)] = std::move(hold);
    return true;
}

std::optional<platform::FolderLock> VLTempCleaner::takeOurs(const QString &path)
{
    const std::lock_guard lock(m_holdsMutex);
    const auto found = m_ours.find(QDir::cleanPath(path));
    if (found == m_ours.end())
        return std::nullopt;
    platform::FolderLock hold = std::move(found->second);
    m_ours.erase(found);
    return hold;
}

bool VLTempCleaner::mayRemoveOthers(const QString &path, platform::FolderLock &hold)
{
    int lockError = 0;
    // Only the lock file that a work folder's maker left: a folder without one is not a work
    // folder, and gets none from a clean.
    hold = platform::FolderLock::tryHoldExisting(path, &lockError);
    if (hold.isHeld())
        return hold.isFolderAt(path); // else removed or replaced meanwhile
    // Held by another running instance, gone meanwhile, or no work folder (no lock file).
    if (lockError == EWOULDBLOCK || lockError == ENOENT)
        return false;
    // Where nobody can lock (a home on NFS), the folder may be another machine's, still in use:
    // it waits for a clean that can tell.
    platform::log(u"Work folder passed over, its lock unknown: "_qs + VLError::posix(lockError).description() + u" ("_qs
                  + path + u')');
    return false;
}

void VLTempCleaner::sync_clean()
{
    // Waits for a clean still under way (the one from launch), then takes what is left.
    const std::lock_guard lock(m_mutex);
    bool listed = false;
    const QStringList names = listArea(&listed);
    if (listed)
        removeEntries(names);
}

void VLTempCleaner::cleanContent(const QStringList &names)
{
    // One clean at a time, so two never trip over each other's half-removed trees.
    const std::lock_guard lock(m_mutex);
    removeEntries(names);
}

void VLTempCleaner::removeEntries(const QStringList &names)
{
    const QString area = workFolderArea();
    if (names.isEmpty() || area.isEmpty())
        return;
    for (const QString &name : names) {
        if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/')) {
            platform::log(u"Error deleting temporary item "_qs + VLError::posix(EINVAL).description() + u" ("_qs + name
                          + u')');
            continue;
        }
        const QString path = area + u'/' + name;
        // Listed before another clean took it: gone, as wished. A loose file, a link, a folder of
        // another name: the user's, never ours.
        if (!isWorkFolderName(name) || platform::fileKindAtPath(path) != platform::FileKind::Folder)
            continue;
        // Ours goes, held until it is gone; another folder only when it is free, held meanwhile.
        platform::FolderLock hold;
        if (std::optional<platform::FolderLock> ours = takeOurs(path))
            hold = std::move(*ours);
        else if (!mayRemoveOthers(path, hold))
            continue;
        if (const int error = platform::removeItemAtPath(path, platform::RemovalAccess::GrantOwner)) {
            platform::log(u"Error deleting temporary item "_qs + VLError::posix(error).description() + u" ("_qs + path
                          + u')');
        }
    }
}
