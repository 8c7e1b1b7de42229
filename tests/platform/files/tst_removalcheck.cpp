#include "platform/files/FileOperations.h"
#include "tests/support/UnprivilegedScope.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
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
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status = {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        listing << path + u' ' + QString::number(status.st_mode, 8) + u' ' + QString::number(status.st_uid);
    }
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

        const QStringList tree{u"a.txt"_qs, u"sub/b.txt"_qs, u"sub/deeper/c.txt"_qs};
        QTest::newRow("ours") << tree << Modes{} << QStringList{} << false << 0 << QString();
        QTest::newRow("our read-only folders")
            << tree << Modes{{u"sub/deeper"_qs, 0555}, {u"sub"_qs, 0500}, {QString(), 0555}} << QStringList{} << false
            << 0 << QString();
        QTest::newRow("our unreadable folder")
            << tree << Modes{{u"sub"_qs, 0}} << QStringList{} << false << 0 << QString();
        QTest::newRow("our read-only folder, kept as it is")
            << tree << Modes{{u"sub/deeper"_qs, 0555}} << QStringList{} << true << EACCES << u"Photos/sub/deeper"_qs;
        QTest::newRow("another's folder")
            << tree << Modes{{u"sub"_qs, 0555}} << QStringList{u"sub"_qs} << false << EACCES << u"Photos/sub"_qs;
        QTest::newRow("another's folder deep inside")
            << tree << Modes{{u"sub/deeper"_qs, 0555}} << QStringList{u"sub/deeper"_qs} << false << EACCES
            << u"Photos/sub/deeper"_qs;
        QTest::newRow("another's open folder")
            << tree << Modes{{u"sub"_qs, 0777}} << QStringList{u"sub"_qs} << false << 0 << QString();
        QTest::newRow("another's file in another's sticky folder")
            << tree << Modes{{u"sub"_qs, 01777}} << QStringList{u"sub"_qs, u"sub/b.txt"_qs} << false << EPERM
            << u"Photos/sub/b.txt"_qs;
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
        if (!others.isEmpty() && ::geteuid() != 0)
            QSKIP("needs the superuser to leave items of another owner in the tree");
        QTemporaryDir dir;
        const QString item = dir.filePath(u"Photos"_qs);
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
            const QString target = path.isEmpty() ? item : item + u'/' + path;
            QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0);
        }
        QStringList keep;
        for (const QString &path : others)
            keep << item + u'/' + path;
        UnprivilegedScope unprivileged({dir.path()}, keep);
        if (::getuid() == 0 && !unprivileged.isEffective())
            QSKIP("cannot step down from the superuser");

        const RemovalAccess access = accessAsItIs ? RemovalAccess::AsItIs : RemovalAccess::GrantOwner;
        const QStringList before = statusListing(dir.path());
        QString found;
        QCOMPARE(platform::checkItemRemovable(item, access, &found), error);
        QCOMPARE(found, blocker.isEmpty() ? QString() : dir.filePath(blocker));
        QCOMPARE(statusListing(dir.path()), before);
        QCOMPARE(platform::removeItemAtPath(item, access) != 0, error != 0);
        QCOMPARE(QFileInfo::exists(item), error != 0);
    }

    void aMissingItem()
    {
        QTemporaryDir dir;
        QString found;
        QCOMPARE(platform::checkItemRemovable(dir.filePath(u"gone"_qs), RemovalAccess::GrantOwner, &found), ENOENT);
        QCOMPARE(found, dir.filePath(u"gone"_qs));
    }
};

QTEST_GUILESS_MAIN(TestRemovalCheck)
#include "tst_removalcheck.moc"
