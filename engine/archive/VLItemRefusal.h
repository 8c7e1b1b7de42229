#pragma once

#include "platform/core/VLError.h"
#include "platform/files/FileAttributes.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Why an item cannot enter a container: the format holds files, folders and symbolic links, every
// name and text it stores is UTF-8, its dates are milliseconds counted from 1970 on, and a tree is
// taken from one disk. A refusal travels as the underlying error of the failure that names the
// item, so that the user learns which item and why.
namespace VLItemRefusal {

enum class Reason {
    Socket = 1,
    Pipe,
    Device,
    NameNotUtf8,
    PathTooLong,
    LinkTargetNotUtf8,
    AttributeNameNotUtf8,
    Replaced, // changed into another kind of item after it was added
    DateBefore1970,
    DateOutOfRange, // more than 292 million years from 1970: no date this system can count
    OnAnotherDisk,  // a mounted folder inside the tree (another disk, or a folder bound there from elsewhere):
                    // the walk stays on one mount
    LinkToNothing,  // a link given to be encrypted, which stands for what it leads to, leads to no item
    // Changed while the encryption read it: a file's content written meanwhile, or an item (or a
    // folder on its way) renamed or moved, so that what it read is not the item as it is or was.
    ChangedWhileRead,
};

extern const QString domain; // "VLItemRefusalDomain"

VLError error(Reason reason);
// The refusal an error carries, when it is one.
std::optional<Reason> reasonOf(const VLError &error);
// The refusal of an item of this type; none for the types a container holds.
std::optional<Reason> reasonForType(platform::FileType type);
// The refusal of a file or folder with this modification date; none for a date a container holds,
// or none at all. (A link's dates are not stored.)
std::optional<Reason> reasonForModificationDate(const std::optional<QDateTime> &date);
// Why an item could not be examined or opened: a refusal where the system's error is one (a path
// too long), else the system's error.
VLError causeOfSystemError(int errorNumber);
// The reason in plain English ("is a socket"), for logs and tools.
QString describe(Reason reason);

} // namespace VLItemRefusal
