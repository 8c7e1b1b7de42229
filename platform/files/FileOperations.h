#pragma once

#include "platform/files/PosixFile.h"

#include <QString>

#include <cstdint>

#include <functional>

// The file-system calls behind the file-manager additions. Each returns 0 or the system error
// number; none follows a symbolic link in the last component unless it says so. A path with a NUL
// is refused as an invalid name (EINVAL) before it reaches the system (NativePath.h).
namespace platform {

enum class FileKind { Missing, File, Folder, SymbolicLink, Other };

// The kind of the item itself (a link is a link).
FileKind fileKindAtPath(const QString &path, int *error = nullptr);
// Size in bytes of the item itself; 0 when it has no status.
std::int64_t fileSizeAtPath(const QString &path);

// Renames an item. Without `replace` an existing destination is never replaced (EEXIST).
int renameItem(const QString &from, const QString &to, bool replace);

// Swaps two items in one step, whatever their kinds. EINVAL, ENOSYS or EOPNOTSUPP where the file
// system cannot (isUnsupportedExchange).
int exchangeItems(const QString &first, const QString &second);
bool isUnsupportedExchange(int error);

// Each creates the item only when nothing is at the path (EEXIST otherwise), so that nothing a
// save or restore did not just create is ever written into: on a disk that does not tell two
// names apart (letter case), the second of them fails instead of taking the first one's place.
int createFolderExclusively(const QString &path, unsigned permissions);
int createFileExclusively(const QString &path, unsigned permissions);
// Creates the file when missing and makes it readable and writable by its owner alone, also when
// an older file was laxer. 0 or the error number.
int makeOwnerOnlyFile(const QString &path);
int createSymbolicLink(const QString &path, const QString &destination);

// Creates a new file for reading and writing, exclusively as above (never through a link).
PosixFile openForUpdate(const QString &path, unsigned permissions, int *error);
int truncateFile(const PosixFile &file, std::uint64_t length);

// Test hook: asked before each exclusive creation of a file, folder or link above and in a
// ConfinedFolder, with the path as given; an answer other than 0 is taken as that creation's
// error and nothing is created. Empty clears it.
void setCreationFaultHook(std::function<int(const QString &path)> hook);
// The hook's answer for a path (0 when none is set); for the creations of ConfinedFolder.
int creationFault(const QString &path);

// Whether the folder lists an entry of exactly this name. After EEXIST on a name that was free,
// false tells a disk that takes two names for one (letter case, normalisation) from a real
// duplicate.
bool folderListsExactName(const QString &folder, const QString &name);

// Puts what was written to the file on the disk (fsync).
int flushFile(const PosixFile &file);
// Puts an item on the disk: a file with its data, a folder with its entries (fsync), and with a
// whole tree, everything written to the file system that holds it (syncfs): one call for a tree
// of any size, not one for each of its files.
int flushItem(const QString &path, bool wholeFileSystem);

// How a removal treats folders that deny their owner access.
enum class RemovalAccess {
    AsItIs,     // a read-only folder keeps its content
    GrantOwner, // folders of ours are opened up first (restored trees carry their own modes)
};

// Removes an item and, for a folder, everything inside it, never following links nor entering a
// mount (EBUSY there). Stops at the first failure and returns its error number.
int removeItemAtPath(const QString &path, RemovalAccess access = RemovalAccess::AsItIs);
// Whether removeItemAtPath could remove the item whole, found without changing anything: 0, or
// the error its removal would meet (EACCES for a folder of another owner that denies us its
// content, EPERM in another's sticky folder, EBUSY at a mount root, any mount, a bind mount of
// the same file system too) with that entry's path in blocker. Folders of ours that deny us
// access are not entered (GrantOwner opens them up); mounts inside them are found all the same.
int checkItemRemovable(const QString &path, RemovalAccess access, QString *blocker = nullptr);
// Removes a folder only when it is empty.
int removeEmptyFolder(const QString &path);

// Whether the item at path, or the place where it would be made, is the folder or lies inside
// it, following links on both sides (a bind mount of the folder counts as the folder too).
bool liesInFolder(const QString &path, const QString &folder);

// access(2): readable by this process (following links), and for folders also searchable.
bool isReadableItemAtPath(const QString &path, bool folder);
// The same: 0, or the system's reason why not (ENOENT when the path leads to nothing).
int readabilityOfItemAtPath(const QString &path, bool folder);

// The real path of the item a path leads to, every link on the way and at its end followed, as
// the system spells it; empty with the system's error (ENOENT for a link to nothing, ELOOP for
// links that lead round in a circle) when it leads to no item.
QByteArray realPathOfItemAtPath(const QString &path, int *error = nullptr);

// The longest name, in bytes, that the file system holding a folder takes for an item in it.
qsizetype maximumNameLengthInFolder(const QString &folder);

// The home folder of the user database entry of the real user ID; empty when there is none.
QString homeFolderFromUserDatabase();

// strerror(3).
QString errorDescription(int error);

} // namespace platform
