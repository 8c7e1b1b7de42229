#pragma once

#include "platform/files/FolderLock.h"

#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>

// Empties the work-folder area (the Library's "Temp/") at launch, after a cancelled job and at
// quit, and one work folder once the result in it is done with. Owners of running jobs cancel
// and wait for them first, so nothing is pulled from under a worker. A work folder is held by
// the instance that made it for as long as it exists (an advisory lock inside the folder), and
// every clean passes over folders another instance holds, or whose lock it cannot learn: a
// second launch, or the quit of one of two instances, leaves the other's work alone.
//
// A clean removes only work folders: real folders (never a link) named by an upper-case UUID
// that hold the lock file their maker left (or that this instance made). Anything else in the
// area is the user's and stays, and a clean creates nothing in a folder it did not make. An area
// that is a symbolic link is the place the user chose for the work folders (a bigger disk,
// /tmp): it is used, under the same rule, and said so in the log.
class VLTempCleaner final
{
public:
    static VLTempCleaner &sharedInstance();

    // Lists the area here and removes the entries on the background queue.
    void clean();
    // Lists and removes before it returns (at quit).
    void sync_clean();
    // Removes each named entry of the area; a failure is logged and the next name tried.
    // Names that would reach outside the area ("..", "a/b") are refused. Folders of ours that
    // deny us access (restored with their own modes) are opened up so their content goes too.
    void cleanContent(const QStringList &names);
    // Removes one work folder, named as in the area, on the background queue.
    void cleanWorkFolder(const QString &name);

    // The name in the area of the work folder that holds path (or is path); empty when path is
    // not inside the area.
    static QString workFolderNameOf(const QString &path);

    // The area's path (which need not exist); empty without a Library.
    static QString workFolderArea();

    // Whether an item at path (or one to be made there) would land in the work-folder area,
    // however the path reaches it (through links, a linked area, a bind mount). Whatever is saved
    // there goes with the next clean.
    static bool liesInWorkFolderArea(const QString &path);

    // Whether a name is one this program gives its work folders (an upper-case UUID).
    static bool isWorkFolderName(const QString &name);

    // Holds a work folder this instance has just made. False when another holder has it, or
    // when it was gone before it was held (another instance's clean took it while it was new).
    // On a file system that cannot lock at all the folder serves unheld (logged), and still
    // counts as ours.
    bool holdWorkFolder(const QString &path);

    VLTempCleaner(const VLTempCleaner &) = delete;
    VLTempCleaner &operator=(const VLTempCleaner &) = delete;

private:
    VLTempCleaner() = default;
    void removeEntries(const QStringList &names);

    // The lock of a folder of ours (unheld where the file system cannot lock), taken out to
    // remove it; none for any other path.
    std::optional<platform::FolderLock> takeOurs(const QString &path);
    // Whether a folder that is not ours may go: free, and then held (into hold) until it is gone.
    static bool mayRemoveOthers(const QString &path, platform::FolderLock &hold);

    std::mutex m_mutex;
    std::mutex m_holdsMutex;
    std::map<QString, platform::FolderLock> m_ours; // path -> lock, for the folders of ours
    // The entry names, or nothing when the area cannot be listed.
    static QStringList listArea(bool *listed);
};
