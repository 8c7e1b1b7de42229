/*
 * Holds one container's settings and its record table, and hands the work of saving and reading to
 * a writer and a reader. Both are built with a reference to this object and, as friends, reach its
 * table and settings. Items enter by path: recordForItemFromRoot builds a record from the file
 * system's attributes, and addToDirectory files it in the table. Each setting is read and written
 * under m_mutex, so records can be built on several threads while the settings are read; the table
 * calls here are made outside that lock. closeArchive closes the reader and then empties the
 * table.
 */
#include "engine/archive/VLEncryptedArchive.h"

#include "engine/archive/VLArchiveReader.h"
#include "engine/archive/VLArchiveRecordTable.h"
#include "engine/archive/VLArchiveWriter.h"

#include "platform/crypto/SecureBytes.h"

namespace {

QString withoutTrailingSlashes(QString path)
{
    // Keeps at least one character, so "/" and "///" both become "/", and "/Users/x//" becomes
    // "/Users/x".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

// Members start in declaration order, so the table exists before the writer and reader are handed
// *this; they are destroyed in the reverse order, reader first.
VLEncryptedArchive::VLEncryptedArchive()
    : m_records(std::make_unique<VLArchiveRecordTable>())
    , m_writer(std::make_unique<VLArchiveWriter>(*this))
    , m_reader(std::make_unique<VLArchiveReader>(*this))
{
}

VLEncryptedArchive::~VLEncryptedArchive()
{
    std::lock_guard lock(m_mutex);
    // Wiped under the lock, so no getter copies the password while it is being cleared.
    platform::crypto::wipe(m_password);
}

std::unique_ptr<VLEncryptedArchive> VLEncryptedArchive::newArchive()
{
    return std::make_unique<VLEncryptedArchive>();
}

// ---------------------------------------------------------------------------------------------
// Tables

QList<VLEncryptedArchiveItemPtr> VLEncryptedArchive::fileRecords() const
{
    return m_records->records();
}

void VLEncryptedArchive::addToDirectory(const VLEncryptedArchiveItemPtr &record)
{
    // A null record, as addItemFromRoot passes on when no record could be built, is ignored.
    if (!record)
        return;
    const QString path = record->path();
    m_records->add(record, path);
    // The table is filled outside m_mutex; only the flag takes it. A path ending in ".app" raises
    // includeApplications, and nothing in this file lowers it again, closeArchive included.
    if (path.endsWith(u".app")) {
        std::lock_guard lock(m_mutex);
        m_includeApplications = true;
    }
}

QList<VLEncryptedArchiveItemPtr> VLEncryptedArchive::childRecordsAtPath(const QString &path) const
{
    return m_records->childrenAtPath(path);
}

QList<VLEncryptedArchiveItemPtr> VLEncryptedArchive::childRecords(const VLEncryptedArchiveItemPtr &record) const
{
    return childRecordsAtPath(record ? record->path() : QString());
}

VLEncryptedArchiveItemPtr VLEncryptedArchive::recordAtPath(const QString &path) const
{
    return m_records->recordAtPath(path);
}

// ---------------------------------------------------------------------------------------------
// Adding items

VLEncryptedArchiveItemPtr VLEncryptedArchive::addItemFromRoot(const QString &path, const QString &root)
{
    VLEncryptedArchiveItemPtr item = recordForItemFromRoot(path, root);
    addToDirectory(item);
    return item;
}

VLEncryptedArchiveItemPtr VLEncryptedArchive::recordForItemFromRoot(const QString &path, const QString &root,
                                                                    VLError *error) const
{
    QString base = withoutTrailingSlashes(root);
    // An empty root, "/" or the path itself means the item's parent. For "/Users/x/a.txt" the base
    // becomes "/Users/x"; for "/a.txt" the slash is at 0 and the base is "/"; for "a.txt" there is
    // no slash, the base is "/" and the prefix test below fails.
    if (base.isEmpty() || base == u"/" || base == path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        base = slash > 0 ? path.left(slash) : QStringLiteral("/");
    }
    if (!path.startsWith(base, Qt::CaseInsensitive))
        return nullptr;
    // The root must end at a component boundary, so that /a/bc is not taken as "c" inside /a/b.
    if (base != u"/" && (path.size() <= base.size() || path.at(base.size()) != u'/'))
        return nullptr;
    // Reads the item's attributes from disk; refusals and system errors reach *error there.
    VLEncryptedArchiveItemPtr item = VLEncryptedArchiveItem::itemFromPathError(path, error);
    if (!item)
        return nullptr;
    // Trace: path "/Users/x/Docs/a.txt" with root "/Users/x/" gives base "/Users/x", record path
    // "/Docs/a.txt" and folder "/Users/x". With base "/" the whole path is kept and the folder is
    // a null string.
    item->setPathBelowFolder(base == u"/" ? path : path.mid(base.size()), base == u"/" ? QString() : base);
    // compressFiles is read now, under m_mutex, so changing it later leaves records already built
    // as they were; only regular files are marked for compression.
    item->setCompressed(compressFiles() && item->fileType() == platform::FileType::Regular);
    return item;
}

QList<VLEncryptedArchiveItemPtr> VLEncryptedArchive::addItemsFromRoot(const QStringList &paths, const QString &root)
{
    QList<VLEncryptedArchiveItemPtr> added;
    // Paths that yield no record are skipped without an error, so the result can be shorter than
    // paths and does not line up with it index by index.
    for (const QString &path : paths) {
        if (VLEncryptedArchiveItemPtr item = addItemFromRoot(path, root))
            added.append(item);
    }
    return added;
}

// ---------------------------------------------------------------------------------------------
// Operations

void VLEncryptedArchive::save(const QString &path)
{
    m_writer->save(path);
}

void VLEncryptedArchive::openArchive(const QString &path)
{
    m_reader->open(path);
}

void VLEncryptedArchive::closeArchive()
{
    m_reader->close();
    // The reader is closed before the records it filled are dropped.
    m_records->clear();
}

void VLEncryptedArchive::extractAllItems(const QString &path)
{
    m_reader->extractAll(path);
}

void VLEncryptedArchive::stopOperation()
{
    // Both are asked, since this method does not tell which of them is running.
    m_writer->stopWorkers();
    m_reader->stopWorkers();
}

bool VLEncryptedArchive::isOpened() const
{
    return m_reader->isOpen();
}

void VLEncryptedArchive::setReadPieceHook(ReadPieceHook hook)
{
    m_writer->setReadPieceHook(std::move(hook));
}

// ---------------------------------------------------------------------------------------------
// Properties

#define VL_PROPERTY(Type, getter, Setter, member)                                                                      \
    Type VLEncryptedArchive::getter() const                                                                            \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        return member;                                                                                                 \
    }                                                                                                                  \
    void VLEncryptedArchive::Setter(Type value)                                                                        \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        member = value;                                                                                                \
    }

// As VL_PROPERTY, but the setter takes a const reference; both getters return a copy made under
// the lock, so no caller holds a reference into guarded state.
#define VL_PROPERTY_REF(Type, getter, Setter, member)                                                                  \
    Type VLEncryptedArchive::getter() const                                                                            \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        return member;                                                                                                 \
    }                                                                                                                  \
    void VLEncryptedArchive::Setter(const Type &value)                                                                 \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        member = value;                                                                                                \
    }

// Values are stored as given: no range check on compression level, key bits or worker count
// happens here.
VL_PROPERTY(bool, encryptFiles, setEncryptFiles, m_encryptFiles)
VL_PROPERTY(bool, encryptDirectory, setEncryptDirectory, m_encryptDirectory)
VL_PROPERTY(bool, calculateFilesHmac, setCalculateFilesHmac, m_calculateFilesHmac)
VL_PROPERTY(bool, calculateDirectoryHmac, setCalculateDirectoryHmac, m_calculateDirectoryHmac)
VL_PROPERTY(bool, compressFiles, setCompressFiles, m_compressFiles)
VL_PROPERTY(quint64, compressionLevel, setCompressionLevel, m_compressionLevel)
VL_PROPERTY(quint64, AESKeyBits, setAESKeyBits, m_aesKeyBits)
VL_PROPERTY(VLEncryptedArchiveDelegate *, delegate, setDelegate, m_delegate)
VL_PROPERTY(int, workerCount, setWorkerCount, m_workerCount)
VL_PROPERTY_REF(QString, passwordHint, setPasswordHint, m_passwordHint)
VL_PROPERTY_REF(std::optional<QByteArray>, preview, setPreview, m_preview)

#undef VL_PROPERTY
#undef VL_PROPERTY_REF

QString VLEncryptedArchive::password() const
{
    std::lock_guard lock(m_mutex);
    return m_password;
}

void VLEncryptedArchive::setPassword(const QString &password)
{
    std::lock_guard lock(m_mutex);
    // The old value is wiped and replaced under one lock, so a concurrent getter sees either the
    // old password or the new one.
    platform::crypto::wipe(m_password);
    m_password = password;
}

bool VLEncryptedArchive::includeApplications() const
{
    // Read under the lock because addToDirectory may set it from the thread that adds items.
    std::lock_guard lock(m_mutex);
    return m_includeApplications;
}
