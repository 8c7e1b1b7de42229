/*
 * Tests ConfinedFolder, which opens one folder and then makes folders, files and symbolic links
 * under it by relative path, reporting POSIX error numbers. Each test opens a folder in a fresh
 * QTemporaryDir and checks both the returned error and what actually appeared on disk. Several
 * tests run twice, once with the kernel resolving the whole path and once walking one component at
 * a time. They flip a static switch for this and restore kernel resolution through a scope guard.
 * TreeSnapshot compares the surrounding tree before and after, so a refused path is shown to have
 * made nothing.
 */
#include "platform/files/ConfinedFolder.h"
#include "tests/support/TreeSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// Returns the whole file, or an empty array when it can't be opened, so a missing file compares as
// empty.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text with a NUL between its two parts: the system would read only the first.
QString withNul(const QString &before, const QString &after = {})
{
    // QChar(u'\0') puts a real NUL into the QString, which Qt strings carry, unlike a C string.
    return before + QChar(u'\0') + after;
}

} // namespace

class TestConfinedFolder : public QObject
{
    Q_OBJECT

private slots:
    void relativePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("a/b/c.txt") << true;
        // Names that merely contain dots are ordinary names; only a whole component that is a dot
        // or two dots is refused.
        QTest::newRow("dots in names") << QStringLiteral("a/..b/c..") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("absolute") << QStringLiteral("/a") << false;
        QTest::newRow("parent") << QStringLiteral("a/../b") << false;
        QTest::newRow("dot") << QStringLiteral("./a") << false;
        QTest::newRow("double slash") << QStringLiteral("a//b") << false;
        QTest::newRow("trailing slash") << QStringLiteral("a/") << false;
        // Each NUL row would read as another path once cut at the NUL: two dots, one dot, a
        // trailing slash, or a shorter name.
        QTest::newRow("parent cut at a NUL") << withNul(QStringLiteral(".."), QStringLiteral("x/y")) << false;
        QTest::newRow("dot cut at a NUL") << withNul(QStringLiteral(".")) << false;
        QTest::newRow("NUL alone") << withNul(QStringLiteral("a/")) << false;
        QTest::newRow("NUL inside a name") << withNul(QStringLiteral("a"), QStringLiteral("b")) << false;
        // A lone high surrogate has no valid UTF-8 form; the paired one in the next row is a
        // single code point and is accepted.
        QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(char16_t(0xd800)) << false;
        QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F600") << true;
    }

    void relativePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        // The static check and a real folder must agree: every invalid row also makes createFolder
        // return EINVAL.
        QCOMPARE(platform::ConfinedFolder::isValidRelativePath(path), valid);
        QTemporaryDir dir;
        platform::ConfinedFolder folder;
        // open returns 0 on success and an error number otherwise.
        QCOMPARE(folder.open(dir.path()), 0);
        if (!valid)
            QCOMPARE(folder.createFolder(path), EINVAL);
    }

    // Paths that the system would read as another one are refused before anything is made,
    // whichever way the path is resolved; nothing inside or beside the folder changes.
    void hostilePathsMakeNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("kernelResolution");
        const QList<std::pair<const char *, QString>> paths = {
            {"parent cut at a NUL", withNul(QStringLiteral(".."), QStringLiteral("x"))},
            {"inside a parent cut at a NUL", withNul(QStringLiteral(".."), QStringLiteral("x/y"))},
            {"beyond a NUL", withNul(QStringLiteral("x"), QStringLiteral("/.."))},
            {"dot cut at a NUL", withNul(QStringLiteral("."))},
            {"inside a dot cut at a NUL", withNul(QStringLiteral("."), QStringLiteral("/y"))},
            {"NUL alone", withNul(QString())},
            {"lone surrogate", QStringLiteral("x") + QChar(char16_t(0xdc00))},
        };
        // Each hostile path becomes two rows, one per resolution mode.
        for (const auto &[name, path] : paths) {
            QTest::addRow("%s, resolved by the kernel", name) << path << true;
            QTest::addRow("%s, one component at a time", name) << path << false;
        }
    }

    void hostilePathsMakeNothing()
    {
        QFETCH(QString, path);
        QFETCH(bool, kernelResolution);
        // The switch is static, so the guard sets kernel resolution back even when a check fails
        // part way.
        platform::ConfinedFolder::setKernelResolution(kernelResolution);
        const auto restore = qScopeGuard([] { platform::ConfinedFolder::setKernelResolution(true); });
        QTemporaryDir outer;
        const QString inside = outer.filePath(QStringLiteral("inside"));
        // A real subfolder x exists, so a path cut down to x, or one resolving into it, would find
        // somewhere to write.
        QVERIFY(QDir().mkpath(inside + u"/x"));
        // The snapshot covers outer, not only inside, so anything made beside inside through a
        // parent path would show too.
        const QStringList before = TreeSnapshot::of(outer.path());
        platform::ConfinedFolder folder;
        QCOMPARE(folder.open(inside), 0);

        QCOMPARE(folder.createFolder(path), EINVAL);
        int error = 0;
        // createFile reports its error through the pointer and returns a PosixFile that is not
        // open.
        QVERIFY(!folder.createFile(path, 0600, &error).isOpen());
        QCOMPARE(error, EINVAL);
        QCOMPARE(folder.createSymbolicLink(path, QStringLiteral("target")), EINVAL);
        QVERIFY(!folder.openFolder(path, &error).isOpen());
        QCOMPARE(error, EINVAL);
        QCOMPARE(TreeSnapshot::of(outer.path()), before);
    }

    // A link is made to the destination it is given, or not at all.
    void linkDestinationCutAtANul()
    {
        QTemporaryDir dir;
        platform::ConfinedFolder folder;
        QCOMPARE(folder.open(dir.path()), 0);
        QCOMPARE(folder.createSymbolicLink(QStringLiteral("link"), withNul(QStringLiteral("a"), QStringLiteral("b"))),
                 EINVAL);
        // No link may exist at all, not even one to the shortened target.
        QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("link"))).isSymLink());
    }

    void createsInsideAndNeverThroughLinks_data()
    {
        QTest::addColumn<bool>("kernelResolution");
        QTest::newRow("resolved by the kernel") << true;
        QTest::newRow("one component at a time") << false;
    }

    void createsInsideAndNeverThroughLinks()
    {
        QFETCH(bool, kernelResolution);
        platform::ConfinedFolder::setKernelResolution(kernelResolution);
        const auto restore = qScopeGuard([] { platform::ConfinedFolder::setKernelResolution(true); });
        QTemporaryDir dir;
        QTemporaryDir outside;
        platform::ConfinedFolder folder;
        QCOMPARE(folder.open(dir.path()), 0);
        QCOMPARE(folder.createFolder(QStringLiteral("d")), 0);
        // Creating the same folder again gives EEXIST instead of succeeding.
        QCOMPARE(folder.createFolder(QStringLiteral("d")), EEXIST);
        // The link's target is stored as given; only the link's own path is confined.
        QCOMPARE(folder.createSymbolicLink(QStringLiteral("d/link"), QStringLiteral("../elsewhere")), 0);
        // symLinkTarget resolves the relative target against the link's folder, so the parent of d
        // lands back in dir.
        QCOMPARE(QFile::symLinkTarget(dir.filePath(QStringLiteral("d/link"))),
                 dir.filePath(QStringLiteral("elsewhere")));
        int error = -1;
        platform::PosixFile file = folder.createFile(QStringLiteral("d/f.txt"), 0600, &error);
        QVERIFY(file.isOpen());
        QCOMPARE(error, 0);
        QVERIFY(file.writeAll("data", 4));
        file.close();
        QCOMPARE(contents(dir.filePath(QStringLiteral("d/f.txt"))), QByteArray("data"));
        // A missing middle folder is not created on the way: the call gives ENOENT.
        QCOMPARE(folder.createFile(QStringLiteral("missing/f.txt"), 0600, &error).isOpen(), false);
        QCOMPARE(error, ENOENT);

        // A link on the way is not a folder to descend into.
        QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("out"))));
        // out is a link to a folder outside; a path through it gives ENOTDIR instead of making
        // anything in outside.
        QCOMPARE(folder.createFolder(QStringLiteral("out/x")), ENOTDIR);
        QVERIFY(!folder.createFile(QStringLiteral("out/y"), 0600, &error).isOpen());
        QCOMPARE(error, ENOTDIR);
        QCOMPARE(folder.createSymbolicLink(QStringLiteral("out/z"), QStringLiteral("/")), ENOTDIR);
        // A link deeper down is refused the same way, for files and for nested folders.
        QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("d/deeper-out"))));
        QVERIFY(!folder.createFile(QStringLiteral("d/deeper-out/y"), 0600, &error).isOpen());
        QCOMPARE(error, ENOTDIR);
        QCOMPARE(folder.createFolder(QStringLiteral("d/deeper-out/x/y")), ENOTDIR);
        // Nothing reached the outside folder through either link.
        QVERIFY(QDir(outside.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        // Nothing already in the file's place is written into or replaced, a link (and its target)
        // or a file alike: the creation fails.
        const QString target = outside.filePath(QStringLiteral("target.txt"));
        QFile targetFile(target);
        QVERIFY(targetFile.open(QIODevice::WriteOnly));
        targetFile.write("keep");
        targetFile.close();
        // link-in-place points at a file outside that holds the word keep.
        QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("link-in-place"))));
        QVERIFY(!folder.createFile(QStringLiteral("link-in-place"), 0600, &error).isOpen());
        // EEXIST, with the link left as it was and its target's contents unchanged.
        QCOMPARE(error, EEXIST);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link-in-place"))).isSymLink());
        QCOMPARE(contents(target), QByteArray("keep"));
        QVERIFY(!folder.createFile(QStringLiteral("d/f.txt"), 0600, &error).isOpen());
        QCOMPARE(error, EEXIST);
        QCOMPARE(contents(dir.filePath(QStringLiteral("d/f.txt"))), QByteArray("data"));
        // The exact-name check is case-sensitive: d/F.txt does not match the existing d/f.txt.
        QVERIFY(folder.listsExactName(QStringLiteral("d/f.txt")));
        QVERIFY(!folder.listsExactName(QStringLiteral("d/F.txt")));

        // A folder is opened inside only, never through a link, in its place or on the way.
        QVERIFY(folder.openFolder(QStringLiteral("d"), &error).isOpen());
        QCOMPARE(error, 0);
        QCOMPARE(folder.createFolder(QStringLiteral("d/e")), 0);
        QVERIFY(folder.openFolder(QStringLiteral("d/e"), &error).isOpen());
        QVERIFY(QDir().mkpath(outside.filePath(QStringLiteral("deeper"))));
        // A link to a folder, a path through such a link, and a regular file each give ENOTDIR.
        for (const QString &path : {QStringLiteral("out"), QStringLiteral("out/deeper"), QStringLiteral("d/f.txt")}) {
            QVERIFY(!folder.openFolder(path, &error).isOpen());
            QCOMPARE(error, ENOTDIR);
        }
        QVERIFY(!folder.openFolder(QStringLiteral("missing"), &error).isOpen());
        QCOMPARE(error, ENOENT);
    }
};

// Runs the tests under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestConfinedFolder)
#include "tst_confinedfolder.moc"
