#include "ArchiveTestSupport.h"

#include "engine/archive/VLEncryptedArchiveDirectoryLocator.h"
#include "engine/archive/VLHeaderRecords.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/CraftedContainer.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

enum class Claim {
    DirectoryRecords,
    Locator,
    Preview,
    LocalHeader,
    LocalHeaders,
};

// The codes of one opening and, when it opened, one extraction: the operation's error and the
// item's own.
struct Codes
{
    qint64 opening = 0;
    qint64 extraction = 0;
    qint64 item = 0;

    qint64 packed() const { return opening << 32 | extraction << 16 | item; }
    static Codes unpacked(qint64 value) { return {value >> 32, (value >> 16) & 0xffff, value & 0xffff}; }
};

// What the address space of the process that opens a crafted container may grow by: a few
// hundred MiB with room for the workers, far less than the claims below.
quint64 headroom()
{
    return 192 * AddressSpaceLimit::MiB + AddressSpaceLimit::workersAllowance();
}

} // namespace

Q_DECLARE_METATYPE(Claim)

// A container whose length fields claim more than their structure can hold is refused as
// damaged before anything is taken in for the claim: opened and restored in a process whose
// address space has a few hundred MiB to spare, each ends in the usual error, never in an abort.
// The claims are holes of sparse files: gigabytes long, a few KB on disk.
class TestArchiveClaims : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void claimsAreRefusedWithinASmallAddressSpace_data()
    {
        QTest::addColumn<Claim>("claim");
        QTest::addColumn<QList<quint32>>("lengths");
        QTest::addColumn<qint64>("opening");
        QTest::addColumn<qint64>("item");
        constexpr quint32 fourGiB = CraftedContainer::fourGiB;
        constexpr quint32 recordBound = VLHeaderRecords::maxDirectoryRecordSize;

        QTest::newRow("a directory record claiming 2 GiB")
            << Claim::DirectoryRecords << QList<quint32>{0x80000000u} << qint64(1106) << qint64(0);
        QTest::newRow("three directory records claiming 4 GiB each")
            << Claim::DirectoryRecords << QList<quint32>{fourGiB, fourGiB, fourGiB} << qint64(1106) << qint64(0);
        QTest::newRow("a directory record a byte past its bound")
            << Claim::DirectoryRecords << QList<quint32>{recordBound + 1} << qint64(1106) << qint64(0);
        // Each within the bound, together 4 GiB: the reading ahead holds a few of them at most.
        QTest::newRow("four thousand directory records as long as one can be")
            << Claim::DirectoryRecords << QList<quint32>(4096, recordBound) << qint64(1106) << qint64(0);
        QTest::newRow("a locator claiming 4 GiB")
            << Claim::Locator << QList<quint32>{fourGiB} << qint64(1104) << qint64(0);
        QTest::newRow("a locator a byte past its bound")
            << Claim::Locator << QList<quint32>{VLEncryptedArchiveDirectoryLocator::maxSize + 1} << qint64(1104)
            << qint64(0);
        QTest::newRow("a preview a byte past its bound")
            << Claim::Preview << QList<quint32>{VLEncryptedArchiveDirectoryLocator::maxPreviewSize + 1} << qint64(1104)
            << qint64(0);
        QTest::newRow("a preview as long as one can be")
            << Claim::Preview << QList<quint32>{VLEncryptedArchiveDirectoryLocator::maxPreviewSize} << qint64(0)
            << qint64(0);
        QTest::newRow("a local header claiming 4 GiB")
            << Claim::LocalHeader << QList<quint32>{fourGiB} << qint64(0) << qint64(1206);
        // Each within the bound, together more than the process may map: workers take them in
        // one at a time.
        QTest::newRow("sixteen local headers as long as one can be")
            << Claim::LocalHeaders << QList<quint32>(16, VLHeaderRecords::maxLocalHeaderSize) << qint64(0)
            << qint64(1206);
        QTest::newRow("a local header a byte past its bound")
            << Claim::LocalHeader << QList<quint32>{VLHeaderRecords::maxLocalHeaderSize + 1} << qint64(0)
            << qint64(1206);
    }

    void claimsAreRefusedWithinASmallAddressSpace()
    {
        QFETCH(Claim, claim);
        QFETCH(QList<quint32>, lengths);
        QFETCH(qint64, opening);
        QFETCH(qint64, item);
        const QString path = m_dir.filePath(QStringLiteral("%1.vault").arg(QString::fromUtf8(QTest::currentDataTag())));
        bool written = false;
        switch (claim) {
        case Claim::DirectoryRecords:
            written = CraftedContainer::writeDirectoryClaims(path, lengths);
            break;
        case Claim::Locator:
            written = CraftedContainer::writeLocatorClaim(path, lengths.first());
            break;
        case Claim::Preview:
            written = CraftedContainer::writePreviewClaim(path, lengths.first());
            break;
        case Claim::LocalHeader:
            written = CraftedContainer::writeLocalHeaderClaim(path, lengths.first());
            break;
        case Claim::LocalHeaders:
            written = CraftedContainer::writeLocalHeaderClaim(path, lengths.first(), int(lengths.size()));
            break;
        }
        QVERIFY(written);
        const QString out = m_dir.filePath(QStringLiteral("out-%1").arg(QString::fromUtf8(QTest::currentDataTag())));
        QVERIFY(QDir().mkpath(out));

        const AddressSpaceLimit::Outcome outcome = AddressSpaceLimit::runInChild(headroom(), [&] {
            VLEncryptedArchive archive;
            RecordingDelegate delegate;
            openWith(archive, delegate, path, QStringLiteral("pw"));
            Codes codes;
            codes.opening = delegate.lastError();
            if (archive.isOpened()) {
                archive.extractAllItems(out);
                codes.extraction = delegate.lastError();
                codes.item = delegate.lastUnderlying().code();
            }
            archive.closeArchive();
            return codes.packed();
        });
        QVERIFY2(outcome.returned, qPrintable(outcome.description()));
        const Codes codes = Codes::unpacked(outcome.value);
        QCOMPARE(codes.opening, opening);
        QCOMPARE(codes.extraction, item ? qint64(VLArchiveErrorExtractItem) : qint64(0));
        QCOMPARE(codes.item, item);
        // Nothing is made for an item whose header is refused.
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/ab")));
    }

    // What the writer stores stays within what a reader takes: an item whose local header would
    // be longer fails the saving, naming the item; a preview that would be longer is left out,
    // and the container opens.
    void theWriterStaysWithinTheBounds()
    {
        const QString source = m_dir.filePath(QStringLiteral("source/item.txt"));
        writeFile(source, "the item's content");
        auto save = [&](const std::function<void(VLEncryptedArchive &)> &setup, RecordingDelegate &delegate) {
            VLEncryptedArchive archive;
            archive.setDelegate(&delegate);
            archive.addItemFromRoot(source, m_dir.filePath(QStringLiteral("source")));
            archive.setPassword(QStringLiteral("pw"));
            setup(archive);
            const QString out = m_dir.filePath(QStringLiteral("written%1.vault").arg(delegate.events.size()));
            archive.save(out);
            return out;
        };

        RecordingDelegate tooLong;
        const QString refused = save(
            [](VLEncryptedArchive &archive) {
                archive.fileRecords().first()->setExtendedAttributes(
                    {{QStringLiteral("big"), QByteArray(qsizetype(VLHeaderRecords::maxLocalHeaderSize), 'x')}});
            },
            tooLong);
        QCOMPARE(tooLong.lastError(), qint64(VLArchiveErrorLocalHeader));
        QCOMPARE(tooLong.lastErrorItem()->path(), QStringLiteral("/item.txt"));
        QVERIFY(!QFileInfo::exists(refused));

        RecordingDelegate largePreview;
        const QString written = save(
            [](VLEncryptedArchive &archive) {
                archive.setPreview(QByteArray(qsizetype(VLEncryptedArchiveDirectoryLocator::maxPreviewSize), 'p'));
            },
            largePreview);
        QCOMPARE(largePreview.lastError(), qint64(0));
        VLEncryptedArchive archive;
        RecordingDelegate opening;
        openWith(archive, opening, written, QStringLiteral("pw"));
        QCOMPARE(opening.lastError(), qint64(0));
        QCOMPARE(archive.preview(), std::nullopt);
        QCOMPARE(archive.fileRecords().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestArchiveClaims)
#include "tst_archiveclaims.moc"
