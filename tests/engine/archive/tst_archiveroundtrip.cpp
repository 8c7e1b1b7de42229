/*
 * Tests that items saved into a password-protected VLEncryptedArchive container come back whole
 * when the container is reopened and extracted. Each test builds source items in temporary
 * folders, saves them, opens the container through openWith and extracts it, then compares the
 * result with the source. The comparison goes through lstat, extended-attribute and ACL readers in
 * the anonymous namespace. A shared tree is built once in initTestCase under m_dir, and other
 * tests make their own trees. Some tests act on the archive in the middle of an operation, through
 * read hooks or a delegate's stopWhen, to change files, hold back workers or stop the work.
 */
#include "ArchiveTestSupport.h"

#include "engine/archive/VLArchiveWriter.h"
#include "engine/archive/VLItemRefusal.h"
#include "platform/files/ExtendedAttributes.h"
#include "platform/files/PosixFile.h"
#include "tests/support/AclText.h"
#include "tests/support/ReadOnlyTree.h"
#include "tests/support/UnprivilegedScope.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The settings a round trip varies. The defaults switch everything on with 128-bit keys.
// roundTrip_data gives them in field order: encryptFiles, encryptDirectory, filesHmac,
// directoryHmac, compress, bits.
struct Switches
{
    bool encryptFiles = true;
    bool encryptDirectory = true;
    bool filesHmac = true;
    bool directoryHmac = true;
    bool compress = true;
    // Key size handed to setAESKeyBits; roundTrip checks that AESKeyBits() reads the same value
    // back from the reopened container. The rows use 128, 192 and 256.
    int bits = 128;
};

// Copies every switch onto the archive through its setters; saveTree calls it before any item is
// added.
void apply(VLEncryptedArchive &archive, const Switches &s)
{
    archive.setEncryptFiles(s.encryptFiles);
    archive.setEncryptDirectory(s.encryptDirectory);
    archive.setCalculateFilesHmac(s.filesHmac);
    archive.setCalculateDirectoryHmac(s.directoryHmac);
    archive.setCompressFiles(s.compress);
    archive.setAESKeyBits(quint64(s.bits));
}

// Sets the access time to the whole second and the modification time to the same second plus 250
// ms, so millisecond dates get checked. For example, parentsComeBeforeChildren expects 1200000000
// * 1000 + 250. With link set, the link's own times change rather than its target's. A failing
// QCOMPARE here returns only from this helper, so the caller goes on.
void setModificationTime(const QString &path, qint64 seconds, bool link = false)
{
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {{seconds, 0}, {seconds, 250000000}};
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0);
}

// Containers keep dates to the nearest millisecond.
qint64 modificationMs(const QString &path)
{
    struct stat info = {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Rounds nanoseconds to the nearest millisecond. Take 999999600 ns: adding 500000 gives
    // 1000499600, and dividing by 1000000 gives 1000, which carries into the next second. A failed
    // lstat gives -1, so a missing copy never matches a real date.
    return qint64(info.st_mtim.tv_sec) * 1000 + (info.st_mtim.tv_nsec + 500000) / 1000000;
}

// Returns the permission bits with setuid, setgid and sticky, but without the file type. lstat's
// result goes unchecked, so for a missing path the zeroed stat yields 0.
unsigned permissionsOf(const QString &path)
{
    struct stat info = {};
    lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Reads the attribute without following links, into a 256-byte buffer. An absent attribute, or a
// value longer than the buffer, gives a null QByteArray, which then fails the comparison with the
// expected value.
QByteArray xattr(const QString &path, const char *name)
{
    char value[256];
    const ssize_t n = lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray() : QByteArray(value, n);
}

// Lists root first, then each entry under it sorted by name, depth first, so every folder comes
// before its contents. It recurses only into real folders: a link to a folder is listed but not
// followed. Hidden and system entries are included.
QStringList walk(const QString &root)
{
    QStringList paths{root};
    const QFileInfo info(root);
    if (info.isDir() && !info.isSymLink()) {
        for (const QString &child :
             QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
            paths += walk(root + u'/' + child);
    }
    return paths;
}

// What a restore must give an item, read through a descriptor of it: type and permissions,
// modification time, "user." extended attributes and access lists.
QString describeOpenItem(int fd)
{
    // A negative descriptor or a failed fstat is described as "missing".
    struct stat info = {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return QStringLiteral("missing");
    // The first parts are the full mode in octal (type and permission bits) and the modification
    // time in milliseconds, rounded the same way as in modificationMs.
    QStringList parts{QString::number(info.st_mode, 8),
                      QString::number(qint64(info.st_mtim.tv_sec) * 1000 + (info.st_mtim.tv_nsec + 500000) / 1000000)};
    char names[4096];
    // flistxattr returns names separated by NULs. An error length counts as empty. The split
    // leaves an empty last element, which the "user." filter drops.
    const ssize_t length = flistxattr(fd, names, sizeof names);
    QList<QByteArray> listed;
    for (const QByteArray &name : QByteArray(names, length > 0 ? qsizetype(length) : 0).split('\0')) {
        if (name.startsWith("user."))
            listed << name;
    }
    // The two POSIX ACL attributes are asked for by name whether listed or not. If fgetxattr fails
    // for one of them, as for an item without that list, it is left out of the description.
    listed << "system.posix_acl_access"
           << "system.posix_acl_default";
    for (const QByteArray &name : std::as_const(listed)) {
        char value[4096];
        const ssize_t size = fgetxattr(fd, name.constData(), value, sizeof value);
        // Values are hex-encoded, so binary ACL values compare byte for byte inside the text.
        if (size >= 0)
            parts << QString::fromLatin1(name + '=' + QByteArray(value, qsizetype(size)).toHex());
    }
    return parts.join(u' ');
}

// Opens an item below root one component at a time, so that its path may pass the system's limit.
int openBelow(const QString &root, const QString &relative)
{
    // Every open uses O_NOFOLLOW, so a link anywhere on the way makes the result -1. Each later
    // step is an openat relative to the previous descriptor, so no path string given to the kernel
    // is longer than root or one name.
    int current = open(QFile::encodeName(root).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const QStringList components = relative.split(u'/', Qt::SkipEmptyParts);
    // The loop stops at the first failed open, leaving -1, which describeOpenItem reports as
    // "missing". An empty relative path returns the descriptor of root itself.
    for (qsizetype i = 0; current >= 0 && i < components.size(); ++i) {
        const int next = openat(current, QFile::encodeName(components[i]).constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // The parent's descriptor is closed only after the child's is opened, so at most two are
        // open at a time.
        close(current);
        current = next;
    }
    return current;
}

// Opens, describes and closes an item in one call, closing only a valid descriptor;
// metadataBeyondThePathLimit compares a restored item and its source this way.
QString describeBelow(const QString &root, const QString &relative)
{
    const int fd = openBelow(root, relative);
    const QString description = describeOpenItem(fd);
    if (fd >= 0)
        close(fd);
    return description;
}

// Removes what is below a folder, read-only folders and paths past the system's limit included.
void removeBelow(int folder)
{
    // fdopendir takes ownership of the descriptor it is given and closedir closes it, so a
    // duplicate is passed and `folder` stays open for the openat and unlinkat calls below. If
    // fdopendir fails, for example when `folder` is -1, nothing is removed.
    DIR *listing = fdopendir(dup(folder));
    if (!listing)
        return;
    QList<QByteArray> names;
    // All names are gathered before anything is removed, so the folder is never changed while it
    // is being read.
    while (const dirent *entry = readdir(listing)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    }
    closedir(listing);
    for (const QByteArray &name : std::as_const(names)) {
        // O_DIRECTORY together with O_NOFOLLOW opens only real subfolders. Files and links fail
        // here and are unlinked in the else branch.
        const int child = openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
            // Making the folder 0700 first lets a read-only folder such as the 0555 "sealed" ones
            // be listed and emptied.
            fchmod(child, 0700);
            removeBelow(child);
            close(child);
            // The subfolder is empty by now, so AT_REMOVEDIR can take it away. The folder passed
            // in at the top is emptied but kept.
            unlinkat(folder, name.constData(), AT_REMOVEDIR);
        } else {
            unlinkat(folder, name.constData(), 0);
        }
    }
}

} // namespace

// Registers Switches as a metatype so it can be a QTest data column and a QFETCH target.
Q_DECLARE_METATYPE(Switches)

class TestArchiveRoundTrip : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole test case. It holds the shared source tree and most of the containers
    // the tests write.
    QTemporaryDir m_dir;
    // Root of the shared tree, src/Folder. saveTree adds items relative to src, so their container
    // paths begin with /Folder.
    QString m_tree;
    // True when the file system accepted a "user." attribute on notes.txt; the attribute checks in
    // roundTrip depend on it.
    bool m_xattrs = false;

    // A source tree with every kind of item and metadata the container keeps.
    void buildTree()
    {
        m_tree = m_dir.filePath(QStringLiteral("src/Folder"));
        writeFile(m_tree + u"/notes.txt", sampleText(100000));
        writeFile(m_tree + u"/noise.bin", sampleNoise(70000));
        writeFile(m_tree + u"/empty", {});
        writeFile(m_tree + u"/Nested/Deeper/leaf.md", "leaf\n");
        // Large enough for many buffers in every stage; mixed so both stored and packed blocks occur.
        writeFile(m_tree + u"/Nested/large.dat",
                  sampleText(3 << 20, 9) + sampleNoise(2 << 20, 5) + sampleText(1 << 20, 4));
        // The first link is relative, so it points into the restored tree as well. The second
        // points to an absolute path that does not exist, so only the link's text can carry over.
        // compareWithSource compares the link texts.
        QVERIFY(QFile::link(QStringLiteral("notes.txt"), m_tree + u"/link-to-notes"));
        QVERIFY(QFile::link(QStringLiteral("/nowhere/at/all"), m_tree + u"/Nested/dangling"));
        // Permissions that differ from what a new file or folder usually gets, so the permission
        // comparison means something.
        QCOMPARE(chmod(QFile::encodeName(m_tree + u"/notes.txt").constData(), 0640), 0);
        QCOMPARE(chmod(QFile::encodeName(m_tree + u"/Nested/Deeper").constData(), 0750), 0);
        // Only the first attribute decides m_xattrs; the result of setting the folder's attribute
        // is not checked.
        m_xattrs = lsetxattr(QFile::encodeName(m_tree + u"/notes.txt").constData(), "user.colour", "blue", 4, 0) == 0;
        if (m_xattrs)
            lsetxattr(QFile::encodeName(m_tree + u"/Nested").constData(), "user.kind", "folder", 6, 0);
        // Dates are set after every file, link and attribute is made, because adding entries to a
        // folder changes its modification time. Each item gets a different second, so a date
        // restored onto the wrong item shows up.
        setModificationTime(m_tree + u"/notes.txt", 1600000000);
        setModificationTime(m_tree + u"/Nested/large.dat", 1500000000);
        setModificationTime(m_tree + u"/Nested/Deeper", 1400000000);
        setModificationTime(m_tree + u"/Nested", 1300000000);
    }

    // The restored tree holds what the source tree holds: types, links, permissions, dates, bytes.
    void compareWithSource(const QString &restored)
    {
        // Each source path is mapped into the restored tree by swapping the m_tree prefix for
        // `restored`.
        for (const QString &source : walk(m_tree)) {
            const QString copy = restored + source.mid(m_tree.size());
            const QFileInfo a(source), b(copy);
            // exists() follows links and is false for the dangling one, so isSymLink also counts
            // as present.
            QVERIFY2(b.exists() || b.isSymLink(), qPrintable(copy));
            QCOMPARE(b.isSymLink(), a.isSymLink());
            // A link is compared only by its destination text; its own mode and date are not
            // checked.
            if (a.isSymLink()) {
                QCOMPARE(*platform::destinationOfSymbolicLinkAtPath(copy),
                         *platform::destinationOfSymbolicLinkAtPath(source));
                continue;
            }
            QCOMPARE(b.isDir(), a.isDir());
            // Permissions and dates are compared for files and folders alike; contents only for
            // regular files.
            QCOMPARE(permissionsOf(copy), permissionsOf(source));
            // Folders get their dates after everything inside them is restored.
            QCOMPARE(modificationMs(copy), modificationMs(source));
            if (a.isFile())
                QCOMPARE(readFile(copy), readFile(source));
        }
    }

    // Steps a test takes while saving: before the items are added, and after.
    struct SavingSteps
    {
        // Runs on the saving archive before any item is added, for settings such as compression;
        // may be empty and is then skipped.
        std::function<void(VLEncryptedArchive &)> beforeAdding;
        // Runs after every item is added but before save, so a test can change a source file in
        // between; may be empty.
        std::function<void(VLEncryptedArchive &)> afterAdding;
    };

    // Saves the items at paths (relative to root) and restores them into the new folder out,
    // leaving `archive` open on the container; an error of either operation fails the test.
    void saveAndRestore(const QStringList &paths, const QString &root, const QString &out, const SavingSteps &steps,
                        VLEncryptedArchive &archive)
    {
        // Only the reading archive belongs to the caller, who can then look at its records after
        // the restore.
        VLEncryptedArchive saving;
        RecordingDelegate saved;
        saving.setDelegate(&saved);
        if (steps.beforeAdding)
            steps.beforeAdding(saving);
        for (const QString &path : paths)
            QVERIFY(saving.addItemFromRoot(path, root));
        if (steps.afterAdding)
            steps.afterAdding(saving);
        saving.setPassword(QStringLiteral("pw"));
        // The container is written beside the output folder, as out + ".vault".
        const QString container = out + u".vault";
        saving.save(container);
        QCOMPARE(saved.errors.size(), 0);

        RecordingDelegate reading;
        openWith(archive, reading, container, QStringLiteral("pw"));
        QVERIFY(QDir().mkpath(out));
        archive.extractAllItems(out);
        // `reading` is local to this helper, so the delegate is cleared before it goes away;
        // otherwise the caller's archive would still hold its address.
        archive.setDelegate(nullptr);
        QCOMPARE(reading.errors.size(), 0);
    }

    // Adds every item of the shared tree relative to src, so container paths begin with /Folder;
    // the results of addItemFromRoot are ignored. It returns the container path even if saving
    // failed, so callers can check that no file was left. The caller's delegate collects the
    // events and errors.
    QString saveTree(const QString &name, const Switches &s, RecordingDelegate &delegate,
                     const QString &password = QStringLiteral("correct horse"))
    {
        VLEncryptedArchive archive;
        apply(archive, s);
        archive.setDelegate(&delegate);
        for (const QString &path : walk(m_tree))
            archive.addItemFromRoot(path, m_dir.filePath(QStringLiteral("src")));
        archive.setPassword(password);
        archive.setPasswordHint(QStringLiteral("a horse"));
        const QString out = m_dir.filePath(name + u".vault");
        archive.save(out);
        return out;
    }

private slots:
    // The shared tree is built once for all tests. Tests that later write into m_dir use other
    // folders than src, so the tree stays as built.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        buildTree();
    }

    void roundTrip_data()
    {
        QTest::addColumn<Switches>("switches");
        QTest::newRow("default") << Switches{};
        // Rows from here on give every field in order; 192 and 256 check that a larger key size is
        // stored and read back.
        QTest::newRow("192-bit") << Switches{true, true, true, true, true, 192};
        QTest::newRow("256-bit") << Switches{true, true, true, true, true, 256};
        QTest::newRow("uncompressed") << Switches{true, true, true, true, false, 128};
        QTest::newRow("no hmacs") << Switches{true, true, false, false, true, 128};
        QTest::newRow("files only") << Switches{true, false, true, false, true, 128};
        // A directory HMAC needs an enciphered directory to carry its key: none is claimed then.
        QTest::newRow("files only, directory hmac asked") << Switches{true, false, true, true, true, 128};
        // Files are stored unenciphered while the directory is enciphered and carries an HMAC,
        // with 256-bit keys.
        QTest::newRow("directory only") << Switches{false, true, false, true, true, 256};
        // Nothing is enciphered and there are no HMACs; the password is still set by saveTree.
        QTest::newRow("plain") << Switches{false, false, false, false, true, 128};
        QTest::newRow("plain uncompressed") << Switches{false, false, false, false, false, 128};
    }

    void roundTrip()
    {
        QFETCH(Switches, switches);
        RecordingDelegate saving;
        // The data tag names the container, so each row writes its own file in m_dir.
        const QString container = saveTree(QString::fromLatin1(QTest::currentDataTag()), switches, saving);
        QCOMPARE(saving.errors.size(), 0);
        QCOMPARE(saving.events.first(), QStringLiteral("started EncryptedArchiveOperationSaving"));
        QCOMPARE(saving.events.last(), QStringLiteral("finished EncryptedArchiveOperationSaving"));
        // The container is created readable and writable by its owner only.
        QCOMPARE(permissionsOf(container), 0600u);

        VLEncryptedArchive archive;
        RecordingDelegate reading;
        openWith(archive, reading, container, QStringLiteral("correct horse"));
        QCOMPARE(reading.events, QStringList({QStringLiteral("started EncryptedArchiveOperationOpening"),
                                              QStringLiteral("finished EncryptedArchiveOperationOpening")}));
        // The password handed to openWith is enough, so the delegate is never asked for one.
        QCOMPARE(reading.passwordRequests, 0);
        QCOMPARE(archive.passwordHint(), QStringLiteral("a horse"));
        QCOMPARE(archive.AESKeyBits(), quint64(switches.bits));
        QCOMPARE(archive.encryptFiles(), switches.encryptFiles);
        QCOMPARE(archive.compressFiles(), switches.compress);
        // There is one record per walked item, with folders and links included.
        QCOMPARE(archive.fileRecords().size(), walk(m_tree).size());
        // With no argument, childRecordsAtPath lists the top level, which holds only /Folder.
        QCOMPARE(archive.childRecordsAtPath().size(), 1);

        QTemporaryDir out;
        reading.events.clear();
        archive.extractAllItems(out.path());
        QCOMPARE(reading.errors.size(), 0);
        QCOMPARE(reading.events.last(), QStringLiteral("finished EncryptedArchiveOperationExtraction"));
        // Records are rooted at /Folder, so the tree comes back under out/Folder.
        const QString restored = out.filePath(QStringLiteral("Folder"));
        compareWithSource(restored);
        if (m_xattrs) {
            QCOMPARE(xattr(restored + u"/notes.txt", "user.colour"), QByteArray("blue"));
            QCOMPARE(xattr(restored + u"/Nested", "user.kind"), QByteArray("folder"));
        }
        // realPath follows each record to its restored place.
        QCOMPARE(archive.recordAtPath(QStringLiteral("/Folder/notes.txt"))->realPath(), restored + u"/notes.txt");
        // After closeArchive there are no records left, so a path lookup returns null.
        archive.closeArchive();
        QVERIFY(archive.fileRecords().isEmpty());
        QVERIFY(archive.childRecordsAtPath().isEmpty());
        QVERIFY(!archive.recordAtPath(QStringLiteral("/Folder/notes.txt")));
    }

    // An item's modification date comes back to the millisecond, and its extended attributes with
    // their values, an empty one too; an item whose date a container cannot hold is refused, saying
    // why, instead of coming back with the time of the restore.
    void datesAndAttributeValues_data()
    {
        using Reason = VLItemRefusal::Reason;
        // Columns: whether the item is a folder; the date set on it in seconds and nanoseconds;
        // its attribute; whether it needs a tmpfs; the refusal expected; and the restored date in
        // milliseconds.
        QTest::addColumn<bool>("folder");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<long>("nanoseconds");
        QTest::addColumn<QByteArray>("attribute"); // the value of "user.flag", null for none
        QTest::addColumn<bool>("anyYear");         // on a tmpfs, which keeps any 64-bit time
        QTest::addColumn<int>("refusal");          // a VLItemRefusal::Reason, 0 for none
        QTest::addColumn<qint64>("restoredMs");
        // 123456789 ns rounds to 123 ms.
        QTest::newRow("ordinary") << false << Q_INT64_C(1600000000) << 123456789L << QByteArray("blue") << false << 0
                                  << Q_INT64_C(1600000000123);
        // 999999600 ns rounds up to a full second, so the restored date moves to 1600000001 s with
        // 0 ms.
        QTest::newRow("rounded to the next second")
            << false << Q_INT64_C(1600000000) << 999999600L << QByteArray() << false << 0 << Q_INT64_C(1600000001000);
        // An attribute that is present but empty differs from a null one, which means no attribute
        // is set at all.
        QTest::newRow("empty attribute value")
            << false << Q_INT64_C(1600000000) << 0L << QByteArray("") << false << 0 << Q_INT64_C(1600000000000);
        QTest::newRow("folder, empty attribute value")
            << true << Q_INT64_C(1500000000) << 250000000L << QByteArray("") << false << 0 << Q_INT64_C(1500000000250);
        // Negative seconds are refused with DateBefore1970. restoredMs is not used, because the
        // test returns right after checking the refusal.
        QTest::newRow("1960") << false << Q_INT64_C(-315619200) << 0L << QByteArray() << false
                              << int(Reason::DateBefore1970) << Q_INT64_C(0);
        QTest::newRow("folder, 1960") << true << Q_INT64_C(-315619200) << 0L << QByteArray() << false
                                      << int(Reason::DateBefore1970) << Q_INT64_C(0);
        // This instant lies half a second before zero and is refused, even though it is less than
        // a second away.
        QTest::newRow("1969-12-31T23:59:59.5") << false << Q_INT64_C(-1) << 500000000L << QByteArray() << false
                                               << int(Reason::DateBefore1970) << Q_INT64_C(0);
        // 987654321 ns rounds to 988 ms.
        QTest::newRow("2400") << false << Q_INT64_C(13569465600) << 987654321L << QByteArray() << false << 0
                              << Q_INT64_C(13569465600988);
        QTest::newRow("year 20000") << false << Q_INT64_C(568971849600) << 987654321L << QByteArray() << true << 0
                                    << Q_INT64_C(568971849600988);
        // 2^62 seconds times 1000 is about 4.6e21, past the largest qint64 of about 9.2e18, so
        // this date has no millisecond count and is refused with DateOutOfRange.
        QTest::newRow("past the count of milliseconds") << false << (Q_INT64_C(1) << 62) << 0L << QByteArray() << true
                                                        << int(Reason::DateOutOfRange) << Q_INT64_C(0);
    }

    void datesAndAttributeValues()
    {
        QFETCH(bool, folder);
        QFETCH(qint64, seconds);
        QFETCH(long, nanoseconds);
        QFETCH(QByteArray, attribute);
        QFETCH(bool, anyYear);
        QFETCH(int, refusal);
        QFETCH(qint64, restoredMs);
        // Rows needing very large times use a folder under /dev/shm, meant to be a tmpfs; the
        // others use m_dir. If that folder cannot be made, the row is skipped.
        QTemporaryDir work(anyYear ? QStringLiteral("/dev/shm/vaultine-dates-XXXXXX")
                                   : m_dir.filePath(QStringLiteral("dates-XXXXXX")));
        if (!work.isValid())
            QSKIP("no folder on a tmpfs to keep such a date");
        const QString root = work.filePath(QStringLiteral("src"));
        const QString name = folder ? QStringLiteral("Item") : QStringLiteral("item.txt");
        const QString item = root + u'/' + name;
        if (folder)
            QVERIFY(QDir().mkpath(item));
        else
            writeFile(item, "dated\n");
        const QByteArray native = QFile::encodeName(item);
        // A null attribute sets none. If setting one fails, the file system keeps no user
        // attributes and the row is skipped.
        if (!attribute.isNull()
            && lsetxattr(native.constData(), "user.flag", attribute.constData(), size_t(attribute.size()), 0) != 0)
            QSKIP("the file system keeps no user extended attributes");
        // Both times get the same value. AT_SYMLINK_NOFOLLOW makes no difference for a plain file
        // or folder.
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        QCOMPARE(utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        struct stat set = {};
        QCOMPARE(lstat(native.constData(), &set), 0);
        // A file system that cannot hold the exact date keeps some other value, and the test would
        // then check a date that was never set, so the row is skipped.
        if (set.st_mtim.tv_sec != seconds || set.st_mtim.tv_nsec != nanoseconds)
            QSKIP("the file system keeps no such date");

        VLEncryptedArchive saving;
        VLError error;
        // recordForItemFromRoot gives either a record or null with `error` filled in.
        // VLItemRefusal::reasonOf reads the reason out of that error.
        const VLEncryptedArchiveItemPtr record = saving.recordForItemFromRoot(item, root, &error);
        if (refusal != 0) {
            QVERIFY(!record);
            QCOMPARE(VLItemRefusal::reasonOf(error), std::optional(VLItemRefusal::Reason(refusal)));
            return;
        }
        QVERIFY2(record, qPrintable(error.description()));
        // The record is put into the directory directly, with no second call to addItemFromRoot.
        saving.addToDirectory(record);
        RecordingDelegate saved;
        saving.setDelegate(&saved);
        saving.setPassword(QStringLiteral("pw"));
        const QString container = work.filePath(QStringLiteral("dated.vault"));
        saving.save(container);
        QCOMPARE(saved.errors.size(), 0);

        VLEncryptedArchive archive;
        RecordingDelegate reading;
        openWith(archive, reading, container, QStringLiteral("pw"));
        const QString out = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        archive.extractAllItems(out);
        QCOMPARE(reading.errors.size(), 0);
        const QByteArray restored = QFile::encodeName(out + u'/' + name);
        struct stat info = {};
        QCOMPARE(lstat(restored.constData(), &info), 0);
        // restoredMs is split into seconds and nanoseconds. For example, 1600000000123 gives
        // 1600000000 s and 123000000 ns, so the restored nanoseconds must be whole milliseconds.
        QCOMPARE(qint64(info.st_mtim.tv_sec), restoredMs / 1000);
        QCOMPARE(long(info.st_mtim.tv_nsec), long(restoredMs % 1000) * 1000000L);
        if (!attribute.isNull()) {
            // 64 bytes is enough for the values these rows use; a longer value would make
            // lgetxattr fail and the size check with it.
            char value[64];
            const ssize_t size = lgetxattr(restored.constData(), "user.flag", value, sizeof value);
            QCOMPARE(size, ssize_t(attribute.size()));
            QCOMPARE(QByteArray(value, qsizetype(size)), attribute);
        }
    }

    // A folder's access list is applied after its contents are restored, from the compact form
    // the folder's record keeps until then.
    void aFoldersAccessListComesBack()
    {
        const QString root = m_dir.filePath(QStringLiteral("acl"));
        const QString folder = root + u"/Shared";
        writeFile(folder + u"/inside.txt", "inside\n");
        // A named entry for the effective user, together with a mask, gives a list that permission
        // bits alone cannot hold.
        const QString acl = QStringLiteral("u::rwx,u:%1:r-x,g::r-x,m::r-x,o::---").arg(::geteuid());
        if (!AclText::set(folder, acl))
            QSKIP("the temporary folder's file system has no POSIX ACLs");
        VLEncryptedArchive saving;
        // Items are added relative to the acl folder, so the container holds /Shared and
        // /Shared/inside.txt.
        for (const QString &path : walk(folder))
            saving.addItemFromRoot(path, root);
        saving.setPassword(QStringLiteral("pw"));
        const QString container = m_dir.filePath(QStringLiteral("acl.vault"));
        saving.save(container);

        VLEncryptedArchive archive;
        RecordingDelegate reading;
        openWith(archive, reading, container, QStringLiteral("pw"));
        QTemporaryDir out;
        archive.extractAllItems(out.path());
        QCOMPARE(reading.errors.size(), 0);
        // The list read back must match the text that was set, with its entries in the same order.
        QCOMPARE(AclText::of(out.filePath(QStringLiteral("Shared"))), acl);
        QCOMPARE(readFile(out.filePath(QStringLiteral("Shared/inside.txt"))), QByteArray("inside\n"));
    }

    // Read-only files and folders with extended attributes come back whole for an ordinary user.
    void readOnlyItemsComeBackWhole_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::newRow("compressed") << true;
        QTest::newRow("uncompressed") << false;
    }

    void readOnlyItemsComeBackWhole()
    {
        QFETCH(bool, compress);
        // The workspace supplies the source tree and its output location. skipReason is set when
        // such a tree cannot be tested here.
        const ReadOnlyTree::Workspace workspace;
        if (workspace.skipReason())
            QSKIP(workspace.skipReason());
        // Collects log lines written while it lives, so the check at the end can look for a
        // message about attributes.
        LogCapture log;
        VLEncryptedArchive archive;
        // The beforeAdding step sets compression from the row before any item is added; no
        // afterAdding step is given.
        saveAndRestore(walk(workspace.source()), workspace.path(QStringLiteral("src")),
                       workspace.path(QStringLiteral("out")),
                       {[compress](VLEncryptedArchive &saving) { saving.setCompressFiles(compress); }, {}}, archive);
        // saveAndRestore's checks return only from the helper, so a failure there ends the test
        // here.
        if (QTest::currentTestFailed())
            return;
        // An empty list of differences means the restored Locked tree matches the source.
        QCOMPARE(ReadOnlyTree::differences(workspace.source(), workspace.path(QStringLiteral("out/Locked"))),
                 QStringList());
        QVERIFY(!log.contains(QStringLiteral("can't set extended attribute")));
    }

    // Items whose absolute paths pass the system's limit get all their metadata all the same,
    // read-only files and folders too (for an ordinary user): it goes through each item's own
    // descriptor, never through its path.
    void metadataBeyondThePathLimit_data()
    {
        // destinationDepth is the number of long levels above the output; depth is the number of
        // long levels inside the container.
        QTest::addColumn<int>("destinationDepth");
        QTest::addColumn<int>("depth");
        // Each level adds 210 characters, so 24 levels give 5040 bytes of container path, past
        // 4096.
        QTest::newRow("paths in the container past the limit") << 0 << 24;
        // 16 levels of destination give 3360 bytes and 6 levels of container path give 1260. Only
        // together do they pass 4096.
        QTest::newRow("destination near the limit") << 16 << 6;
    }

    void metadataBeyondThePathLimit()
    {
        QFETCH(int, destinationDepth);
        QFETCH(int, depth);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString sources = work.filePath(QStringLiteral("src"));
        const QString folder = sources + u"/folder";
        // The read-only folder whose metadata the outermost and innermost levels take.
        const QString sealed = sources + u"/sealed";
        const QString file = sources + u"/file.txt";
        const QString fixed = sources + u"/fixed.txt";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(sealed));
        writeFile(file, "middle\n");
        writeFile(fixed, "leaf\n");
        const QString uid = QString::number(geteuid());
        const QString acl = QStringLiteral("u::rwx,u:%1:r-x,g::r-x,m::r-x,o::---").arg(uid);
        // When ACLs work, the folder also gets a default list. The check confirms that
        // describeBelow sees it, so that list is part of every folder's comparison. Without ACL
        // support the test goes on without lists.
        if (AclText::set(folder, acl)) {
            QVERIFY(AclText::set(folder, acl, ACL_TYPE_DEFAULT));
            QVERIFY(describeBelow(folder, {}).contains(QStringLiteral("system.posix_acl_default=")));
        }
        // Each source gets a different "user.kind" value, so a restored item given another item's
        // metadata is caught. The pairs hold references to the QString locals above.
        const std::pair<const QString &, const char *> attributes[] = {
            {folder, "folder"}, {sealed, "sealed"}, {file, "middle"}, {fixed, "leaf"}};
        for (const auto &[path, value] : attributes) {
            if (lsetxattr(QFile::encodeName(path).constData(), "user.kind", value, strlen(value), 0) != 0)
                QSKIP("the temporary folder's file system keeps no user extended attributes");
        }
        // fixed becomes a read-only file and sealed a read-only folder, the cases a restore run as
        // an ordinary user finds hardest.
        QCOMPARE(chmod(QFile::encodeName(file).constData(), 0640), 0);
        QCOMPARE(chmod(QFile::encodeName(fixed).constData(), 0444), 0);
        QCOMPARE(chmod(QFile::encodeName(sealed).constData(), 0555), 0);
        setModificationTime(folder, 1300000000);
        setModificationTime(sealed, 1400000000);
        setModificationTime(file, 1500000000);
        setModificationTime(fixed, 1600000000);

        // Nested folders whose names take the paths well past PATH_MAX, the outermost and the
        // innermost read-only, a file half way and one at the bottom.
        auto level = [](int number) -> QString {
            // Builds a name such as "/level 07 " followed by 200 x's: 210 characters, with a
            // two-digit number so that no two levels share a name.
            return QStringLiteral("/level %1 ").arg(number, 2, 10, QChar(u'0')) + QString(200, u'x');
        };
        // Each pair holds a path in the container and the source whose metadata the record takes.
        QList<std::pair<QString, QString>> items; // path in the container, source
        QString path;
        // Levels are appended parent first, so each folder's record comes before what is inside
        // it. Level 1 and the last level take sealed's metadata, the rest take folder's.
        // middle.txt sits in level depth/2: level 12 for depth 24, level 3 for depth 6.
        for (int number = 1; number <= depth; ++number) {
            path += level(number);
            items.append({path, number == 1 || number == depth ? sealed : folder});
            if (number == depth / 2)
                items.append({path + u"/middle.txt", file});
        }
        // leaf.txt takes fixed's metadata and sits at the bottom, inside the innermost read-only
        // level.
        items.append({path + u"/leaf.txt", fixed});
        const QString out = work.filePath(QStringLiteral("out"));
        QString destination = out;
        for (int number = 1; number <= destinationDepth; ++number)
            destination += level(number);
        // Only the destination is made here, and it stays under the limit: 16 levels come to about
        // 3360 bytes plus the temporary path.
        QVERIFY(QDir().mkpath(destination));
        // This confirms that the restored items do lie past 4096 bytes, so the test is exercising
        // what it claims.
        QVERIFY(QFile::encodeName(destination + path).size() > 4096);
        VLEncryptedArchive saving;
        RecordingDelegate saved;
        saving.setDelegate(&saved);
        for (const auto &[itemPath, source] : std::as_const(items)) {
            // The record is built from the source item, and setPath then moves it to the long
            // container path, keeping the source's metadata.
            VLEncryptedArchiveItemPtr record = VLEncryptedArchiveItem::itemFromPathError(source);
            QVERIFY(record);
            record->setPath(itemPath);
            saving.addToDirectory(record);
        }
        saving.setPassword(QStringLiteral("pw"));
        const QString container = work.filePath(QStringLiteral("deep.vault"));
        saving.save(container);
        QCOMPARE(saved.errors.size(), 0);

        // Declared after `work`, so it runs before work's own removal. It empties out through
        // descriptors, past read-only folders and over-long paths alike.
        const auto cleanUp = qScopeGuard([&out] {
            const int fd = open(QFile::encodeName(out).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            removeBelow(fd);
            close(fd);
        });
        LogCapture log;
        RecordingDelegate reading;
        {
            // The container is opened and extracted inside UnprivilegedScope given work's path;
            // the scope and the archive end at the closing brace, before anything is checked.
            const UnprivilegedScope scope({work.path()});
            VLEncryptedArchive archive;
            openWith(archive, reading, container, QStringLiteral("pw"));
            archive.extractAllItems(destination);
        }
        // On failure, the message gives the delegate's events and the last underlying error.
        QVERIFY2(reading.errors.isEmpty(),
                 qPrintable(reading.events.join(u' ') + u' ' + reading.lastUnderlying().description()));
        for (const auto &[itemPath, source] : std::as_const(items))
            QCOMPARE(describeBelow(destination, itemPath), describeBelow(source, {}));
        // The extraction must log no warnings at all.
        QVERIFY2(log.lines.filter(QStringLiteral("Warning")).isEmpty(), qPrintable(log.lines.join(u'\n')));
    }

    // A file that changes size between being added and being saved is stored with the bytes
    // read, never with a size its section does not hold; the item after it stays intact.
    void filesChangingSizeBeforeTheyAreSaved_data()
    {
        QTest::addColumn<qsizetype>("addedSize");
        QTest::addColumn<qsizetype>("savedSize");
        QTest::addColumn<bool>("filesHmac");
        // Small rows fit in one piece each. The large ones span many pieces, so the change in size
        // falls after many blocks.
        QTest::newRow("small, grows") << qsizetype(5000) << qsizetype(9000) << true;
        QTest::newRow("small, shrinks") << qsizetype(9000) << qsizetype(5000) << true;
        QTest::newRow("small, shrinks, no hmacs") << qsizetype(9000) << qsizetype(5000) << false;
        QTest::newRow("small, emptied") << qsizetype(9000) << qsizetype(0) << true;
        QTest::newRow("large, grows") << qsizetype(3 << 20) << qsizetype(4 << 20) << true;
        QTest::newRow("large, shrinks") << qsizetype(3 << 20) << qsizetype(2 << 20) << true;
        // 2 MiB plus 5 bytes leaves a short last piece after whole 16 KiB pieces.
        QTest::newRow("large, shrinks, no hmacs") << qsizetype(3 << 20) << qsizetype((2 << 20) + 5) << false;
    }

    void filesChangingSizeBeforeTheyAreSaved()
    {
        QFETCH(qsizetype, addedSize);
        QFETCH(qsizetype, savedSize);
        QFETCH(bool, filesHmac);
        QTemporaryDir dir;
        const QString changing = dir.filePath(QStringLiteral("src/changing.bin"));
        const QString after = dir.filePath(QStringLiteral("src/zz-after.txt"));
        // The content the file has when it is saved: savedSize bytes.
        const QByteArray saved = sampleNoise(savedSize, 3);
        // At add time the file holds the first min(addedSize, savedSize) bytes of `saved`,
        // followed by x's when it is longer. For 9000 added and 5000 saved, that is 5000 bytes of
        // `saved` and 4000 x's. Both versions therefore share the prefix the test expects.
        writeFile(changing, saved.left(addedSize) + QByteArray(std::max<qsizetype>(0, addedSize - savedSize), 'x'));
        writeFile(after, sampleText(20000, 2));

        LogCapture log;
        VLEncryptedArchive archive;
        const QString out = dir.filePath(QStringLiteral("out"));
        // Compression is off and the files HMAC follows the row. Between adding and saving, the
        // file is rewritten to `saved`.
        saveAndRestore({changing, after}, dir.filePath(QStringLiteral("src")), out,
                       {[filesHmac](VLEncryptedArchive &saving) {
                            saving.setCompressFiles(false);
                            saving.setCalculateFilesHmac(filesHmac);
                        },
                        [&](VLEncryptedArchive &) { QVERIFY(writeBytes(changing, saved)); }},
                       archive);
        if (QTest::currentTestFailed())
            return;
        // A file that grew is stored as it was added; one that shrank as it is now.
        QCOMPARE(readFile(out + u"/changing.bin"), saved.left(std::min(addedSize, savedSize)));
        // The record's size is the number of bytes actually stored, not the size seen when the
        // file was added.
        QCOMPARE(archive.recordAtPath(QStringLiteral("/changing.bin"))->size(),
                 quint64(std::min(addedSize, savedSize)));
        // zz-after.txt sorts after changing.bin and must come back intact.
        QCOMPARE(readFile(out + u"/zz-after.txt"), sampleText(20000, 2));
        QVERIFY(!log.contains(QStringLiteral("Processed size differs")));
    }

    // A large file without compression has its size written before its bytes: one that gets
    // shorter while it is read fails the saving with the item, and leaves no container.
    // A large file that takes long does not hold back the small items behind it: they are
    // written while it is still being read, the directory lists the sections in the order they
    // were written, a folder before its contents, and everything comes back whole.
    void smallItemsAreNotHeldBehindALargeOne()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src"));
        // 3 MiB of noise, which is read in many pieces.
        writeFile(src + u"/large.bin", sampleNoise(3 << 20, 5));
        // Twelve small files of 3000 to 3011 bytes, each with its own seed.
        for (int i = 0; i < 12; ++i)
            writeFile(src + QStringLiteral("/sub/small-%1.txt").arg(i), sampleText(3000 + i, quint32(i + 1)));
        VLEncryptedArchive saving;
        saving.setCompressFiles(false);
        saving.setWorkerCount(4);
        saving.setPassword(QStringLiteral("pw"));
        // The large file is added first, ahead of the folder and the small files.
        QVERIFY(saving.addItemFromRoot(src + u"/large.bin", src));
        QVERIFY(saving.addItemFromRoot(src + u"/sub", src));
        for (int i = 0; i < 12; ++i)
            QVERIFY(saving.addItemFromRoot(src + QStringLiteral("/sub/small-%1.txt").arg(i), src));

        // The large file's first piece waits until every small file is written (or gives up).
        std::mutex mutex;
        std::condition_variable changed;
        QSet<QString> smallWritten;
        bool waitedInVain = false;
        RecordingDelegate delegate;
        // Called on progress reports. When a small file reports 100, its path is recorded and any
        // waiting thread is woken. It returns false, so the saving is never stopped.
        delegate.stopWhen = [&](const QVariantMap &info) {
            const auto item = info.value(VLEncryptedArchiveConstants::keyItem).value<VLEncryptedArchiveItemPtr>();
            if (item && item->path().contains(u"small-")
                && info.value(VLEncryptedArchiveConstants::keyProgress).toDouble() == 100.0) {
                std::lock_guard lock(mutex);
                smallWritten.insert(item->path());
                changed.notify_all();
            }
            return false;
        };
        saving.setDelegate(&delegate);
        // Called as pieces of a file are read. For large.bin, up to 256 KiB read, each call waits
        // up to 20 seconds for all 12 small files to finish. A timeout sets waitedInVain.
        saving.setReadPieceHook([&](const VLEncryptedArchiveItemPtr &record, quint64 done) {
            if (!record->path().endsWith(u"large.bin") || done > 256 * 1024)
                return;
            std::unique_lock lock(mutex);
            waitedInVain = !changed.wait_for(lock, std::chrono::seconds(20), [&] { return smallWritten.size() == 12; });
        });
        const QString container = dir.filePath(QStringLiteral("order.vault"));
        saving.save(container);
        // A last error of 0 means the saving reported no error.
        QCOMPARE(delegate.lastError(), 0);
        QVERIFY(!waitedInVain);

        VLEncryptedArchive reader;
        RecordingDelegate reading;
        openWith(reader, reading, container, QStringLiteral("pw"));
        QCOMPARE(reading.lastError(), 0);
        QStringList order;
        for (const VLEncryptedArchiveItemPtr &record : reader.fileRecords())
            order << record->path();
        // 14 records: large.bin, the folder and the 12 small files.
        QCOMPARE(order.size(), 14);
        // The directory follows write order: the folder comes first and the held-back large file
        // last.
        QCOMPARE(order.last(), QStringLiteral("/large.bin"));
        QCOMPARE(order.first(), QStringLiteral("/sub"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        reader.extractAllItems(out);
        QCOMPARE(reading.lastError(), 0);
        QCOMPARE(readFile(out + u"/large.bin"), readFile(src + u"/large.bin"));
        for (int i = 0; i < 12; ++i) {
            const QString name = QStringLiteral("/sub/small-%1.txt").arg(i);
            QCOMPARE(readFile(out + name), readFile(src + name));
        }
    }

    // A large file that comes after more small files than are made ahead is started at once, not
    // left to be the last work of the saving: the first small file is written while it is read.
    // So is one deep in a folder that comes after them, its folders made before it; the
    // directory still lists every folder before its contents.
    void aLargeFileMetLateIsStartedEarly_data()
    {
        // Folders added after the small files and before the large one. Each must still be listed
        // before its contents.
        QTest::addColumn<QStringList>("laterFolders");
        QTest::addColumn<QString>("large");
        QTest::newRow("beside the small files") << QStringList() << QStringLiteral("/sub/zz-large.bin");
        QTest::newRow("deep in a later folder") << QStringList{QStringLiteral("/later"), QStringLiteral("/later/deep")}
                                                << QStringLiteral("/later/deep/zz-large.bin");
    }

    void aLargeFileMetLateIsStartedEarly()
    {
        QFETCH(QStringList, laterFolders);
        QFETCH(QString, large);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src"));
        // 200 files of 40000 bytes come to 8000000 bytes.
        constexpr int smallCount = 200; // 8 MB, more than the saving makes ahead
        for (int i = 0; i < smallCount; ++i)
            writeFile(src + QStringLiteral("/sub/small-%1.bin").arg(i, 3, 10, QChar(u'0')),
                      sampleNoise(40000, quint32(i)));
        // The large file is added last, after every small file and every later folder.
        writeFile(src + large, sampleNoise(3 << 20, 7));
        VLEncryptedArchive saving;
        saving.setCompressFiles(false);
        saving.setWorkerCount(4);
        saving.setPassword(QStringLiteral("pw"));
        QVERIFY(saving.addItemFromRoot(src + u"/sub", src));
        for (int i = 0; i < smallCount; ++i)
            QVERIFY(saving.addItemFromRoot(src + QStringLiteral("/sub/small-%1.bin").arg(i, 3, 10, QChar(u'0')), src));
        for (const QString &folder : laterFolders)
            QVERIFY(saving.addItemFromRoot(src + folder, src));
        QVERIFY(saving.addItemFromRoot(src + large, src));

        std::mutex mutex;
        std::condition_variable changed;
        bool largeStarted = false;
        bool firstSmallSeen = false;
        bool waitedInVain = false;
        // Any piece read of the large file marks it as started.
        saving.setReadPieceHook([&](const VLEncryptedArchiveItemPtr &record, quint64) {
            if (record->path() != large)
                return;
            std::lock_guard lock(mutex);
            largeStarted = true;
            changed.notify_all();
        });
        RecordingDelegate delegate;
        // At the first small file's 100 report, and only then, it waits up to 20 seconds for the
        // large file to be started. firstSmallSeen is set before the wait, so later reports pass
        // straight through.
        delegate.stopWhen = [&](const QVariantMap &info) {
            const auto item = info.value(VLEncryptedArchiveConstants::keyItem).value<VLEncryptedArchiveItemPtr>();
            if (firstSmallSeen || !item || !item->path().contains(u"small-")
                || info.value(VLEncryptedArchiveConstants::keyProgress).toDouble() != 100.0)
                return false;
            firstSmallSeen = true;
            std::unique_lock lock(mutex);
            waitedInVain = !changed.wait_for(lock, std::chrono::seconds(20), [&] { return largeStarted; });
            return false;
        };
        saving.setDelegate(&delegate);
        const QString container = dir.filePath(QStringLiteral("late.vault"));
        saving.save(container);
        QCOMPARE(delegate.lastError(), 0);
        QVERIFY(firstSmallSeen);
        QVERIFY(!waitedInVain);

        VLEncryptedArchive reader;
        RecordingDelegate reading;
        openWith(reader, reading, container, QStringLiteral("pw"));
        // The count covers the small files, /sub, the large file and the later folders.
        QCOMPARE(reader.fileRecords().size(), smallCount + 2 + laterFolders.size());
        QSet<QString> listed;
        // Every record's parent must appear earlier in the list. For "/later/deep/zz-large.bin",
        // that means "/later/deep". A top-level path such as "/sub" has an empty parent.
        for (const VLEncryptedArchiveItemPtr &record : reader.fileRecords()) {
            const QString path = record->path();
            const QString parent = path.left(path.lastIndexOf(u'/'));
            QVERIFY2(parent.isEmpty() || listed.contains(parent), qPrintable(path));
            listed.insert(path);
        }
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        reader.extractAllItems(out);
        QCOMPARE(reading.lastError(), 0);
        QCOMPARE(readFile(out + large), readFile(src + large));
        // One small file in the middle of the run is checked byte for byte.
        QCOMPARE(readFile(out + u"/sub/small-123.bin"), readFile(src + u"/sub/small-123.bin"));
    }

    // A file cut short, or rewritten in place, while its content is read (a database, a virtual
    // machine's disk in use) fails the saving naming it as changed, however its section is made:
    // what was read is neither the file as it was nor as it is. No container is left.
    void aFileChangedWhileItIsReadFailsTheSaving_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<bool>("cut"); // else rewritten in place, its size kept
        // Sizes chosen for the three ways a section is made: 7000 bytes, 2 MiB and 33 MiB.
        const std::pair<const char *, qsizetype> makings[] = {{"made whole", qsizetype(7000)},
                                                              {"streamed on a worker", qsizetype(2 << 20)},
                                                              {"streamed at its turn", qsizetype(33 << 20)}};
        // Every making is paired with both compression settings and both kinds of change: 12 rows,
        // tagged for example "made whole, compressed, cut short".
        for (const auto &[making, size] : makings) {
            for (const bool compressed : {true, false}) {
                for (const bool cut : {true, false})
                    QTest::addRow("%s, %s, %s", making, compressed ? "compressed" : "stored",
                                  cut ? "cut short" : "rewritten")
                        << size << compressed << cut;
            }
        }
    }

    void aFileChangedWhileItIsReadFailsTheSaving()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, compressed);
        QFETCH(bool, cut);
        QTemporaryDir dir;
        const QString changing = dir.filePath(QStringLiteral("src/changing.bin"));
        writeFile(changing, sampleNoise(size, 4));
        {
            // Its last change long past: a write now moves its times, however coarse they are.
            QFile file(changing);
            // setFileTime needs an open file, hence ReadWrite.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), QTimeZone::utc()),
                                     QFileDevice::FileModificationTime));
        }
        VLEncryptedArchive saving;
        RecordingDelegate delegate;
        saving.setDelegate(&delegate);
        saving.setCompressFiles(compressed);
        saving.setWorkerCount(4);
        saving.setPassword(QStringLiteral("pw"));
        QVERIFY(saving.addItemFromRoot(changing, dir.filePath(QStringLiteral("src"))));
        // Held before a read once part of the content was read; a file made whole is read at
        // once, so before that read.
        const quint64 partRead = size > (1 << 20) ? 256 * 1024 : 0;
        // The hook is called for every read, but the file is changed only once.
        std::once_flag once;
        std::atomic<bool> changed = false;
        // setSourceReadHook is static on VLArchiveWriter, so it affects all savings; the scope
        // guard below clears it even when a check fails.
        VLArchiveWriter::setSourceReadHook([&](const QString &path, quint64 offset) {
            if (path != changing || offset < partRead)
                return;
            std::call_once(once, [&] {
                QFile file(changing);
                if (cut) {
                    // Cutting to a third turns 7000 bytes into 2333. `changed` records whether the
                    // resize worked.
                    changed = file.resize(size / 3);
                } else if (file.open(QIODevice::ReadWrite) && file.seek(size / 2)) {
                    // 4096 bytes overwritten in the middle keep the size the same; `changed` is
                    // set only if all of them were written.
                    changed = file.write(QByteArray(4096, 'w')) == 4096;
                }
            });
        });
        const auto restore = qScopeGuard([] { VLArchiveWriter::setSourceReadHook({}); });
        const QString container = dir.filePath(QStringLiteral("changing.vault"));
        LogCapture log;
        saving.save(container);
        // Confirms the hook ran and changed the file, so the failure checked next is really caused
        // by that change.
        QVERIFY(changed);
        QCOMPARE(delegate.lastError(), qint64(VLArchiveErrorReadSource));
        QCOMPARE(delegate.lastErrorItem()->path(), QStringLiteral("/changing.bin"));
        QCOMPARE(VLItemRefusal::reasonOf(delegate.lastUnderlying()), VLItemRefusal::Reason::ChangedWhileRead);
        QVERIFY(!QFileInfo::exists(container));
    }

    void aFileShrinkingWhileItIsReadFailsTheSaving()
    {
        QTemporaryDir dir;
        const QString changing = dir.filePath(QStringLiteral("src/changing.bin"));
        writeFile(changing, sampleNoise(3 << 20, 3));
        VLEncryptedArchive saving;
        RecordingDelegate delegate;
        saving.setDelegate(&delegate);
        saving.setCompressFiles(false);
        QVERIFY(saving.addItemFromRoot(changing, dir.filePath(QStringLiteral("src"))));
        // Every piece read cuts the 3 MiB file to 300 KiB. The first call already shrinks it, and
        // later calls leave the size as it is.
        saving.setReadPieceHook(
            [&](const VLEncryptedArchiveItemPtr &, quint64) { QFile::resize(changing, 300 * 1024); });
        saving.setPassword(QStringLiteral("pw"));
        const QString container = dir.filePath(QStringLiteral("changing.vault"));
        LogCapture log;
        saving.save(container);
        QCOMPARE(delegate.lastError(), qint64(VLArchiveErrorReadSource));
        QCOMPARE(delegate.lastErrorItem()->path(), QStringLiteral("/changing.bin"));
        // The failure must be logged as the file getting shorter while it was read.
        QVERIFY(log.contains(QStringLiteral("got shorter while it was read")));
        QVERIFY(!QFileInfo::exists(container));
    }

    // A file's access list comes back with the owning group's entry it had: the list is applied
    // after the permissions, not built on the mode the new file was made with.
    // However its section is made, a file keeps its access list (with the owning group's entry)
    // and extended attributes, and nothing made on the way stays beside the container.
    void aFilesAccessListKeepsTheOwningGroupsEntry_data()
    {
        QTest::addColumn<qsizetype>("size");
        // 7 bytes: the file then holds "shared\n", which is exactly 7 bytes.
        QTest::newRow("made whole") << qsizetype(7);
        QTest::newRow("streamed on a worker") << qsizetype(2 << 20);
        QTest::newRow("streamed at its turn") << qsizetype(33 << 20);
    }

    void aFilesAccessListKeepsTheOwningGroupsEntry()
    {
        QFETCH(qsizetype, size);
        // Each row uses its own folder, so the rows never share a source.
        const QString root = m_dir.filePath(QStringLiteral("fileacl-%1").arg(size));
        const QString file = root + u"/shared.txt";
        // Rows under 64 bytes use "shared\n"; larger ones use sample text of the row's size.
        const QByteArray bytes = size < 64 ? QByteArray("shared\n") : sampleText(size, 3);
        writeFile(file, bytes);
        // With an ACL, the group bits of the mode show the mask. Owner rw-, mask r-- and others
        // r-- give mode 0644, which the test checks after the restore.
        const QString acl = QStringLiteral("u::rw-,u:%1:r--,g::r--,m::r--,o::r--").arg(::geteuid());
        if (!AclText::set(file, acl))
            QSKIP("the temporary folder's file system has no POSIX ACLs");
        const bool xattrs = lsetxattr(QFile::encodeName(file).constData(), "user.colour", "blue", 4, 0) == 0;
        // The container goes into an empty folder of its own, so that any file left beside it
        // shows up in the listing below.
        QTemporaryDir folder;
        const QString container = folder.filePath(QStringLiteral("acl.vault"));
        VLEncryptedArchive saving;
        RecordingDelegate saved;
        saving.setDelegate(&saved);
        QVERIFY(saving.addItemFromRoot(file, root));
        saving.setPassword(QStringLiteral("pw"));
        saving.save(container);
        QCOMPARE(saved.errors.size(), 0);
        // Hidden and system entries are listed too; the folder must hold nothing but acl.vault.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("acl.vault")});

        VLEncryptedArchive archive;
        RecordingDelegate reading;
        openWith(archive, reading, container, QStringLiteral("pw"));
        const QString out = folder.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        archive.extractAllItems(out);
        QCOMPARE(reading.errors.size(), 0);
        QCOMPARE(AclText::of(out + u"/shared.txt"), acl);
        QCOMPARE(permissionsOf(out + u"/shared.txt"), 0644u);
        if (xattrs)
            QCOMPARE(xattr(out + u"/shared.txt", "user.colour"), QByteArray("blue"));
        QCOMPARE(readFile(out + u"/shared.txt"), bytes);
    }

    // A file's type comes from the name it was added with, even when asked for after its real
    // path changed.
    void theTypeFollowsTheAddedName()
    {
        const QString text = m_dir.filePath(QStringLiteral("typed/readme.txt"));
        writeFile(text, "words\n");
        VLEncryptedArchive archive;
        // Added without a root, so its parent folder is used as the root.
        const VLEncryptedArchiveItemPtr record = archive.addItemFromRoot(text);
        QVERIFY(record);
        // The real path now ends in .png, but the type still comes from readme.txt.
        record->setRealPath(m_dir.filePath(QStringLiteral("typed/picture.png")));
        QCOMPARE(record->UTI(), QStringLiteral("public.plain-text"));
        // A type set explicitly replaces the one taken from the name.
        record->setUTI(QStringLiteral("public.data"));
        QCOMPARE(record->UTI(), QStringLiteral("public.data"));
    }

    // Any number of workers, saving or extracting, gives the same tree back.
    void workerCountsRestoreTheSameTree_data()
    {
        QTest::addColumn<int>("savingWorkers");
        QTest::addColumn<int>("extractingWorkers");
        QTest::newRow("1 and 8") << 1 << 8;
        QTest::newRow("2 and 2") << 2 << 2;
        QTest::newRow("8 and 1") << 8 << 1;
    }

    void workerCountsRestoreTheSameTree()
    {
        QFETCH(int, savingWorkers);
        QFETCH(int, extractingWorkers);
        VLEncryptedArchive archive;
        RecordingDelegate saving;
        archive.setDelegate(&saving);
        archive.setWorkerCount(savingWorkers);
        for (const QString &path : walk(m_tree))
            archive.addItemFromRoot(path, m_dir.filePath(QStringLiteral("src")));
        archive.setPassword(QStringLiteral("pw"));
        // The container is named after the saving worker count, so each row writes its own file.
        const QString container = m_dir.filePath(QStringLiteral("workers%1.vault").arg(savingWorkers));
        archive.save(container);
        QCOMPARE(saving.errors.size(), 0);

        VLEncryptedArchive reader;
        RecordingDelegate reading;
        reader.setWorkerCount(extractingWorkers);
        openWith(reader, reading, container, QStringLiteral("pw"));
        QTemporaryDir out;
        // Opening reports are cleared, so only extraction reports are checked.
        reading.progress.clear();
        reader.extractAllItems(out.path());
        QCOMPARE(reading.errors.size(), 0);
        compareWithSource(out.filePath(QStringLiteral("Folder")));
        // Progress stays ordered however the workers finish.
        double last = -1;
        for (const QVariantMap &info : reading.progress) {
            const double total = info.value(VLEncryptedArchiveConstants::keyTotalProgress).toDouble();
            QVERIFY(total >= last);
            last = total;
        }
    }

    void progressIsOrderedAndBounded()
    {
        RecordingDelegate saving;
        // Writes progress.vault into m_dir with the default switches; the same file is opened
        // further down.
        saveTree(QStringLiteral("progress"), Switches{}, saving);
        double last = -1;
        for (const QVariantMap &info : saving.progress) {
            QCOMPARE(info.value(VLEncryptedArchiveConstants::keyOperation).toString(),
                     VLEncryptedArchiveConstants::operationSaving);
            const double total = info.value(VLEncryptedArchiveConstants::keyTotalProgress).toDouble();
            // Each total is at least the previous one and never above 100.
            QVERIFY(total >= last && total <= 100.0);
            last = total;
            // Every saving report names an item.
            QVERIFY(info.value(VLEncryptedArchiveConstants::keyItem).value<VLEncryptedArchiveItemPtr>());
        }
        QCOMPARE(last, 100.0);
        // The large file reports about once per percent (whole 16 KiB pieces), plus its start and end.
        const auto large = std::count_if(saving.progress.cbegin(), saving.progress.cend(), [](const QVariantMap &info) {
            return info.value(VLEncryptedArchiveConstants::keyItem)
                .value<VLEncryptedArchiveItemPtr>()
                ->path()
                .endsWith(u"large.dat");
        });
        QVERIFY2(large >= 90 && large <= 110, qPrintable(QString::number(large)));

        VLEncryptedArchive archive;
        RecordingDelegate reading;
        openWith(archive, reading, m_dir.filePath(QStringLiteral("progress.vault")), QStringLiteral("correct horse"));
        // Opening reports are cleared, so the checks start with extraction's first report.
        reading.progress.clear();
        QTemporaryDir out;
        archive.extractAllItems(out.path());
        QCOMPARE(reading.progress.first().value(VLEncryptedArchiveConstants::keyTotalProgress).toDouble(), 0.0);
        QCOMPARE(reading.progress.last().value(VLEncryptedArchiveConstants::keyTotalProgress).toDouble(), 100.0);
        QCOMPARE(reading.progress.last().value(VLEncryptedArchiveConstants::keyProgress).toDouble(), 100.0);
        last = -1;
        for (const QVariantMap &info : reading.progress) {
            const double total = info.value(VLEncryptedArchiveConstants::keyTotalProgress).toDouble();
            // A small tolerance absorbs floating-point rounding between totals.
            QVERIFY(total >= last - 1e-9 && total <= 100.0);
            last = total;
        }
    }

    void addingFollowsTheRoot()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Desktop/Folder/a.txt")), "a");
        writeFile(dir.filePath(QStringLiteral("Desktop/Folder/B.txt")), "b");
        writeFile(dir.filePath(QStringLiteral("Elsewhere/c.txt")), "c");
        const QString root = dir.filePath(QStringLiteral("Desktop"));
        VLEncryptedArchive archive;
        // The path is taken relative to root, so the folder becomes /Folder.
        const auto folder = archive.addItemFromRoot(root + u"/Folder", root);
        QVERIFY(folder);
        QCOMPARE(folder->path(), QStringLiteral("/Folder"));
        QCOMPARE(folder->UTI(), QStringLiteral("public.folder"));
        // c.txt lies outside root and is refused, so two of the three items are added.
        const auto added = archive.addItemsFromRoot(
            {root + u"/Folder/a.txt", dir.filePath(QStringLiteral("Elsewhere/c.txt")), root + u"/Folder/B.txt"}, root);
        QCOMPARE(added.size(), 2);
        QCOMPARE(added[0]->path(), QStringLiteral("/Folder/a.txt"));
        // Files are compressed by default, folders are not.
        QVERIFY(added[0]->compressed());
        QVERIFY(!folder->compressed());
        QCOMPARE(archive.childRecordsAtPath().size(), 1);
        // Lookups ignore case: "/folder" finds /Folder, and "/FOLDER/A.TXT" finds /Folder/a.txt.
        QCOMPARE(archive.childRecordsAtPath(QStringLiteral("/folder")).size(), 2);
        QCOMPARE(archive.childRecords(folder).size(), 2);
        QCOMPARE(archive.recordAtPath(QStringLiteral("/FOLDER/A.TXT")), added[0]);
        // A file has no children.
        QVERIFY(archive.childRecordsAtPath(QStringLiteral("/Folder/a.txt")).isEmpty());
        // Without a root, or with the path itself, the parent folder is the root.
        QCOMPARE(archive.addItemFromRoot(root + u"/Folder/a.txt")->path(), QStringLiteral("/a.txt"));
        // A root that is only a prefix of a name is not a folder of the path.
        QVERIFY(!archive.addItemFromRoot(root + u"/Folder/a.txt", root + u"/Fold"));
        // A path that does not exist is refused.
        QVERIFY(!archive.addItemFromRoot(dir.filePath(QStringLiteral("missing")), root));

        const QString fifo = dir.filePath(QStringLiteral("Desktop/pipe"));
        // A FIFO is not an item the archive accepts.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!archive.addItemFromRoot(fifo, root));
    }

    void applicationsAreNoticed()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Tool.APP/x")), "x");
        writeFile(dir.filePath(QStringLiteral("Editor.app/x")), "x");
        VLEncryptedArchive archive;
        // "Tool.APP" leaves includeApplications off, and only "Editor.app" sets it, so the suffix
        // is matched with its case.
        archive.addItemFromRoot(dir.filePath(QStringLiteral("Tool.APP")), dir.path());
        QVERIFY(!archive.includeApplications());
        archive.addItemFromRoot(dir.filePath(QStringLiteral("Editor.app")), dir.path());
        QVERIFY(archive.includeApplications());

        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        archive.setPassword(QStringLiteral("p"));
        archive.save(dir.filePath(QStringLiteral("apps.vault")));
        VLEncryptedArchive reader;
        openWith(reader, delegate, dir.filePath(QStringLiteral("apps.vault")), QStringLiteral("p"));
        // The flag is written into the container and read back on opening.
        QVERIFY(reader.includeApplications());
    }

    // Paths differing only in case are two items here: both are written and restored.
    void caseDifferingPathsAreBothKept()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Dir/File.txt")), "upper");
        writeFile(dir.filePath(QStringLiteral("Dir/file.txt")), "lower");
        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        // The folder and both files are added; neither name replaces the other.
        archive.addItemsFromRoot({dir.filePath(QStringLiteral("Dir")), dir.filePath(QStringLiteral("Dir/File.txt")),
                                  dir.filePath(QStringLiteral("Dir/file.txt"))},
                                 dir.path());
        QCOMPARE(archive.fileRecords().size(), 3);
        // The lowercase lookup still finds Dir, and both of its children are listed.
        QCOMPARE(archive.childRecordsAtPath(QStringLiteral("/dir")).size(), 2);
        archive.setPassword(QStringLiteral("p"));
        archive.save(dir.filePath(QStringLiteral("case.vault")));

        VLEncryptedArchive reader;
        openWith(reader, delegate, dir.filePath(QStringLiteral("case.vault")), QStringLiteral("p"));
        QCOMPARE(reader.fileRecords().size(), 3);
        QTemporaryDir out;
        reader.extractAllItems(out.path());
        QCOMPARE(delegate.errors.size(), 0);
        QCOMPARE(readFile(out.filePath(QStringLiteral("Dir/File.txt"))), QByteArray("upper"));
        QCOMPARE(readFile(out.filePath(QStringLiteral("Dir/file.txt"))), QByteArray("lower"));
    }

    void passwordLoop()
    {
        RecordingDelegate saving;
        // The container is saved with the password "right"; the cases below open it with other
        // passwords first.
        const QString container = saveTree(QStringLiteral("loop"), Switches{}, saving, QStringLiteral("right"));
        {
            VLEncryptedArchive archive;
            RecordingDelegate delegate;
            // The delegate answers password requests from this list, in turn.
            delegate.passwords = {QStringLiteral("wrong"), QStringLiteral("still wrong"), QStringLiteral("right")};
            archive.setDelegate(&delegate);
            // No password is set, so the first request comes at once. "wrong" and "still wrong"
            // fail and "right" opens: three requests in all.
            archive.openArchive(container);
            QCOMPARE(delegate.passwordRequests, 3); // none set, then two wrong ones
            QCOMPARE(delegate.lastError(), 0);
            QVERIFY(archive.isOpened());
            // The archive keeps the password that opened it.
            QCOMPARE(archive.password(), QStringLiteral("right"));
            QCOMPARE(archive.passwordHint(), QStringLiteral("a horse"));
        }
        {
            VLEncryptedArchive archive;
            RecordingDelegate delegate;
            delegate.passwords = {QStringLiteral("wrong")};
            // The password given fails, the one answer "wrong" fails, and the opening ends with
            // WrongPassword after two requests.
            openWith(archive, delegate, container, QStringLiteral("also wrong"));
            QCOMPARE(delegate.passwordRequests, 2);
            QCOMPARE(delegate.lastError(), VLArchiveErrorWrongPassword);
            QVERIFY(!archive.isOpened());
        }
        {
            // An unanswered request ends the opening at once.
            VLEncryptedArchive archive;
            RecordingDelegate delegate;
            // Clearing PasswordNeeded from the callbacks the delegate answers makes the opening
            // with no password end with PasswordNeeded and no request made.
            delegate.answered &= ~VLEncryptedArchiveDelegate::Callbacks(
                VLEncryptedArchiveDelegate::Callback::PasswordNeeded);
            openWith(archive, delegate, container, QString());
            QCOMPARE(delegate.passwordRequests, 0);
            QCOMPARE(delegate.lastError(), VLArchiveErrorPasswordNeeded);
        }
    }

    void stopWhileSaving()
    {
        RecordingDelegate delegate;
        // Stops the saving once large.dat reports more than 10 percent.
        delegate.stopWhen = [](const QVariantMap &info) {
            const auto item = info.value(VLEncryptedArchiveConstants::keyItem).value<VLEncryptedArchiveItemPtr>();
            return item && item->path().endsWith(u"large.dat")
                   && info.value(VLEncryptedArchiveConstants::keyProgress).toDouble() > 10;
        };
        const QString container = saveTree(QStringLiteral("stopped"), Switches{}, delegate);
        QCOMPARE(delegate.lastError(), VLArchiveErrorStopped);
        QVERIFY(delegate.lastErrorItem()->path().endsWith(u"large.dat"));
        // A stopped saving leaves no container and never reports its end.
        QVERIFY(!QFileInfo::exists(container));
        QVERIFY(!delegate.events.contains(QStringLiteral("finished EncryptedArchiveOperationSaving")));
    }

    void stopInTheLastCallbackIsNotActedUpon()
    {
        // Empty files: each item reports only its start (0) and its end (100). Sections are
        // written as they are done, so the items are told apart by the order of their ends.
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("a.txt")), {});
        writeFile(dir.filePath(QStringLiteral("b.txt")), {});
        const QStringList items{dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("b.txt"))};
        // Returns a shared list of the items that have reported their end, plus a predicate that
        // asks to stop at the nth such end. The list is shared, so it stays readable after the
        // predicate has been copied into stopWhen.
        auto stopAtTheEndOf = [](int nth) {
            auto ends = std::make_shared<QStringList>();
            return std::pair{ends, [ends, nth](const QVariantMap &info) {
                                 if (info.value(VLEncryptedArchiveConstants::keyProgress).toDouble() != 100.0)
                                     return false;
                                 const auto item = info.value(VLEncryptedArchiveConstants::keyItem)
                                                       .value<VLEncryptedArchiveItemPtr>();
                                 *ends << item->path();
                                 return ends->size() == nth;
                             }};
        };
        VLEncryptedArchive archive;
        archive.addItemsFromRoot(items, dir.path());
        RecordingDelegate delegate;
        // A stop asked for at the end of the last item comes too late to act on: the saving
        // finishes with no error.
        const auto [ended, atTheLast] = stopAtTheEndOf(2);
        delegate.stopWhen = atTheLast;
        archive.setDelegate(&delegate);
        archive.save(dir.filePath(QStringLiteral("done.vault")));
        QCOMPARE(delegate.errors.size(), 0);
        QCOMPARE(ended->size(), 2);
        QCOMPARE(delegate.events.last(), QStringLiteral("finished EncryptedArchiveOperationSaving"));

        // A stop at the end of the first item is acted upon before the second begins.
        VLEncryptedArchive second;
        second.addItemsFromRoot(items, dir.path());
        RecordingDelegate stopper;
        const auto [firstEnded, atTheFirst] = stopAtTheEndOf(1);
        stopper.stopWhen = atTheFirst;
        second.setDelegate(&stopper);
        second.save(dir.filePath(QStringLiteral("stopped.vault")));
        QCOMPARE(stopper.lastError(), VLArchiveErrorStopped);
        QCOMPARE(firstEnded->size(), 1);
        // The stop is reported for the item after the one that had just ended.
        QVERIFY(stopper.lastErrorItem()->path() != firstEnded->first());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("stopped.vault"))));
    }

    void stopWhileOpeningAndExtracting()
    {
        RecordingDelegate saving;
        const QString container = saveTree(QStringLiteral("stops"), Switches{}, saving);
        {
            VLEncryptedArchive archive;
            RecordingDelegate delegate;
            // Asks to stop at the first report, so the opening ends and the archive stays closed.
            delegate.stopWhen = [](const QVariantMap &) { return true; };
            openWith(archive, delegate, container, QStringLiteral("correct horse"));
            QCOMPARE(delegate.lastError(), VLArchiveErrorStopped);
            QVERIFY(!archive.isOpened());
        }
        {
            VLEncryptedArchive archive;
            RecordingDelegate delegate;
            openWith(archive, delegate, container, QStringLiteral("correct horse"));
            QVERIFY(archive.isOpened());
            delegate.stopWhen = [](const QVariantMap &info) {
                const auto item = info.value(VLEncryptedArchiveConstants::keyItem).value<VLEncryptedArchiveItemPtr>();
                return item && item->path().endsWith(u"large.dat");
            };
            QTemporaryDir out;
            archive.extractAllItems(out.path());
            QCOMPARE(delegate.lastError(), VLArchiveErrorStopped);
            // A stop carries no underlying error.
            QVERIFY(!delegate.lastUnderlying());
            QVERIFY(delegate.lastErrorItem()->path().endsWith(u"large.dat"));
            QVERIFY(!delegate.events.contains(QStringLiteral("finished EncryptedArchiveOperationExtraction")));
        }
    }

    void parentsComeBeforeChildren()
    {
        // Records entered child first: the chain creates A, then B, then the file.
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("A/B/c.txt")), "c");
        // The dates are set after the file is written, so writing it does not move them.
        setModificationTime(dir.filePath(QStringLiteral("A/B")), 1200000000);
        setModificationTime(dir.filePath(QStringLiteral("A")), 1100000000);
        VLEncryptedArchive archive;
        // Items are added child first, the reverse of the order extraction must follow.
        archive.addItemsFromRoot({dir.filePath(QStringLiteral("A/B/c.txt")), dir.filePath(QStringLiteral("A/B")),
                                  dir.filePath(QStringLiteral("A"))},
                                 dir.path());
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        archive.setPassword(QStringLiteral("p"));
        archive.save(dir.filePath(QStringLiteral("tree.vault")));
        VLEncryptedArchive reader;
        openWith(reader, delegate, dir.filePath(QStringLiteral("tree.vault")), QStringLiteral("p"));
        QTemporaryDir out;
        // Opening reports are cleared, so only extraction's reports are examined.
        delegate.progress.clear();
        reader.extractAllItems(out.path());
        QCOMPARE(delegate.errors.size(), 0);
        QCOMPARE(readFile(out.filePath(QStringLiteral("A/B/c.txt"))), QByteArray("c"));
        QStringList finished;
        // Each item is recorded at its first 100 report; repeated reports of the same item in a
        // row are collapsed.
        for (const QVariantMap &info : delegate.progress) {
            const auto item = info.value(VLEncryptedArchiveConstants::keyItem).value<VLEncryptedArchiveItemPtr>();
            // A one-byte file's only piece already reports 100 before its end.
            if (item && info.value(VLEncryptedArchiveConstants::keyProgress).toDouble() == 100.0
                && (finished.isEmpty() || finished.last() != item->path()))
                finished << item->path();
        }
        QCOMPARE(finished, QStringList({QStringLiteral("/A"), QStringLiteral("/A/B"), QStringLiteral("/A/B/c.txt")}));
        // Folder dates are applied after their contents, innermost first.
        QCOMPARE(modificationMs(out.filePath(QStringLiteral("A/B"))), qint64(1200000000) * 1000 + 250);
        QCOMPARE(modificationMs(out.filePath(QStringLiteral("A"))), qint64(1100000000) * 1000 + 250);
    }

    // Every progress callback of a small container, value by value: the start and end of each
    // item, one report per 16 KiB piece (the last, 100-byte piece stays under the throttle), and
    // the totals over all items.
    void progressSequenceIsExact()
    {
        QTemporaryDir dir;
        // 82020 bytes: five full 16384-byte pieces and a last piece of 100 bytes.
        const qint64 size = 5 * 16384 + 100;
        writeFile(dir.filePath(QStringLiteral("src/a")), sampleNoise(size));
        writeFile(dir.filePath(QStringLiteral("src/b")), {});
        VLEncryptedArchive archive;
        archive.setCompressFiles(false);
        // Sections are written as they are done; one worker makes them in turn.
        archive.setWorkerCount(1);
        RecordingDelegate saving;
        archive.setDelegate(&saving);
        archive.setPassword(QStringLiteral("pw"));
        archive.addItemFromRoot(dir.filePath(QStringLiteral("src/a")));
        archive.addItemFromRoot(dir.filePath(QStringLiteral("src/b")));
        const QString container = dir.filePath(QStringLiteral("p.vault"));
        archive.save(container);
        QCOMPARE(saving.lastError(), 0);

        using namespace VLEncryptedArchiveConstants;
        // Turns each report into "path progress total" with three decimals, using "-" where the
        // item or the item progress is missing.
        auto describe = [](const QList<QVariantMap> &list) {
            QStringList out;
            for (const QVariantMap &info : list) {
                const auto item = info.value(keyItem).value<VLEncryptedArchiveItemPtr>();
                out << QStringLiteral("%1 %2 %3")
                           .arg(item ? item->path() : QStringLiteral("-"),
                                info.contains(keyProgress) ? QString::number(info.value(keyProgress).toDouble(), 'f', 3)
                                                           : QStringLiteral("-"),
                                QString::number(info.value(keyTotalProgress).toDouble(), 'f', 3));
            }
            return out;
        };
        QStringList expected{QStringLiteral("/a 0.000 0.000")};
        for (qint64 done : {16384, 32768, 49152, 65536, 81920}) {
            // For example, 16384 * 100 / 82020 gives 19.976. b is empty, so the total equals a's
            // own progress.
            const QString percent = QString::number(double(done) * 100.0 / double(size), 'f', 3);
            expected << QStringLiteral("/a %1 %1").arg(percent);
        }
        // b has no bytes, so its start already reports a total of 100.
        expected << QStringLiteral("/a 100.000 100.000") << QStringLiteral("/b 0.000 100.000")
                 << QStringLiteral("/b 100.000 100.000");
        QCOMPARE(describe(saving.progress), expected);

        VLEncryptedArchive reader;
        RecordingDelegate reading;
        openWith(reader, reading, container, QStringLiteral("pw"));
        QCOMPARE(reading.lastError(), 0);
        // Opening reports the share of the directory read before each record, then 100, never an item's progress.
        QCOMPARE(reading.progress.size(), 3);
        QCOMPARE(reading.progress.at(0).value(keyTotalProgress).toDouble(), 0.0);
        QVERIFY(reading.progress.at(1).value(keyTotalProgress).toDouble() > 0.0);
        QVERIFY(reading.progress.at(1).value(keyTotalProgress).toDouble() < 100.0);
        QCOMPARE(reading.progress.at(2).value(keyTotalProgress).toDouble(), 100.0);
        for (const QVariantMap &info : reading.progress) {
            QVERIFY(!info.contains(keyProgress));
            QVERIFY(!info.contains(keyItem));
            QCOMPARE(info.value(keyOperation).toString(), operationOpening);
        }
        reading.progress.clear();
        QTemporaryDir out;
        reader.extractAllItems(out.path());
        QCOMPARE(reading.lastError(), 0);
        // Extraction begins with a report that names no item, at 0.
        expected = QStringList{QStringLiteral("- 0.000 0.000")};
        for (qint64 done : {16384, 32768, 49152, 65536, 81920}) {
            const QString percent = QString::number(double(done) * 100.0 / double(size), 'f', 3);
            expected << QStringLiteral("/a %1 %1").arg(percent);
        }
        // b reports only its end, and the operation closes with a report that names no item, at
        // 100.
        expected << QStringLiteral("/a 100.000 100.000") << QStringLiteral("/b 100.000 100.000")
                 << QStringLiteral("- 100.000 100.000");
        QCOMPARE(describe(reading.progress), expected);
    }

    // Saving reports once per hundredth of a file, extraction once per two-hundredth.
    void progressThrottling()
    {
        QTemporaryDir dir;
        // 4 MiB of noise stored uncompressed, so each piece read is a piece written.
        writeFile(dir.filePath(QStringLiteral("src/big")), sampleNoise(4 << 20));
        VLEncryptedArchive archive;
        archive.setCompressFiles(false);
        RecordingDelegate saving;
        archive.setDelegate(&saving);
        archive.setPassword(QStringLiteral("pw"));
        archive.addItemFromRoot(dir.filePath(QStringLiteral("src/big")));
        archive.save(dir.filePath(QStringLiteral("t.vault")));
        QCOMPARE(saving.lastError(), 0);
        // 256 pieces of 16 KiB; 1% is 41943 bytes, reached every third piece: 85 reports, plus start and end.
        QCOMPARE(saving.progress.size(), 87);

        VLEncryptedArchive reader;
        RecordingDelegate reading;
        openWith(reader, reading, dir.filePath(QStringLiteral("t.vault")), QStringLiteral("pw"));
        reading.progress.clear();
        QTemporaryDir out;
        // Extraction reports on a finer step than saving; the existing count below follows from
        // the same 256 pieces.
        reader.extractAllItems(out.path());
        QCOMPARE(reading.lastError(), 0);
        // 0.5% is 20971 bytes, reached every second piece: 128 reports, plus the item's end and the two of the operation.
        QCOMPARE(reading.progress.size(), 131);
    }

    void emptyContainerOpensAndExtractsNothing()
    {
        QTemporaryDir dir;
        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        // A container saved with no items and no password set.
        archive.save(dir.filePath(QStringLiteral("empty.vault")));
        QCOMPARE(delegate.errors.size(), 0);
        VLEncryptedArchive reader;
        // Saved with no password: the empty password opens it, and asking for one is not needed.
        reader.setDelegate(&delegate);
        delegate.passwords = {QString()};
        reader.openArchive(dir.filePath(QStringLiteral("empty.vault")));
        QCOMPARE(delegate.lastError(), 0);
        QVERIFY(reader.fileRecords().isEmpty());
        // Extracting an empty container writes nothing but still reports the operation's end.
        reader.extractAllItems(dir.path());
        QCOMPARE(delegate.events.last(), QStringLiteral("finished EncryptedArchiveOperationExtraction"));
    }
};

// Provides main, running the test object under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestArchiveRoundTrip)
#include "tst_archiveroundtrip.moc"
