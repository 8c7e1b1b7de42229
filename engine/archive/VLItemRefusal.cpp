/*
 * Makes and reads the refusals that say why an item cannot enter a container. Each Reason travels
 * as a VLError in this file's domain, with the enum value as its code, and reasonOf turns such an
 * error back into a Reason. The reasonFor helpers map a file type or a modification date onto a
 * refusal, causeOfSystemError does the same for an error number, and describe gives the plain
 * words.
 */
#include "engine/archive/VLItemRefusal.h"

#include <cerrno>

namespace VLItemRefusal {

const QString domain = QStringLiteral("VLItemRefusalDomain");

VLError error(Reason reason)
{
    return VLError(domain, qint64(reason));
}

std::optional<Reason> reasonOf(const VLError &error)
{
    // The range check relies on Socket being the first enumerator and ChangedWhileRead the last.
    // An error in this domain with code 0, or past ChangedWhileRead, gives none, so a reason added
    // after ChangedWhileRead must move this bound.
    if (error.domain() != domain || error.code() < qint64(Reason::Socket)
        || error.code() > qint64(Reason::ChangedWhileRead))
        return std::nullopt;
    return Reason(error.code());
}

std::optional<Reason> reasonForType(platform::FileType type)
{
    switch (type) {
    case platform::FileType::Socket:
        return Reason::Socket;
    case platform::FileType::Fifo:
        return Reason::Pipe;
    case platform::FileType::CharacterSpecial:
    case platform::FileType::BlockSpecial:
        return Reason::Device;
    // These are the kinds a container takes, and the unknown kind is not refused here: all of them
    // fall through to none.
    case platform::FileType::Regular:
    case platform::FileType::Directory:
    case platform::FileType::SymbolicLink:
    case platform::FileType::Unknown:
        break;
    }
    return std::nullopt;
}

std::optional<Reason> reasonForModificationDate(const std::optional<QDateTime> &date)
{
    if (!date)
        return std::nullopt;
    // Dates are stored as unsigned milliseconds since 1970: an earlier one has no encoding, and
    // storing it as none would give the restored item the time of the restore. A date that is
    // not valid is one too far from 1970 to count in milliseconds at all.
    if (!date->isValid())
        return Reason::DateOutOfRange;
    // For example, one second before 1970 is -1000 ms and is refused, while 1970 itself, at 0, is
    // kept.
    if (date->toMSecsSinceEpoch() < 0)
        return Reason::DateBefore1970;
    return std::nullopt;
}

VLError causeOfSystemError(int errorNumber)
{
    // Only a name too long becomes a refusal; any other number, such as EACCES, stays the system's
    // own error.
    if (errorNumber == ENAMETOOLONG)
        return error(Reason::PathTooLong);
    return VLError::posix(errorNumber);
}

QString describe(Reason reason)
{
    switch (reason) {
    case Reason::Socket:
        return QStringLiteral("is a socket");
    case Reason::Pipe:
        return QStringLiteral("is a pipe");
    case Reason::Device:
        return QStringLiteral("is a device");
    case Reason::NameNotUtf8:
        return QStringLiteral("its name is not valid UTF-8");
    case Reason::PathTooLong:
        return QStringLiteral("its path is too long");
    case Reason::LinkTargetNotUtf8:
        return QStringLiteral("its link target is not valid UTF-8");
    case Reason::AttributeNameNotUtf8:
        return QStringLiteral("an extended attribute's name is not valid UTF-8");
    case Reason::Replaced:
        return QStringLiteral("it was replaced by another kind of item");
    case Reason::DateBefore1970:
        return QStringLiteral("its modification date is before 1970");
    case Reason::DateOutOfRange:
        return QStringLiteral("its modification date is out of range");
    case Reason::OnAnotherDisk:
        return QStringLiteral("is a mounted folder");
    case Reason::LinkToNothing:
        return QStringLiteral("is a link to an item that is not there");
    case Reason::ChangedWhileRead:
        return QStringLiteral("it changed while it was read");
    }
    // Reached only for a value outside the enumerators, such as Reason(0), which gets an empty
    // string.
    return {};
}

} // namespace VLItemRefusal
