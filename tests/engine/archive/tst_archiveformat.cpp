/*
 * Qt Test cases that pin down the byte layout and parsing rules of the vault container: the
 * directory locator at the file's end, the tagged header record fields, the padding of records and
 * previews, the key block size for each AES key length, case-insensitive path lookup in the
 * directory, and the reading of a container stored earlier. Tests that need a real container call
 * saveOne, which writes one source file under the shared temporary directory, applies a per-test
 * setup to a fresh archive and saves it; locatorOf then cuts the locator back out of the saved
 * bytes. Each data-driven slot gets its rows from the matching _data slot, which Qt Test runs
 * first and feeds to QFETCH one row at a time. Every saved container has a name unique to its test
 * and row, so outputs in the shared directory do not overwrite each other.
 */
#include "ArchiveTestSupport.h"

#include "engine/archive/VLArchiveBytes.h"
#include "engine/archive/VLHeaderRecords.h"
#include "platform/files/KeyedArchive.h"

#include <QTemporaryDir>

#include <atomic>
#include <limits>
#include <thread>

using namespace VLArchiveBytes;

namespace {

// Builds the four-byte tag that opens a header record field, taken from a four-character name; the
// array size of 5 counts the terminating zero, so only names of exactly four characters compile.
QByteArray field(const char (&name)[5])
{
    QByteArray out;
    putTag(out, tag(name));
    return out;
}

// The locator of a container file, cut from its end.
QByteArray locatorOf(const QByteArray &container)
{
    // A locator ends with its own total length as a u32 (locatorRoundTripAndSizes checks this), so
    // the last four bytes say how far back it starts; the container must hold at least four bytes,
    // and a length beyond the size makes right() return the whole array.
    const quint32 length = getU32(container.constData() + container.size() - 4);
    return container.right(length);
}

} // namespace

// Each private slot is run by Qt Test as one test case, in declaration order, on a single
// instance, so m_dir and everything written into it last for the whole run.
class TestArchiveFormat : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and removed with its contents when the test object is destroyed; callers
    // keep their paths apart by name.
    QTemporaryDir m_dir;

    // Returns the container path even when saving reported errors; these are only logged with the
    // delegate's events, so callers find out through a later locator load or open that fails.
    QString saveOne(const QString &name, const QByteArray &content,
                    const std::function<void(VLEncryptedArchive &)> &setup)
    {
        const QString source = m_dir.filePath(name + u"/src/item.txt");
        writeFile(source, content);
        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        // The setup runs before the item is added and the archive saved, so password, key length
        // and encryption switches are in place for both steps.
        setup(archive);
        archive.addItemFromRoot(source);
        const QString out = m_dir.filePath(name + u".vault");
        archive.save(out);
        if (!delegate.errors.isEmpty())
            qWarning() << delegate.events;
        return out;
    }

private slots:
    void locatorRoundTripAndSizes()
    {
        VLEncryptedArchiveDirectoryLocator plain;
        // Flags 0x110 carry key code 1 in bits 8 to 15 (see keyBlockSizes) and none of the low
        // bits that the refusal rows tie to an HMAC or a salt.
        plain.setFlags(0x110);
        plain.setDirectoryPosition(4);
        plain.setDirectorySize(123);
        plain.setPasswordHint(QStringLiteral("héllo"));
        QByteArray bytes = plain.save();
        // With those flags the locator is 70 bytes plus the hint's UTF-8 bytes; "héllo" takes 6,
        // so 76 in all.
        QCOMPARE(bytes.size(), 70 + QStringLiteral("héllo").toUtf8().size());
        QCOMPARE(bytes.left(8), QByteArray("HLCTDLVR"));
        // The version follows the eight-byte opening tag at offset 8 and is written as 256 by
        // default.
        QCOMPARE(getU32(bytes.constData() + 8), quint32(256));
        QCOMPARE(bytes.right(8).left(4), QByteArray("DLSZ"));
        QCOMPARE(getU32(bytes.constData() + bytes.size() - 4), quint32(bytes.size()));

        VLEncryptedArchiveDirectoryLocator full;
        full.setFlags(0x11F);
        full.setHmac(QByteArray(32, 'h'));
        full.setSalt(QByteArray(16, 's'));
        full.setPreview(QByteArray(20, 'p'));
        full.setPasswordHint({});
        bytes = full.save();
        // With all low flag bits set, the 32-byte HMAC and 16-byte salt are included and the
        // 20-byte preview adds 8 + 20 more, giving 154 for an empty hint.
        QCOMPARE(bytes.size(), 126 + 8 + 20);

        VLEncryptedArchiveDirectoryLocator read;
        QVERIFY(read.load(bytes));
        QCOMPARE(read.flags(), quint32(0x11F));
        QCOMPARE(read.hmac(), QByteArray(32, 'h'));
        QCOMPARE(read.salt(), QByteArray(16, 's'));
        QCOMPARE(read.preview(), QByteArray(20, 'p'));
        QCOMPARE(read.passwordHint(), QString());
        // The same reader is loaded again with the plain locator: the salt comes back empty, so a
        // load replaces earlier state instead of merging with it.
        QVERIFY(read.load(plain.save()));
        QCOMPARE(read.directorySize(), quint64(123));
        QCOMPARE(read.passwordHint(), QStringLiteral("héllo"));
        QVERIFY(read.salt().isEmpty());
    }

    // Every row is a byte string that load must refuse; most are cut or altered from one valid
    // encrypted locator.
    void locatorRefusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        VLEncryptedArchiveDirectoryLocator good;
        good.setFlags(0x11F);
        good.setHmac(QByteArray(32, 'h'));
        good.setSalt(QByteArray(16, 's'));
        const QByteArray valid = good.save();

        // Eleven bytes cannot even hold the eight-byte tag and the four-byte version.
        QTest::newRow("short") << valid.left(11);
        QByteArray wrongTag = valid;
        wrongTag[0] = 'X';
        QTest::newRow("no HLCT") << wrongTag;
        QTest::newRow("cut before flags") << valid.left(50);
        VLEncryptedArchiveDirectoryLocator noHmac;
        noHmac.setFlags(0x11F);
        noHmac.setSalt(QByteArray(16, 's'));
        // Same flags as the valid locator but no HMAC set, so the flag bit that demands a DHMC
        // field is set while the field is absent.
        QTest::newRow("bit 3 without DHMC") << noHmac.save();
        VLEncryptedArchiveDirectoryLocator noSalt;
        noSalt.setFlags(0x101);
        // Flags 0x101 ask for encryption, yet no salt is stored; plainLocatorNeedsNoSalt shows
        // 0x110 without a salt is accepted.
        QTest::newRow("encrypted without MSLT") << noSalt.save();
        // Dropping nine bytes removes the eight-byte DLSZ trailer and one byte before it, so the
        // hint field ends early.
        QTest::newRow("hint cut") << valid.left(valid.size() - 9);
        VLEncryptedArchiveDirectoryLocator badHint;
        badHint.setFlags(0x100);
        QByteArray badUtf8 = badHint.save();
        // A lone 0xC3 is a UTF-8 lead byte with no continuation byte, so the one-byte hint cannot
        // decode; it is inserted just before the eight-byte trailer.
        badUtf8.insert(badUtf8.size() - 8, "\xc3");
        badUtf8[badUtf8.size() - 8 - 3] = 1; // hint length 1
        QTest::newRow("hint not UTF-8") << badUtf8;
    }

    void locatorRefusals()
    {
        QFETCH(QByteArray, bytes);
        VLEncryptedArchiveDirectoryLocator locator;
        QVERIFY(!locator.load(bytes));
    }

    void plainLocatorNeedsNoSalt()
    {
        VLEncryptedArchiveDirectoryLocator locator;
        locator.setFlags(0x110);
        VLEncryptedArchiveDirectoryLocator read;
        QVERIFY(read.load(locator.save()));
    }

    void defaultContainerLayout()
    {
        // Only a password is set, so every other setting shows its default.
        const QString path = saveOne(QStringLiteral("default"), "content",
                                     [](VLEncryptedArchive &archive) { archive.setPassword(QStringLiteral("pw")); });
        const QByteArray bytes = readFile(path);
        QCOMPARE(bytes.left(4), QByteArray("NBV1"));
        VLEncryptedArchiveDirectoryLocator locator;
        QVERIFY(locator.load(locatorOf(bytes)));
        // By default, files and directory are both encrypted and both HMACs are computed, which
        // gives flags 0x11F and a 128-bit key code.
        QCOMPARE(locator.flags(), quint32(0x11F));
        QCOMPARE(locator.version(), quint32(256));
        QCOMPARE(bytes.right(8).left(4), QByteArray("DLSZ"));
        QCOMPARE(locator.salt().size(), 16);
        QCOMPARE(locator.hmac().size(), 32);
        // The check values are sealed: no plain "RESERVE1" relation is visible.
        QVERIFY((locator.reserved1() ^ locator.reserved2()) != 0x3145565245534552ULL);
    }

    // Columns: AES key length, whether item HMACs are computed, the expected key block size in
    // bytes, and the key code expected in flag bits 8 to 15.
    void keyBlockSizes_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("hmac");
        QTest::addColumn<int>("keyBlock");
        QTest::addColumn<quint32>("keyCode");
        QTest::newRow("128 hmac") << 128 << true << 48 << quint32(1);
        QTest::newRow("128 plain") << 128 << false << 32 << quint32(1);
        QTest::newRow("192 hmac") << 192 << true << 64 << quint32(2);
        QTest::newRow("192 plain") << 192 << false << 48 << quint32(2);
        QTest::newRow("256 hmac") << 256 << true << 64 << quint32(3);
        QTest::newRow("256 plain") << 256 << false << 48 << quint32(3);
    }

    // Two containers with an empty file are saved per row: a fully plain one measures the header
    // record, then one with enciphered items shows how much the key block and cipher padding add.
    void keyBlockSizes()
    {
        QFETCH(int, bits);
        QFETCH(bool, hmac);
        QFETCH(int, keyBlock);
        QFETCH(quint32, keyCode);
        // Without any encryption the directory position tells the plain section's length.
        const QString plainPath = saveOne(QStringLiteral("plain%1%2").arg(bits).arg(hmac), {},
                                          [](VLEncryptedArchive &a) {
                                              // All four switches are off, so nothing is
                                              // enciphered or authenticated and the record is
                                              // stored as is.
                                              a.setEncryptFiles(false);
                                              a.setEncryptDirectory(false);
                                              a.setCalculateFilesHmac(false);
                                              a.setCalculateDirectoryHmac(false);
                                          });
        VLEncryptedArchiveDirectoryLocator plain;
        QVERIFY(plain.load(locatorOf(readFile(plainPath))));
        // Less the four bytes the container opens with, this leaves just the header record's
        // length.
        const quint64 record = plain.directoryPosition() - 4;

        // Enciphered items only: the directory position stays plain.
        const QString path = saveOne(QStringLiteral("files%1%2").arg(bits).arg(hmac), {}, [=](VLEncryptedArchive &a) {
            a.setEncryptDirectory(false);
            a.setCalculateDirectoryHmac(false);
            a.setCalculateFilesHmac(hmac);
            a.setAESKeyBits(quint64(bits));
            a.setPassword(QStringLiteral("pw"));
        });
        VLEncryptedArchiveDirectoryLocator locator;
        QVERIFY(locator.load(locatorOf(readFile(path))));
        // Key codes 1, 2 and 3 stand for 128, 192 and 256 bits; for 0x11F, (0x11F >> 8) & 0xff
        // gives 1.
        QCOMPARE((locator.flags() >> 8) & 0xff, keyCode);
        // An empty compressed file: the header record alone, padded by PKCS#7 (a whole block when aligned).
        const quint64 stream = (record / 16 + 1) * 16;
        // Example: a 40-byte record pads to (40 / 16 + 1) * 16 = 48, while a 48-byte record gains
        // a whole block and becomes 64; for 256 bits with HMAC the directory then starts at 4 + 64
        // + that.
        QCOMPARE(locator.directoryPosition(), 4 + quint64(keyBlock) + stream);
    }

    void paddingField()
    {
        // Sizes 1 to 48 cover three blocks, so each remainder, including zero, is hit three times.
        for (quint64 size = 1; size <= 48; ++size) {
            const QByteArray padding = VLHeaderRecords::paddingField(size);
            if (size % 16 == 0) {
                QVERIFY(padding.isEmpty());
                continue;
            }
            QCOMPARE((size + quint64(padding.size())) % 16, quint64(0));
            QCOMPARE(padding.left(4), QByteArray("FPDN"));
            // The u16 after the four-byte FPDN tag counts the filler bytes that follow the
            // six-byte head.
            QCOMPARE(quint64(getU16(padding.constData() + 4)), quint64(padding.size() - 6));
            QVERIFY(padding.size() >= 7 && padding.size() <= 22);
        }
        // Size 26 is 6 short of 32, but a field is at least 7 bytes long, so it grows by a whole
        // block: 26 + 22 = 48, with 16 filler bytes.
        QCOMPARE(VLHeaderRecords::paddingField(26).size(), 22); // n = 16
    }

    // Columns: preview length, whether the container is encrypted, the size the locator stores,
    // and the size read back after opening.
    void previewPadding_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("readBack");
        QTest::newRow("100") << 100 << true << 112 << 101;
        // An aligned 96-byte preview still grows by a whole block, to 112, as padding always adds
        // at least one byte.
        QTest::newRow("96") << 96 << true << 112 << 97;
        QTest::newRow("1") << 1 << true << 16 << 2;
        QTest::newRow("plain") << 100 << false << 100 << 100;
    }

    void previewPadding()
    {
        QFETCH(int, length);
        QFETCH(bool, encrypted);
        QFETCH(int, stored);
        QFETCH(int, readBack);
        const QByteArray image = sampleNoise(length, 3);
        // The item's content "x" is unrelated to the preview; only the preview's handling is
        // checked.
        const QString path = saveOne(QStringLiteral("preview%1%2").arg(length).arg(encrypted), "x",
                                     [&](VLEncryptedArchive &a) {
                                         a.setPreview(image);
                                         a.setPassword(QStringLiteral("pw"));
                                         // Without encryption the preview is stored at its own
                                         // length, as the "plain" row expects.
                                         if (!encrypted) {
                                             a.setEncryptFiles(false);
                                             a.setEncryptDirectory(false);
                                             a.setCalculateFilesHmac(false);
                                             a.setCalculateDirectoryHmac(false);
                                         }
                                     });
        VLEncryptedArchiveDirectoryLocator locator;
        QVERIFY(locator.load(locatorOf(readFile(path))));
        QCOMPARE(locator.preview().size(), stored);

        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        openWith(archive, delegate, path, QStringLiteral("pw"));
        QCOMPARE(delegate.lastError(), 0);
        QVERIFY(archive.preview());
        // An encrypted preview comes back one byte longer than written, with a trailing zero byte;
        // a plain one comes back unchanged.
        QCOMPARE(archive.preview()->size(), readBack);
        QCOMPARE(archive.preview()->left(length), image);
        if (readBack > length)
            QCOMPARE(archive.preview()->back(), '\0');
    }

    // Each row is the raw field bytes of one header record and whether load accepts them; an empty
    // record is valid.
    void recordParsing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << QByteArray() << true;
        // Two bytes are fewer than one four-byte tag.
        QTest::newRow("two bytes") << QByteArray("FT") << false;
        QTest::newRow("unknown tag") << field("XXXX") + u32(1) << false;
        // Type 2 is also the value written for a link in commonFieldsOfALink; 3 is refused.
        QTest::newRow("type 3") << field("FTYP") + QByteArray(1, '\3') << false;
        QTest::newRow("type 2") << field("FTYP") + QByteArray(1, '\2') << true;
        // FSIZ takes a u64 (see recordFieldsOverrideAndMerge), so four bytes of value end too
        // soon.
        QTest::newRow("value past end") << field("FSIZ") + u32(1) << false;
        // After a complete FPRM field the three bytes left are too few for another tag.
        QTest::newRow("stray bytes") << field("FPRM") + u16(0644) + QByteArray(3, 'x') << false;
        QTest::newRow("path not UTF-8") << field("FPAT") + u16(2) + QByteArray("\xff\xfe") << false;
        // The u16 length says 9 bytes of path, but only 2 follow.
        QTest::newRow("text past end") << field("FPAT") + u16(9) + QByteArray("/a") << false;
        // A padding field's content is skipped whatever it holds.
        QTest::newRow("padding") << field("FPDN") + u16(3) + QByteArray("abc") << true;
        QTest::newRow("FEXA not an archive") << field("FEXA") + u32(3) + QByteArray("abc") << false;
        // 31 bytes, one short of the 32-byte HMAC used throughout these tests.
        QTest::newRow("hmac short") << field("FHMC") + QByteArray(31, 'h') << false;
    }

    void recordParsing()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        // A fresh record per row, so no earlier row's fields affect the result.
        auto record = std::make_shared<VLEncryptedArchiveItem>();
        QCOMPARE(VLHeaderRecords::load(record, content), accepted);
    }

    // A date field holds unsigned milliseconds since 1970: every value a record can count in
    // milliseconds is read back as it stands, whether it was written for a creation or a
    // modification date; larger values are no dates and leave the record without one.
    void datesAreReadAsStored_data()
    {
        QTest::addColumn<quint64>("stored");
        QTest::addColumn<bool>("isDate");
        QTest::newRow("1970") << quint64(0) << true;
        QTest::newRow("ordinary") << quint64(1600000000123) << true;
        QTest::newRow("last of year 9999") << quint64(253402300799999) << true;
        QTest::newRow("year 10000") << quint64(253402300800000) << true;
        QTest::newRow("year 20000") << quint64(568971849600988) << true;
        QTest::newRow("largest count") << quint64(std::numeric_limits<qint64>::max()) << true;
        // 2^63 is one past the largest millisecond count a signed 64-bit QDateTime value can hold.
        QTest::newRow("past the largest count") << quint64(std::numeric_limits<qint64>::max()) + 1 << false;
        QTest::newRow("largest value") << std::numeric_limits<quint64>::max() << false;
    }

    void datesAreReadAsStored()
    {
        QFETCH(quint64, stored);
        QFETCH(bool, isDate);
        auto record = std::make_shared<VLEncryptedArchiveItem>();
        // The same value goes into both creation and modification date; even when it is no date,
        // the record still loads and simply lacks the date.
        QVERIFY(VLHeaderRecords::load(record, field("FMCT") + u64(stored) + field("FMDT") + u64(stored)));
        const platform::FileAttributes attributes = record->attributes();
        for (const std::optional<QDateTime> &date : {attributes.creationDate, attributes.modificationDate}) {
            QCOMPARE(date.has_value(), isDate);
            if (date)
                QCOMPARE(quint64(date->toMSecsSinceEpoch()), stored);
        }
        if (!isDate)
            return;
        // And written back the same.
        record->setPath(QStringLiteral("/dated"));
        // commonFields yields nothing for a record without a path (see commonFieldsOfALink), hence
        // the path set just above.
        const QByteArray fields = *VLHeaderRecords::commonFields(record);
        QVERIFY(fields.contains(QByteArray(field("FMCT") + u64(stored))));
        QVERIFY(fields.contains(QByteArray(field("FMDT") + u64(stored))));
    }

    // An extended attribute with an empty value is stored, and read back, as one.
    void anEmptyAttributeValueIsKept()
    {
        // "flag" maps to an empty byte array, the case whose survival through load is checked.
        const QByteArray archive = platform::KeyedArchive::archivedDataWithRootObject(
            {{QStringLiteral("flag"), QByteArray()}, {QStringLiteral("colour"), "blue"}});
        auto record = std::make_shared<VLEncryptedArchiveItem>();
        QVERIFY(VLHeaderRecords::load(record, field("FEXA") + u32(quint32(archive.size())) + archive));
        const VLExtendedAttributes expected{{QStringLiteral("flag"), QByteArray()}, {QStringLiteral("colour"), "blue"}};
        QCOMPARE(record->extendedAttributes(), expected);
        // The key is present with an empty value rather than dropped.
        QVERIFY(record->extendedAttributes().contains(QStringLiteral("flag")));
    }

    void recordFieldsOverrideAndMerge()
    {
        auto record = std::make_shared<VLEncryptedArchiveItem>();
        const QByteArray first = platform::KeyedArchive::archivedDataWithRootObject({{QStringLiteral("a"), "1"}});
        // The first load sets path, size and one extended attribute; the second, on the same
        // record, must override some fields and merge others.
        QVERIFY(VLHeaderRecords::load(record, field("FPAT") + u16(2) + "/a" + field("FSIZ") + u64(5) + field("FEXA")
                                                  + u32(quint32(first.size())) + first));
        const QByteArray second = platform::KeyedArchive::archivedDataWithRootObject({{QStringLiteral("b"), "2"}});
        QVERIFY(VLHeaderRecords::load(record, field("FPAT") + u16(2) + "/b" + field("FFLG") + u32(16) + field("FCSZ")
                                                  + u64(3) + field("FMDT") + u64(1500) + field("FEXA")
                                                  + u32(quint32(second.size())) + second));
        // A second FPAT replaces the path, while the size from the first load stays because the
        // second carries no FSIZ.
        QCOMPARE(record->path(), QStringLiteral("/b"));
        QCOMPARE(record->size(), quint64(5));
        // Flag value 16 in FFLG marks the record as compressed, alongside the FCSZ compressed
        // size.
        QVERIFY(record->compressed());
        QCOMPARE(record->compressedSize(), quint64(3));
        QCOMPARE(record->attributes().modificationDate->toMSecsSinceEpoch(), qint64(1500));
        // The extended attributes of both loads are merged, giving "a" and "b".
        QCOMPARE(record->extendedAttributes().size(), 2);
    }

    // A path is found in its exact spelling first, then as the first record entered under any
    // spelling of it, whichever of the two spellings came first.
    void recordLookupByCase_data()
    {
        QTest::addColumn<QStringList>("entered");
        QTest::addColumn<QString>("asked");
        // For example, "upper first, exact lower" expects 1: the exact spelling beats the earlier
        // record of another case.
        QTest::addColumn<int>("found"); // index into entered, -1 for none
        const QStringList lowerFirst{QStringLiteral("/a/b.txt"), QStringLiteral("/A/b.txt")};
        const QStringList upperFirst{QStringLiteral("/A/b.txt"), QStringLiteral("/a/b.txt")};
        QTest::newRow("lower first, exact lower") << lowerFirst << QStringLiteral("/a/b.txt") << 0;
        QTest::newRow("lower first, exact upper") << lowerFirst << QStringLiteral("/A/b.txt") << 1;
        QTest::newRow("lower first, other case") << lowerFirst << QStringLiteral("/A/B.TXT") << 0;
        // With no exact match the first record entered wins, whatever its case.
        QTest::newRow("upper first, other case") << upperFirst << QStringLiteral("/A/B.TXT") << 0;
        QTest::newRow("upper first, exact lower") << upperFirst << QStringLiteral("/a/b.txt") << 1;
        QTest::newRow("lower only, other case") << QStringList{QStringLiteral("/a")} << QStringLiteral("/A") << 0;
        QTest::newRow("upper only, lower asked") << QStringList{QStringLiteral("/Ab")} << QStringLiteral("/ab") << 0;
        QTest::newRow("none") << lowerFirst << QStringLiteral("/a/c.txt") << -1;
        // Case-insensitive matching must reach beyond ASCII, here Latin-1 letters with accents.
        QTest::newRow("Latin-1, other case") << QStringList{u"/Ärger/Éa"_qs} << u"/äRGER/éA"_qs << 0;
        QTest::newRow("Greek, other case") << QStringList{u"/ΣΟΦΙΑ"_qs} << u"/σοφια"_qs << 0;
        // Beyond the first plane a character and its other case are each a surrogate pair.
        QTest::newRow("Deseret, other case") << QStringList{u"/\U00010400x"_qs} << u"/\U00010428X"_qs << 0;
        // Neither stored spelling matches exactly, so the first entered is returned.
        QTest::newRow("upper first, then another upper spelling")
            << QStringList{u"/Dir/F"_qs, u"/DIR/f"_qs} << u"/dir/f"_qs << 0;
        QTest::newRow("second upper spelling, exact") << QStringList{u"/Dir/F"_qs, u"/DIR/f"_qs} << u"/DIR/f"_qs << 1;
    }

    void recordLookupByCase()
    {
        QFETCH(QStringList, entered);
        QFETCH(QString, asked);
        QFETCH(int, found);
        VLEncryptedArchive archive;
        QList<VLEncryptedArchiveItemPtr> records;
        for (const QString &path : entered) {
            records.append(std::make_shared<VLEncryptedArchiveItem>());
            records.last()->setPath(path);
            // Records are entered into the directory only; no file on disk is needed for lookup.
            archive.addToDirectory(records.last());
        }
        // found < 0 means the lookup must return no record.
        QCOMPARE(archive.recordAtPath(asked), found < 0 ? nullptr : records.at(found));
    }

    // Every one of many paths finds its own record; a path entered again replaces its record in
    // its place, and its folder lists both.
    void recordsAreFoundAmongManyAndReplacedInPlace()
    {
        VLEncryptedArchive archive;
        QList<VLEncryptedArchiveItemPtr> records;
        // Paths spread over folders /d0 to /d49, with file names alternating between "F" and "f",
        // so case differs between neighbours.
        for (int i = 0; i < 5000; ++i) {
            records.append(std::make_shared<VLEncryptedArchiveItem>());
            records.last()->setPath(QStringLiteral("/d%1/%2%3.txt")
                                        .arg(QString::number(i / 100),
                                             i % 2 ? QStringLiteral("F") : QStringLiteral("f"), QString::number(i)));
            archive.addToDirectory(records.last());
        }
        auto again = std::make_shared<VLEncryptedArchiveItem>();
        again->setPath(records.at(1234)->path());
        // Entering a second record for the path of record 1234 must replace the first in its
        // position in fileRecords.
        archive.addToDirectory(again);
        records[1234] = again;
        QCOMPARE(archive.fileRecords(), records);
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(archive.recordAtPath(records.at(i)->path()), records.at(i));
            // The uppercased path finds the same record, since no two paths differ only by case.
            QCOMPARE(archive.recordAtPath(records.at(i)->path().toUpper()), records.at(i));
        }
        // No index reaches 5000, so this path does not exist in any case.
        QVERIFY(!archive.recordAtPath(QStringLiteral("/d1/f5000.txt")));
        // Folder /d12 holds i from 1200 to 1299, 100 records, and lists the replaced and the
        // replacing record for 1234, giving 101; the folder is asked for in another case.
        QCOMPARE(archive.childRecordsAtPath(QStringLiteral("/D12")).size(), 101);
    }

    void recordKeepsItsHmac_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("hmac");
        QTest::newRow("none") << false << QByteArray();
        QTest::newRow("a section's") << true << sampleNoise(32);
        QTest::newRow("shorter") << true << QByteArray(5, 'h');
        QTest::newRow("empty") << true << QByteArray();
    }

    // The record starts with a 32-byte HMAC, which the second setHmac must overwrite.
    void recordKeepsItsHmac()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, hmac);
        const std::optional<QByteArray> value = present ? std::optional<QByteArray>(hmac) : std::nullopt;
        VLEncryptedArchiveItem record;
        record.setHmac(QByteArray(32, 'x'));
        record.setHmac(value);
        QCOMPARE(record.hmac().has_value(), present);
        // Unlike FHMC parsing, setHmac keeps any length, and an empty array counts as present.
        QCOMPARE(record.hmac().value_or(QByteArray()), hmac);
    }

    void recordFieldsChangeTogether()
    {
        VLEncryptedArchiveItem record;
        record.setRealPath(QStringLiteral("/source/tree"));
        record.setPath(QStringLiteral("/tree"));
        record.setRealPathBelowFolder(QStringLiteral("/source"));
        // update applies all changes of the lambda in one step; fields not touched, such as
        // realPath, keep their values.
        record.update([](VLEncryptedArchiveItem::Fields &fields) {
            fields.path = QStringLiteral("/renamed");
            fields.hmac = QByteArray(32, 'h');
        });
        const VLEncryptedArchiveItem::Fields fields = record.fields();
        QCOMPARE(fields.path, QStringLiteral("/renamed"));
        QCOMPARE(fields.realPath, QStringLiteral("/source/tree"));
        QCOMPARE(fields.hmac, std::optional<QByteArray>(QByteArray(32, 'h')));

        // A reader never sees the size of one update with the compressed size of another.
        std::atomic<bool> torn = false;
        // Reads run on another thread while the loop below writes, and size always equals
        // compressedSize within each update.
        std::thread reader([&] {
            for (int i = 0; i < 20000; ++i) {
                const VLEncryptedArchiveItem::Fields seen = record.fields();
                // A mismatch would mean the reader saw one field from one update and the other
                // from another.
                if (seen.size != seen.compressedSize)
                    torn = true;
            }
        });
        for (quint64 i = 0; i < 20000; ++i)
            record.update([i](VLEncryptedArchiveItem::Fields &changed) {
                changed.size = i;
                changed.compressedSize = i;
            });
        // The flag is checked only after join, once the reader has stopped writing it.
        reader.join();
        QVERIFY(!torn);

        VLEncryptedArchiveDirectoryLocator locator;
        // The locator offers the same update and fields pair as a record.
        locator.update([](VLEncryptedArchiveDirectoryLocator::Fields &changed) {
            changed.directoryPosition = 7;
            changed.directorySize = 9;
        });
        QCOMPARE(locator.fields().directoryPosition, quint64(7));
        QCOMPARE(locator.directorySize(), quint64(9));
    }

    void commonFieldsOfALink()
    {
        const QString target = m_dir.filePath(QStringLiteral("linkdir/target"));
        writeFile(target, "t");
        const QString link = m_dir.filePath(QStringLiteral("linkdir/link"));
        // A relative symbolic link named link pointing at target in the same folder.
        QVERIFY(QFile::link(QStringLiteral("target"), link));
        const VLEncryptedArchiveItemPtr item = VLEncryptedArchiveItem::itemFromPathError(link);
        QVERIFY(item);
        // The destination is kept as written, relative, not resolved to the target's path.
        QCOMPARE(item->linkDestination(), std::optional<QString>(QStringLiteral("target")));
        item->setPath(QStringLiteral("/link"));
        const QByteArray fields = *VLHeaderRecords::commonFields(item);
        // For a link, FTYP 2 comes first, size and permissions are written as zero, and no dates,
        // owner or group fields follow.
        QVERIFY(fields.startsWith(QByteArray(field("FTYP") + QByteArray(1, '\2'))));
        QVERIFY(fields.contains(QByteArray(field("FSIZ") + u64(0))));
        QVERIFY(fields.contains(QByteArray(field("FPRM") + u16(0))));
        QVERIFY(!fields.contains("FMDT"));
        QVERIFY(!fields.contains("FMCT"));
        QVERIFY(!fields.contains("FOWN"));
        QVERIFY(!fields.contains("FGRP"));
        // The path field closes the fields: a u16 length of 5 followed by "/link".
        QVERIFY(fields.endsWith(QByteArray(field("FPAT") + u16(5) + "/link")));
        item->setPath({});
        // With an empty path commonFields yields nothing.
        QVERIFY(!VLHeaderRecords::commonFields(item));
    }

    void longTextsAreCutAtACharacterBoundary()
    {
        const QString text = QString(32767, u'a') + QStringLiteral("ééé");
        // 65535 is the largest value a u16 length prefix can hold; the cut must not end inside the
        // two bytes of an "é".
        const QByteArray cut = utf8Cut(text, 65535);
        QVERIFY(cut.size() <= 65535);
        QVERIFY(decodeUtf8(cut.constData(), cut.size()));
    }

    void emptyCompressedFileHasNoData()
    {
        // Empty content: the item has a header record but no data bytes.
        const QString path = saveOne(QStringLiteral("empty"), {},
                                     [](VLEncryptedArchive &a) { a.setPassword(QStringLiteral("pw")); });
        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        openWith(archive, delegate, path, QStringLiteral("pw"));
        QCOMPARE(archive.fileRecords().size(), 1);
        const VLEncryptedArchiveItemPtr record = archive.fileRecords().first();
        QVERIFY(record->compressed());
        QCOMPARE(record->compressedSize(), quint64(0));
        // The type identifier is still recorded for an empty file.
        QCOMPARE(record->UTI(), QStringLiteral("public.plain-text"));
    }

    // A container kept from an earlier build: the format must keep reading it.
    void storedContainerStillReads()
    {
        // Test data folder path is given at build time by VAULTINE_TEST_DATA_DIR.
        const QString fixture = QStringLiteral(VAULTINE_TEST_DATA_DIR "/archive/greetings.vault");
        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        openWith(archive, delegate, fixture, QStringLiteral("vaultine"));
        // The last delegate event must be the end of the opening operation, with no error after
        // it.
        QCOMPARE(delegate.events.last(), QStringLiteral("finished EncryptedArchiveOperationOpening"));
        QCOMPARE(archive.passwordHint(), QStringLiteral("the usual"));
        QCOMPARE(archive.childRecordsAtPath().size(), 1);
        // The lookup uses a lowercase spelling, while extraction below writes the folder as
        // "Greetings".
        QVERIFY(archive.recordAtPath(QStringLiteral("/greetings/hello.txt")));
        QTemporaryDir out;
        archive.extractAllItems(out.path());
        QCOMPARE(delegate.lastError(), 0);
        QCOMPARE(readFile(out.filePath(QStringLiteral("Greetings/hello.txt"))), QByteArray("Hello, Vaultine!\n"));
        // symLinkTarget returns an absolute path, so this holds whether the link was stored
        // relative or absolute.
        QCOMPARE(QFile::symLinkTarget(out.filePath(QStringLiteral("Greetings/link"))),
                 out.filePath(QStringLiteral("Greetings/hello.txt")));
    }
};

// Creates a QCoreApplication without a GUI and runs every slot of the test class.
QTEST_GUILESS_MAIN(TestArchiveFormat)
#include "tst_archiveformat.moc"
