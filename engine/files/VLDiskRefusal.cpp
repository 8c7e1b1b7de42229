#include "engine/files/VLDiskRefusal.h"

#include <cerrno>

namespace VLDiskRefusal {

const QString domain = QStringLiteral("VLDiskRefusalDomain");
const QString itemPathKey = QStringLiteral("item");

VLError error(Reason reason, const QString &itemPath, int systemError)
{
    return VLError(domain, qint64(reason),
                   {{itemPathKey, itemPath},
                    {QStringLiteral("underlying_error"), QVariant::fromValue(VLError::posix(systemError))}});
}

std::optional<Reason> reasonOf(const VLError &error)
{
    if (error.domain() != domain || error.code() < qint64(Reason::NameNotHeld)
        || error.code() > qint64(Reason::NamesNotToldApart))
        return std::nullopt;
    return Reason(error.code());
}

QString itemPathOf(const VLError &error)
{
    return error.userInfo().value(itemPathKey).toString();
}

std::optional<Reason> reasonForCreationError(int systemError, bool link, const std::function<bool()> &nameListed)
{
    switch (systemError) {
    case EEXIST:
        // The name was free: only a disk that takes it for another one it holds says so.
        if (nameListed && !nameListed())
            return Reason::NamesNotToldApart;
        return std::nullopt;
    case EPERM:
    case ENOSYS:
    case EOPNOTSUPP:
        // FAT refuses links as not permitted; a FUSE driver without them has no such function.
        if (link)
            return Reason::KindNotHeld;
        return systemError == EPERM ? std::nullopt : std::optional(Reason::NameNotHeld);
    case EINVAL:
    case EILSEQ:
    case ENAMETOOLONG:
        return Reason::NameNotHeld;
    case ENOENT:
        // In a folder that was just made, a missing entry is a name the driver cannot take (the
        // exFAT driver's answer to ":").
        return Reason::NameNotHeld;
    default:
        return std::nullopt;
    }
}

QString describe(Reason reason)
{
    switch (reason) {
    case Reason::NameNotHeld:
        return QStringLiteral("the disk cannot hold its name");
    case Reason::KindNotHeld:
        return QStringLiteral("the disk cannot hold a symbolic link");
    case Reason::NamesNotToldApart:
        return QStringLiteral("the disk does not tell its name apart from another item's");
    }
    return {};
}

} // namespace VLDiskRefusal
