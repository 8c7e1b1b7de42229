/*
 * Tests platform::StatusWalk::walk, which hands each entry under a root to a visitor with its
 * kind, level, sizes and error. The test expects the walk to stop when the visitor returns false.
 * init builds a fresh tree for every test: folders tree, sub, sub/deeper and empty, plus three
 * 5000-byte files at levels 1 to 3. cleanup gives tree/sub its owner rights back before the folder
 * goes, because one test locks it. The walk helper collects every entry and passes out the walk's
 * return code. The last test checks that entries on another volume are marked, using mounts made
 * by RefusedItems.
 */
#include "platform/files/MountPoints.h"
#include "platform/files/StatusWalk.h"
#include "tests/support/RefusedItems.h"
#include "tests/support/UnprivilegedScope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using Kind = platform::StatusWalk::Kind;
using Entry = platform::StatusWalk::Entry;

class tst_StatusWalk : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void foldersComeAgainAfterTheirContent_data();
    void foldersComeAgainAfterTheirContent();
    void entriesCarryTheirNumbers();
    void linksAreEntriesNotFollowed();
    void unreadableFolderIsGivenAgainWithItsError_data();
    void unreadableFolderIsGivenAgainWithItsError();
    void stoppingAtAPostOrderVisitEndsTheWalk();
    void missingRootIsTheWalksError();
    void foldersOnAnotherVolumeAreMarked_data();
    void foldersOnAnotherVolumeAreMarked();

private:
    QString path(const QString &relative) const { return m_dir->path() + u'/' + relative; }
    QList<Entry> walk(const QString &root, platform::StatusWalk::Options options, int *error = nullptr) const
    {
        QList<Entry> entries;
        // The visitor always returns true, so this helper never cuts a walk short.
        const int result = platform::StatusWalk::walk(root, options, [&entries](const Entry &entry) {
            entries << entry;
            return true;
        });
        if (error)
            *error = result;
        return entries;
    }

    // Made anew in init, so no test sees what another changed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_StatusWalk::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path(u"tree/sub/deeper"_qs)));
    QVERIFY(QDir().mkpath(path(u"tree/empty"_qs)));
    for (const QString &file : {u"tree/a.txt"_qs, u"tree/sub/b.txt"_qs, u"tree/sub/deeper/c.txt"_qs}) {
        QFile out(path(file));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The size check in entriesCarryTheirNumbers expects exactly these 5000 bytes.
        out.write(QByteArray(5000, 'x'));
    }
}

void tst_StatusWalk::cleanup()
{
    // The unreadable-folder test leaves sub write-only; giving back read, write and search lets
    // the temporary folder be removed.
    QFile::setPermissions(path(u"tree/sub"_qs),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_dir.reset();
}

void tst_StatusWalk::foldersComeAgainAfterTheirContent_data()
{
    QTest::addColumn<bool>("postOrder");
    QTest::newRow("pre-order only") << false;
    QTest::newRow("post-order too") << true;
}

void tst_StatusWalk::foldersComeAgainAfterTheirContent()
{
    QFETCH(bool, postOrder);
    platform::StatusWalk::Options options;
    options.postOrder = postOrder;
    int error = -1;
    const QList<Entry> entries = walk(path(u"tree"_qs), options, &error);
    QCOMPARE(error, 0);
    QStringList folders;
    QStringList again;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        // Pre-order visits are recorded before any post-order visit is checked, so
        // folders.contains proves the first visit came earlier.
        if (entry.kind == Kind::Directory)
            folders << entry.path;
        if (entry.kind != Kind::DirectoryPostOrder)
            continue;
        again << entry.path;
        // After every entry below it, and never before its own first visit.
        QVERIFY(folders.contains(entry.path));
        for (qsizetype j = i + 1; j < entries.size(); ++j)
            QVERIFY2(!entries[j].path.startsWith(entry.path + u'/'), qPrintable(entries[j].path));
        // The first entry with this path is its pre-order visit, and both visits must give the
        // same level.
        const qsizetype first = std::find_if(entries.begin(), entries.end(),
                                             [&entry](const Entry &e) { return e.path == entry.path; })
                                - entries.begin();
        QCOMPARE(entries[first].level, entry.level);
    }
    // tree, sub, deeper and empty make 4 folders; with 3 files that is 7 entries, plus 4
    // post-order visits when asked for.
    QCOMPARE(folders.size(), 4);
    QCOMPARE(entries.size(), 7 + (postOrder ? 4 : 0));
    if (postOrder) {
        QCOMPARE(again.size(), folders.size());
        // The root is the last post-order visit, at level 0.
        QCOMPARE(entries.last().path, path(u"tree"_qs));
        QCOMPARE(entries.last().level, 0);
    } else {
        QVERIFY(again.isEmpty());
    }
}

void tst_StatusWalk::entriesCarryTheirNumbers()
{
    const QString file = path(u"tree/a.txt"_qs);
    // A hard link makes the file's link count 2, and lstat gives the block numbers the entry must
    // match.
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(path(u"tree/a-link"_qs)).constData()) == 0);
    struct stat status = {};
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &status), 0);
    const QList<Entry> entries = walk(path(u"tree"_qs), {});
    const auto it = std::find_if(entries.begin(), entries.end(), [&file](const Entry &e) { return e.path == file; });
    QVERIFY(it != entries.end());
    QCOMPARE(it->kind, Kind::File);
    // a.txt sits directly under the root, which is level 0.
    QCOMPARE(it->level, 1);
    QCOMPARE(it->size, qint64(5000));
    QCOMPARE(it->linkCount, qint64(2));
    QCOMPARE(it->allocatedBlocks, qint64(status.st_blocks));
    QCOMPARE(it->blockSize, qint64(status.st_blksize));
    QCOMPARE(it->error, 0);
}

void tst_StatusWalk::linksAreEntriesNotFollowed()
{
    // Post-order is on, so if the link were treated as a folder it would be counted twice; exactly
    // one entry is expected, as SymbolicLink.
    QVERIFY(QFile::link(path(u"tree/sub"_qs), path(u"tree/to-sub"_qs)));
    platform::StatusWalk::Options options;
    options.postOrder = true;
    const QList<Entry> entries = walk(path(u"tree"_qs), options);
    int links = 0;
    for (const Entry &entry : entries) {
        QVERIFY2(!entry.path.startsWith(path(u"tree/to-sub/"_qs)), qPrintable(entry.path));
        if (entry.path == path(u"tree/to-sub"_qs)) {
            QCOMPARE(entry.kind, Kind::SymbolicLink);
            ++links;
        }
    }
    QCOMPARE(links, 1);
}

void tst_StatusWalk::unreadableFolderIsGivenAgainWithItsError_data()
{
    QTest::addColumn<bool>("reportUnreadable");
    QTest::newRow("silent") << false;
    QTest::newRow("reported") << true;
}

void tst_StatusWalk::unreadableFolderIsGivenAgainWithItsError()
{
    QFETCH(bool, reportUnreadable);
    const QString locked = path(u"tree/sub"_qs);
    // Owner write only: no read and no search, so sub cannot be listed.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    platform::StatusWalk::Options options;
    options.postOrder = true;
    options.reportUnreadable = reportUnreadable;
    QList<Entry> entries;
    int error = -1;
    {
        // The superuser would list sub anyway, so only the walk runs inside the scope.
        UnprivilegedScope scope({m_dir->path()});
        if (!scope.isEffective())
            QSKIP("cannot step down from the superuser");
        entries = walk(path(u"tree"_qs), options, &error);
    }
    QCOMPARE(error, 0);
    QList<Kind> kinds;
    for (const Entry &entry : entries) {
        QVERIFY2(!entry.path.startsWith(locked + u'/'), qPrintable(entry.path));
        if (entry.path == locked) {
            kinds << entry.kind;
            QCOMPARE(entry.level, 1);
            // Its Directory visit has error 0; the UnreadableDirectory visit carries EACCES.
            QCOMPARE(entry.error, entry.kind == Kind::UnreadableDirectory ? EACCES : 0);
        }
    }
    // Not listed, so there is no post-order visit of it.
    const QList<Kind> expected = reportUnreadable ? QList<Kind>{Kind::Directory, Kind::UnreadableDirectory}
                                                  : QList<Kind>{Kind::Directory};
    // When reported, sub comes first as Directory and then again as UnreadableDirectory; when
    // silent, only as Directory.
    QCOMPARE(kinds, expected);
    // The failed listing does not end the walk: it still finishes with the root's post-order
    // visit, and the walk returns 0.
    QCOMPARE(entries.last().kind, Kind::DirectoryPostOrder);
    QCOMPARE(entries.last().path, path(u"tree"_qs));
}

void tst_StatusWalk::stoppingAtAPostOrderVisitEndsTheWalk()
{
    platform::StatusWalk::Options options;
    options.postOrder = true;
    QList<Entry> entries;
    const int error = platform::StatusWalk::walk(path(u"tree"_qs), options, [&entries](const Entry &entry) {
        entries << entry;
        // Returning false at the first post-order visit must end the walk right there.
        return entry.kind != Kind::DirectoryPostOrder;
    });
    QCOMPARE(error, 0);
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries.last().kind, Kind::DirectoryPostOrder);
    QCOMPARE(std::count_if(entries.begin(), entries.end(),
                           [](const Entry &e) { return e.kind == Kind::DirectoryPostOrder; }),
             1);
    // A deeper folder's post-order visit comes first, so the root's is never reached.
    QVERIFY(entries.last().path != path(u"tree"_qs));
}

void tst_StatusWalk::missingRootIsTheWalksError()
{
    int error = 0;
    // A missing path and an empty path both give no entries and ENOENT.
    QVERIFY(walk(path(u"missing"_qs), {}, &error).isEmpty());
    QCOMPARE(error, ENOENT);
    QVERIFY(walk(QString(), {}, &error).isEmpty());
    QCOMPARE(error, ENOENT);
}

// The last two slots are defined below the main; they are declared in the class, so this compiles.
QTEST_GUILESS_MAIN(tst_StatusWalk)
#include "tst_statuswalk.moc"

void tst_StatusWalk::foldersOnAnotherVolumeAreMarked_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("entered"); // by a walk that stays on the root's volume
    QTest::newRow("another file system") << int(RefusedItems::Kind::OtherDisk) << false;
    // Only its mount tells it from a plain folder of the same file system.
    QTest::newRow("a folder bound from the same one") << int(RefusedItems::Kind::BoundFolder) << true;
}

void tst_StatusWalk::foldersOnAnotherVolumeAreMarked()
{
    QFETCH(int, kind);
    QFETCH(bool, entered);
    const RefusedItems::Made made = RefusedItems::make(RefusedItems::Kind(kind), path(u"tree/sub"_qs));
    // When make reports a skip reason, the row skips with it.
    if (made.skip)
        QSKIP(made.skip);
    // With or without a trailing slash the mount counts as a root; tree/sub itself, a file name
    // under it and a missing path do not.
    QVERIFY(platform::isMountRoot(made.named));
    QVERIFY(platform::isMountRoot(made.named + u'/'));
    QVERIFY(!platform::isMountRoot(path(u"tree/sub"_qs)));
    QVERIFY(!platform::isMountRoot(path(u"tree/sub/a.txt"_qs)));
    QVERIFY(!platform::isMountRoot(path(u"tree/missing"_qs)));

    const QList<Entry> entries = walk(path(u"tree"_qs), platform::StatusWalk::Options{true});
    QStringList marked;
    bool inside = false;
    for (const Entry &entry : entries) {
        // Every entry marked as on another volume is collected, along with whether any entry below
        // the mount showed up.
        if (entry.otherVolume)
            marked << entry.path;
        inside = inside || entry.path.startsWith(made.named + u'/');
    }
    // Only the mount itself is marked, none of what lies inside it.
    QCOMPARE(marked, QStringList{made.named});
    QCOMPARE(inside, entered);
}
