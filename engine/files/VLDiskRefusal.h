#pragma once

#include "platform/core/VLError.h"

#include <QString>

#include <functional>
#include <optional>

// Why the disk a save or a restore writes to refused an item that the save or restore was making:
// a FAT or exFAT disk holds no symbolic links and no names with some characters (":" and the
// like), and a disk that ignores letter case (or normalises names) takes two names for one. The
// refusal names the item, so that the user learns which item and why instead of the system's
// bare "Operation not permitted".
namespace VLDiskRefusal {

enum class Reason {
    NameNotHeld = 1,   // the disk cannot hold the item's name
    KindNotHeld,       // the disk cannot hold a symbolic link
    NamesNotToldApart, // the disk holds another item whose name it does not tell apart from this one
};

extern const QString domain; // "VLDiskRefusalDomain"
// The information key of the refused item's path (a string).
extern const QString itemPathKey; // "item"

VLError error(Reason reason, const QString &itemPath, int systemError);
std::optional<Reason> reasonOf(const VLError &error);
QString itemPathOf(const VLError &error);

// The refusal that a failure to create an item explains, when it is one: the error the system
// gave for making it, whether it was a link, and whether its folder lists exactly its name (asked
// only after EEXIST on a name that was free). None for failures that say nothing about the disk.
std::optional<Reason> reasonForCreationError(int systemError, bool link, const std::function<bool()> &nameListed);

// The reason in plain English ("the disk cannot hold its name"), for logs and tools.
QString describe(Reason reason);

} // namespace VLDiskRefusal
