/*
 * Keeps one archive item's record in a compact Stored form, since a large tree holds many records.
 * Common values live inline: the packed path, a number naming a shared folder that prefixes the
 * path to give the real path, 32-bit slots for the wide numbers, an index into a shared
 * type-identifier table, and the HMAC when it has the usual length. Rare or oversized values go to
 * an Aside block that is allocated on demand and freed once empty. Every public accessor takes one
 * of 64 locks chosen by the record's address, then calls Stored helpers that expect that lock
 * held; fields and update read or change several values under one lock.
 */
#include "engine/archive/VLEncryptedArchiveItem.h"

#include "engine/archive/VLItemRefusal.h"
#include "engine/archive/VLTypeIdentifier.h"
#include "platform/files/PosixFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>

namespace {

// Equal texts, and both null or neither: a record gives back what was set.
bool sameText(const QString &a, const QString &b)
{
    return a == b && a.isNull() == b.isNull();
}

} // namespace

std::mutex &VLEncryptedArchiveItem::mutex() const
{
    // Records are many and their locks are held for a field's copy: a fixed set of locks shared
    // by address keeps a large tree's records small, and no record method takes two locks.
    static std::array<std::mutex, 64> locks;
    // Dividing by the largest alignment drops the low bits that aligned addresses share, so where
    // the hash follows the address, neighbouring records spread over the locks.
    return locks[std::hash<const void *>()(this) / alignof(std::max_align_t) % locks.size()];
}

std::shared_ptr<VLEncryptedArchiveItem> VLEncryptedArchiveItem::itemFromPathError(const QString &path, VLError *error)
{
    const std::optional<platform::FileAttributes> attributes = platform::attributesOfItemAtPath(path, error);
    // No attributes or no known type gives null, with whatever the attribute read put in *error.
    if (!attributes || !attributes->type)
        return nullptr;
    const platform::FileType type = *attributes->type;
    if (type != platform::FileType::Regular && type != platform::FileType::Directory
        && type != platform::FileType::SymbolicLink) {
        // Any other type is refused; *error is set only when a refusal reason exists for that type
        // and error is not null.
        if (const std::optional<VLItemRefusal::Reason> reason = VLItemRefusal::reasonForType(type); reason && error)
            *error = VLItemRefusal::error(*reason);
        return nullptr;
    }
    // A date the container cannot hold would come back as the time of the restore.
    if (type != platform::FileType::SymbolicLink) {
        if (const std::optional<VLItemRefusal::Reason> reason = VLItemRefusal::reasonForModificationDate(
                attributes->modificationDate)) {
            if (error)
                *error = VLItemRefusal::error(*reason);
            return nullptr;
        }
    }

    auto item = std::make_shared<VLEncryptedArchiveItem>();
    Stored &s = item->m_stored;
    s.path = VLPackedPath(path);
    s.folder = folderNamed(QString(u""_qs)); // the real path is the path itself
    // folderNamed returns noFolder once its table is full; the real path is then stored aside
    // whole.
    if (s.folder == noFolder)
        s.storeAside(&Aside::realPath, path, true);
    // The type is looked up from the name when first asked for: on a large tree the look-up
    // then runs on the workers that write the sections, not in the walk that adds the items.
    if (type == platform::FileType::Directory)
        s.storeUTI(VLTypeIdentifierForPath(path, true));
    else
        s.set(UtiFromName, true);
    // A link keeps only its destination, a size of 0 and its type in the attributes; the dates and
    // modes read above are not stored, and no date check was made.
    if (type == platform::FileType::SymbolicLink) {
        int linkError = 0;
        const std::optional<QString> destination = platform::destinationOfSymbolicLinkAtPath(path, &linkError);
        if (!destination) {
            // A destination that is not valid UTF-8 (EILSEQ) gets its own refusal; any other
            // failure maps from the system error.
            if (error) {
                *error = linkError == EILSEQ ? VLItemRefusal::error(VLItemRefusal::Reason::LinkTargetNotUtf8)
                                             : VLItemRefusal::causeOfSystemError(linkError);
            }
            return nullptr;
        }
        s.storeAside(&Aside::linkDestination, destination, true);
        s.storeWide(Size, 0);
        s.attributes.setType(platform::FileType::SymbolicLink);
        return item;
    }
    // Extended attributes and the access-control buffer are read when the item's section is
    // written, so that a large tree's records stay small.
    // Account names are not stored in the container, nor kept.
    s.storeWide(Size, attributes->size.value_or(0));
    s.storeAttributes(*attributes);
    return item;
}

std::optional<platform::FileType> VLEncryptedArchiveItem::fileType() const
{
    std::lock_guard lock(mutex());
    return m_stored.attributes.type();
}

VLEncryptedArchiveItem::Fields VLEncryptedArchiveItem::Stored::snapshot()
{
    // The pending type look-up is done first, so a snapshot always carries a resolved type.
    resolveUTI();
    return Fields{path.unpacked(),
                  currentRealPath(),
                  currentAttributes(),
                  readAside(&Aside::extendedAttributes),
                  readAside(&Aside::extendedSecurityOptions),
                  currentUTI(),
                  readAside(&Aside::linkDestination),
                  currentWide(Size),
                  currentWide(LocalHeaderPosition),
                  readAside(&Aside::fileDataPosition),
                  has(Compressed),
                  currentWide(CompressedSize),
                  currentHmac()};
}

VLEncryptedArchiveItem::Fields VLEncryptedArchiveItem::fields() const
{
    std::lock_guard lock(mutex());
    return m_stored.snapshot();
}

void VLEncryptedArchiveItem::update(const std::function<void(Fields &)> &change)
{
    std::lock_guard lock(mutex());
    Stored &s = m_stored;
    const Fields before = s.snapshot();
    Fields after = before;
    // change runs with the record's lock held, and that lock may be shared with other records, so
    // change must call no record methods at all.
    change(after);
    // Only what changed is stored again: an untouched real path keeps the folder it shares, an
    // untouched type its place in the shared table.
    if (after.path != before.path)
        s.storePath(after.path);
    if (after.realPath != before.realPath)
        s.storeRealPath(after.realPath);
    // storeSize keeps the attribute size as it was, so unchanged attributes still report their old
    // size after the record's size changes.
    s.storeSize(after.size);
    if (after.attributes != before.attributes)
        s.storeAttributes(after.attributes);
    s.storeAside(&Aside::extendedAttributes, after.extendedAttributes, !after.extendedAttributes.isEmpty());
    s.storeAside(&Aside::extendedSecurityOptions, after.extendedSecurityOptions,
                 !after.extendedSecurityOptions.isNull());
    // sameText tells a null type from an empty one, so whichever change sets is kept.
    if (!sameText(after.uti, before.uti))
        s.storeUTI(after.uti);
    s.storeAside(&Aside::linkDestination, after.linkDestination, after.linkDestination.has_value());
    s.storeWide(LocalHeaderPosition, after.localHeaderPosition);
    s.storeAside(&Aside::fileDataPosition, after.fileDataPosition, after.fileDataPosition != 0);
    s.set(Compressed, after.compressed);
    s.storeWide(CompressedSize, after.compressedSize);
    if (after.hmac != before.hmac)
        s.storeHmac(after.hmac);
}

QString VLEncryptedArchiveItem::path() const
{
    std::lock_guard lock(mutex());
    return m_stored.path.unpacked();
}

void VLEncryptedArchiveItem::setPath(const QString &value)
{
    std::lock_guard lock(mutex());
    m_stored.storePath(value);
}

void VLEncryptedArchiveItem::Stored::storePath(const QString &value)
{
    // A real path made of the folder and the path stays where it is.
    if (folder != noFolder) {
        // Example: folder "/Users/x" and path "/a" give real path "/Users/x/a", which is kept
        // aside when the path becomes "/b".
        storeAside(&Aside::realPath, currentRealPath(), true);
        folder = noFolder;
    }
    path = VLPackedPath(value);
}

QString VLEncryptedArchiveItem::realPath() const
{
    std::lock_guard lock(mutex());
    return m_stored.currentRealPath();
}

void VLEncryptedArchiveItem::setRealPath(const QString &value)
{
    std::lock_guard lock(mutex());
    m_stored.storeRealPath(value);
}

void VLEncryptedArchiveItem::Stored::storeRealPath(const QString &value)
{
    // A pending type look-up reads the real path, so it runs before that path changes; a null
    // value leaves no real path at all.
    resolveUTI();
    folder = noFolder;
    storeAside(&Aside::realPath, value, !value.isNull());
}

void VLEncryptedArchiveItem::setRealPathBelowFolder(const QString &folder)
{
    // The folder number is obtained before the record's lock is taken, so the folder table's mutex
    // and a record lock are not held at once here.
    const quint16 shared = folderNamed(folder);
    std::lock_guard lock(mutex());
    // The record's path is unchanged; the real path becomes folder plus path.
    m_stored.storeBelowFolder(m_stored.path.unpacked(), folder, shared);
}

void VLEncryptedArchiveItem::setPathBelowFolder(const QString &path, const QString &folder)
{
    const quint16 shared = folderNamed(folder);
    std::lock_guard lock(mutex());
    m_stored.storeBelowFolder(path, folder, shared);
}

void VLEncryptedArchiveItem::Stored::storeBelowFolder(const QString &value, const QString &folderPath, quint16 number)
{
    // Adding an item only splits its path this way: the type stays to be looked up.
    const QString current = currentRealPath();
    // The look-up is forced only when the real path would change. With current
    // "/Users/x/Docs/a.txt", folder "/Users/x" and value "/Docs/a.txt", 8 + 11 = 19 characters
    // match at both ends, so the type stays lazy.
    if (current.size() != folderPath.size() + value.size() || !current.startsWith(folderPath)
        || !current.endsWith(value))
        resolveUTI();
    path = VLPackedPath(value);
    folder = number;
    // With a folder number the aside real path is cleared; without one the joined path is kept
    // aside.
    storeAside(&Aside::realPath, number == noFolder ? QString(folderPath + value) : QString(), number == noFolder);
}

QString VLEncryptedArchiveItem::Stored::currentRealPath() const
{
    return folder != noFolder ? folderNumbered(folder) + path.unpacked() : readAside(&Aside::realPath);
}

quint64 VLEncryptedArchiveItem::Stored::currentWide(Wide field) const
{
    // The marker value in the slot means the real value sits in the Aside.
    return wide[field] == wideAside ? aside->wide[field].value_or(wideAside) : wide[field];
}

void VLEncryptedArchiveItem::Stored::storeWide(Wide field, quint64 value)
{
    // Values below wideAside fit the 32-bit slot; any other leaves the marker there and the value
    // aside.
    const bool fits = value < wideAside;
    wide[field] = fits ? quint32(value) : wideAside;
    // Nothing to do when the value fits and no older large value is held aside; otherwise the
    // aside entry is set or cleared, and an Aside left empty is freed.
    if (fits && !(aside && aside->wide[field]))
        return;
    if (!aside)
        aside = std::make_unique<Aside>();
    aside->wide[field] = fits ? std::nullopt : std::optional<quint64>(value);
    releaseEmptyAside();
}

namespace {

// Folders by number, each set once and never changed: read without a lock.
constexpr std::size_t folderNumbers = 0x10000;
// Each slot points at a key in folderNamed's map. Map nodes do not move, so the pointer stays
// valid, and the release store paired with the acquire load publishes the string.
std::array<std::atomic<const QString *>, folderNumbers> numberedFolders{};

} // namespace

// Folders get numbers 1 to 65535 in order of first request and keep them, since the map only
// grows; after that every new folder gets noFolder.
quint16 VLEncryptedArchiveItem::folderNamed(const QString &path)
{
    // A tree's records continue one folder: each thread keeps the last one it asked for.
    thread_local quint16 last = noFolder;
    // The cached number's string can be read without the mutex because its slot was filled before
    // the number was returned.
    if (last != noFolder && folderNumbered(last) == path)
        return last;
    static std::mutex mutex;
    static std::map<QString, quint16> numbers; // its nodes stay put
    std::lock_guard lock(mutex);
    const auto found = numbers.find(path);
    if (found != numbers.end())
        return last = found->second;
    // Example: the first folder named becomes 1, since the map starts empty.
    const std::size_t number = numbers.size() + 1; // 0 is noFolder
    if (number >= folderNumbers)
        return noFolder;
    const auto entered = numbers.emplace(path, quint16(number)).first;
    numberedFolders[number].store(&entered->first, std::memory_order_release);
    return last = quint16(number);
}

const QString &VLEncryptedArchiveItem::folderNumbered(quint16 number)
{
    // Only numbers returned by folderNamed may be passed: noFolder and unused numbers hold null.
    return *numberedFolders[number].load(std::memory_order_acquire);
}

platform::FileAttributes VLEncryptedArchiveItem::attributes() const
{
    std::lock_guard lock(mutex());
    return m_stored.currentAttributes();
}

void VLEncryptedArchiveItem::setAttributes(const platform::FileAttributes &value)
{
    // Packing happens before the lock, so the lock covers only the assignment.
    const VLPackedAttributes packed(value);
    std::lock_guard lock(mutex());
    m_stored.attributes = packed;
    // The attribute size is stored relative to the record's current size.
    m_stored.storeAttributeSize(value.size);
}

platform::FileAttributes VLEncryptedArchiveItem::Stored::currentAttributes() const
{
    platform::FileAttributes a = attributes.unpacked();
    a.size = currentAttributeSize();
    return a;
}

void VLEncryptedArchiveItem::Stored::storeAttributes(const platform::FileAttributes &value)
{
    attributes = VLPackedAttributes(value);
    storeAttributeSize(value.size);
}

// The attributes' size is almost always the record's own, read from the same place: the record
// then keeps it once.
std::optional<quint64> VLEncryptedArchiveItem::Stored::currentAttributeSize() const
{
    return has(AttributeSizeIsSize) ? std::optional<quint64>(currentWide(Size)) : readAside(&Aside::attributeSize);
}

void VLEncryptedArchiveItem::Stored::storeAttributeSize(const std::optional<quint64> &value)
{
    // Example: with size 100, an attribute size of 100 sets only the flag, 120 is stored aside,
    // and none clears the flag and stores nothing.
    const bool isSize = value == currentWide(Size);
    set(AttributeSizeIsSize, isSize);
    storeAside(&Aside::attributeSize, value, value && !isSize);
}

void VLEncryptedArchiveItem::setSize(quint64 value)
{
    std::lock_guard lock(mutex());
    m_stored.storeSize(value);
}

void VLEncryptedArchiveItem::Stored::storeSize(quint64 value)
{
    // Read before the size changes and stored again after: size 100 with attribute size 100, then
    // setSize(50), leaves 100 aside as the attribute size.
    const std::optional<quint64> attributeSize = currentAttributeSize();
    storeWide(Size, value);
    storeAttributeSize(attributeSize);
}

VLExtendedAttributes VLEncryptedArchiveItem::extendedAttributes() const
{
    std::lock_guard lock(mutex());
    return m_stored.readAside(&Aside::extendedAttributes);
}

void VLEncryptedArchiveItem::setExtendedAttributes(const VLExtendedAttributes &value)
{
    std::lock_guard lock(mutex());
    // An empty set is stored as absent, as are a null security buffer and a missing link
    // destination below, so each reads back as its default.
    m_stored.storeAside(&Aside::extendedAttributes, value, !value.isEmpty());
}

QByteArray VLEncryptedArchiveItem::extendedSecurityOptions() const
{
    std::lock_guard lock(mutex());
    return m_stored.readAside(&Aside::extendedSecurityOptions);
}

void VLEncryptedArchiveItem::setExtendedSecurityOptions(const QByteArray &value)
{
    std::lock_guard lock(mutex());
    m_stored.storeAside(&Aside::extendedSecurityOptions, value, !value.isNull());
}

std::optional<QString> VLEncryptedArchiveItem::linkDestination() const
{
    std::lock_guard lock(mutex());
    return m_stored.readAside(&Aside::linkDestination);
}

void VLEncryptedArchiveItem::setLinkDestination(const std::optional<QString> &value)
{
    std::lock_guard lock(mutex());
    m_stored.storeAside(&Aside::linkDestination, value, value.has_value());
}

quint64 VLEncryptedArchiveItem::fileDataPosition() const
{
    std::lock_guard lock(mutex());
    return m_stored.readAside(&Aside::fileDataPosition);
}

void VLEncryptedArchiveItem::setFileDataPosition(quint64 value)
{
    std::lock_guard lock(mutex());
    // A position of 0 is not stored, so it reads the same as one never set.
    m_stored.storeAside(&Aside::fileDataPosition, value, value != 0);
}

bool VLEncryptedArchiveItem::compressed() const
{
    std::lock_guard lock(mutex());
    return m_stored.has(Compressed);
}

void VLEncryptedArchiveItem::setCompressed(bool value)
{
    std::lock_guard lock(mutex());
    m_stored.set(Compressed, value);
}

QString VLEncryptedArchiveItem::UTI() const
{
    std::lock_guard lock(mutex());
    // The type from the name is looked up on first read, from the real path.
    m_stored.resolveUTI();
    return m_stored.currentUTI();
}

void VLEncryptedArchiveItem::setUTI(const QString &value)
{
    std::lock_guard lock(mutex());
    // The flag is cleared first, so a later lazy look-up cannot overwrite the value set here.
    m_stored.set(UtiFromName, false);
    m_stored.storeUTI(value);
}

void VLEncryptedArchiveItem::Stored::resolveUTI()
{
    if (!has(UtiFromName))
        return;
    set(UtiFromName, false);
    // The flag is cleared before the look-up, so it runs once, from the current real path.
    storeUTI(VLTypeIdentifierForPath(currentRealPath(), false));
}

QString VLEncryptedArchiveItem::Stored::currentUTI() const
{
    if (aside && aside->uti)
        return *aside->uti;
    // An identifier kept aside wins over the shared-table index.
    return VLTypeIdentifierTable::at(uti);
}

void VLEncryptedArchiveItem::Stored::storeUTI(const QString &value)
{
    const std::optional<VLTypeIdentifierTable::Index> shared = VLTypeIdentifierTable::indexOf(value);
    uti = shared.value_or(VLTypeIdentifierTable::noIdentifier);
    // A known identifier keeps only its index; any other is stored aside, with the index set to
    // noIdentifier.
    storeAside(&Aside::uti, std::optional<QString>(value), !shared);
}

std::optional<QByteArray> VLEncryptedArchiveItem::hmac() const
{
    std::lock_guard lock(mutex());
    return m_stored.currentHmac();
}

void VLEncryptedArchiveItem::setHmac(const std::optional<QByteArray> &value)
{
    std::lock_guard lock(mutex());
    m_stored.storeHmac(value);
}

std::optional<QByteArray> VLEncryptedArchiveItem::Stored::currentHmac() const
{
    if (has(HmacInline))
        return QByteArray(hmacBytes.data(), qsizetype(hmacBytes.size()));
    return readAside(&Aside::hmac);
}

void VLEncryptedArchiveItem::Stored::storeHmac(const std::optional<QByteArray> &value)
{
    // Only a value of exactly hmacSize bytes goes inline; other lengths, the empty one included,
    // go aside, and no value clears both.
    const bool fits = value && std::size_t(value->size()) == hmacSize;
    if (fits)
        std::copy(value->cbegin(), value->cend(), hmacBytes.begin());
    set(HmacInline, fits);
    storeAside(&Aside::hmac, value, value && !fits);
}

bool VLEncryptedArchiveItem::Aside::holdsNothing() const
{
    // Each Aside member must be tested here, or releaseEmptyAside would free an Aside still
    // holding it.
    return extendedAttributes.isEmpty() && extendedSecurityOptions.isNull() && !linkDestination && !hmac && !uti
           && fileDataPosition == 0 && !attributeSize && realPath.isNull()
           && std::none_of(wide.cbegin(), wide.cend(), [](const std::optional<quint64> &value) { return value; });
}

void VLEncryptedArchiveItem::Stored::releaseEmptyAside()
{
    if (aside && aside->holdsNothing())
        aside.reset();
}
