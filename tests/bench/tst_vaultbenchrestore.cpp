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
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(VAULTBENCH_PATH), arguments);
        if (!tool.waitForFinished(120000))
            return QStringLiteral("did not finish: ") + tool.errorString();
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
        if (workspace.skipReason())
            QSKIP(workspace.skipReason());
        const QString source = workspace.source();
        const QString container = workspace.path(QStringLiteral("locked.vault"));
        const QString out = workspace.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QCOMPARE(run({QStringLiteral("encrypt"), QStringLiteral("--password"), QStringLiteral("pw"),
                      QStringLiteral("--out"), container, source}),
                 QString());
        QCOMPARE(run({QStringLiteral("decrypt"), QStringLiteral("--password"), QStringLiteral("pw"), container, out}),
                 QString());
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
        file.write(QByteArray(256 * 1024, 'n'));
        file.close();
        const QString backing = dir.filePath(QStringLiteral("backing"));
        QVERIFY(QDir().mkpath(backing));
        QCOMPARE(run({QStringLiteral("encrypt"), QStringLiteral("--password"), QStringLiteral("pw"),
                      QStringLiteral("--out"), backing + QStringLiteral("/notes.vault"), source}),
                 QString());
        QFile container(backing + QStringLiteral("/notes.vault"));
        QVERIFY(container.open(QIODevice::ReadOnly));
        const QByteArray bytes = container.readAll();
        container.close();
        TestFuse disk(backing, dir.filePath(QStringLiteral("disk")),
                      {QStringLiteral("--direct-io"), QStringLiteral("--fail-reads-after"),
                       QString::number(bytes.size() / 2), QStringLiteral("--fail-errno"), QString::number(EIO)});
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.reason()));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));

        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(VAULTBENCH_PATH),
                   {QStringLiteral("decrypt"), QStringLiteral("--password"), QStringLiteral("pw"),
                    dir.filePath(QStringLiteral("disk/notes.vault")), out});
        QVERIFY(tool.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(tool.readAll());
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY2(output.contains(QStringLiteral("could not read the container from its disk: ")
                                 + QString::fromLocal8Bit(std::strerror(EIO))),
                 qPrintable(output));
        QVERIFY(QDir(out).isEmpty());
        QVERIFY(container.open(QIODevice::ReadOnly));
        QCOMPARE(container.readAll(), bytes);
    }
};

QTEST_GUILESS_MAIN(TestVaultbenchRestore)
#include "tst_vaultbenchrestore.moc"
