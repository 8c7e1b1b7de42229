#include "engine/archive/VLEncryptedArchiveDirectoryLocator.h"
#include "engine/archive/VLHeaderRecords.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/CraftedContainer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

using Write = std::function<bool(const QString &)>;

// What the tool may map in all: a few hundred MiB with room for its workers, far less than any
// claim below.
quint64 addressSpace()
{
    return 256 * AddressSpaceLimit::MiB + AddressSpaceLimit::workersAllowance();
}

} // namespace

Q_DECLARE_METATYPE(Write)

// The measuring tool, given a container whose lengths claim gigabytes (holes of a sparse file),
// refuses it as damaged with the usual error and stays within a small address space: it never
// ends in an abort.
class TestVaultbenchClaims : public QObject
{
    Q_OBJECT

private slots:
    void claimsAreRefusedAsDamaged_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QStringList>("lines");
        constexpr quint32 fourGiB = CraftedContainer::fourGiB;
        QTest::newRow("a directory record claiming 2 GiB")
            << Write([](const QString &path) { return CraftedContainer::writeDirectoryClaims(path, {0x80000000u}); })
            << QStringList{QStringLiteral("error 1106")};
        QTest::newRow("three directory records claiming 4 GiB each") << Write([](const QString &path) {
            return CraftedContainer::writeDirectoryClaims(path, {fourGiB, fourGiB, fourGiB});
        }) << QStringList{QStringLiteral("error 1106")};
        QTest::newRow("a locator claiming 4 GiB")
            << Write([](const QString &path) { return CraftedContainer::writeLocatorClaim(path, fourGiB); })
            << QStringList{QStringLiteral("error 1104")};
        QTest::newRow("a preview a byte past its bound") << Write([](const QString &path) {
            return CraftedContainer::writePreviewClaim(path, VLEncryptedArchiveDirectoryLocator::maxPreviewSize + 1);
        }) << QStringList{QStringLiteral("error 1104")};
        QTest::newRow("a local header claiming 4 GiB")
            << Write([](const QString &path) { return CraftedContainer::writeLocalHeaderClaim(path, fourGiB); })
            << QStringList{QStringLiteral("item /ab"), QStringLiteral("1206"), QStringLiteral("error 1207")};
        // Each within its bound, together more than the tool may map.
        QTest::newRow("sixteen local headers as long as one can be") << Write([](const QString &path) {
            return CraftedContainer::writeLocalHeaderClaim(path, VLHeaderRecords::maxLocalHeaderSize, 16);
        }) << QStringList{QStringLiteral("item /ab"), QStringLiteral("1206"), QStringLiteral("error 1207")};
    }

    void claimsAreRefusedAsDamaged()
    {
        QFETCH(Write, write);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString container = dir.filePath(QStringLiteral("sent.vault"));
        QVERIFY(write(container));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));

        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        AddressSpaceLimit::applyTo(tool, addressSpace());
        tool.start(QStringLiteral(VAULTBENCH_PATH),
                   {QStringLiteral("decrypt"), QStringLiteral("--password"), QStringLiteral("pw"), container, out});
        QVERIFY(tool.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(tool.readAll());
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit, qPrintable(output));
        QCOMPARE(tool.exitCode(), 1);
        QCOMPARE(output.split(u'\n', Qt::SkipEmptyParts), lines);
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestVaultbenchClaims)
#include "tst_vaultbenchclaims.moc"
