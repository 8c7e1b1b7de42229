#include "tests/support/RefusedItems.h"
#include "tests/support/UnprivilegedScope.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using Kind = RefusedItems::Kind;

// The measuring tool adds a tree with the walk the encryption job uses: a tree with an item a
// container cannot hold fails, naming the item and why, and leaves no container.
class TestVaultbenchRefusals : public QObject
{
    Q_OBJECT

private slots:
    void refusedItemsAreNamed_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("socket") << Kind::Socket << QStringLiteral("is a socket");
        QTest::newRow("named pipe") << Kind::Pipe << QStringLiteral("is a pipe");
        QTest::newRow("device") << Kind::Device << QStringLiteral("is a device");
        QTest::newRow("name not UTF-8") << Kind::NameNotUtf8 << QStringLiteral("its name is not valid UTF-8");
        QTest::newRow("link target not UTF-8")
            << Kind::LinkTargetNotUtf8 << QStringLiteral("its link target is not valid UTF-8");
        QTest::newRow("attribute name not UTF-8")
            << Kind::AttributeNameNotUtf8 << QStringLiteral("an extended attribute's name is not valid UTF-8");
        QTest::newRow("date before 1970")
            << Kind::DateBefore1970 << QStringLiteral("its modification date is before 1970");
        QTest::newRow("path too long") << Kind::PathTooLong << QStringLiteral("its path is too long");
        QTest::newRow("unreadable folder") << Kind::UnreadableFolder << QStringLiteral("Permission denied");
        QTest::newRow("another disk") << Kind::OtherDisk << QStringLiteral("is a mounted folder");
        QTest::newRow("a folder bound from the same disk")
            << Kind::BoundFolder << QStringLiteral("is a mounted folder");
    }

    void refusedItemsAreNamed()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("Folder"));
        QVERIFY(QDir().mkpath(folder));
        const RefusedItems::Made made = RefusedItems::make(kind, folder);
        if (made.skip)
            QSKIP(made.skip);
        const QString container = dir.filePath(QStringLiteral("out.vault"));

        QProcess tool;
        {
            std::optional<UnprivilegedScope> scope;
            if (kind == Kind::UnreadableFolder) {
                // Only permissions that bind make the folder unreadable; the tool runs as the
                // ordinary user the test steps down to.
                scope.emplace(QStringList{dir.path()});
                if (!scope->isEffective())
                    QSKIP("cannot step down from the superuser");
            }
            tool.setProcessChannelMode(QProcess::MergedChannels);
            tool.start(QStringLiteral(VAULTBENCH_PATH),
                       {QStringLiteral("encrypt"), QStringLiteral("--password"), QStringLiteral("pw"),
                        QStringLiteral("--out"), container, folder});
            QVERIFY(tool.waitForFinished(120000));
        }
        if (kind == Kind::PathTooLong)
            RefusedItems::removeTree(folder);
        const QString output = QString::fromLocal8Bit(tool.readAll());
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() != 0, qPrintable(output));
        // The walk names the item as it is on disk; saving names the record inside the container.
        const QString named = kind == Kind::AttributeNameNotUtf8 ? made.named.mid(dir.path().size()) : made.named;
        QVERIFY2(output.contains(named), qPrintable(output));
        QVERIFY2(output.contains(reason), qPrintable(output));
        QVERIFY(!QFileInfo::exists(container));
    }

    // A source that is a link stands for what it leads to: one that leads to no item is named.
    void aGivenLinkThatLeadsNowhereIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("Documents"));
        QVERIFY(QFile::link(QStringLiteral("Elsewhere/gone"), link));
        const QString container = dir.filePath(QStringLiteral("out.vault"));
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(VAULTBENCH_PATH), {QStringLiteral("encrypt"), QStringLiteral("--password"),
                                                     QStringLiteral("pw"), QStringLiteral("--out"), container, link});
        QVERIFY(tool.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(tool.readAll());
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() != 0, qPrintable(output));
        QVERIFY2(output.contains(link + QStringLiteral(": is a link to an item that is not there")),
                 qPrintable(output));
        QVERIFY(!QFileInfo::exists(container));
    }
};

QTEST_GUILESS_MAIN(TestVaultbenchRefusals)
#include "tst_vaultbenchrefusals.moc"
