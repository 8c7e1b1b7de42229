/*
 * Tests platform::isMountRoot, both by path with an error out-parameter and from a pair of statx
 * results, and platform::mountRootInsideFolder. Mounts are made below a temporary folder with
 * SmallTmpfs and BindMount; each test skips with the helper's reason when its mount is not in
 * place. A scope guard declared after the temporary folder runs first on exit, so everything under
 * the folder is unmounted before the folder itself is removed.
 */
#include "platform/files/MountPoints.h"
#include "tests/support/BindMount.h"
#include "tests/support/SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

bool writeFile(const QString &path)
{
    // The mkpath result is not checked here; only the open and the one-byte write decide the
    // answer.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class TestMountPoints : public QObject
{
    Q_OBJECT

private slots:
    void tellsAMountRoot_data()
    {
        QTest::addColumn<QString>("mounted"); // "", "tmpfs", "folder" or "file" (bound from the same disk)
        QTest::addColumn<bool>("root");
        QTest::newRow("a plain folder") << QString() << false;
        QTest::newRow("another disk") << u"tmpfs"_qs << true;
        QTest::newRow("a folder of the same disk") << u"folder"_qs << true;
        QTest::newRow("a file of the same disk") << u"file"_qs << true;
    }

    void tellsAMountRoot()
    {
        QFETCH(QString, mounted);
        QFETCH(bool, root);
        QTemporaryDir dir;
        const auto unmount = qScopeGuard([&dir] { BindMount::unmountEverythingUnder(dir.path()); });
        QVERIFY(writeFile(dir.filePath(u"elsewhere/precious.txt"_qs)));
        const QString item = dir.filePath(u"Photos/backup"_qs);
        QVERIFY(QDir().mkpath(item));
        QVERIFY(writeFile(dir.filePath(u"Photos/a.txt"_qs)));
        std::unique_ptr<SmallTmpfs> tmpfs;
        std::unique_ptr<BindMount> bind;
        QString reason;
        QString examined = item;
        if (mounted == u"tmpfs") {
            tmpfs = std::make_unique<SmallTmpfs>(item, 65536);
            reason = tmpfs->isMounted() ? QString() : tmpfs->reason();
        } else if (mounted == u"folder") {
            bind = std::make_unique<BindMount>(dir.filePath(u"elsewhere"_qs), item);
        } else if (mounted == u"file") {
            examined = dir.filePath(u"Photos/a.txt"_qs);
            bind = std::make_unique<BindMount>(dir.filePath(u"elsewhere/precious.txt"_qs), examined);
        }
        // A bind mount that did not take effect skips the row with the helper's reason.
        if (bind && !bind->isMounted())
            reason = bind->reason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));

        // Starting at -1 makes the comparison below prove that a successful call wrote 0.
        int error = -1;
        QCOMPARE(platform::isMountRoot(examined, &error), root);
        QCOMPARE(error, 0);
        // Its neighbours and its folder are not.
        QVERIFY(!platform::isMountRoot(dir.filePath(u"Photos"_qs)));
        // In the file row backup is the plain neighbour; in the others a.txt is.
        QVERIFY(!platform::isMountRoot(dir.filePath(mounted == u"file" ? u"Photos/backup"_qs : u"Photos/a.txt"_qs)));

        // The same from statuses read as a walk reads them.
        struct statx status = {};
        struct statx folderStatus = {};
        // The mount id is asked for along with the basic fields so the item's mount can be
        // compared with its folder's, and links are not followed.
        const unsigned mask = STATX_BASIC_STATS | STATX_MNT_ID;
        QCOMPARE(::statx(AT_FDCWD, QFile::encodeName(examined).constData(), AT_SYMLINK_NOFOLLOW, mask, &status), 0);
        QCOMPARE(::statx(AT_FDCWD, QFile::encodeName(dir.filePath(u"Photos"_qs)).constData(), AT_SYMLINK_NOFOLLOW, mask,
                         &folderStatus),
                 0);
        QCOMPARE(platform::isMountRoot(status, folderStatus), root);
        // Without the kernel's mark, the mount ids still tell.
        status.stx_attributes_mask &= ~STATX_ATTR_MOUNT_ROOT;
        QCOMPARE(platform::isMountRoot(status, folderStatus), root);
    }

    void theRootOfEverythingIsOne()
    {
        int error = -1;
        // The file system root counts as a mount root, with error 0.
        QVERIFY(platform::isMountRoot(u"/"_qs, &error));
        QCOMPARE(error, 0);
    }

    void aMissingItemIsNone()
    {
        QTemporaryDir dir;
        int error = 0;
        // error starts at 0 here, so reading ENOENT shows that the call set it.
        QVERIFY(!platform::isMountRoot(dir.filePath(u"gone"_qs), &error));
        QCOMPARE(error, ENOENT);
    }

    // A folder that cannot be entered still tells what is mounted inside it.
    void findsAMountInsideAFolderWithoutEnteringIt()
    {
        QTemporaryDir dir;
        const auto unmount = qScopeGuard([&dir] { BindMount::unmountEverythingUnder(dir.path()); });
        const QString folder = dir.filePath(u"Photos"_qs);
        QVERIFY(writeFile(dir.filePath(u"elsewhere/precious.txt"_qs)));
        QVERIFY(writeFile(folder + u"/sub/a.txt"_qs));
        // An empty byte array is the answer when nothing is mounted below the folder.
        QCOMPARE(platform::mountRootInsideFolder(QFile::encodeName(folder)), QByteArray());
        BindMount bind(dir.filePath(u"elsewhere"_qs), folder + u"/sub/deeper/backup"_qs);
        if (!bind.isMounted())
            QSKIP(qPrintable(bind.reason()));
        // Mode 0 on sub takes away both listing and entering, so the mount below it cannot be
        // found by going through sub.
        QVERIFY(::chmod(QFile::encodeName(folder + u"/sub"_qs).constData(), 0) == 0);
        // Declared after the unmount guard, this one runs first and restores the mode so the
        // temporary folder can be cleaned up.
        const auto openUp = qScopeGuard([&] { ::chmod(QFile::encodeName(folder + u"/sub"_qs).constData(), 0700); });
        QCOMPARE(platform::mountRootInsideFolder(QFile::encodeName(folder)),
                 QFile::encodeName(folder + u"/sub/deeper/backup"_qs));
        // The mount itself is not inside itself, nor is anything inside a neighbour.
        QCOMPARE(platform::mountRootInsideFolder(QFile::encodeName(folder + u"/sub/deeper/backup"_qs)), QByteArray());
        QVERIFY(QDir().mkpath(dir.filePath(u"Photo"_qs)));
        // Photo shares its first letters with Photos, and the mount under Photos must not be
        // reported for it.
        QCOMPARE(platform::mountRootInsideFolder(QFile::encodeName(dir.filePath(u"Photo"_qs))), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestMountPoints)
#include "tst_mountpoints.moc"
