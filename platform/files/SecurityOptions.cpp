/*
 * Converts between an item's Linux ownership and POSIX ACLs and the fixed-size little-endian
 * access-control buffer laid out in the header. NamedEntries is the form both directions share. On
 * reading, read and readOpenFile stat the item, namedEntriesOf collects its masked named entries,
 * and fillBuffer writes the header, both UUIDs and the entry list. On writing, write and
 * writeOpenItem wrap a path or descriptor in a WrittenItem, and writeItem sends one attribute to
 * writeExtendedSecurity or writeOwnerOrGroup. writeExtendedSecurity parses the list back into
 * NamedEntries and applies them through setACL; writeOwnerOrGroup changes the owner or group.
 */
#include "platform/files/SecurityOptions.h"

#include "platform/core/Log.h"

#include <QFile>
#include <QMap>
#include <QtEndian>

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace platform::SecurityOptions {
namespace {

// kauth file-security block and entry layout.
constexpr quint32 fileSecurityMagic = 0x012cc16d;
// An entry count of this value means the block carries no list; writeExtendedSecurity then reads
// no entries and skips the size check.
constexpr quint32 noACLEntryCount = 0xffffffffu;
// 4 bytes of magic, two 16-byte GUIDs, then the count at offset 36 and the flags at 40; the reader
// and writer both address the count as list start + 36.
constexpr qsizetype fileSecurityHeaderSize = 44; // magic, owner, group, count, flags
// A 16-byte UUID, then the u32 flags at +16 and the u32 rights at +20.
constexpr qsizetype entrySize = 24;
// (4160 - 64 - 44) / 24 = 168 entries (4032 bytes) fit after the header; appendEntries and
// fillBuffer stop there, so putU32 never writes past the buffer.
constexpr qsizetype maximumEntries = (bufferSize - variableDataOffset - fileSecurityHeaderSize) / entrySize;

// Entry flags.
constexpr quint32 aceKindMask = 0xf;
constexpr quint32 acePermit = 1;
constexpr quint32 aceDeny = 2;
constexpr quint32 aceFileInherit = 1u << 5;
constexpr quint32 aceDirectoryInherit = 1u << 6;
constexpr quint32 aceOnlyInherit = 1u << 8;

// Entry rights.
constexpr quint32 rightReadData = 1u << 1;   // also list folder
constexpr quint32 rightWriteData = 1u << 2;  // also add file
constexpr quint32 rightExecute = 1u << 3;    // also search folder
constexpr quint32 rightAppendData = 1u << 5; // also add subfolder
constexpr quint32 rightDeleteChild = 1u << 6;
constexpr quint32 rightReadAttributes = 1u << 7;
constexpr quint32 rightWriteAttributes = 1u << 8;
constexpr quint32 rightReadExtendedAttributes = 1u << 9;
constexpr quint32 rightWriteExtendedAttributes = 1u << 10;
constexpr quint32 rightReadSecurity = 1u << 11;
constexpr quint32 rightGenericAll = 1u << 21;
constexpr quint32 rightGenericExecute = 1u << 22;
constexpr quint32 rightGenericWrite = 1u << 23;
constexpr quint32 rightGenericRead = 1u << 24;

constexpr unsigned char userUUIDPrefix[12] = {0xff, 0xff, 0xee, 0xee, 0xdd, 0xdd, 0xcc, 0xcc, 0xbb, 0xbb, 0xaa, 0xaa};
constexpr unsigned char groupUUIDPrefix[12] = {0xab, 0xcd, 0xef, 0xab, 0xcd, 0xef, 0xab, 0xcd, 0xef, 0xab, 0xcd, 0xef};

enum Permission : unsigned { Read = 4, Write = 2, Execute = 1 };

// QMap keeps the IDs in ascending order, so entries are written in the same order for the same
// list.
struct NamedEntries
{
    QMap<quint32, unsigned> users; // uid to rwx bits
    QMap<quint32, unsigned> groups;
    // With named entries the mode's group bits show the mask, not the owning group's own entry;
    // the rights the mask has beyond that entry are kept as a deny entry for the owning group.
    unsigned ownerGroupDenied = 0;
    bool isEmpty() const { return users.isEmpty() && groups.isEmpty(); }
};

// The 12 prefix bytes are followed by the ID in big-endian order; for example, ID 501 (0x1F5) ends
// the UUID with 00 00 01 F5.
QByteArray uuidWithPrefix(const unsigned char (&prefix)[12], quint32 id)
{
    QByteArray uuid(reinterpret_cast<const char *>(prefix), 12);
    uuid.resize(16);
    qToBigEndian(id, uuid.data() + 12);
    return uuid;
}

// Anything but exactly 16 bytes with a matching prefix gives none, so a short mid() from a
// truncated buffer also gives none.
std::optional<quint32> idOfUUID(const unsigned char (&prefix)[12], const QByteArray &uuid)
{
    if (uuid.size() != 16 || std::memcmp(uuid.constData(), prefix, 12) != 0)
        return std::nullopt;
    return qFromBigEndian<quint32>(uuid.constData() + 12);
}

// Formats the bytes as uppercase hex in 8-4-4-4-12 groups; used only in log messages.
QString uuidText(const QByteArray &uuid)
{
    const QByteArray hex = uuid.toHex().toUpper();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20));
}

// A deny entry takes only the data rights, so that members keep reading the item's attributes.
quint32 deniedRightsOfPermissions(unsigned permissions)
{
    // Write denies both write data and append. permissionsOfRights reads only write data, so a
    // round trip gives back the same bits.
    return ((permissions & Read) ? rightReadData : 0u) | ((permissions & Write) ? rightWriteData | rightAppendData : 0u)
           | ((permissions & Execute) ? rightExecute : 0u);
}

// Rights for rw on a folder are read data, attributes, extended attributes and security, plus
// write data, append, write attributes and extended attributes, plus delete child; delete child is
// never given on a file.
quint32 rightsOfPermissions(unsigned permissions, bool folder)
{
    quint32 rights = 0;
    if (permissions & Read)
        rights |= rightReadData | rightReadAttributes | rightReadExtendedAttributes | rightReadSecurity;
    if (permissions & Write) {
        rights |= rightWriteData | rightAppendData | rightWriteAttributes | rightWriteExtendedAttributes;
        if (folder)
            rights |= rightDeleteChild;
    }
    if (permissions & Execute)
        rights |= rightExecute;
    return rights;
}

// Only data rights and generic rights count, so an entry that grants only attribute rights maps to
// no permissions, and generic-all maps to rwx.
unsigned permissionsOfRights(quint32 rights)
{
    unsigned permissions = 0;
    if (rights & (rightReadData | rightGenericRead | rightGenericAll))
        permissions |= Read;
    if (rights & (rightWriteData | rightGenericWrite | rightGenericAll))
        permissions |= Write;
    if (rights & (rightExecute | rightGenericExecute | rightGenericAll))
        permissions |= Execute;
    return permissions;
}

// An item whose lists are read: by its path, or by an open descriptor (its access list only).
struct ListedItem
{
    // Held by reference: the ListedItem must not outlive the QByteArray it was built from, which
    // read and readOpenFile keep alive for the whole call.
    const QByteArray &native;
    int fd = -1;

    const char *attributeOf(acl_type_t type) const
    {
        return type == ACL_TYPE_ACCESS ? "system.posix_acl_access" : "system.posix_acl_default";
    }
    bool mayCarry(acl_type_t type) const
    {
        // Most items carry no ACL at all: one look for its attribute spares the library's status
        // call and the list it would make up from the permission bits, which names no one.
        const ssize_t size = fd >= 0 ? ::fgetxattr(fd, attributeOf(type), nullptr, 0)
                                     : ::getxattr(native.constData(), attributeOf(type), nullptr, 0);
        // errno is read only after a failure. Errors other than ENODATA (such as ENOTSUP) still
        // return true, so the list call decides and namedEntriesOf can map those errors to no
        // entries.
        return size >= 0 || errno != ENODATA;
    }
    // Through a descriptor the type is ignored and the access list is always returned, so callers
    // with an fd ask only for ACL_TYPE_ACCESS.
    acl_t list(acl_type_t type) const { return fd >= 0 ? ::acl_get_fd(fd) : ::acl_get_file(native.constData(), type); }
};

// An entry's permissions as rwx bits, the kernel's values for them too.
unsigned permissionsOf(acl_permset_t permset)
{
    return (::acl_get_perm(permset, ACL_READ) == 1 ? Read : 0u) | (::acl_get_perm(permset, ACL_WRITE) == 1 ? Write : 0u)
           | (::acl_get_perm(permset, ACL_EXECUTE) == 1 ? Execute : 0u);
}

// The user or group ID that a named entry names.
std::optional<quint32> qualifierOf(acl_entry_t entry, acl_tag_t tag)
{
    // The library allocates the qualifier; it is copied out and freed before returning.
    void *qualifier = ::acl_get_qualifier(entry);
    if (!qualifier)
        return std::nullopt;
    const quint32 id = tag == ACL_USER ? quint32(*static_cast<uid_t *>(qualifier))
                                       : quint32(*static_cast<gid_t *>(qualifier));
    ::acl_free(qualifier);
    return id;
}

// The named entries of one POSIX ACL, masked by its mask entry as the kernel applies them.
// A file system without ACL support reads as no entries.
int namedEntriesOf(const ListedItem &item, acl_type_t type, NamedEntries &entries)
{
    if (!item.mayCarry(type))
        return 0;
    acl_t acl = item.list(type);
    if (!acl)
        return (errno == ENOTSUP || errno == ENOSYS) ? 0 : errno;
    // Without a mask entry nothing is masked.
    unsigned mask = Read | Write | Execute;
    unsigned ownerGroup = 0;
    acl_entry_t entry;
    for (int found = ::acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); found == 1;
         found = ::acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permset = nullptr;
        // An entry whose tag or permissions cannot be read is skipped rather than failing the
        // whole read.
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permset) != 0)
            continue;
        const unsigned permissions = permissionsOf(permset);
        if (tag == ACL_MASK) {
            mask = permissions;
        } else if (tag == ACL_GROUP_OBJ) {
            ownerGroup = permissions;
        } else if (tag == ACL_USER || tag == ACL_GROUP) {
            if (const std::optional<quint32> id = qualifierOf(entry, tag))
                (tag == ACL_USER ? entries.users : entries.groups)[*id] = permissions;
        }
    }
    ::acl_free(acl);
    // The mask is applied after the loop, because the mask entry may come after the named entries
    // in the library's iteration order.
    for (auto &permissions : entries.users)
        permissions &= mask;
    for (auto &permissions : entries.groups)
        permissions &= mask;
    // Example: mask rwx with the owning group at r-x gives ownerGroupDenied = w. Without named
    // entries the mode's group bits are the owning group's own, so nothing is denied.
    if (!entries.isEmpty())
        entries.ownerGroupDenied = mask & ~ownerGroup;
    return 0;
}

// No bounds check; callers keep offsets inside the buffer through maximumEntries and the fixed
// header offsets.
void putU32(QByteArray &buffer, qsizetype offset, quint32 value)
{
    qToLittleEndian(value, buffer.data() + offset);
}

quint32 getU32(const QByteArray &buffer, qsizetype offset)
{
    // A read past the end gives 0 rather than failing, so a truncated field reads as zero.
    if (offset < 0 || buffer.size() - offset < qsizetype(sizeof(quint32)))
        return 0;
    return qFromLittleEndian<quint32>(buffer.constData() + offset);
}

// Writes 24-byte entries from offset, users before groups, and returns the new end. count is
// shared across calls so the 168-entry cap covers the whole list; each entry past the cap is
// logged and dropped.
qsizetype appendEntries(QByteArray &buffer, qsizetype offset, const NamedEntries &entries, quint32 flags, bool folder,
                        qsizetype &count, const QString &path)
{
    auto append = [&](const QByteArray &uuid, unsigned permissions) {
        if (count == maximumEntries) {
            log(QStringLiteral("[File Metadata]: too many access-control entries on %1, the rest are not kept")
                    .arg(path));
            return;
        }
        std::memcpy(buffer.data() + offset, uuid.constData(), 16);
        putU32(buffer, offset + 16, flags);
        putU32(buffer, offset + 20, rightsOfPermissions(permissions, folder));
        offset += entrySize;
        ++count;
    };
    for (auto it = entries.users.cbegin(); it != entries.users.cend(); ++it)
        append(compatibilityUUIDOfUser(it.key()), it.value());
    for (auto it = entries.groups.cbegin(); it != entries.groups.cend(); ++it)
        append(compatibilityUUIDOfGroup(it.key()), it.value());
    return offset;
}

// The item that access-control data is written to: by its path, or through a descriptor of the
// item itself (a file or folder).
struct WrittenItem
{
    // Held by reference, as in ListedItem; writeOpenItem passes an empty array because the
    // descriptor path never reads it.
    const QByteArray &native;
    int fd = -1;

    // lstat and lchown act on a final link itself, so writeExtendedSecurity sees the link and can
    // decline it instead of changing its target.
    int status(struct stat *st) const { return fd >= 0 ? ::fstat(fd, st) : ::lstat(native.constData(), st); }
    int changeOwner(uid_t uid, gid_t gid) const
    {
        return fd >= 0 ? ::fchown(fd, uid, gid) : ::lchown(native.constData(), uid, gid);
    }
    int setList(acl_type_t type, acl_t acl) const;
};

// The kernel's form of an ACL, the value of its "system.posix_acl_*" attribute, which the library
// writes only by path: a version, then per entry its tag, permissions and qualifier, in tag order.
// The library's tag values are the kernel's.
std::optional<QByteArray> attributeValueOf(acl_t acl)
{
    // The kernel's 8-byte entry: u16 tag, u16 permissions, u32 ID.
    struct Entry
    {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    std::vector<Entry> entries;
    acl_entry_t entry;
    for (int found = ::acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); found == 1;
         found = ::acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permset = nullptr;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permset) != 0)
            return std::nullopt;
        // Base entries carry no qualifier and get ACL_UNDEFINED_ID.
        std::optional<quint32> id = ACL_UNDEFINED_ID;
        if (tag == ACL_USER || tag == ACL_GROUP) {
            id = qualifierOf(entry, tag);
            if (!id)
                return std::nullopt;
        }
        entries.push_back({quint16(tag), quint16(permissionsOf(permset)), *id});
    }
    // Entries are ordered by tag, then by ID within a tag, as stated above attributeValueOf.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
    constexpr quint32 attributeVersion = 2;
    // Example: user_obj, one named user, group_obj, mask and other give 4 + 5 × 8 = 44 bytes.
    QByteArray value(qsizetype(4 + 8 * entries.size()), '\0');
    putU32(value, 0, attributeVersion);
    qsizetype at = 4;
    for (const Entry &e : entries) {
        qToLittleEndian(e.tag, value.data() + at);
        qToLittleEndian(e.permissions, value.data() + at + 2);
        putU32(value, at + 4, e.id);
        at += 8;
    }
    return value;
}

int WrittenItem::setList(acl_type_t type, acl_t acl) const
{
    if (fd < 0)
        return ::acl_set_file(native.constData(), type, acl) == 0 ? 0 : errno;
    if (type == ACL_TYPE_ACCESS)
        return ::acl_set_fd(fd, acl) == 0 ? 0 : errno;
    // A folder's default list has no call through a descriptor: its attribute is written instead.
    const std::optional<QByteArray> value = attributeValueOf(acl);
    if (!value)
        return errno ? errno : EINVAL;
    return ::fsetxattr(fd, "system.posix_acl_default", value->constData(), size_t(value->size()), 0) == 0 ? 0 : errno;
}

// A full ACL of the item's base permissions plus the named entries, with a recomputed mask.
int setACL(const WrittenItem &item, acl_type_t type, mode_t mode, const NamedEntries &entries)
{
    // acl_from_mode builds the owner, group and other entries from the item's st_mode; named
    // entries are added to that base.
    acl_t acl = ::acl_from_mode(mode);
    if (!acl)
        return errno;
    // Cleared so that a failure which sets no errno is reported as EINVAL at the end.
    errno = 0;
    auto add = [&acl](acl_tag_t tag, quint32 id, unsigned permissions) {
        acl_entry_t entry;
        acl_permset_t permset;
        if (::acl_create_entry(&acl, &entry) != 0 || ::acl_set_tag_type(entry, tag) != 0)
            return false;
        const uid_t uid = uid_t(id);
        const gid_t gid = gid_t(id);
        if (::acl_set_qualifier(entry, tag == ACL_USER ? static_cast<const void *>(&uid) : &gid) != 0
            || ::acl_get_permset(entry, &permset) != 0 || ::acl_clear_perms(permset) != 0)
            return false;
        if (((permissions & Read) && ::acl_add_perm(permset, ACL_READ) != 0)
            || ((permissions & Write) && ::acl_add_perm(permset, ACL_WRITE) != 0)
            || ((permissions & Execute) && ::acl_add_perm(permset, ACL_EXECUTE) != 0))
            return false;
        return ::acl_set_permset(entry, permset) == 0;
    };
    bool ok = true;
    // Removes the denied bits from the owning group's entry. Example: group rwx with w denied
    // becomes r-x; a named user rw- then makes acl_calc_mask give rwx. Reading this back gives rwx
    // & ~r-x = w again.
    if (entries.ownerGroupDenied && !entries.isEmpty()) {
        acl_entry_t entry;
        for (int found = ::acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); ok && found == 1;
             found = ::acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
            acl_tag_t tag = ACL_UNDEFINED_TAG;
            acl_permset_t permset = nullptr;
            if (::acl_get_tag_type(entry, &tag) != 0 || tag != ACL_GROUP_OBJ)
                continue;
            ok = ::acl_get_permset(entry, &permset) == 0;
            for (const auto &[bit, perm] : {std::pair{Read, ACL_READ}, {Write, ACL_WRITE}, {Execute, ACL_EXECUTE}}) {
                if (ok && (entries.ownerGroupDenied & bit))
                    ok = ::acl_delete_perm(permset, perm) == 0;
            }
            ok = ok && ::acl_set_permset(entry, permset) == 0;
        }
    }
    for (auto it = entries.users.cbegin(); ok && it != entries.users.cend(); ++it)
        ok = add(ACL_USER, it.key(), it.value());
    for (auto it = entries.groups.cbegin(); ok && it != entries.groups.cend(); ++it)
        ok = add(ACL_GROUP, it.key(), it.value());
    // The mask is recomputed only when named entries exist, and acl_valid checks the assembled
    // list before it is written.
    if (ok && !entries.isEmpty())
        ok = ::acl_calc_mask(&acl) == 0 && ::acl_valid(acl) == 0;
    // The ACL is freed on every path, whether the set succeeded or not.
    const int result = !ok ? (errno ? errno : EINVAL) : item.setList(type, acl);
    ::acl_free(acl);
    return result;
}

int writeExtendedSecurity(const QString &path, const WrittenItem &item, const QByteArray &buffer)
{
    // The offset is relative to the reference field itself, so fillBuffer's 40 leads to a list at
    // 24 + 40 = 64.
    const qint32 relative = qint32(getU32(buffer, listReferenceOffset));
    const quint32 size = getU32(buffer, listReferenceOffset + 4);
    const qint64 start = qint64(listReferenceOffset) + relative;
    // The offset must be non-negative, the list must hold at least the block header, and the whole
    // list must lie inside the buffer.
    if (relative < 0 || size < fileSecurityHeaderSize || start + qint64(size) > buffer.size())
        return EINVAL;
    if (getU32(buffer, start) != fileSecurityMagic)
        return EINVAL;
    const quint32 count = getU32(buffer, start + 36);
    // The count must fit in the stated size; for example, a size of 92 allows (92 - 44) / 24 = 2
    // entries.
    if (count != noACLEntryCount && qint64(count) > (qint64(size) - fileSecurityHeaderSize) / entrySize)
        return EINVAL;

    struct stat st = {};
    if (item.status(&st) != 0)
        return errno;
    // A link is logged and left alone with success. Through a descriptor, fstat never reports a
    // link.
    if (S_ISLNK(st.st_mode)) {
        log(QStringLiteral("[File Metadata]: access-control list not applied to the symbolic link %1").arg(path));
        return 0;
    }
    const bool folder = S_ISDIR(st.st_mode);

    NamedEntries access;
    NamedEntries inherited;
    for (quint32 i = 0; count != noACLEntryCount && i < count; ++i) {
        const qsizetype offset = qsizetype(start + fileSecurityHeaderSize + qint64(i) * entrySize);
        const QByteArray uuid = buffer.mid(offset, 16);
        const quint32 flags = getU32(buffer, offset + 16);
        const quint32 rights = getU32(buffer, offset + 20);
        // The two prefixes differ, so at most one of uid and gid is set; uid wins at the lines
        // below.
        const std::optional<quint32> uid = userOfCompatibilityUUID(uuid);
        const std::optional<quint32> gid = groupOfCompatibilityUUID(uuid);
        const bool inherits = flags & (aceFileInherit | aceDirectoryInherit);
        // Inherit-only counts only together with an inherit flag; without one the entry is treated
        // as a plain entry.
        const bool onlyInherits = (flags & aceOnlyInherit) && inherits;
        QString problem;
        // Only a non-inheriting deny whose UUID equals the buffer's own group UUID, and is a
        // compatibility group UUID, is taken; its rights fold into ownerGroupDenied.
        if ((flags & aceKindMask) == aceDeny && !inherits && uuid == buffer.mid(groupUUIDOffset, 16) && gid) {
            access.ownerGroupDenied |= permissionsOfRights(rights);
            continue;
        }
        // Only the first failing check is reported.
        if ((flags & aceKindMask) != acePermit)
            problem = QStringLiteral("it is not an allow entry");
        else if (!uid && !gid)
            problem = QStringLiteral("its UUID names no local user or group");
        else if (onlyInherits && !folder)
            problem = QStringLiteral("it is inherit-only on a file");
        if (!problem.isEmpty()) {
            log(QStringLiteral(
                    "[File Metadata]: access-control entry %1 (%2, flags 0x%3, rights 0x%4) of %5 skipped: %6")
                    .arg(i)
                    .arg(uuidText(uuid))
                    .arg(flags, 0, 16)
                    .arg(rights, 0, 16)
                    .arg(path, problem));
            continue;
        }
        const unsigned permissions = permissionsOfRights(rights);
        // Repeated IDs have their rights OR-ed. An inheriting entry that is not inherit-only
        // applies both to the folder and to its default list; on a file the inherit flags are
        // ignored.
        if (!onlyInherits)
            (uid ? access.users[*uid] : access.groups[*gid]) |= permissions;
        if (inherits && folder)
            (uid ? inherited.users[*uid] : inherited.groups[*gid]) |= permissions;
    }

    // A deny without named entries cannot be kept, because without named entries the group bits
    // are the owning group's own.
    if (access.isEmpty() && access.ownerGroupDenied) {
        log(QStringLiteral("[File Metadata]: deny entry for the owning group of %1 skipped: no named entries")
                .arg(path));
        access.ownerGroupDenied = 0;
    }
    // Nothing that maps leaves the item as it is (also on file systems without ACLs).
    if (!access.isEmpty()) {
        if (int rc = setACL(item, ACL_TYPE_ACCESS, st.st_mode, access); rc != 0)
            return rc;
    }
    if (folder && !inherited.isEmpty()) {
        if (int rc = setACL(item, ACL_TYPE_DEFAULT, st.st_mode, inherited); rc != 0)
            return rc;
    }
    return 0;
}

// A UUID that names no local ID is logged and counts as success. An ID that already matches skips
// the chown, and -1 leaves the other ID unchanged.
int writeOwnerOrGroup(const QString &path, const WrittenItem &item, const QByteArray &buffer, bool owner)
{
    const QByteArray uuid = buffer.mid(owner ? ownerUUIDOffset : groupUUIDOffset, 16);
    const std::optional<quint32> id = owner ? userOfCompatibilityUUID(uuid) : groupOfCompatibilityUUID(uuid);
    if (!id) {
        log(QStringLiteral("[File Metadata]: %1 UUID %2 of %3 names no local %4, skipped")
                .arg(owner ? QStringLiteral("owner") : QStringLiteral("group"), uuidText(uuid), path,
                     owner ? QStringLiteral("user") : QStringLiteral("group")));
        return 0;
    }
    struct stat st = {};
    if (item.status(&st) != 0)
        return errno;
    if (owner ? st.st_uid == uid_t(*id) : st.st_gid == gid_t(*id))
        return 0;
    if (item.changeOwner(owner ? uid_t(*id) : uid_t(-1), owner ? gid_t(-1) : gid_t(*id)) != 0)
        return errno;
    return 0;
}

} // namespace

QByteArray compatibilityUUIDOfUser(quint32 uid)
{
    return uuidWithPrefix(userUUIDPrefix, uid);
}

QByteArray compatibilityUUIDOfGroup(quint32 gid)
{
    return uuidWithPrefix(groupUUIDPrefix, gid);
}

// Any other prefix or length gives none, which writeExtendedSecurity reports as naming no local
// user or group.
std::optional<quint32> userOfCompatibilityUUID(const QByteArray &uuid)
{
    return idOfUUID(userUUIDPrefix, uuid);
}

std::optional<quint32> groupOfCompatibilityUUID(const QByteArray &uuid)
{
    return idOfUUID(groupUUIDPrefix, uuid);
}

namespace {

// The buffer of an item with the given status and lists.
void fillBuffer(const QString &path, const struct stat &st, const NamedEntries &access, const NamedEntries &inherited,
                QByteArray &buffer)
{
    // Starts from zeros, so the unused attribute groups, the list's GUIDs and flags, and
    // everything after the list stay zero.
    buffer = QByteArray(bufferSize, '\0');
    putU32(buffer, returnedCommonOffset, requestedCommonAttributes);
    const QByteArray owner = compatibilityUUIDOfUser(st.st_uid);
    const QByteArray group = compatibilityUUIDOfGroup(st.st_gid);
    std::memcpy(buffer.data() + ownerUUIDOffset, owner.constData(), 16);
    std::memcpy(buffer.data() + groupUUIDOffset, group.constData(), 16);
    // 64 - 24 = 40, the list's offset measured from the reference field.
    putU32(buffer, listReferenceOffset, quint32(variableDataOffset - listReferenceOffset));

    const bool folder = S_ISDIR(st.st_mode);
    // With no entries, end stays 64, so the length is 64 and the list size stays 0.
    qsizetype end = variableDataOffset;
    if (!access.isEmpty() || !inherited.isEmpty()) {
        const qsizetype list = variableDataOffset;
        putU32(buffer, list, fileSecurityMagic); // owner and group GUIDs and the flags stay zero
        qsizetype count = 0;
        end = appendEntries(buffer, list + fileSecurityHeaderSize, access, acePermit, folder, count, path);
        // The deny is written only if room remains under the entry cap.
        if (access.ownerGroupDenied && count < maximumEntries) {
            // After the allow entries, as named entries come before the owning group's own.
            std::memcpy(buffer.data() + end, group.constData(), 16);
            putU32(buffer, end + 16, aceDeny);
            putU32(buffer, end + 20, deniedRightsOfPermissions(access.ownerGroupDenied));
            end += entrySize;
            ++count;
        }
        // Default-list entries exist only on folders, so the folder rights are used.
        end = appendEntries(buffer, end, inherited, acePermit | aceFileInherit | aceDirectoryInherit | aceOnlyInherit,
                            true, count, path);
        // Example: two allow entries plus a deny give a size of 44 + 3 × 24 = 116 and a length of
        // 64 + 116 = 180.
        putU32(buffer, list + 36, quint32(count));
        putU32(buffer, listReferenceOffset + 4, quint32(end - list));
    }
    putU32(buffer, lengthOffset, quint32(end));
}

} // namespace

int read(const QString &path, QByteArray &buffer)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    // stat follows a final link, so the lists and IDs read are those of its destination.
    if (::stat(native.constData(), &st) != 0)
        return errno;
    const ListedItem item{native};
    NamedEntries access;
    NamedEntries inherited;
    if (int rc = namedEntriesOf(item, ACL_TYPE_ACCESS, access); rc != 0)
        return rc;
    // Only folders have a default list.
    if (S_ISDIR(st.st_mode)) {
        if (int rc = namedEntriesOf(item, ACL_TYPE_DEFAULT, inherited); rc != 0)
            return rc;
    }
    // The buffer is filled only on success; after an error it is left as the caller passed it.
    fillBuffer(path, st, access, inherited, buffer);
    return 0;
}

int readOpenFile(int fd, const QString &path, QByteArray &buffer)
{
    // Cleared first, so every early return leaves it empty. Unlike read, an item without named
    // entries also leaves it empty.
    buffer.clear();
    const QByteArray native = QFile::encodeName(path);
    const ListedItem item{native, fd};
    // Checked before fstat so that the common case of no ACL costs a single attribute look.
    if (!item.mayCarry(ACL_TYPE_ACCESS))
        return 0;
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return errno;
    NamedEntries access;
    if (int rc = namedEntriesOf(item, ACL_TYPE_ACCESS, access); rc != 0)
        return rc;
    if (access.isEmpty())
        return 0;
    fillBuffer(path, st, access, NamedEntries(), buffer);
    return 0;
}

namespace {

int writeItem(const QString &path, const WrittenItem &item, quint32 attribute, const QByteArray &buffer)
{
    // Any buffer that is not exactly bufferSize bytes is rejected, as is any attribute that is not
    // exactly one of the three bits.
    if (buffer.size() != bufferSize)
        return EINVAL;
    switch (attribute) {
    case extendedSecurityBit:
        return writeExtendedSecurity(path, item, buffer);
    case ownerUUIDBit:
        return writeOwnerOrGroup(path, item, buffer, true);
    case groupUUIDBit:
        return writeOwnerOrGroup(path, item, buffer, false);
    default:
        return EINVAL;
    }
}

} // namespace

int write(const QString &path, quint32 attribute, const QByteArray &buffer)
{
    const QByteArray native = QFile::encodeName(path);
    return writeItem(path, WrittenItem{native}, attribute, buffer);
}

int writeOpenItem(int fd, const QString &path, quint32 attribute, const QByteArray &buffer)
{
    const QByteArray none;
    return writeItem(path, WrittenItem{none, fd}, attribute, buffer);
}

} // namespace platform::SecurityOptions
