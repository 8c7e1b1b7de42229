/*
 * Tests that VLFileMetaData captures and reapplies file metadata on a POSIX file system: basic
 * attributes, "user." extended attributes, and a fixed 4160-byte security-options buffer that is
 * built from and written back to POSIX ACLs. initTestCase sends platform log lines into m_log and
 * probes whether the temporary directory supports user extended attributes and ACLs. Tests that
 * need either one skip when the probe failed. init empties the log before each test, so a test can
 * count exactly the lines its own calls produced. The helpers read and write little-endian words
 * at fixed offsets, and bufferWithEntries builds by hand the same layout that the capture tests
 * read back.
 */
#include "engine/metadata/VLFileMetaData.h"
#include "platform/core/Log.h"
#include "platform/files/SecurityOptions.h"
#include "tests/support/AclText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QtEndian>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Security = platform::SecurityOptions;

namespace {

// Reads a little-endian 32-bit word starting at byte offset, so callers must keep offset + 4
// within the buffer.
quint32 u32(const QByteArray &buffer, qsizetype offset)
{
    return qFromLittleEndian<quint32>(buffer.constData() + offset);
}

// Writes in place through data() and never grows the buffer, so the buffer must already reach
// offset + 4.
void putU32(QByteArray &buffer, qsizetype offset, quint32 value)
{
    qToLittleEndian(value, buffer.data() + offset);
}

QByteArray native(const QString &path)
{
    // Converts to the local 8-bit file-name encoding that the raw POSIX calls below expect.
    return QFile::encodeName(path);
}

bool setXattr(const QString &path, const char *name, const QByteArray &value)
{
    // The l-variant acts on a symbolic link itself rather than its target, and flags 0 either
    // creates or replaces the attribute.
    return ::lsetxattr(native(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

QByteArray getXattr(const QString &path, const char *name)
{
    char buffer[512];
    // Reads into a 512-byte stack buffer. A value longer than that fails the same way an absent
    // one does.
    const ssize_t size = ::lgetxattr(native(path).constData(), name, buffer, sizeof buffer);
    // The "<missing>" marker keeps an absent attribute apart from an existing empty one, which
    // comes back as an empty array (see user.empty in appliesExtendedAttributes).
    return size < 0 ? QByteArray("<missing>") : QByteArray(buffer, qsizetype(size));
}

// The compatibility owner and group prefixes ahead of an 8-digit big-endian ID.
const QByteArray userPrefix = QByteArray::fromHex("FFFFEEEEDDDDCCCCBBBBAAAA");
// Each prefix is 12 bytes, so adding the 4 bytes from idBytes fills one 16-byte UUID slot exactly.
const QByteArray groupPrefix = QByteArray::fromHex("ABCDEFABCDEFABCDEFABCDEF");

QByteArray idBytes(quint32 id)
{
    // For example, id 1000 becomes the bytes 00 00 03 E8.
    QByteArray bytes(4, '\0');
    qToBigEndian(id, bytes.data());
    return bytes;
}

} // namespace

class TestFileMetaData : public QObject
{
    Q_OBJECT

private:
    // Every file, folder and link the tests create lives here, and the directory is removed with
    // the test object.
    QTemporaryDir m_dir;
    // Filled by the log sink installed in initTestCase and cleared by init before each test
    // function.
    QStringList m_log;
    bool m_userXattrs = false;
    bool m_acls = false;
    // Shared by makeFile and makeFolder, so every created name is unique within a run: file-1,
    // folder-2, file-3 and so on.
    int m_counter = 0;

    QString makeFile(const QByteArray &content = "content")
    {
        const QString path = m_dir.filePath(QStringLiteral("file-%1").arg(++m_counter));
        QFile file(path);
        // On an open failure or a short write, the caller gets an empty path instead of a
        // half-written file.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }

    QString makeFolder()
    {
        const QString path = m_dir.filePath(QStringLiteral("folder-%1").arg(++m_counter));
        // mkdir fails if the path already exists, and the caller then gets an empty path.
        return QDir().mkdir(path) ? path : QString();
    }

    bool logContains(const QString &text) const
    {
        // Matches substrings, so a test can check for one fragment of a longer log line.
        return std::any_of(m_log.cbegin(), m_log.cend(), [&](const QString &line) { return line.contains(text); });
    }

    // A 4160-byte buffer with an access-control list of the given entries (UUID, flags, rights).
    static QByteArray bufferWithEntries(const QList<std::tuple<QByteArray, quint32, quint32>> &entries,
                                        const QByteArray &owner = {}, const QByteArray &group = {})
    {
        // Zero-filled, so every field not set here, and the whole tail after the last entry,
        // compares as zero bytes.
        QByteArray buffer(Security::bufferSize, '\0');
        // This is the word that the "list not returned" data row overwrites with ownerUUIDBit
        // alone.
        putU32(buffer, 4, Security::requestedCommonAttributes);
        // Offset 40 is counted from this field at 24, so the list begins at byte 64.
        putU32(buffer, 24, 40);
        // List length is the 44-byte list header plus 24 bytes per entry; for example, two entries
        // give 92.
        putU32(buffer, 28, quint32(44 + 24 * entries.size()));
        // Total used length is the 64-byte header plus the list; for example, three entries give
        // 64 + 44 + 72 = 180, as securityOptionsWithNamedEntries expects.
        putU32(buffer, 0, quint32(64 + 44 + 24 * entries.size()));
        // The owner UUID occupies bytes 32–47 and the group UUID bytes 48–63. An empty argument
        // means the current effective uid or gid behind its prefix.
        buffer.replace(32, 16, owner.isEmpty() ? userPrefix + idBytes(::geteuid()) : owner);
        buffer.replace(48, 16, group.isEmpty() ? groupPrefix + idBytes(::getegid()) : group);
        // Fixed marker word at the start of the list; the "wrong magic" row stores the same bytes
        // reversed.
        putU32(buffer, 64, 0x012cc16d);
        // Entry count at list offset 36, byte 100. Bytes 68–99 stay zero, which is what the
        // capture test checks.
        putU32(buffer, 64 + 36, quint32(entries.size()));
        // Entries start after the 44-byte list header at byte 108. Each holds a 16-byte UUID,
        // flags at +16 and rights at +20.
        qsizetype offset = 64 + 44;
        for (const auto &[uuid, flags, rights] : entries) {
            // The uuid must be exactly 16 bytes, otherwise replace changes the buffer's length and
            // shifts every later field.
            buffer.replace(offset, 16, uuid);
            putU32(buffer, offset + 16, flags);
            putU32(buffer, offset + 20, rights);
            offset += 24;
        }
        return buffer;
    }

private slots:
    void initTestCase()
    {
        // A failure here stops the whole suite, since every test writes into m_dir.
        QVERIFY(m_dir.isValid());
        // The sink captures this; cleanupTestCase clears it so nothing logs into the object after
        // the suite ends.
        platform::setLogSink([this](const QString &line) { m_log << line; });
        const QString probe = makeFile();
        // Both probes use a real file, and their results decide which tests skip.
        m_userXattrs = setXattr(probe, "user.probe", "1");
        m_acls = AclText::set(probe, QStringLiteral("u::rw-,u:%1:r--,g::r--,m::r--,o::---").arg(::geteuid()));
    }

    void cleanupTestCase() { platform::setLogSink({}); }

    void init() { m_log.clear(); }

    void metadataOfFile()
    {
        // An empty path yields no metadata object at all.
        QVERIFY(!VLFileMetaData::metadataOfFile(QString()));

        const auto missing = VLFileMetaData::metadataOfFile(m_dir.filePath(QStringLiteral("missing")));
        // A missing path still yields an object, but with all three parts absent.
        QVERIFY(missing);
        QVERIFY(!missing->attributes());
        QVERIFY(!missing->extendedAttributes());
        QVERIFY(!missing->extendedSecurityOptions());
        // Only the security-options read is checked in the log, with the errno of the missing
        // file.
        QVERIFY(logContains(QStringLiteral("Error getting extended security options for path %1 errno %2")
                                .arg(m_dir.filePath(QStringLiteral("missing")))
                                .arg(ENOENT)));

        const QString path = makeFile("12345");
        const auto metadata = VLFileMetaData::metadataOfFile(path);
        QVERIFY(metadata);
        // Five bytes of content give size 5.
        QCOMPARE(metadata->attributes()->size, 5u);
        QVERIFY(metadata->extendedAttributes());
        // Present but empty: a new file has no user attributes, which differs from the absent
        // value after a failed read.
        QVERIFY(metadata->extendedAttributes()->isEmpty());
        // The buffer is the full 4160 bytes even when the file has no named ACL entries.
        QCOMPARE(metadata->extendedSecurityOptions()->size(), 4160);
    }

    void capturesUserExtendedAttributes()
    {
        if (!m_userXattrs)
            QSKIP("the temporary folder's file system has no user extended attributes");
        const QString path = makeFile();
        // This name is absent from the expected map, while the longer "quarantined" name is kept,
        // so the exclusion matches the whole name and not a prefix.
        QVERIFY(setXattr(path, "user.com.apple.quarantine", "0081;5e0cbbd4;Safari;"));
        QVERIFY(setXattr(path, "user.com.apple.quarantined", "kept"));
        QVERIFY(setXattr(path, "user.com.apple.FinderInfo", QByteArray(32, '\x01')));
        QVERIFY(setXattr(path, "user.empty", QByteArray()));
        QVERIFY(setXattr(path, "user.binary", QByteArrayLiteral("\0\xff\0")));

        // Names come back without their "user." prefix, as the expected map shows.
        const auto attributes = VLFileMetaData::extendedAttributesOfFile(path);
        QVERIFY(attributes);
        // An empty value is an attribute all the same.
        const VLExtendedAttributes expected{{QStringLiteral("com.apple.quarantined"), "kept"},
                                            {QStringLiteral("com.apple.FinderInfo"), QByteArray(32, '\x01')},
                                            {QStringLiteral("empty"), QByteArray()},
                                            {QStringLiteral("binary"), QByteArrayLiteral("\0\xff\0")}};
        QCOMPARE(*attributes, expected);

        // Unlike metadataOfFile, a missing file gives no result at all here.
        QVERIFY(!VLFileMetaData::extendedAttributesOfFile(m_dir.filePath(QStringLiteral("missing"))));
    }

    void appliesExtendedAttributes()
    {
        if (!m_userXattrs)
            QSKIP("the temporary folder's file system has no user extended attributes");
        const QString path = makeFile();
        // An empty map succeeds and writes nothing.
        QVERIFY(VLFileMetaData::applyExtendedAttributesToFile({}, path));
        // On write, the "user." prefix is put back on each name, as the getXattr checks below
        // confirm.
        QVERIFY(VLFileMetaData::applyExtendedAttributesToFile(
            {{QStringLiteral("com.apple.FinderInfo"), "info"}, {QStringLiteral("empty"), QByteArray()}}, path));
        QCOMPARE(getXattr(path, "user.com.apple.FinderInfo"), QByteArray("info"));
        QCOMPARE(getXattr(path, "user.empty"), QByteArray());
        // A fully successful apply logs nothing.
        QVERIFY(m_log.isEmpty());
    }

    void refusedExtendedAttributesAreLoggedAndSkipped()
    {
        if (!m_userXattrs)
            QSKIP("the temporary folder's file system has no user extended attributes");
        const QString path = makeFile();
        // A 1 MiB value too large to store, a value that fits, an empty name, and a name with an
        // embedded NUL.
        const VLExtendedAttributes attributes{{QStringLiteral("a-huge"), QByteArray(1 << 20, 'x')},
                                              {QStringLiteral("b-small"), "fits"},
                                              {QString(), "nameless"},
                                              {QStringLiteral("b-small\0trap"), "cut"}};
        // The overall result is false, yet the fitting entry below is still written, so one
        // refusal does not stop the rest.
        QVERIFY(!VLFileMetaData::applyExtendedAttributesToFile(attributes, path));
        // Still "fits": the NUL-named entry was refused rather than cut at the NUL, which would
        // have overwritten b-small with "cut".
        QCOMPARE(getXattr(path, "user.b-small"), QByteArray("fits"));
        QVERIFY(
            logContains(QStringLiteral("[File Metadata]: can't set extended attribute a-huge for file %1").arg(path)));
        // One line for each of the three refused entries.
        QCOMPARE(m_log.size(), 3);

        // User attributes cannot live on a link; the link's target stays untouched.
        const QString target = makeFile();
        const QString link = m_dir.filePath(QStringLiteral("xattr-link"));
        QVERIFY(QFile::link(target, link));
        // The call reports failure for a link, and the check below shows nothing was written
        // through to the target.
        QVERIFY(!VLFileMetaData::applyExtendedAttributesToFile({{QStringLiteral("x"), "y"}}, link));
        QCOMPARE(getXattr(target, "user.x"), QByteArray("<missing>"));
    }

    void securityOptionsWithoutNamedEntries()
    {
        const QString path = makeFile();
        const auto options = VLFileMetaData::extendedSecurityOptionsOfFile(path);
        QVERIFY(options);
        QCOMPARE(options->size(), 4160);
        // A total length of 64 means a header with no list.
        QCOMPARE(u32(*options, 0), 64u);
        QCOMPARE(u32(*options, 4), 0x81C00000u);
        // The four words between the requested-attributes word and the list offset are all zero.
        for (qsizetype offset : {8, 12, 16, 20})
            QCOMPARE(u32(*options, offset), 0u);
        QCOMPARE(u32(*options, 24), 40u);
        // The list offset stays 40 even though its length is 0.
        QCOMPARE(u32(*options, 28), 0u);
        QCOMPARE(options->mid(32, 16), userPrefix + idBytes(::geteuid()));
        QCOMPARE(options->mid(48, 16), groupPrefix + idBytes(::getegid()));
        QCOMPARE(options->mid(64), QByteArray(4160 - 64, '\0'));

        // Readers apply an empty list as nothing.
        const QString other = makeFile();
        const QString before = AclText::of(other);
        // Applying the header-only buffer succeeds, changes no ACL line and logs nothing.
        QVERIFY(VLFileMetaData::applyExtendedSecurityOptionsToFile(*options, other));
        QCOMPARE(AclText::of(other), before);
        QVERIFY(m_log.isEmpty());
    }

    void securityOptionsWithNamedEntries()
    {
        if (!m_acls)
            QSKIP("the temporary folder's file system has no POSIX ACLs");
        const quint32 uid = ::geteuid();
        const quint32 gid = ::getegid();
        const QString path = makeFile();
        // The mask takes write from the user entry, as the kernel would.
        QVERIFY(AclText::set(path, QStringLiteral("u::rw-,u:%1:rwx,g::r--,g:%2:r--,m::r-x,o::---").arg(uid).arg(gid)));

        const auto options = VLFileMetaData::extendedSecurityOptionsOfFile(path);
        QVERIFY(options);
        // Three entries: 64 + 44 + 3 × 24 = 180.
        QCOMPARE(u32(*options, 0), 64u + 44 + 3 * 24);
        QCOMPARE(u32(*options, 24), 40u);
        QCOMPARE(u32(*options, 28), 44u + 3 * 24);
        QCOMPARE(u32(*options, 64), 0x012cc16du);
        QCOMPARE(options->mid(68, 32), QByteArray(32, '\0'));
        QCOMPARE(u32(*options, 100), 3u);
        // The last list-header word, at list offset 40, stays zero.
        QCOMPARE(u32(*options, 104), 0u);
        // Allow entries: read data, attributes, extended attributes, security (+ execute).
        QCOMPARE(options->mid(108, 16), userPrefix + idBytes(uid));
        // Flag 1 marks an allow entry.
        QCOMPARE(u32(*options, 124), 1u);
        // Rights 0x0A8A are the group's 0x0A82 plus 0x8, the execute bit that the mask's r-x still
        // permits.
        QCOMPARE(u32(*options, 128), 0x0A8Au);
        QCOMPARE(options->mid(132, 16), groupPrefix + idBytes(gid));
        QCOMPARE(u32(*options, 148), 1u);
        // The named group's r-- gives 0x0A82, the read-only set.
        QCOMPARE(u32(*options, 152), 0x0A82u);
        // The mask grants execute, the owning group's own entry does not: a deny entry keeps that.
        QCOMPARE(options->mid(156, 16), groupPrefix + idBytes(gid));
        // Flag 2 marks a deny entry, here holding only execute (0x8).
        QCOMPARE(u32(*options, 172), 2u);
        QCOMPARE(u32(*options, 176), 0x8u);
        // Nothing follows byte 180.
        QCOMPARE(options->mid(180), QByteArray(4160 - 180, '\0'));

        const QString copy = makeFile();
        // The copy starts at mode 0650 (group r-x) and must end with group r-- and mask r-x, the
        // same lines as the source.
        QVERIFY(::chmod(native(copy).constData(), 0650) == 0);
        QVERIFY(VLFileMetaData::applyExtendedSecurityOptionsToFile(*options, copy));
        QCOMPARE(AclText::of(copy), QStringLiteral("u::rw-,u:%1:r-x,g::r--,g:%2:r--,m::r-x,o::---").arg(uid).arg(gid));
        QVERIFY(m_log.isEmpty());
    }

    void folderDefaultsBecomeInheritedEntries()
    {
        if (!m_acls)
            QSKIP("the temporary folder's file system has no POSIX ACLs");
        const quint32 uid = ::geteuid();
        const QString folder = makeFolder();
        QVERIFY(
            AclText::set(folder, QStringLiteral("u::rwx,g::r-x,o::---,u:%1:rw-,m::rwx").arg(uid), ACL_TYPE_DEFAULT));

        const auto options = VLFileMetaData::extendedSecurityOptionsOfFile(folder);
        QVERIFY(options);
        // Only the named-user entry becomes a list entry; the base entries of the default ACL do
        // not.
        QCOMPARE(u32(*options, 100), 1u);
        QCOMPARE(options->mid(108, 16), userPrefix + idBytes(uid));
        QCOMPARE(u32(*options, 124), 1u | 0x20 | 0x40 | 0x100); // allow, file and folder inherit, inherit only
        QCOMPARE(u32(*options, 128), 0x0FE6u);                  // read and write, with delete child for folders

        const QString copy = makeFolder();
        // Mode 0750 supplies the base lines u::rwx, g::r-x and o::--- that show in both expected
        // ACLs below.
        QVERIFY(::chmod(native(copy).constData(), 0750) == 0);
        QVERIFY(VLFileMetaData::applyExtendedSecurityOptionsToFile(*options, copy));
        // The inherited entry rebuilds the default ACL with its named user, and the access ACL
        // gains nothing.
        QCOMPARE(AclText::of(copy, ACL_TYPE_DEFAULT), QStringLiteral("u::rwx,u:%1:rw-,g::r-x,m::rwx,o::---").arg(uid));
        QCOMPARE(AclText::of(copy), QStringLiteral("u::rwx,g::r-x,o::---"));

        // A file cannot hold inherit-only entries: logged and skipped.
        const QString file = makeFile();
        // A skipped entry is not a failure: the call still returns true.
        QVERIFY(VLFileMetaData::applyExtendedSecurityOptionsToFile(*options, file));
        QVERIFY(logContains(QStringLiteral("inherit-only on a file")));
    }

    void unmappableEntriesAreLoggedAndSkipped()
    {
        if (!m_acls)
            QSKIP("the temporary folder's file system has no POSIX ACLs");
        const quint32 uid = ::geteuid();
        // A UUID with neither prefix, so it maps to no local user or group.
        const QByteArray directoryUUID = QByteArray::fromHex("5B8B1A3C7C2F4E7E9D6A2B1C3D4E5F60");
        // A deny entry, an allow entry for the unmapped UUID, and an allow for read and write (0x2
        // | 0x4) that becomes u:uid:rw-. Owner and group are the unmapped UUID too.
        const QByteArray options = bufferWithEntries({{userPrefix + idBytes(uid), 2, 0x10}, // deny delete
                                                      {directoryUUID, 1, 0x2},
                                                      {userPrefix + idBytes(uid), 1, 0x2 | 0x4}},
                                                     directoryUUID, directoryUUID);
        const QString path = makeFile();
        // Mode 0600 leaves the group at ---, so the only mask source is the rw- entry.
        QVERIFY(::chmod(native(path).constData(), 0600) == 0);
        QVERIFY(VLFileMetaData::applyExtendedSecurityOptionsToFile(options, path));
        QCOMPARE(AclText::of(path), QStringLiteral("u::rw-,u:%1:rw-,g::---,m::rw-,o::---").arg(uid));
        QVERIFY(logContains(QStringLiteral("it is not an allow entry")));
        // UUIDs appear in the log in dashed 8-4-4-4-12 form.
        QVERIFY(logContains(QStringLiteral("5B8B1A3C-7C2F-4E7E-9D6A-2B1C3D4E5F60")));
        QVERIFY(logContains(QStringLiteral("owner UUID 5B8B1A3C-7C2F-4E7E-9D6A-2B1C3D4E5F60")));
        QVERIFY(logContains(QStringLiteral("group UUID 5B8B1A3C-7C2F-4E7E-9D6A-2B1C3D4E5F60")));
        // Four lines: the deny entry, the unmapped entry, the owner and the group.
        QCOMPARE(m_log.size(), 4);
    }

    void securityOptionsSizesAndDamage_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("logged");

        // Just the 32-byte common header, with a list offset of 40 but no room past byte 32.
        QByteArray header(32, '\0');
        putU32(header, 4, Security::requestedCommonAttributes);
        putU32(header, 24, 40);
        QByteArray notReturned = bufferWithEntries({{userPrefix + idBytes(0), 1, 2}});
        // Leaves only the owner bit set, so the list and its entries count as not returned and are
        // ignored.
        putU32(notReturned, 4, Security::ownerUUIDBit);
        QByteArray outside = bufferWithEntries({});
        // 24 + 4150 = 4174, past the 4160-byte end.
        putU32(outside, 24, 4150);
        QByteArray negative = bufferWithEntries({});
        // Stored as 0xFFFFFFE8, which is −24 when read as signed.
        putU32(negative, 24, quint32(-24));
        QByteArray tooManyEntries = bufferWithEntries({});
        // 1000 entries would need 44 + 24000 bytes, far more than the list's 44 bytes.
        putU32(tooManyEntries, 100, 1000);
        QByteArray wrongMagic = bufferWithEntries({});
        putU32(wrongMagic, 64, 0x6dc12c01);

        const QString damaged = QStringLiteral("Error setting extended security options for path");
        QTest::newRow("0 bytes") << QByteArray() << false << QString();
        // Buffers shorter than the 32-byte header or longer than 4160 bytes are refused without a
        // log line.
        QTest::newRow("31 bytes") << header.left(31) << false << QString();
        QTest::newRow("4161 bytes") << QByteArray(4161, '\0') << false << QString();
        // A list length of 0 means the list is never read, so the short buffer is accepted.
        QTest::newRow("32-byte header, empty list") << header << true << QString();
        QTest::newRow("list not returned") << notReturned << true << QString();
        QTest::newRow("list outside the buffer") << outside << false << damaged;
        QTest::newRow("list before the buffer") << negative << false << damaged;
        QTest::newRow("more entries than the list holds") << tooManyEntries << false << damaged;
        QTest::newRow("wrong magic") << wrongMagic << false << damaged;
    }

    void securityOptionsSizesAndDamage()
    {
        QFETCH(QByteArray, options);
        QFETCH(bool, result);
        QFETCH(QString, logged);
        const QString path = makeFile();
        const QString before = AclText::of(path);
        // Each row runs on a fresh file.
        QCOMPARE(VLFileMetaData::applyExtendedSecurityOptionsToFile(options, path), result);
        // The ACL must be unchanged in every row, including the ones that return true.
        QCOMPARE(AclText::of(path), before);
        if (logged.isEmpty())
            QVERIFY(m_log.isEmpty());
        else
            QVERIFY(logContains(logged + u' ' + path + QStringLiteral(" errno %1").arg(EINVAL)));
    }

    void ownerUUIDIsAppliedWithTheList()
    {
        if (!m_acls)
            QSKIP("the temporary folder's file system has no POSIX ACLs");
        // Root gets 65534 and anyone else gets 0, so the requested owner always differs from the
        // current one.
        const quint32 otherID = ::geteuid() == 0 ? 65534 : 0;
        const QByteArray options = bufferWithEntries({{userPrefix + idBytes(::geteuid()), 1, 0x2}},
                                                     userPrefix + idBytes(otherID), groupPrefix + idBytes(otherID));
        const QString path = makeFile();
        const bool applied = VLFileMetaData::applyExtendedSecurityOptionsToFile(options, path);
        struct stat st = {};
        QVERIFY(::lstat(native(path).constData(), &st) == 0);
        if (::geteuid() == 0) {
            QVERIFY(applied);
            QCOMPARE(st.st_uid, uid_t(otherID));
            QCOMPARE(st.st_gid, gid_t(otherID));
        } else {
            // Without root, changing the owner fails with EPERM and the whole call reports false.
            QVERIFY(!applied);
            QVERIFY(logContains(QStringLiteral("Error setting owner UUID for path %1 errno %2").arg(path).arg(EPERM)));
            QCOMPARE(st.st_uid, ::geteuid());
        }
    }

    void neverWritesThroughALink()
    {
        if (!m_acls)
            QSKIP("the temporary folder's file system has no POSIX ACLs");
        const QString target = makeFile();
        const QString link = m_dir.filePath(QStringLiteral("acl-link"));
        QVERIFY(QFile::link(target, link));
        const QString before = AclText::of(target);
        const QByteArray options = bufferWithEntries({{userPrefix + idBytes(::geteuid()), 1, 0x2}});
        // Returns true: skipping the link is logged, not treated as a failure, and the target
        // below keeps its ACL.
        QVERIFY(VLFileMetaData::applyExtendedSecurityOptionsToFile(options, link));
        QCOMPARE(AclText::of(target), before);
        QVERIFY(logContains(QStringLiteral("not applied to the symbolic link")));
    }

    // Metadata captured from a link and applied to another link dates the link itself and
    // leaves what it points to alone.
    void linksAreRestoredAsLinks()
    {
        const QString target = makeFile();
        // A mode and ACL that differ from a new file's, so any write through the link would show
        // on the target.
        QVERIFY(::chmod(native(target).constData(), 0640) == 0);
        if (m_acls)
            QVERIFY(AclText::set(target, QStringLiteral("u::rw-,u:%1:r--,g::r--,m::r--,o::---").arg(::geteuid())));
        const QString source = m_dir.filePath(QStringLiteral("source-link"));
        QVERIFY(QFile::link(target, source));
        platform::FileAttributes dated;
        dated.modificationDate = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1111111111111), QTimeZone::utc());
        // Only the modification date is set, and it is set on the source link itself.
        QCOMPARE(platform::setAttributesOfItemAtPath(dated, source), VLError());

        const auto metadata = VLFileMetaData::metadataOfFile(source);
        QVERIFY(metadata);
        // The attributes describe the link, not its target.
        QCOMPARE(metadata->attributes()->type, platform::FileType::SymbolicLink);
        QVERIFY(metadata->extendedAttributes() && metadata->extendedAttributes()->isEmpty());

        const QString other = makeFile();
        const QString copy = m_dir.filePath(QStringLiteral("copied-link"));
        QVERIFY(QFile::link(other, copy));
        // Snapshot of the copy's target, to prove the apply below leaves it alone.
        const auto otherBefore = platform::attributesOfItemAtPath(other);
        const QString otherACL = AclText::of(other);
        metadata->applyToFileAtPath(copy);

        // The captured date lands on the copy link itself.
        QCOMPARE(platform::attributesOfItemAtPath(copy)->modificationDate->toMSecsSinceEpoch(),
                 Q_INT64_C(1111111111111));
        const auto otherAfter = platform::attributesOfItemAtPath(other);
        QCOMPARE(otherAfter->posixPermissions, otherBefore->posixPermissions);
        QCOMPARE(otherAfter->modificationDate, otherBefore->modificationDate);
        QCOMPARE(AclText::of(other), otherACL);
    }

    void appliesEverythingInOrder()
    {
        const QString source = makeFile();
        QVERIFY(::chmod(native(source).constData(), 0604) == 0);
        if (m_userXattrs)
            QVERIFY(setXattr(source, "user.note", "hello"));
        if (m_acls)
            QVERIFY(AclText::set(source, QStringLiteral("u::rw-,u:%1:r--,g::---,m::r--,o::r--").arg(::geteuid())));
        // Starts from the file's full current attributes, so only the date changes.
        platform::FileAttributes dated = *platform::attributesOfItemAtPath(source);
        dated.modificationDate = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1234567890123), QTimeZone::utc());
        QCOMPARE(platform::setAttributesOfItemAtPath(dated, source), VLError());

        const auto metadata = VLFileMetaData::metadataOfFile(source);
        QVERIFY(metadata);
        const QString copy = makeFile();
        metadata->applyToFileAtPath(copy);

        const auto attributes = platform::attributesOfItemAtPath(copy);
        // With the ACL, the mask r-- (4) shows as the group digit, turning 0604 into 0644.
        QCOMPARE(attributes->posixPermissions, quint16(m_acls ? 0644 : 0604)); // the mask shows as group bits
        QCOMPARE(attributes->modificationDate->toMSecsSinceEpoch(), Q_INT64_C(1234567890123));
        if (m_userXattrs)
            QCOMPARE(getXattr(copy, "user.note"), QByteArray("hello"));
        if (m_acls)
            QCOMPARE(AclText::of(copy), AclText::of(source));
    }
};

// Runs the suite with a core application object, without a GUI.
QTEST_GUILESS_MAIN(TestFileMetaData)
#include "tst_filemetadata.moc"
