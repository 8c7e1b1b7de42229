/*
 * Tests platform::checkItemRemovable together with platform::removeItemAtPath. In each row the
 * check's error code and the blocking path it reports must match what the removal then meets, and
 * a status listing taken before and after the check shows that the check changes no mode or owner.
 * Rows build a Photos tree in a temporary folder, set modes, and can leave chosen entries to
 * another owner through UnprivilegedScope; rows that need the superuser for this skip without it.
 * The mount rows place a tmpfs or a bind mount at or below the item. They expect EBUSY naming the
 * mount, and the mounted content must survive the removal.
 */
#include "platform/files/FileOperations.h"
#include "tests/support/BindMount.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/UnprivilegedScope.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using platform::RemovalAccess;

namespace {

using Modes = QList<std::pair<QString, int>>;

// Every entry below the root with its mode and owner, to see that a check changes nothing.
QStringList statusListing(const QString &root)
{
    QStringList listing;
    // Hidden and system entries are included and . and .. are left out, so every entry below the
    // root is listed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status = {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        // The mode is written in octal: a folder of mode 040755 owned by uid 1000 gives "<path>
        // 40755 1000".
        listing << path + u' ' + QString::number(status.st_mode, 8) + u' ' + QString::number(status.st_uid);
    }
    // Sorting makes the comparison independent of the order in which the directory is iterated.
    listing.sort();
    return listing;
}

} // namespace

class TestRemovalCheck : public QObject
{
    Q_OBJECT

private slots:
    void foreseesTheRemoval_data()
    {
        QTest::addColumn<QStringList>("files");  // made below the item "Photos"
        QTest::addColumn<Modes>("modes");        // then given these modes, deepest last
        QTest::addColumn<QStringList>("others"); // left to another owner
        QTest::addColumn<bool>("accessAsItIs");  // else GrantOwner
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("blocker"); // relative to the item's folder

        // Three files at three depths, so the folders sub and sub/deeper exist in every tree row.
        const QStringList tree{u"a.txt"_qs, u"sub/b.txt"_qs, u"sub/deeper/c.txt"_qs};
        QTest::newRow("ours") << tree << Modes{} << QStringList{} << false << 0 << QString();
        // Under GrantOwner, read-only folders of ours, including the item itself (the empty path),
        // are expected to pose no obstacle: error 0 and no blocker.
        QTest::newRow("our read-only folders")
            << tree << Modes{{u"sub/deeper"_qs, 0555}, {u"sub"_qs, 0500}, {QString(), 0555}} << QStringList{} << false
            << 0 << QString();
        // Even a folder of ours with mode 0 is expected to be removable when granting is allowed.
        QTest::newRow("our unreadable folder")
            << tree << Modes{{u"sub"_qs, 0}} << QStringList{} << false << 0 << QString();
        // Under AsItIs the same kind of folder is expected to block with EACCES, named relative to
        // the item's folder.
        QTest::newRow("our read-only folder, kept as it is")
            << tree << Modes{{u"sub/deeper"_qs, 0555}} << QStringList{} << true << EACCES << u"Photos/sub/deeper"_qs;
        // A folder of another owner is expected to block even under GrantOwner.
        QTest::newRow("another's folder")
            << tree << Modes{{u"sub"_qs, 0555}} << QStringList{u"sub"_qs} << false << EACCES << u"Photos/sub"_qs;
        QTest::newRow("another's folder deep inside")
            << tree << Modes{{u"sub/deeper"_qs, 0555}} << QStringList{u"sub/deeper"_qs} << false << EACCES
            << u"Photos/sub/deeper"_qs;
        // Mode 0777 lets anyone remove entries from another's folder, so nothing blocks.
        QTest::newRow("another's open folder")
            << tree << Modes{{u"sub"_qs, 0777}} << QStringList{u"sub"_qs} << false << 0 << QString();
        // With the sticky bit (01777), another owner's file in another owner's folder gives EPERM
        // and is named itself.
        QTest::newRow("another's file in another's sticky folder")
            << tree << Modes{{u"sub"_qs, 01777}} << QStringList{u"sub"_qs, u"sub/b.txt"_qs} << false << EPERM
            << u"Photos/sub/b.txt"_qs;
        // With no files, Photos is made as a plain file.
        QTest::newRow("a file") << QStringList{} << Modes{} << QStringList{} << false << 0 << QString();
    }

    // The check answers what the removal then meets, and touches nothing itself.
    void foreseesTheRemoval()
    {
        QFETCH(QStringList, files);
        QFETCH(Modes, modes);
        QFETCH(QStringList, others);
        QFETCH(bool, accessAsItIs);
        QFETCH(int, error);
        QFETCH(QString, blocker);
        // Leaving items to another owner needs the superuser; without it the row skips.
        if (!others.isEmpty() && ::geteuid() != 0)
            QSKIP("needs the superuser to leave items of another owner in the tree");
        QTemporaryDir dir;
        const QString item = dir.filePath(u"Photos"_qs);
        // An empty file list makes Photos a plain empty file instead of a tree.
        if (files.isEmpty()) {
            QFile file(item);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        for (const QString &file : files) {
            QVERIFY(QDir().mkpath(QFileInfo(item + u'/' + file).path()));
            QFile made(item + u'/' + file);
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.write("x");
        }
        for (const auto &[path, mode] : modes) {
            // An empty path stands for the item itself.
            const QString target = path.isEmpty() ? item : item + u'/' + path;
            QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0);
        }
        QStringList keep;
        for (const QString &path : others)
            keep << item + u'/' + path;
        // The tree is built and its modes set before the scope exists; the check and the removal
        // below run while it lives. As the superuser, the row skips unless the scope took effect.
        UnprivilegedScope unprivileged({dir.path()}, keep);
        if (::getuid() == 0 && !unprivileged.isEffective())
            QSKIP("cannot step down from the superuser");

        const RemovalAccess access = accessAsItIs ? RemovalAccess::AsItIs : RemovalAccess::GrantOwner;
        const QStringList before = statusListing(dir.path());
        QString found;
        QCOMPARE(platform::checkItemRemovable(item, access, &found), error);
        // blocker is relative to the temporary folder: "Photos/sub" becomes its path plus
        // "/Photos/sub"; an empty blocker means found must stay empty.
        QCOMPARE(found, blocker.isEmpty() ? QString() : dir.filePath(blocker));
        QCOMPARE(statusListing(dir.path()), before);
        // The removal fails exactly when the check foretold an error, and the item is left in
        // place exactly then.
        QCOMPARE(platform::removeItemAtPath(item, access) != 0, error != 0);
        QCOMPARE(QFileInfo::exists(item), error != 0);
    }

    void refusesEveryMount_data()
    {
        QTest::addColumn<QString>("mount");   // below the folder, where something is mounted
        QTest::addColumn<QString>("kind");    // "tmpfs", or what a bind mount shows: "folder", "file"
        QTest::addColumn<QString>("locked");  // a folder of ours, below the item, made 0 first
        QTest::addColumn<QString>("blocker"); // relative to the folder

        QTest::newRow("another disk") << u"Photos/backup"_qs << u"tmpfs"_qs << QString() << u"Photos/backup"_qs;
        QTest::newRow("the same disk") << u"Photos/backup"_qs << u"folder"_qs << QString() << u"Photos/backup"_qs;
        QTest::newRow("the same disk, deep inside")
            << u"Photos/sub/deeper/backup"_qs << u"folder"_qs << QString() << u"Photos/sub/deeper/backup"_qs;
        QTest::newRow("a file of the same disk")
            << u"Photos/sub/precious.txt"_qs << u"file"_qs << QString() << u"Photos/sub/precious.txt"_qs;
        // sub gets mode 0 after the mount is made, so the check must find the mount without
        // listing sub.
        QTest::newRow("inside our folder that denies us its content")
            << u"Photos/sub/backup"_qs << u"folder"_qs << u"Photos/sub"_qs << u"Photos/sub/backup"_qs;
        // The mount can also sit on the item itself, as a folder or as a file.
        QTest::newRow("the item itself") << u"Photos"_qs << u"folder"_qs << QString() << u"Photos"_qs;
        QTest::newRow("the item itself, a file") << u"Photos"_qs << u"file"_qs << QString() << u"Photos"_qs;
    }

    // What a mount shows lives elsewhere, on another disk or (a bind mount) on the same one: the
    // check names the mount before anything is touched, and the removal never enters it.
    void refusesEveryMount()
    {
        QFETCH(QString, mount);
        QFETCH(QString, kind);
        QFETCH(QString, locked);
        QFETCH(QString, blocker);
        QTemporaryDir dir;
        const auto unmount = qScopeGuard([&dir] { BindMount::unmountEverythingUnder(dir.path()); });
        const QString elsewhere = dir.filePath(u"elsewhere"_qs);
        QVERIFY(QDir().mkpath(elsewhere));
        // A file bind uses precious.txt directly in elsewhere; a folder bind uses
        // elsewhere/folder, so the file shows through the mount as target/precious.txt.
        const QString precious = kind == u"file" ? elsewhere + u"/precious.txt"_qs
                                                 : elsewhere + u"/folder/precious.txt"_qs;
        const QString item = dir.filePath(u"Photos"_qs);
        // When the item itself is the mount, no tree is made below it.
        if (mount != u"Photos") {
            for (const QString &file : {u"Photos/a.txt"_qs, u"Photos/sub/b.txt"_qs, u"Photos/sub/deeper/c.txt"_qs}) {
                QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(file)).path()));
                QFile made(dir.filePath(file));
                QVERIFY(made.open(QIODevice::WriteOnly));
            }
        }
        const QString target = dir.filePath(mount);
        std::unique_ptr<SmallTmpfs> tmpfs;
        std::unique_ptr<BindMount> bind;
        QString shownAt; // where the precious file shows through the mount
        if (kind == u"tmpfs") {
            // A 1 MiB tmpfs over the target; the precious file has no other home than this tmpfs.
            tmpfs = std::make_unique<SmallTmpfs>(target, 1024 * 1024);
            if (!tmpfs->isMounted())
                QSKIP(qPrintable(tmpfs->reason()));
            shownAt = target + u"/precious.txt"_qs;
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(precious).path()));
            QFile file(precious);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("precious");
            file.close();
            bind = std::make_unique<BindMount>(kind == u"file" ? precious : QFileInfo(precious).path(), target);
            if (!bind->isMounted())
                QSKIP(qPrintable(bind->reason()));
            shownAt = kind == u"file" ? target : target + u"/precious.txt"_qs;
        }
        // Written after mounting so it lands on the tmpfs and not in the folder the mount covers.
        if (kind == u"tmpfs") {
            QFile file(shownAt);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        if (!locked.isEmpty())
            QVERIFY(::chmod(QFile::encodeName(dir.filePath(locked)).constData(), 0) == 0);
        // Declared after the unmount guard, this runs first and gives the locked folder back its
        // rights before the unmounting and the cleanup.
        const auto openUp = qScopeGuard([&] {
            if (!locked.isEmpty())
                ::chmod(QFile::encodeName(dir.filePath(locked)).constData(), 0700);
        });

        const QStringList before = statusListing(dir.path());
        QString found;
        // Even GrantOwner does not get past a mount: EBUSY, whether the mount is another disk or a
        // bind mount.
        QCOMPARE(platform::checkItemRemovable(item, RemovalAccess::GrantOwner, &found), EBUSY);
        QCOMPARE(found, dir.filePath(blocker));
        QCOMPARE(statusListing(dir.path()), before);

        // The removal stops at the mount: what it shows is still there, through it and where it
        // lives.
        QVERIFY(platform::removeItemAtPath(item, RemovalAccess::GrantOwner) != 0);
        QFile shown(shownAt);
        QVERIFY(shown.open(QIODevice::ReadOnly));
        QCOMPARE(shown.readAll(), QByteArray("precious"));
        // For bind mounts the source is also checked where it lives.
        if (kind != u"tmpfs")
            QVERIFY(QFileInfo::exists(precious));
    }

    void aMissingItem()
    {
        QTemporaryDir dir;
        QString found;
        // A missing item gives ENOENT and is named itself as the blocker.
        QCOMPARE(platform::checkItemRemovable(dir.filePath(u"gone"_qs), RemovalAccess::GrantOwner, &found), ENOENT);
        QCOMPARE(found, dir.filePath(u"gone"_qs));
    }
};

QTEST_GUILESS_MAIN(TestRemovalCheck)
#include "tst_removalcheck.moc"
