/*
 * Runs the tool at VAULTBENCH_PATH as a separate process and checks what a decrypt restores in
 * three cases: a read-only tree handled by an ordinary user, a container read through a disk that
 * fails partway, and a source given as a link. Each test writes its inputs into a temporary place.
 * It runs encrypt and then decrypt through the tool's command line, then compares the restored
 * files with the inputs. The helper run gives an empty string on success, so each QCOMPARE against
 * QString() prints the tool's own output when it fails.
 */
#include "tests/support/ReadOnlyTree.h"
#include "tests/support/TestFuse.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

class TestVaultbenchRestore : public QObject
{
    Q_OBJECT

private:
    // Runs the tool to its end; its output on failure.
    static QString run(const QStringList &arguments)
    {
        // Standard error is merged into standard output, so the returned text carries the tool's
        // messages from either channel.
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(VAULTBENCH_PATH), arguments);
        // The wait is bounded at 120000 ms, two minutes; a tool still running then is reported as
        // not finished, so the test does not hang.
        if (!tool.waitForFinished(120000))
            return QStringLiteral("did not finish: ") + tool.errorString();
        // A crash counts as a failure through the exit status even when the exit code reads 0; any
        // nonzero code is reported with everything the tool printed.
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return QStringLiteral("exit %1: ").arg(tool.exitCode()) + QString::fromLocal8Bit(tool.readAll());
        return {};
    }

private slots:
    // An ordinary user encrypts and decrypts a tree of read-only files and folders with extended
    // attributes, and gets it back as it was.
    void readOnlyTreeRoundTrips()
    {
        // The tool runs as the ordinary user the workspace steps down to.
        const ReadOnlyTree::Workspace workspace;
        // A non-null reason means the workspace could not be set up, and the test is skipped
        // rather than failed.
        if (workspace.skipReason())
            QSKIP(workspace.skipReason());
        const QString source = workspace.source();
        const QString container = workspace.path(QStringLiteral("locked.vault"));
        const QString out = workspace.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // Encrypt writes the container named after --out; the source comes last.
        QCOMPARE(run({QStringLiteral("encrypt"), QStringLiteral("--password"), QStringLiteral("pw"),
                      QStringLiteral("--out"), container, source}),
                 QString());
        // Decrypt takes the container and then the folder to restore into.
        QCOMPARE(run({QStringLiteral("decrypt"), QStringLiteral("--password"), QStringLiteral("pw"), container, out}),
                 QString());
        // The restored tree is expected at out/Locked; differences lists the mismatches it finds,
        // so an empty list is a pass.
        QCOMPARE(ReadOnlyTree::differences(source, out + u"/Locked"), QStringList());
    }

    // A container on a disk whose reads fail is told as a read that failed, with the system's
    // reason, not as a damaged container; nothing is restored and the container is not written.
    void aContainerOnAFailingDiskIsToldAsSuch()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 256 KiB of one byte makes a container big enough that a failure set at half its size
        // falls partway through the read.
        file.write(QByteArray(256 * 1024, 'n'));
        file.close();
        const QString backing = dir.filePath(QStringLiteral("backing"));
        QVERIFY(QDir().mkpath(backing));
        // The container is written straight into backing, not through the mount, so this step
        // cannot fail because of the disk.
        QCOMPARE(run({QStringLiteral("encrypt"), QStringLiteral("--password"), QStringLiteral("pw"),
                      QStringLiteral("--out"), backing + QStringLiteral("/notes.vault"), source}),
                 QString());
        QFile container(backing + QStringLiteral("/notes.vault"));
        QVERIFY(container.open(QIODevice::ReadOnly));
        // The bytes are kept so the test can later prove that the failed decrypt left the
        // container unchanged.
        const QByteArray bytes = container.readAll();
        container.close();
        // Mounts backing at dir/disk through TestFuse, with --fail-reads-after set to half the
        // container's size (integer division) and EIO as --fail-errno. A container of 262201
        // bytes, for example, gives 131100. The checks below expect reads through the mount to end
        // with EIO.
        TestFuse disk(backing, dir.filePath(QStringLiteral("disk")),
                      {QStringLiteral("--direct-io"), QStringLiteral("--fail-reads-after"),
                       QString::number(bytes.size() / 2), QStringLiteral("--fail-errno"), QString::number(EIO)});
        // Without a working mount the test is skipped with the reason TestFuse gives.
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.reason()));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));

        // Run directly instead of through run, because failure is the expected outcome here and
        // both the exit code and the text are needed.
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(VAULTBENCH_PATH),
                   {QStringLiteral("decrypt"), QStringLiteral("--password"), QStringLiteral("pw"),
                    dir.filePath(QStringLiteral("disk/notes.vault")), out});
        QVERIFY(tool.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(tool.readAll());
        // The message must carry the system's own text for EIO from strerror, decoded the same way
        // as the tool's output.
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY2(output.contains(QStringLiteral("could not read the container from its disk: ")
                                 + QString::fromLocal8Bit(std::strerror(EIO))),
                 qPrintable(output));
        // The out folder created above must still have no entries.
        QVERIFY(QDir(out).isEmpty());
        // The same QFile is reopened at its backing path, bypassing the mount, and must still hold
        // the bytes read before the decrypt.
        QVERIFY(container.open(QIODevice::ReadOnly));
        QCOMPARE(container.readAll(), bytes);
    }

    // A source that is a link is stored as what it leads to, under the link's name; a link
    // inside it stays a link.
    void aGivenLinkIsStoredAsWhatItLeadsTo_data()
    {
        // Each row gives where the link leads, whether the link holds that path made absolute, and
        // whether it leads to a folder or to a file.
        QTest::addColumn<QString>("destination"); // relative to the link's folder
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<bool>("folder");
        QTest::newRow("to a folder, relative") << QStringLiteral("../Elsewhere/Real Docs") << false << true;
        // Made absolute, dir/Home/../Elsewhere/Real Docs is cleaned to dir/Elsewhere/Real Docs.
        QTest::newRow("to a folder, absolute") << QStringLiteral("../Elsewhere/Real Docs") << true << true;
        QTest::newRow("to a file, relative") << QStringLiteral("../Elsewhere/real.txt") << false << false;
        QTest::newRow("to a file, absolute") << QStringLiteral("../Elsewhere/real.txt") << true << false;
    }

    void aGivenLinkIsStoredAsWhatItLeadsTo()
    {
        QFETCH(QString, destination);
        QFETCH(bool, absolute);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Creates any missing parent folders first, and gives false if the file cannot be opened
        // or fewer bytes than given are written.
        const auto write = [](const QString &path, const QByteArray &content) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
        };
        QVERIFY(write(dir.filePath(QStringLiteral("Elsewhere/Real Docs/a.txt")), "a"));
        QVERIFY(write(dir.filePath(QStringLiteral("Elsewhere/Real Docs/sub/b.txt")), QByteArray(70000, 'b')));
        // inner is a relative link from sub to Real Docs/a.txt, so it leads to the right file only
        // if it is restored as a link inside the restored folder.
        QVERIFY(QFile::link(QStringLiteral("../a.txt"), dir.filePath(QStringLiteral("Elsewhere/Real Docs/sub/inner"))));
        QVERIFY(write(dir.filePath(QStringLiteral("Elsewhere/real.txt")), "the real notes"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Home"))));
        const QString name = folder ? QStringLiteral("Documents") : QStringLiteral("notes.txt");
        const QString link = dir.filePath(QStringLiteral("Home/") + name);
        // The link sits in Home, so a relative destination such as ../Elsewhere/real.txt resolves
        // from there.
        QVERIFY(QFile::link(
            absolute ? QDir::cleanPath(dir.filePath(QStringLiteral("Home/") + destination)) : destination, link));
        const QString container = dir.filePath(QStringLiteral("out.vault"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // The link itself is passed as the source, not its destination.
        QCOMPARE(run({QStringLiteral("encrypt"), QStringLiteral("--password"), QStringLiteral("pw"),
                      QStringLiteral("--out"), container, link}),
                 QString());
        QCOMPARE(run({QStringLiteral("decrypt"), QStringLiteral("--password"), QStringLiteral("pw"), container, out}),
                 QString());

        // Restored under the link's name, so at out/Documents or out/notes.txt.
        const QFileInfo restored(out + u'/' + name);
        QVERIFY(!restored.isSymLink());
        // A file that cannot be opened yields an empty array, which fails every content comparison
        // below.
        const auto read = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        if (!folder) {
            QVERIFY(restored.isFile());
            QCOMPARE(read(restored.filePath()), QByteArray("the real notes"));
            return;
        }
        QVERIFY(restored.isDir());
        QCOMPARE(read(restored.filePath() + QStringLiteral("/a.txt")), QByteArray("a"));
        QCOMPARE(read(restored.filePath() + QStringLiteral("/sub/b.txt")), QByteArray(70000, 'b'));
        const QFileInfo inner(restored.filePath() + QStringLiteral("/sub/inner"));
        QVERIFY(inner.isSymLink());
        // symLinkTarget gives the absolute path the link resolves to. Here ../a.txt, taken from
        // restored/sub, lands on restored/a.txt, so the link leads into the restored tree and not
        // back to the source.
        QCOMPARE(QFile::symLinkTarget(inner.filePath()), restored.filePath() + QStringLiteral("/a.txt"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestVaultbenchRestore)
#include "tst_vaultbenchrestore.moc"
