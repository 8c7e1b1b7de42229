/*
 * Checks FolderListing::isGoneFromTree against seven changes made to a file after its way down
 * from a tree root was recorded. Each row builds tree/outer/inner/item.txt in a fresh temporary
 * folder, records every step of the way with met(), applies its change, and compares the verdict
 * with the row's expected value. met() reads status through FolderListing::statusAtPath and
 * identityOf, so the recorded steps carry the same identity and birth time a walk would give them.
 */
#include "platform/files/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using platform::FolderListing;

// Whether an item that its name no longer leads to is gone: only one that no longer exists is,
// not one renamed, or in a renamed folder, nor one whose name or number another item took.
class tst_FolderListing : public QObject
{
    Q_OBJECT

private:
    static bool writeFile(const QString &path)
    {
        QFile file(path);
        // The parent is everything before the last '/', so "/t/a/b.txt" makes "/t/a" first; true
        // only if the folders, the open and the one-byte write all succeed.
        return QDir().mkpath(path.left(path.lastIndexOf(u'/'))) && file.open(QIODevice::WriteOnly)
               && file.write("x") == 1;
    }

    // The item as a walk meets it: its identity and its birth.
    static FolderListing::Met met(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        struct statx status = {};
        // Starts with the path and an empty identity; if the status read fails, the item is
        // returned that way, with no identity and no birth.
        FolderListing::Met item{native, {}};
        if (FolderListing::statusAtPath(native, &status) != 0)
            return item;
        item.identity = FolderListing::identityOf(status);
        // Birth time is set only when the file system reports it, and then bornFrom and bornTo are
        // the same instant in nanoseconds: 2 s and 5 ns gives 2000000005.
        if (status.stx_mask & STATX_BTIME) {
            item.bornFrom = std::int64_t(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec;
            item.bornTo = item.bornFrom;
        }
        return item;
    }

private slots:
    void anItemIsGoneOnlyWhenItNoLongerExists_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("gone");
        QTest::newRow("deleted") << QStringLiteral("delete") << true;
        QTest::newRow("its folder deleted with it") << QStringLiteral("delete folder") << true;
        QTest::newRow("its name taken by a new file") << QStringLiteral("make again") << true;
        QTest::newRow("its number given to a new file") << QStringLiteral("reuse number") << true;
        QTest::newRow("renamed in its folder") << QStringLiteral("rename") << false;
        QTest::newRow("its folder renamed") << QStringLiteral("rename folder") << false;
        QTest::newRow("its folder's folder renamed") << QStringLiteral("rename folder's folder") << false;
    }
    void anItemIsGoneOnlyWhenItNoLongerExists()
    {
        QFETCH(QString, change);
        QFETCH(bool, gone);
        QTemporaryDir dir;
        const QString tree = dir.path() + QStringLiteral("/tree");
        const QString item = tree + QStringLiteral("/outer/inner/item.txt");
        QVERIFY(writeFile(item));
        // The root comes first and the item last, so way.back() is the item's own record.
        const std::vector<FolderListing::Met> way{met(tree), met(tree + QStringLiteral("/outer")),
                                                  met(tree + QStringLiteral("/outer/inner")), met(item)};
        if (change == u"delete") {
            QVERIFY(QFile::remove(item));
        } else if (change == u"delete folder") {
            QVERIFY(QDir(tree + QStringLiteral("/outer/inner")).removeRecursively());
        } else if (change == u"make again") {
            QVERIFY(QFile::remove(item));
            QVERIFY(writeFile(item));
        } else if (change == u"reuse number") {
            QVERIFY(QFile::remove(item));
            bool reused = false;
            // Makes up to 50 new files in the item's folder and stops at the first whose identity
            // equals the deleted item's.
            for (int i = 0; i < 50 && !reused; ++i) {
                const QString other = tree + QStringLiteral("/outer/inner/new-%1").arg(i);
                QVERIFY(writeFile(other));
                reused = met(other).identity == way.back().identity;
            }
            // Whether a number comes back depends on the file system, so the row is skipped rather
            // than failed.
            if (!reused)
                QSKIP("the file system gave no new file the number of the deleted one");
        } else if (change == u"rename") {
            QVERIFY(QFile::rename(item, item + QStringLiteral(".renamed")));
        } else if (change == u"rename folder") {
            QVERIFY(QDir().rename(tree + QStringLiteral("/outer/inner"), tree + QStringLiteral("/outer/renamed")));
        } else {
            // The only row left renames outer, two levels above the item.
            QVERIFY(QDir().rename(tree + QStringLiteral("/outer"), tree + QStringLiteral("/renamed")));
        }
        // Only what was recorded before the change is passed in, so the verdict has to come from
        // what is on disk now.
        QCOMPARE(FolderListing::isGoneFromTree(way), gone);
    }
};

QTEST_GUILESS_MAIN(tst_FolderListing)
#include "tst_folderlisting.moc"
