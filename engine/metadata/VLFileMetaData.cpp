/*
 * Captures an item's plain attributes, its extended attributes and its extended security options,
 * and writes them back onto a path or an open descriptor. metadataOfFile reads all three, and
 * applyToFileAtPath applies whichever parts are present in a fixed order. The read side and the
 * write side each have a path form and a descriptor form. Each pair shares one template helper,
 * which gets the per-item system call as a lambda, so both forms filter, log and report in the
 * same way.
 */
#include "engine/metadata/VLFileMetaData.h"

#include "platform/core/Log.h"
#include "platform/files/ExtendedAttributes.h"
#include "platform/files/SecurityOptions.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace {

// Marks downloads on the original platform; a restored copy must not inherit it.
const QString quarantineName = QStringLiteral("com.apple.quarantine");

namespace Security = platform::SecurityOptions;

// Yields 0 when a negative offset or fewer than four remaining bytes would overrun the buffer. For
// a 10-byte buffer, offset 8 leaves 2 bytes and gives 0. Subtracting from the size, rather than
// adding 4 to the offset, keeps the check free of overflow.
quint32 u32At(const QByteArray &buffer, qsizetype offset)
{
    if (offset < 0 || buffer.size() - offset < qsizetype(sizeof(quint32)))
        return 0;
    return qFromLittleEndian<quint32>(buffer.constData() + offset);
}

} // namespace

VLFileMetaData::VLFileMetaData(std::optional<platform::FileAttributes> attributes,
                               std::optional<VLExtendedAttributes> extendedAttributes,
                               std::optional<QByteArray> extendedSecurityOptions)
    : m_attributes(std::move(attributes))
    , m_extendedAttributes(std::move(extendedAttributes))
    , m_extendedSecurityOptions(std::move(extendedSecurityOptions))
{
}

std::unique_ptr<VLFileMetaData> VLFileMetaData::metadataOfFile(const QString &path)
{
    // An empty path gives no object at all, rather than one whose parts are all missing.
    if (path.isEmpty())
        return nullptr;
    // The extended and security reads each return nothing on their own failure, so the parts that
    // could be read are still kept.
    return std::make_unique<VLFileMetaData>(platform::attributesOfItemAtPath(path), extendedAttributesOfFile(path),
                                            extendedSecurityOptionsOfFile(path));
}

void VLFileMetaData::applyToFileAtPath(const QString &path) const
{
    // Extended attributes first: the system refuses them on an item its owner may not write,
    // which the permissions may be about to make it.
    if (m_extendedAttributes)
        applyExtendedAttributesToFile(*m_extendedAttributes, path);
    if (m_attributes) {
        // Callers rely on best effort: an owner that cannot be set must not stop the rest.
        [[maybe_unused]] const VLError error = platform::setAttributesOfItemAtPath(*m_attributes, path);
    }
    // The access list after the permissions: it is built on the item's mode, whose group bits
    // it keeps as the owning group's entry.
    if (m_extendedSecurityOptions)
        applyExtendedSecurityOptionsToFile(*m_extendedSecurityOptions, path);
}

namespace {

// The named attributes, but the quarantine mark; none when the names are. An empty value is an
// attribute all the same (a flag set by its presence alone); one that vanished since the names
// were listed is not.
template <typename ValueOf>
std::optional<VLExtendedAttributes> attributesNamed(const std::optional<QStringList> &names, ValueOf valueOf)
{
    // A failed listing gives no attributes at all, which differs from an empty map for an item
    // that simply has none.
    if (!names)
        return std::nullopt;
    VLExtendedAttributes attributes;
    for (const QString &name : *names) {
        if (name == quarantineName)
            continue;
        // A value that can no longer be read is skipped, while an empty but present value is kept.
        if (std::optional<QByteArray> value = valueOf(name))
            attributes.insert(name, *value);
    }
    return attributes;
}

} // namespace

std::optional<VLExtendedAttributes> VLFileMetaData::extendedAttributesOfFile(const QString &path, int *errorNumber)
{
    return attributesNamed(platform::ExtendedAttributes::names(path, errorNumber),
                           [&path](const QString &name) { return platform::ExtendedAttributes::value(path, name); });
}

std::optional<VLExtendedAttributes> VLFileMetaData::extendedAttributesOfOpenFile(int fd, int *errorNumber)
{
    return attributesNamed(platform::ExtendedAttributes::namesOfOpenFile(fd, errorNumber), [fd](const QString &name) {
        return platform::ExtendedAttributes::valueOfOpenFile(fd, name);
    });
}

std::optional<QByteArray> VLFileMetaData::extendedSecurityOptionsOfOpenFile(int fd, const QString &path)
{
    QByteArray buffer;
    // A non-zero errno is logged with the path, and the part is reported absent instead of as an
    // empty buffer.
    if (const int errorNumber = Security::readOpenFile(fd, path, buffer); errorNumber != 0) {
        platform::log(
            QStringLiteral("Error getting extended security options for path %1 errno %2").arg(path).arg(errorNumber));
        return std::nullopt;
    }
    return buffer;
}

std::optional<QByteArray> VLFileMetaData::extendedSecurityOptionsOfFile(const QString &path)
{
    QByteArray buffer;
    if (const int errorNumber = Security::read(path, buffer); errorNumber != 0) {
        platform::log(
            QStringLiteral("Error getting extended security options for path %1 errno %2").arg(path).arg(errorNumber));
        return std::nullopt;
    }
    return buffer;
}

namespace {

// Sets each attribute through setValue(name, value); path names the item in logs.
template <typename SetValue>
bool applyExtendedAttributes(const VLExtendedAttributes &attributes, const QString &path, SetValue setValue)
{
    bool result = true;
    // The loop goes on past a refused attribute so that the others are still set. The result is
    // false if any one of them failed.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        if (!setValue(it.key(), it.value())) {
            platform::log(
                QStringLiteral("[File Metadata]: can't set extended attribute %1 for file %2").arg(it.key(), path));
            result = false;
        }
    }
    return result;
}

} // namespace

bool VLFileMetaData::applyExtendedAttributesToFile(const VLExtendedAttributes &attributes, const QString &path)
{
    return applyExtendedAttributes(attributes, path, [&path](const QString &name, const QByteArray &value) {
        return platform::ExtendedAttributes::setValue(path, name, value);
    });
}

bool VLFileMetaData::applyExtendedAttributesToOpenItem(const VLExtendedAttributes &attributes, int fd,
                                                       const QString &path)
{
    return applyExtendedAttributes(attributes, path, [fd](const QString &name, const QByteArray &value) {
        return platform::ExtendedAttributes::setValueOfOpenFile(fd, name, value);
    });
}

bool VLFileMetaData::carriesAccessControlList(const QByteArray &options)
{
    // A buffer shorter than the header or longer than the full options buffer is never taken as
    // carrying a list.
    if (options.size() < Security::headerSize || options.size() > Security::bufferSize)
        return false;
    // Only the header is examined, copied into a fixed array and viewed without a further copy.
    std::array<char, Security::headerSize> header;
    std::copy(options.cbegin(), options.cbegin() + Security::headerSize, header.begin());
    const QByteArray view = QByteArray::fromRawData(header.data(), Security::headerSize);
    // Both conditions must hold: the returned-common mask has the extended security bit, and the
    // 32-bit word four bytes past the list reference offset is non-zero.
    return (u32At(view, Security::returnedCommonOffset) & Security::extendedSecurityBit)
           && u32At(view, Security::listReferenceOffset + 4) != 0;
}

namespace {

// Writes the access list, then the owner and group UUIDs, each through write(attribute, buffer).
template <typename Write>
bool applyExtendedSecurityOptions(const QByteArray &options, const QString &path, Write write)
{
    // A size out of range is a failure. Options without an access list succeed with nothing
    // written, so neither the owner UUID nor the group UUID is set in that case.
    if (options.size() < Security::headerSize || options.size() > Security::bufferSize)
        return false;
    if (!VLFileMetaData::carriesAccessControlList(options))
        return true;
    // The stored bytes are copied into a zeroed buffer of the full size, so each write gets
    // bufferSize bytes whatever length was stored.
    QByteArray buffer(Security::bufferSize, '\0');
    std::copy(options.cbegin(), options.cend(), buffer.begin());

    // The mask is read once here and decides which of the UUID writes follow.
    const quint32 returned = u32At(buffer, Security::returnedCommonOffset);

    bool result = true;
    // The access list is always written when present. The UUIDs are written after it, and each
    // only when its bit is set in the mask.
    if (const int errorNumber = write(Security::extendedSecurityBit, buffer); errorNumber != 0) {
        platform::log(
            QStringLiteral("Error setting extended security options for path %1 errno %2").arg(path).arg(errorNumber));
        // A failed write is logged and recorded, but the writes that follow are still attempted.
        result = false;
    }
    if (returned & Security::ownerUUIDBit) {
        if (const int errorNumber = write(Security::ownerUUIDBit, buffer); errorNumber != 0) {
            platform::log(QStringLiteral("Error setting owner UUID for path %1 errno %2").arg(path).arg(errorNumber));
            result = false;
        }
    }
    if (returned & Security::groupUUIDBit) {
        if (const int errorNumber = write(Security::groupUUIDBit, buffer); errorNumber != 0) {
            platform::log(QStringLiteral("Error setting group UUID for path %1 errno %2").arg(path).arg(errorNumber));
            result = false;
        }
    }
    return result;
}

} // namespace

bool VLFileMetaData::applyExtendedSecurityOptionsToFile(const QByteArray &options, const QString &path)
{
    return applyExtendedSecurityOptions(options, path, [&path](quint32 attribute, const QByteArray &buffer) {
        return Security::write(path, attribute, buffer);
    });
}

bool VLFileMetaData::applyExtendedSecurityOptionsToOpenItem(const QByteArray &options, int fd, const QString &path)
{
    // The descriptor does the writing, and the path is passed along as well for the write call and
    // its log lines.
    return applyExtendedSecurityOptions(options, path, [fd, &path](quint32 attribute, const QByteArray &buffer) {
        return Security::writeOpenItem(fd, path, attribute, buffer);
    });
}
