/*
 * Checks how an encrypted container reports failures while opening, extracting and saving. Each
 * case builds a container from files under a temporary folder, then either patches its bytes at
 * offsets found by searching for field tags or injects a fault: a read fault, a file creation
 * hook, a file size limit, a small or exFAT disk, or a restore write hook. It then opens and
 * extracts the container through a RecordingDelegate and compares the reported codes, the nested
 * underlying errors, the event list and what was left on disk. The helpers share m_dir and
 * m_counter, so every call to next() yields a fresh path and cases never reuse one another's
 * files.
 */
#include "ArchiveTestSupport.h"

#include "engine/archive/VLArchiveBytes.h"
#include "engine/archive/VLArchiveReader.h"
#include "engine/archive/VLItemRefusal.h"
#include "engine/archive/VLReadFailure.h"
#include "engine/files/VLDiskRefusal.h"
#include "platform/crypto/AesCbcCipher.h"
#include "platform/crypto/CryptoFunctions.h"
#include "platform/files/ConfinedFolder.h"
#include "platform/files/FileOperations.h"
#include "tests/support/ExfatDisk.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReadFault.h"
#include "tests/support/RefusedItems.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TreeSnapshot.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <zlib.h>

using namespace VLArchiveBytes;

namespace {

// Settings for a saved container, all on by default. Options{} gives a fully enciphered,
// HMAC-checked, compressed container.
struct Options
{
    bool encryptFiles = true;
    bool encryptDirectory = true;
    // Takes effect only together with the matching encryption switch, because container() ANDs it
    // with encryptFiles and with encryptDirectory.
    bool hmacs = true;
    bool compress = true;
};

// The offset of the n-th occurrence of a text in the bytes.
qsizetype find(const QByteArray &bytes, const char *text, int occurrence = 0)
{
    // Starting at -1 makes the first search begin at offset 0, and each further round resumes one
    // byte past the previous hit. For "ABAB" and "AB" with occurrence 1, the first hit is 0, the
    // search resumes at 1 and returns 2.
    qsizetype at = -1;
    for (int i = 0; i <= occurrence; ++i) {
        // Any missing occurrence ends the search at once with -1, so callers get -1 rather than
        // the offset of an earlier hit.
        at = bytes.indexOf(text, at + 1);
        if (at < 0)
            return -1;
    }
    return at;
}

// Overwrites exactly four bytes with the encoding putU32 produces, which is the same encoding
// getU32 reads back. The size stays the same, so offsets measured on the unpatched bytes remain
// valid.
void patchU32(QByteArray &bytes, qsizetype at, quint32 value)
{
    QByteArray field;
    putU32(field, value);
    bytes.replace(at, 4, field);
}

// Eight-byte counterpart of patchU32, with the same encoding as putU64 and getU64 and the same
// unchanged size.
void patchU64(QByteArray &bytes, qsizetype at, quint64 value)
{
    QByteArray field;
    putU64(field, value);
    bytes.replace(at, 8, field);
}

// Text with a NUL between its two parts: the system would read only the first.
QString withNul(const QString &before, const QString &after = {})
{
    // QString stores the NUL as an ordinary character, so the record keeps both parts while a
    // C-string view of it stops at the NUL.
    return before + QChar(u'\0') + after;
}

// The last four bytes hold a length counted back from the end of the file, the tail itself
// included. For a 1000-byte file whose last four bytes read 64, the locator starts at 936.
qsizetype locatorStart(const QByteArray &bytes)
{
    return bytes.size() - qsizetype(getU32(bytes.constData() + bytes.size() - 4));
}

// The error a delegate heard, with its underlying error, as the jobs pass it on.
VLError reportedError(const QVariantMap &info)
{
    // Takes the main error from keyError. Only when the delegate was also given keyUnderlyingError
    // is that error attached as the main error's user info, which is the chain that
    // VLReadFailure::systemErrorOf and the item checks inspect.
    VLError error = info.value(VLEncryptedArchiveConstants::keyError).value<VLError>();
    if (info.contains(VLEncryptedArchiveConstants::keyUnderlyingError))
        error.setUserInfo({{VLEncryptedArchiveConstants::keyUnderlyingError,
                            info.value(VLEncryptedArchiveConstants::keyUnderlyingError)}});
    return error;
}

} // namespace

class TestArchiveErrors : public QObject
{
    Q_OBJECT

private:
    // Holds every file the cases make. It is removed with the test object, so cases need not clean
    // up.
    QTemporaryDir m_dir;
    // Only ever grows, so names built from it never repeat within a run.
    int m_counter = 0;

    QString next(const QString &suffix = QStringLiteral(".vault"))
    {
        // For example, the first call with "-src" gives "case1-src", and a following plain call
        // gives "case2.vault".
        return m_dir.filePath(QStringLiteral("case%1%2").arg(++m_counter).arg(suffix));
    }

    // A container holding one file "/ab" with the given content.
    QByteArray container(const QByteArray &content, const Options &options,
                         const QString &password = QStringLiteral("pw"),
                         const std::optional<QByteArray> &preview = std::nullopt)
    {
        // A fresh source folder per container, so the single item is always "/ab" relative to it.
        const QString folder = next(QStringLiteral("-src"));
        writeFile(folder + u"/ab", content);
        VLEncryptedArchive archive;
        archive.setEncryptFiles(options.encryptFiles);
        archive.setEncryptDirectory(options.encryptDirectory);
        // HMACs are only requested for sections that are enciphered. The plain containers used by
        // plain() therefore carry no HMAC fields.
        archive.setCalculateFilesHmac(options.hmacs && options.encryptFiles);
        archive.setCalculateDirectoryHmac(options.hmacs && options.encryptDirectory);
        archive.setCompressFiles(options.compress);
        archive.setPassword(password);
        archive.setPreview(preview);
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        // Using the folder as root is what makes the recorded path "/ab", the text that later
        // cases search for with find().
        archive.addItemFromRoot(folder + u"/ab", folder);
        const QString out = next();
        archive.save(out);
        // A failed save is only logged. The bytes read back are still returned, so a broken
        // container shows up in the log and in the comparisons that follow.
        if (!delegate.errors.isEmpty())
            qWarning() << "saving failed" << delegate.events;
        return readFile(out);
    }

    // The bytes of a container holding the record as it stands.
    QByteArray containerOf(const VLEncryptedArchiveItemPtr &record)
    {
        // Adds the record directly, so whatever path, size or attributes the caller set on it are
        // written as they stand. The password matches the "pw" that extractError opens with.
        VLEncryptedArchive archive;
        archive.addToDirectory(record);
        archive.setPassword(QStringLiteral("pw"));
        const QString path = next();
        archive.save(path);
        return readFile(path);
    }

    // Nothing is enciphered, so tags such as "HDDR", "FLCT" and the path text "/ab" sit in the
    // clear where find() can reach them.
    QByteArray plain(const QByteArray &content = "some content of the item", bool compress = false)
    {
        return container(content, Options{false, false, false, compress});
    }

    // Returns -1 when the bytes could not be written, 0 when the container opened, and otherwise
    // the delegate's last error code.
    qint64 openError(const QByteArray &bytes, const QString &password = QStringLiteral("pw"),
                     RecordingDelegate *given = nullptr)
    {
        // Each call writes to its own new path, so a failed or half-open archive from an earlier
        // call cannot interfere.
        const QString path = next();
        if (!writeBytes(path, bytes))
            return -1;
        VLEncryptedArchive archive;
        RecordingDelegate local;
        // Callers pass their own delegate when they need to inspect its events or answers
        // afterwards.
        RecordingDelegate &delegate = given ? *given : local;
        openWith(archive, delegate, path, password);
        // QVERIFY returns from the function it sits in. Wrapping it in a lambda lets it fail the
        // test without breaking openError's qint64 return.
        if (delegate.lastError())
            [&] { QVERIFY(!archive.isOpened()); }();
        return delegate.lastError();
    }

    // Opens and extracts; returns the extraction's code and the item's own code.
    QPair<qint64, qint64> extractError(const QByteArray &bytes, const QString &destination = {},
                                       RecordingDelegate *given = nullptr)
    {
        // Writes the bytes, opens them with "pw" and, if that succeeded, extracts everything.
        const QString path = next();
        writeBytes(path, bytes);
        VLEncryptedArchive archive;
        RecordingDelegate local;
        RecordingDelegate &delegate = given ? *given : local;
        openWith(archive, delegate, path, QStringLiteral("pw"));
        // An opening failure comes back negated with an item code of 0, so callers can tell it
        // from an extraction failure. badRecordPaths expects -VLArchiveErrorDirectoryRecord this
        // way.
        if (delegate.lastError())
            return {-delegate.lastError(), 0};
        const QString out = destination.isEmpty() ? next(QStringLiteral("-out")) : destination;
        // Extraction into a folder that does not exist is itself an error (see
        // extractionNeedsAnOpenContainerAndAFolder), so the destination is created first.
        QDir().mkpath(out);
        archive.extractAllItems(out);
        // The second value is the code of the underlying error, which names the item's own failure
        // beneath VLArchiveErrorExtractItem.
        return {delegate.lastError(), delegate.lastUnderlying().code()};
    }

private slots:
    // Each row damages one part of a valid plain container and names the code that opening must
    // report for it.
    void openingErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("code");
        const QByteArray good = plain();
        // Computed once from the intact bytes. Every patch below keeps the size, so this offset
        // also holds for each damaged copy.
        const qsizetype locator = locatorStart(good);

        QTest::newRow("not a container") << QByteArray("hello world, this is not a container") << qint64(1102);
        QTest::newRow("empty file") << QByteArray() << qint64(1102);
        // Seven bytes, one fewer than the eight-byte tail that the locator length is read from.
        QTest::newRow("shorter than 8 bytes") << QByteArray("NBV1abc") << qint64(1103);
        QByteArray noTail = good;
        // Changes the byte eight from the end, where the row name places the "DLSZ" tag.
        noTail[noTail.size() - 8] = 'X';
        QTest::newRow("no DLSZ") << noTail << qint64(1103);
        QByteArray longLocator = good;
        // A locator length equal to the file size would put the locator's start at offset 0, on
        // top of everything else.
        patchU32(longLocator, longLocator.size() - 4, quint32(good.size()));
        QTest::newRow("locator longer than the file") << longLocator << qint64(1103);
        QByteArray badLocator = good;
        // The first byte of the locator, which the row name treats as its tag.
        badLocator[locator] = 'X';
        QTest::newRow("locator damaged") << badLocator << qint64(1104);
        QByteArray farDirectory = good;
        // The 64-bit field at locator+24 is set to the file size, so the place it points to lies
        // past the last byte.
        patchU64(farDirectory, locator + 24, quint64(good.size()));
        QTest::newRow("directory past the end") << farDirectory << qint64(1104);
        QByteArray newer = good;
        // The 32-bit field at locator+8 holds the version. 257 is refused here, while
        // missingFileAndAcceptedVersions shows that 0 is accepted.
        patchU32(newer, locator + 8, 257);
        QTest::newRow("version 257") << newer << qint64(1105);
        QByteArray badRecord = good;
        // In a plain container the first "HDDR" is the directory record, so opening reaches it
        // before any item is read.
        badRecord[find(good, "HDDR")] = 'X';
        QTest::newRow("not HDDR") << badRecord << qint64(1106);
        QByteArray zeroPosition = good;
        // The eight bytes after the "FLCT" tag hold the item's local header position. Zero is
        // refused while the directory is being read.
        patchU64(zeroPosition, find(good, "FLCT") + 4, 0);
        QTest::newRow("local header position 0") << zeroPosition << qint64(1106);
        QByteArray unknownField = good;
        // Occurrence 1 is the directory's copy of the field. itemErrors patches occurrence 0, the
        // local header's copy, and expects an extraction failure instead.
        unknownField.replace(find(good, "FPRM", 1), 4, "FXXX");
        QTest::newRow("unknown field") << unknownField << qint64(1106);
        // Bytes that a lenient decoder would read as "." or as a NUL.
        QByteArray overlongDot = good;
        // Occurrence 1 of "/ab" is the path in the directory record, so opening, not extraction,
        // must refuse it.
        overlongDot.replace(find(good, "/ab", 1), 3, QByteArray("/\xC0\xAE", 3));
        QTest::newRow("path with an overlong dot") << overlongDot << qint64(1106);
        QByteArray overlongNul = good;
        overlongNul.replace(find(good, "/ab", 1), 3, QByteArray("/\xC0\x80", 3));
        QTest::newRow("path with an overlong NUL") << overlongNul << qint64(1106);
        QByteArray nul = good;
        // Three bytes are passed explicitly, so the NUL really replaces "b" instead of ending the
        // text.
        nul.replace(find(good, "/ab", 1), 3, QByteArray("/.\0", 3));
        QTest::newRow("path cut at a NUL") << nul << qint64(1106);
        QByteArray keyCode = good;
        // Byte 53 of the locator is set to 4, a value opening must refuse with its own code.
        keyCode[locator + 53] = 4;
        QTest::newRow("key code 4") << keyCode << qint64(1107);
    }

    // Besides the code, checks that exactly one error was reported, that the opening was
    // announced, that it never finished, and that the error names the opening operation.
    void openingErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, code);
        RecordingDelegate delegate;
        QCOMPARE(openError(bytes, QStringLiteral("pw"), &delegate), code);
        QCOMPARE(delegate.errors.size(), 1);
        QCOMPARE(delegate.events.first(), QStringLiteral("started EncryptedArchiveOperationOpening"));
        QVERIFY(!delegate.events.contains(QStringLiteral("finished EncryptedArchiveOperationOpening")));
        QCOMPARE(delegate.errors.first().value(VLEncryptedArchiveConstants::keyOperation).toString(),
                 VLEncryptedArchiveConstants::operationOpening);
    }

    void missingFileAndAcceptedVersions()
    {
        RecordingDelegate delegate;
        VLEncryptedArchive archive;
        // No file was written at this path, so the system's "no such file" comes through as the
        // underlying error.
        openWith(archive, delegate, m_dir.filePath(QStringLiteral("missing.vault")), QStringLiteral("pw"));
        QCOMPARE(delegate.lastError(), VLArchiveErrorOpenArchive);
        QCOMPARE(delegate.lastUnderlying(), VLError::posix(ENOENT));
        QCOMPARE(delegate.events.first(), QStringLiteral("started EncryptedArchiveOperationOpening"));

        QByteArray old = plain();
        // Version 0 in the same field that openingErrors sets to 257 must still open.
        patchU32(old, locatorStart(old) + 8, 0);
        QCOMPARE(openError(old), 0);
        QCOMPARE(openError(plain()), 0);
    }

    void passwordErrors()
    {
        const QByteArray bytes = container("secret", Options{});
        const QString path = next();
        writeBytes(path, bytes);
        {
            VLEncryptedArchive archive;
            archive.setPassword(QString());
            // openArchive is given no delegate here, so the cases below repeat the check with one.
            archive.openArchive(path); // no delegate: the caller only sees the closed state
            QVERIFY(!archive.isOpened());
        }
        RecordingDelegate none;
        // The delegate answers the password request with an error, so opening ends with "password
        // needed" instead of asking again.
        none.answered = VLEncryptedArchiveDelegate::Callback::OperationError;
        QCOMPARE(openError(bytes, QString(), &none), qint64(VLArchiveErrorPasswordNeeded));
        RecordingDelegate wrong;
        wrong.answered = VLEncryptedArchiveDelegate::Callback::OperationError;
        QCOMPARE(openError(bytes, QStringLiteral("nope"), &wrong), qint64(VLArchiveErrorWrongPassword));
        RecordingDelegate cancels;
        // With the delegate's default answer, exactly one request is made before opening gives up
        // with the same code.
        QCOMPARE(openError(bytes, QString(), &cancels), qint64(VLArchiveErrorPasswordNeeded));
        QCOMPARE(cancels.passwordRequests, 1);
        // A plain container needs no password at all.
        RecordingDelegate plainDelegate;
        // A container from plain() opens without a password and without the delegate ever being
        // asked for one.
        QCOMPARE(openError(plain(), QString(), &plainDelegate), 0);
        QCOMPARE(plainDelegate.passwordRequests, 0);
    }

    void directoryHmacMismatch()
    {
        QByteArray bytes = container("content", Options{});
        // Checking that the tag lies after the locator's start confirms that the directory HMAC
        // sits in the tail and not in an item.
        const qsizetype hmac = find(bytes, "DHMC", 0);
        QVERIFY(hmac > locatorStart(bytes));
        // Flips the lowest bit of the byte ten past the tag, leaving the length and everything
        // else intact.
        bytes[hmac + 10] = char(bytes[hmac + 10] ^ 1);
        RecordingDelegate fails;
        QCOMPARE(openError(bytes, QStringLiteral("pw"), &fails), qint64(VLArchiveErrorDirectoryHmac));
        QCOMPARE(fails.hmacMismatchCount, 1);
        // A directory mismatch is reported without an item, unlike itemHmacMismatch, where the
        // mismatch names "/ab".
        QVERIFY(!fails.mismatches.first());
        RecordingDelegate goesOn;
        // Setting hmacAction to 0 makes the delegate answer the mismatch by continuing, so opening
        // succeeds even though the mismatch was still reported once.
        goesOn.hmacAction = 0;
        QCOMPARE(openError(bytes, QStringLiteral("pw"), &goesOn), 0);
        QCOMPARE(goesOn.hmacMismatchCount, 1);
        // Without a delegate answer the mismatch is an error.
        RecordingDelegate silent;
        silent.answered = VLEncryptedArchiveDelegate::Callback::OperationError;
        QCOMPARE(openError(bytes, QStringLiteral("pw"), &silent), qint64(VLArchiveErrorDirectoryHmac));
    }

    void previewThatDoesNotDecipher()
    {
        // Re-seal the preview under the master key with a last byte above 16.
        QByteArray bytes = container("content", Options{}, QStringLiteral("pw"), QByteArray(40, 'p'));
        const qsizetype locator = locatorStart(bytes);
        // The sixteen bytes after "MSLT" are the salt. The check that follows makes sure this is
        // the copy in the tail.
        const QByteArray salt = bytes.mid(find(bytes, "MSLT", 0) + 4, 16);
        QVERIFY(find(bytes, "MSLT") > locator);
        platform::crypto::SecureBytes key(16);
        // Derives a 16-byte key from "pw" with PBKDF2-HMAC-SHA256 over 4096 rounds. Feeding it to
        // AES below gives AES-128 over the forged preview.
        QCOMPARE(platform::crypto::pbkdf2HmacSha256(platform::crypto::SecureBytes(QByteArray("pw")), salt, 4096, key),
                 platform::crypto::CryptoStatus::Success);
        // Three 16-byte blocks. A last byte of 32 is larger than any valid padding length for a
        // 16-byte block, so removing the padding after deciphering must fail.
        QByteArray sealed(48, 'x');
        sealed[47] = 32;
        // The 48 bytes are enciphered in place in CBC mode, leaving the buffer the same size as
        // the original sealed preview.
        QCOMPARE(platform::crypto::AesCbcCipher::cryptBlocks(platform::crypto::AesCbcCipher::Direction::Encrypt, key,
                                                             nullptr, reinterpret_cast<std::uint8_t *>(sealed.data()),
                                                             std::size_t(sealed.size())),
                 platform::crypto::CryptoStatus::Success);
        const qsizetype preview = find(bytes, "PRWV", 0);
        QVERIFY(preview > locator);
        // 40 bytes of preview padded to the next 16-byte boundary give the 48 recorded after the
        // tag, which is why the forged block fits exactly.
        QCOMPARE(getU32(bytes.constData() + preview + 4), quint32(48));
        // Same length, so every other offset in the container is unchanged and only the
        // deciphering of the preview can fail.
        bytes.replace(preview + 8, 48, sealed);
        QCOMPARE(openError(bytes), qint64(VLArchiveErrorDecipher));
    }

    void extractionNeedsAnOpenContainerAndAFolder()
    {
        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        archive.extractAllItems(m_dir.path());
        // Without an opened container, extraction reports its start and then error 1201, and
        // nothing else.
        QCOMPARE(delegate.events, QStringList({QStringLiteral("started EncryptedArchiveOperationExtraction"),
                                               QStringLiteral("error 1201")}));

        // After a failed opening, too.
        const QString broken = next();
        // This text does not parse as a container, so openArchive leaves the archive closed.
        writeBytes(broken, "NBV1 and nothing else");
        archive.openArchive(broken);
        archive.extractAllItems(m_dir.path());
        QCOMPARE(delegate.lastError(), VLArchiveErrorNotOpen);

        const QString path = next();
        writeBytes(path, plain());
        VLEncryptedArchive opened;
        RecordingDelegate reading;
        openWith(opened, reading, path, QStringLiteral("pw"));
        // The destination's parent folders do not exist, and extraction does not create them.
        opened.extractAllItems(m_dir.filePath(QStringLiteral("no/such/folder")));
        QCOMPARE(reading.lastError(), VLArchiveErrorDestination);
        // The container file itself is not a folder, so it is refused as a destination the same
        // way.
        opened.extractAllItems(path);
        QCOMPARE(reading.lastError(), VLArchiveErrorDestination);
    }

    // Each row damages only an item's local header or data, so the container opens and the failure
    // is reported per item, with the code in itemCode.
    void itemErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("itemCode");
        const QByteArray good = plain();

        QByteArray notLocal = good;
        // The first "HDLC" is the local header of "/ab".
        notLocal[find(good, "HDLC")] = 'X';
        QTest::newRow("not HDLC") << notLocal << qint64(1206);
        QByteArray badField = good;
        // Occurrence 0 is the local header's copy, while openingErrors patches the directory's
        // copy.
        badField.replace(find(good, "FPRM", 0), 4, "FXXX");
        QTest::newRow("local field unknown") << badField << qint64(1206);
        QByteArray escapes = good;
        // The local path becomes "/..", which would lead out of the destination.
        escapes.replace(find(good, "/ab", 0), 3, "/..");
        QTest::newRow("local path leaves the destination") << escapes << qint64(1206);
        QByteArray cutShort = good;
        cutShort.replace(find(good, "/ab", 0), 3, QByteArray("/.\0", 3));
        QTest::newRow("local path cut at a NUL") << cutShort << qint64(1206);
        QByteArray longHeader = good;
        // The header length after "HDLC" is set to size-4, which ends inside the file but runs
        // past the item's data.
        patchU32(longHeader, find(good, "HDLC") + 4, quint32(good.size() - 4));
        QTest::newRow("local header runs past the data") << longHeader << qint64(1205);
        QByteArray pastEnd = good;
        // A header length equal to the whole file ends past the last byte.
        patchU32(pastEnd, find(good, "HDLC") + 4, quint32(good.size()));
        QTest::newRow("local header past the end") << pastEnd << qint64(1206);
        QByteArray shortData = good;
        // Records 1048576 bytes (1 << 20) for a 24-byte content, so reading the data runs out of
        // file.
        patchU64(shortData, find(good, "FSIZ", 0) + 4, 1 << 20);
        QTest::newRow("data cut short") << shortData << qint64(1207);

        // 50000 bytes of text, compressed, so there is a zlib stream to cut and to garble.
        const QByteArray packed = plain(sampleText(50000), true);
        QByteArray cut = packed;
        // Halves the stored compressed size. For example, 9000 recorded bytes become 4500, and the
        // stream ends before inflate finishes.
        patchU64(cut, find(packed, "FCSZ", 0) + 4, getU64(packed.constData() + find(packed, "FCSZ", 0) + 4) / 2);
        QTest::newRow("compressed stream cut") << cut << qint64(1211);
        QByteArray garbled = packed;
        // The data follows the local header: four tag bytes, four length bytes, then as many bytes
        // as that length says.
        const qsizetype data = find(packed, "HDLC") + 8
                               + qsizetype(getU32(packed.constData() + find(packed, "HDLC") + 4));
        // 64 bytes starting 100 bytes into the compressed data are overwritten, enough to break
        // the stream without touching any header.
        for (qsizetype i = 0; i < 64; ++i)
            garbled[data + 100 + i] = char(0xA5);
        QTest::newRow("compressed stream garbled") << garbled << qint64(1211);
        // An enciphered section whose recorded stream is longer than any file.
        const QByteArray sealed = container(sampleText(200000), Options{true, false, true, true});
        QByteArray endless = sealed;
        // All ones is the largest 64-bit size, longer than the file could be.
        patchU64(endless, find(sealed, "FCSZ", 0) + 4, ~quint64(0));
        QTest::newRow("stream longer than the file") << endless << qint64(1207);
    }

    void itemErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, itemCode);
        RecordingDelegate delegate;
        // Uses the row's delegate so its errors and the item they name can be inspected after
        // extraction.
        const auto [code, inner] = extractError(bytes, {}, &delegate);
        QCOMPARE(code, qint64(VLArchiveErrorExtractItem));
        QCOMPARE(inner, itemCode);
        // The item's code must come from the container's own domain, not from the system's.
        QCOMPARE(delegate.lastUnderlying().domain(), VLEncryptedArchiveConstants::errorDomain);
        // Bytes that were read and failed their checks, a short file among them: damage.
        QVERIFY(!VLReadFailure::systemErrorOf(reportedError(delegate.errors.last())));
        QCOMPARE(delegate.lastErrorItem()->path(), QStringLiteral("/ab"));
        QCOMPARE(delegate.errors.last().value(VLEncryptedArchiveConstants::keyOperation).toString(),
                 VLEncryptedArchiveConstants::operationExtraction);
    }

    // A read that the system refuses (a disk or share that went away) is reported with the
    // system's error, wherever it falls: never as a container whose bytes fail their checks.
    void readFailuresKeepTheSystemError_data()
    {
        // Each row names a region of the container, the system error that reading it will meet,
        // and the codes expected at the top level and for the item.
        QTest::addColumn<bool>("enciphered");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<qint64>("itemCode"); // 0: the opening fails
        // System errors that a vanished disk or share can give.
        const QList<int> errors{EIO, ENOTCONN, ECONNABORTED, ESTALE};
        int row = 0;
        for (const bool enciphered : {false, true}) {
            const char *mode = enciphered ? "enciphered" : "plain";
            auto add = [&](const char *where, qint64 code, qint64 itemCode) {
                // row keeps counting across both modes, so with six regions per mode and four
                // errors the pairings differ between modes. The plain "header" row gets EIO, while
                // the enciphered "header" row gets errors[6 % 4], ECONNABORTED.
                const int error = errors[row++ % errors.size()];
                QTest::addRow("%s, %s, %s", mode, where, qPrintable(VLError::posix(error).systemMessage()))
                    << enciphered << QString::fromLatin1(where) << error << code << itemCode;
            };
            add("header", VLArchiveErrorNotAnArchive, 0);
            add("locator length", VLArchiveErrorLocatorLength, 0);
            add("locator", VLArchiveErrorLocator, 0);
            add("directory", VLArchiveErrorDirectoryRecord, 0);
            // An enciphered local header is read as part of what must be deciphered, so its
            // failure carries the decipher code. A plain one carries the local record code.
            add("local header", VLArchiveErrorExtractItem,
                enciphered ? VLArchiveErrorDecipher : VLArchiveErrorLocalRecord);
            add("content", VLArchiveErrorExtractItem, VLArchiveErrorExtractItem);
        }
    }

    void readFailuresKeepTheSystemError()
    {
        QFETCH(bool, enciphered);
        QFETCH(QString, where);
        QFETCH(int, systemError);
        QFETCH(qint64, code);
        QFETCH(qint64, itemCode);
        // Uncompressed noise past the first read of a section; compressed, the whole-item path.
        const QByteArray bytes = container(sampleNoise(400 * 1024),
                                           Options{enciphered, enciphered, enciphered, enciphered});
        const QString path = next();
        QVERIFY(writeBytes(path, bytes));
        const quint64 size = quint64(bytes.size());
        const quint64 locator = quint64(locatorStart(bytes));
        quint64 localHeader = 0;
        {
            VLEncryptedArchive archive;
            RecordingDelegate delegate;
            openWith(archive, delegate, path, QStringLiteral("pw"));
            QVERIFY(archive.isOpened());
            localHeader = archive.recordAtPath(QStringLiteral("/ab"))->localHeaderPosition();
        }
        // Each region is a pair of start and end offsets. Reads that touch it fail with the row's
        // system error.
        const QMap<QString, QPair<quint64, quint64>> regions{
            {QStringLiteral("header"), {0, 4}},
            {QStringLiteral("locator length"), {size - 8, size}},
            {QStringLiteral("locator"), {locator, size - 8}},
            // Inside its last bytes: an enciphered directory ends with padding that is never read.
            {QStringLiteral("directory"), {locator - 32, locator - 31}},
            {QStringLiteral("local header"), {localHeader, localHeader + 1}},
            {QStringLiteral("content"), {localHeader + 300 * 1024, localHeader + 300 * 1024 + 1}},
        };
        const QPair<quint64, quint64> region = regions.value(where);

        LogCapture log;
        RecordingDelegate delegate;
        VLEncryptedArchive archive;
        const QString out = next(QStringLiteral("-out"));
        QVERIFY(QDir().mkpath(out));
        {
            // The fault is active only inside this block, so closing the archive afterwards reads
            // and writes normally.
            const ReadFault fault(path, region.first, systemError, region.second);
            QVERIFY(fault.isArmed());
            openWith(archive, delegate, path, QStringLiteral("pw"));
            archive.extractAllItems(out);
            // At least one read must have reached the region, or the row would check nothing.
            QVERIFY(fault.hits() > 0);
        }
        archive.closeArchive();
        // The fault affects reads only. Comparing the bytes shows that neither opening nor
        // extraction wrote to the container.
        QCOMPARE(readFile(path), bytes); // never written
        const VLError failure = VLError::posix(systemError);
        // A failed opening is followed by the extraction's own "not open" error, which makes two
        // reports. An item failure gives only one.
        QVERIFY2(delegate.errors.size() == (itemCode ? 1 : 2), qPrintable(delegate.events.join(u", ")));
        if (!itemCode) {
            // The opening fails with the system's error, and so does the extraction that follows.
            const VLError opening = reportedError(delegate.errors.first());
            QCOMPARE(opening.code(), code);
            QCOMPARE(delegate.errors.first().value(VLEncryptedArchiveConstants::keyUnderlyingError).value<VLError>(),
                     failure);
            QCOMPARE(VLReadFailure::systemErrorOf(opening), failure);
            QCOMPARE(delegate.lastError(), qint64(VLArchiveErrorNotOpen));
            // The extraction's "not open" error carries the opening's code beneath it.
            QCOMPARE(delegate.lastUnderlying().code(), code);
        } else {
            QCOMPARE(delegate.lastError(), code);
            QCOMPARE(delegate.lastErrorItem()->path(), QStringLiteral("/ab"));
            const VLError inner = delegate.lastUnderlying();
            QCOMPARE(inner.code(), itemCode);
            // For an item, the system error sits one level deeper, in the user info of the item's
            // error.
            QCOMPARE(inner.userInfo().value(VLEncryptedArchiveConstants::keyUnderlyingError).value<VLError>(), failure);
        }
        // Whatever the path, following the chain from the last report leads back to the same
        // system error.
        QCOMPARE(VLReadFailure::systemErrorOf(reportedError(delegate.errors.last())), failure);
        // The system's description of the error must appear in the log as well.
        QVERIFY(log.contains(failure.description()));
    }

    void keyBlockThatCannotBeRead()
    {
        // Items enciphered, directory plain: point the item at the last bytes of the file.
        QByteArray bytes = container("content", Options{true, false, true, true});
        // Points the item 20 bytes before the end of the file, so its key block cannot be read in
        // full and deciphering fails.
        patchU64(bytes, find(bytes, "FLCT") + 4, quint64(bytes.size() - 20));
        QCOMPARE(extractError(bytes), qMakePair(qint64(VLArchiveErrorExtractItem), qint64(VLArchiveErrorDecipher)));
    }

    void itemWithoutAType()
    {
        // A record given only a path. Nothing sets its type, so extraction cannot tell what to
        // create.
        auto record = std::make_shared<VLEncryptedArchiveItem>();
        record->setPath(QStringLiteral("/odd"));
        VLEncryptedArchive archive;
        archive.addToDirectory(record);
        archive.setPassword(QStringLiteral("pw"));
        const QString path = next();
        archive.save(path);
        QCOMPARE(extractError(readFile(path)),
                 qMakePair(qint64(VLArchiveErrorExtractItem), qint64(VLArchiveErrorItemType)));
    }

    void fileThatCannotBeCreated()
    {
        const QString out = next(QStringLiteral("-out"));
        // A folder already stands where the file "/ab" would be made, so creating the file fails.
        QVERIFY(QDir().mkpath(out + u"/ab"));
        QCOMPARE(extractError(plain(), out),
                 qMakePair(qint64(VLArchiveErrorExtractItem), qint64(VLArchiveErrorCreateItem)));
    }

    // Restoring two items whose names differ in letter case onto a disk that takes them for one:
    // the second is refused, named with why, and never written into the first. The disk is a real
    // exFAT one where the machine can mount it, and is met everywhere through an injected refusal.
    void twinNamesOnADiskThatIgnoresCase_data()
    {
        QTest::addColumn<bool>("exfat");
        QTest::newRow("injected") << false;
        QTest::newRow("exFAT") << true;
    }

    void twinNamesOnADiskThatIgnoresCase()
    {
        QFETCH(bool, exfat);
        const QString sources = next(QStringLiteral("-src"));
        const QByteArray upper = "UPPER A, the longer of the two";
        const QByteArray lower = "lower a";
        writeFile(sources + u"/Fotos/A.txt", upper);
        writeFile(sources + u"/Fotos/a.txt", lower);
        VLEncryptedArchive archive;
        QCOMPARE(
            archive
                .addItemsFromRoot({sources + u"/Fotos", sources + u"/Fotos/A.txt", sources + u"/Fotos/a.txt"}, sources)
                .size(),
            3);
        archive.setPassword(QStringLiteral("pw"));
        const QString container = next();
        archive.save(container);

        const QString out = next(QStringLiteral("-out"));
        std::optional<ExfatDisk> disk;
        if (exfat) {
            // Mounts an exFAT disk at the destination. When the machine cannot do that, the row is
            // skipped with the reason the disk gives.
            disk.emplace(out);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->reason()));
        } else {
            QVERIFY(QDir().mkpath(out));
            // Whichever of the two comes second is taken for the first.
            auto made = std::make_shared<std::atomic<int>>(0);
            platform::setCreationFaultHook([made](const QString &path) {
                // Compares case-insensitively, so both "A.txt" and "a.txt" count. fetch_add
                // returns the previous count: the first creation sees 0 and passes with 0, and the
                // second sees 1 and gets EEXIST.
                return path.compare(u"Fotos/a.txt", Qt::CaseInsensitive) == 0 && made->fetch_add(1) > 0 ? EEXIST : 0;
            });
        }
        // Clears the creation hook on every way out of the case, so later cases create files
        // normally.
        const auto clearHook = qScopeGuard([] { platform::setCreationFaultHook({}); });
        RecordingDelegate delegate;
        QCOMPARE(extractError(readFile(container), out, &delegate).first, qint64(VLArchiveErrorExtractItem));
        VLError refusal = delegate.lastUnderlying();
        // The refusal may be the underlying error itself or nested one level below it, so the
        // domain check decides which to use.
        if (refusal.domain() != VLDiskRefusal::domain)
            refusal = refusal.userInfo().value(VLEncryptedArchiveConstants::keyUnderlyingError).value<VLError>();
        QCOMPARE(refusal.domain(), VLDiskRefusal::domain);
        QCOMPARE(refusal.code(), qint64(VLDiskRefusal::Reason::NamesNotToldApart));
        const QString named = VLDiskRefusal::itemPathOf(refusal);
        // The refused item's full path is named, compared case-insensitively because either twin
        // may have come second.
        QVERIFY2(named.compare(out + u"/Fotos/a.txt", Qt::CaseInsensitive) == 0, qPrintable(named));
        // The one that was made holds its own bytes whole, nothing of the other's.
        const QStringList made = QDir(out + u"/Fotos").entryList(QDir::Files | QDir::Hidden);
        if (exfat) {
            // exFAT treats both names as one, so exactly one file may exist.
            QCOMPARE(made.size(), 1);
            const QByteArray kept = readFile(out + u"/Fotos/" + made.first());
            QVERIFY2(kept == upper || kept == lower, kept.constData());
        }
        for (const QString &name : made) {
            const QByteArray kept = readFile(out + u"/Fotos/" + name);
            // Each file present must hold exactly the bytes of the name it carries, so neither
            // twin's bytes went into the other.
            QCOMPARE(kept, name == u"A.txt" ? upper : lower);
        }
    }

    void itemHmacMismatch_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("read in place") << 40000;
        QTest::newRow("read ahead") << 300000; // long enough for the read-ahead thread
    }

    void itemHmacMismatch()
    {
        QFETCH(int, size);
        // Uncompressed, so a flipped byte changes data and not the stream's structure.
        QByteArray bytes = container(sampleText(size), Options{true, false, true, false});
        // The eight bytes at locator+16 give the directory's offset.
        const qsizetype directory = qsizetype(getU64(bytes.constData() + locatorStart(bytes) + 16));
        // Flips bit 0x10 of the byte 40 before the directory, which lies in the item's stored
        // data, so only the item HMAC check can notice it.
        bytes[directory - 40] = char(bytes[directory - 40] ^ 0x10);

        RecordingDelegate fails;
        QCOMPARE(extractError(bytes, {}, &fails),
                 qMakePair(qint64(VLArchiveErrorExtractItem), qint64(VLArchiveErrorItemHmac)));
        QCOMPARE(fails.hmacMismatchCount, 1);
        QCOMPARE(fails.mismatches.first()->path(), QStringLiteral("/ab"));

        RecordingDelegate goesOn;
        goesOn.hmacAction = 0;
        const QString out = next(QStringLiteral("-out"));
        // When the delegate continues past the mismatch, extraction finishes without error and
        // writes the full size, with the flipped bit still present.
        QCOMPARE(extractError(bytes, out, &goesOn), qMakePair(qint64(0), qint64(0)));
        QCOMPARE(goesOn.events.last(), QStringLiteral("finished EncryptedArchiveOperationExtraction"));
        QCOMPARE(QFileInfo(out + u"/ab").size(), size);
        QVERIFY(readFile(out + u"/ab") != sampleText(size));
    }

    // Record paths that would leave the destination are damaged records.
    void badRecordPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << QStringLiteral("/../outside");
        QTest::newRow("nested parent") << QStringLiteral("/a/../../outside");
        QTest::newRow("dot") << QStringLiteral("/./a");
        QTest::newRow("empty component") << QStringLiteral("/a//b");
        QTest::newRow("trailing slash") << QStringLiteral("/a/");
        QTest::newRow("relative") << QStringLiteral("a");
        QTest::newRow("root") << QStringLiteral("/");
    }

    void badRecordPaths()
    {
        QFETCH(QString, path);
        const QString source = next(QStringLiteral("-file"));
        writeFile(source, "x");
        // Builds a record from a real file and then replaces its path. containerOf saves it as
        // given, so only opening judges the path.
        VLEncryptedArchiveItemPtr record = VLEncryptedArchiveItem::itemFromPathError(source);
        record->setPath(path);
        // Opening refuses the record, which extractError reports as the negated directory record
        // code.
        QCOMPARE(extractError(containerOf(record)).first, -qint64(VLArchiveErrorDirectoryRecord));
    }

    // A path that the system would read as another one (cut at its first NUL, a lone surrogate
    // encoded as a replacement character) is a damaged record as well: the container does not
    // open, and nothing is made or changed at the destination or beside it, however the way to
    // an item would have been resolved.
    void hostileRecordPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("kernelResolution");
        // Each tuple gives a row name, a path with an embedded NUL, and whether the item is a
        // folder.
        const QList<std::tuple<const char *, QString, bool>> paths = {
            {"parent cut at a NUL", withNul(QStringLiteral("/.."), QStringLiteral("x")), false},
            {"inside a parent cut at a NUL", withNul(QStringLiteral("/.."), QStringLiteral("x/y")), false},
            {"folder inside a parent cut at a NUL", withNul(QStringLiteral("/.."), QStringLiteral("x/d")), true},
            {"beyond a NUL", withNul(QStringLiteral("/x"), QStringLiteral("/..")), false},
            {"dot cut at a NUL", withNul(QStringLiteral("/.")), false},
            {"folder dot cut at a NUL", withNul(QStringLiteral("/.")), true},
            {"NUL alone", withNul(QStringLiteral("/")), true},
            {"parent cut at a NUL further down", withNul(QStringLiteral("/a/.."), QStringLiteral("/y")), false},
        };
        // Every path runs twice, once with the kernel resolving the path and once walked one
        // component at a time, since either way must refuse it.
        for (const auto &[name, path, folder] : paths) {
            QTest::addRow("%s, resolved by the kernel", name) << path << folder << true;
            QTest::addRow("%s, one component at a time", name) << path << folder << false;
        }
    }

    void hostileRecordPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, folder);
        QFETCH(bool, kernelResolution);
        // Chooses how ConfinedFolder resolves paths for this row. The guard restores kernel
        // resolution afterwards, so later cases see the default.
        platform::ConfinedFolder::setKernelResolution(kernelResolution);
        const auto restore = qScopeGuard([] { platform::ConfinedFolder::setKernelResolution(true); });

        // An item whose metadata would show wherever it landed.
        const QString source = next(QStringLiteral("-src"));
        if (folder)
            QVERIFY(QDir().mkpath(source));
        else
            writeFile(source, "payload");
        VLEncryptedArchiveItemPtr record = VLEncryptedArchiveItem::itemFromPathError(source);
        platform::FileAttributes attributes = record->attributes();
        // Distinctive permissions, modification time and extended attribute. If the item had
        // landed anywhere, the snapshot of the tree beside the destination would change.
        attributes.posixPermissions = 0707;
        attributes.modificationDate = QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC);
        record->setAttributes(attributes);
        record->setExtendedAttributes({{QStringLiteral("landed"), QByteArray("here")}});
        record->setPath(path);
        const QByteArray container = containerOf(record);

        const QString beside = next(QStringLiteral("-beside"));
        const QString destination = beside + u"/destination";
        // Real "x" and "a" folders, plus a file "y" one level up, give the cut paths something to
        // resolve to, which makes any write through them visible.
        QVERIFY(QDir().mkpath(destination + u"/x"));
        QVERIFY(QDir().mkpath(destination + u"/a"));
        writeFile(beside + u"/y", "kept");
        // Snapshots the whole folder that holds the destination, so changes outside the
        // destination are caught as well.
        const QStringList before = TreeSnapshot::of(beside);
        RecordingDelegate delegate;
        QCOMPARE(extractError(container, destination, &delegate),
                 qMakePair(-qint64(VLArchiveErrorDirectoryRecord), qint64(0)));
        QCOMPARE(TreeSnapshot::of(beside), before);
    }

    // A link followed by a file inside it must not write through the link.
    void noWritingThroughLinks()
    {
        const QString outside = next(QStringLiteral("-outside"));
        QVERIFY(QDir().mkpath(outside));
        const QString sources = next(QStringLiteral("-src"));
        writeFile(sources + u"/x", "payload");
        // "a" in the sources is a link to an empty folder outside, and "x" becomes the item "/a/x"
        // inside it.
        QVERIFY(QFile::link(outside, sources + u"/a"));

        VLEncryptedArchive archive;
        VLEncryptedArchiveItemPtr link = VLEncryptedArchiveItem::itemFromPathError(sources + u"/a");
        link->setPath(QStringLiteral("/a"));
        VLEncryptedArchiveItemPtr file = VLEncryptedArchiveItem::itemFromPathError(sources + u"/x");
        file->setPath(QStringLiteral("/a/x"));
        archive.addToDirectory(link);
        archive.addToDirectory(file);
        archive.setPassword(QStringLiteral("pw"));
        const QString container = next();
        archive.save(container);

        const QString out = next(QStringLiteral("-out"));
        RecordingDelegate delegate;
        QCOMPARE(extractError(readFile(container), out, &delegate),
                 qMakePair(qint64(VLArchiveErrorExtractItem), qint64(VLArchiveErrorCreateItem)));
        // The link itself is restored, but the file inside it fails to be created and the error
        // names "/a/x".
        QCOMPARE(delegate.lastErrorItem()->path(), QStringLiteral("/a/x"));
        QVERIFY(QFileInfo(out + u"/a").isSymLink());
        // The folder the link points to stays empty, so nothing was written through the link.
        QVERIFY(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        // Neither through a link that stood in the destination before.
        const QString prepared = next(QStringLiteral("-out"));
        QVERIFY(QDir().mkpath(prepared));
        const QString folderSource = next(QStringLiteral("-src"));
        writeFile(folderSource + u"/d/y", "y");
        VLEncryptedArchive nested;
        nested.addItemsFromRoot({folderSource + u"/d/y"}, folderSource);
        nested.setPassword(QStringLiteral("pw"));
        const QString second = next();
        nested.save(second);
        // The link is placed in the destination before extraction, where the container's folder
        // "d" would go.
        QVERIFY(QFile::link(outside, prepared + u"/d"));
        RecordingDelegate again;
        const auto result = extractError(readFile(second), prepared, &again);
        QCOMPARE(result.first, qint64(VLArchiveErrorExtractItem));
        // Extraction fails, and still nothing appears in the folder the link points to.
        QVERIFY(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void inflatingPastTheRecordedSize()
    {
        const QString source = next(QStringLiteral("-file"));
        writeFile(source, sampleText(100000));
        VLEncryptedArchiveItemPtr record = VLEncryptedArchiveItem::itemFromPathError(source);
        record->setPath(QStringLiteral("/big"));
        record->setCompressed(true);
        // The recorded size is smaller than what the stream inflates to, so inflation must stop
        // with an error.
        record->setSize(1000); // the data holds 100000 bytes
        VLEncryptedArchive archive;
        archive.addToDirectory(record);
        archive.setPassword(QStringLiteral("pw"));
        const QString container = next();
        archive.save(container);
        const QString out = next(QStringLiteral("-out"));
        QCOMPARE(extractError(readFile(container), out),
                 qMakePair(qint64(VLArchiveErrorExtractItem), qint64(VLArchiveErrorInflate)));
        // At most the recorded 1000 bytes reach the disk.
        QVERIFY(QFileInfo(out + u"/big").size() <= 1000);
    }

    // The log lines that recoverable problems leave, word for word.
    void warningTexts()
    {
        LogCapture log;
        const QString source = next(QStringLiteral("-file"));
        writeFile(source, sampleText(5000));
        // Each save uses a fresh archive and delegate, applies one setting and saves to a new
        // path. The shared LogCapture collects the lines from all of them.
        auto save = [&](const std::function<void(VLEncryptedArchive &)> &setup) {
            VLEncryptedArchive archive;
            RecordingDelegate delegate;
            archive.setDelegate(&delegate);
            archive.addItemFromRoot(source);
            archive.setPassword(QStringLiteral("pw"));
            setup(archive);
            archive.save(next());
        };
        // Unenciphered files alongside the default settings leave the HMAC warning, as this check
        // requires.
        save([](VLEncryptedArchive &a) { a.setEncryptFiles(false); });
        QVERIFY(log.lines.contains(QStringLiteral("Warning! Invalid HMAC calculated.")));
        // zlib accepts levels from -1 to 9, so deflateInit refuses level 10 with Z_STREAM_ERROR,
        // and the code appears in the log line.
        save([](VLEncryptedArchive &a) { a.setCompressionLevel(10); });
        QVERIFY(log.lines.contains(QStringLiteral("Warning! deflateInit failed. Error %1").arg(Z_STREAM_ERROR)));

        // A size larger than the stream inflates to is logged, and the item is still restored.
        const QByteArray packed = plain(sampleText(3000), true);
        QByteArray longer = packed;
        // Records 3010 bytes for a 3000-byte item. The mismatch is only logged and the item is
        // restored.
        patchU64(longer, find(packed, "FSIZ", 0) + 4, 3010);
        QCOMPARE(extractError(longer), qMakePair(qint64(0), qint64(0)));
        QVERIFY(log.lines.contains(QStringLiteral("Warning! Processed size differs from item size for file /ab.")));

        QByteArray garbled = packed;
        const qsizetype data = find(packed, "HDLC") + 8
                               + qsizetype(getU32(packed.constData() + find(packed, "HDLC") + 4));
        for (qsizetype i = 0; i < 64; ++i)
            garbled[data + 10 + i] = char(0xA5);
        QCOMPARE(extractError(garbled).second, qint64(VLArchiveErrorInflate));
        QVERIFY(log.lines.contains(QStringLiteral("Warning! inflate failed. Error %1").arg(Z_DATA_ERROR)));

        // A record whose parent folder has no record.
        VLEncryptedArchiveItemPtr orphan = VLEncryptedArchiveItem::itemFromPathError(source);
        // No record for "/missing", so extraction has no parent folder for this item.
        orphan->setPath(QStringLiteral("/missing/file"));
        VLEncryptedArchive archive;
        archive.addToDirectory(orphan);
        archive.setPassword(QStringLiteral("pw"));
        const QString container = next();
        archive.save(container);
        QCOMPARE(extractError(readFile(container)).first, qint64(VLArchiveErrorExtractItem));
        QVERIFY(log.lines.contains(
            QStringLiteral("Warning! Archive error : invalid tree structure, no parent folder for /missing/file")));
    }

    void savingErrors()
    {
        const QString source = next(QStringLiteral("-file"));
        writeFile(source, sampleText(5000));
        // Each attempt saves one item after applying setup, then requires exactly one error with
        // the given code, an item attached or not, no output file and no "finished" event.
        auto attempt = [&](const std::function<void(VLEncryptedArchive &)> &setup, qint64 code, bool withItem,
                           VLError *underlying = nullptr) {
            VLEncryptedArchive archive;
            RecordingDelegate delegate;
            archive.setDelegate(&delegate);
            archive.addItemFromRoot(source);
            archive.setPassword(QStringLiteral("pw"));
            setup(archive);
            const QString out = next();
            archive.save(out);
            QCOMPARE(delegate.lastError(), code);
            QCOMPARE(delegate.errors.size(), 1);
            QCOMPARE(bool(delegate.lastErrorItem()), withItem);
            QVERIFY(!QFileInfo::exists(out));
            QVERIFY(!delegate.events.contains(QStringLiteral("finished EncryptedArchiveOperationSaving")));
            if (underlying)
                *underlying = delegate.lastUnderlying();
        };
        const QString moved = source + u".moved";
        VLError missing;
        // The source is renamed after it was added and moved back straight after the attempt, so
        // the next attempt starts from the same file.
        attempt([&](VLEncryptedArchive &) { QFile::rename(source, moved); }, VLArchiveErrorOpenSource, true, &missing);
        QFile::rename(moved, source);
        // Renamed, it is still there: not left out as if it were gone, but named as changed.
        QCOMPARE(VLItemRefusal::reasonOf(missing), VLItemRefusal::Reason::ChangedWhileRead);
        // An item that is no longer a file is not read as one.
        VLError replaced;
        // The record is pointed at a folder, which is no longer a regular file.
        attempt([&](VLEncryptedArchive &a) { a.fileRecords().first()->setRealPath(m_dir.path()); },
                VLArchiveErrorOpenSource, true, &replaced);
        QCOMPARE(VLItemRefusal::reasonOf(replaced), VLItemRefusal::Reason::Replaced);
        // A file swapped after it was added, for a pipe that would never end or for a link that
        // would store another file's bytes under its name.
        const QString aside = source + u".aside";
        const QByteArray native = QFile::encodeName(source);
        VLError swapped;
        attempt(
            [&](VLEncryptedArchive &) {
                QFile::rename(source, aside);
                // A FIFO now stands under the source's name. Reading it would block forever, so
                // saving must refuse it by type.
                QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            },
            VLArchiveErrorOpenSource, true, &swapped);
        QCOMPARE(VLItemRefusal::reasonOf(swapped), VLItemRefusal::Reason::Pipe);
        QFile::remove(source);
        QFile::rename(aside, source);
        attempt(
            [&](VLEncryptedArchive &) {
                QFile::rename(source, aside);
                // The source's name is now a link to the real file's bytes, which is refused as a
                // replacement.
                QVERIFY(QFile::link(aside, source));
            },
            VLArchiveErrorOpenSource, true, &swapped);
        QCOMPARE(VLItemRefusal::reasonOf(swapped), VLItemRefusal::Reason::Replaced);
        QFile::remove(source);
        QFile::rename(aside, source);
        // A socket cannot be opened at all; it is still named for what it is.
        QTemporaryDir sockets(QDir::tempPath() + u"/s-XXXXXX");
        const RefusedItems::Made socket = RefusedItems::make(RefusedItems::Kind::Socket, sockets.path());
        // Where a socket cannot be made, the case only warns and goes on without this check.
        if (socket.skip) {
            qWarning("%s", socket.skip);
        } else {
            attempt(
                [&](VLEncryptedArchive &) {
                    QFile::rename(source, aside);
                    // The socket is renamed onto the source's name, so the record finds a socket
                    // where its file was.
                    QVERIFY(QFile::rename(socket.named, source));
                },
                VLArchiveErrorOpenSource, true, &swapped);
            QCOMPARE(VLItemRefusal::reasonOf(swapped), VLItemRefusal::Reason::Socket);
            QFile::remove(source);
            QFile::rename(aside, source);
        }
        // A file whose reading fails: the kernel refuses to read this one at its start.
        VLError readError;
        // /proc/self/mem opens, but reading it from offset 0 fails with EIO.
        attempt([&](VLEncryptedArchive &a) { a.fileRecords().first()->setRealPath(QStringLiteral("/proc/self/mem")); },
                VLArchiveErrorReadSource, true, &readError);
        QCOMPARE(readError, VLError::posix(EIO));
        // An empty item path fails when the local header is written.
        attempt([](VLEncryptedArchive &a) { a.fileRecords().first()->setPath({}); }, VLArchiveErrorLocalHeader, true);
        // With files unenciphered, saving fails while writing the central header, as this attempt
        // requires.
        attempt([](VLEncryptedArchive &a) { a.setEncryptFiles(false); }, VLArchiveErrorCentralHeader, true);
        // The out-of-range compression level that warningTexts only sees logged fails the save
        // here.
        attempt([](VLEncryptedArchive &a) { a.setCompressionLevel(10); }, VLArchiveErrorCompression, true);

        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        archive.save(m_dir.filePath(QStringLiteral("no/such/folder/out.vault")));
        // Saving into a folder that does not exist reports only error 1001, without any "started"
        // event, and the underlying error is ENOENT.
        QCOMPARE(delegate.events, QStringList{QStringLiteral("error 1001")});
        QCOMPARE(delegate.lastUnderlying(), VLError::posix(ENOENT));
    }

    // A container saved onto a disk that fills up, while a large file's section is made on a
    // worker and small ones are written beside it: the full disk is the reported cause, no part
    // of the container is left and the sources are untouched.
    void aFullDiskFailsTheSavingAsAFullDisk()
    {
        const QString diskFolder = next(QStringLiteral("-disk"));
        // A 512 KiB disk cannot hold 3 MiB of noise plus 40 files of 20000 bytes, so writing the
        // container must run out of space.
        SmallTmpfs disk(diskFolder, 512 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.reason()));
        const QString src = next(QStringLiteral("-src"));
        const QByteArray large = sampleNoise(3 << 20, 11);
        writeFile(src + u"/large.bin", large);
        for (int i = 0; i < 40; ++i)
            writeFile(src + QStringLiteral("/small-%1.bin").arg(i), sampleNoise(20000, quint32(i)));
        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        archive.setPassword(QStringLiteral("pw"));
        QVERIFY(archive.addItemFromRoot(src + u"/large.bin", src));
        for (int i = 0; i < 40; ++i)
            QVERIFY(archive.addItemFromRoot(src + QStringLiteral("/small-%1.bin").arg(i), src));
        const QString out = diskFolder + u"/full.vault";
        archive.save(out);
        QCOMPARE(delegate.lastError(), VLArchiveErrorCreateArchive);
        QCOMPARE(delegate.lastUnderlying(), VLError::posix(ENOSPC));
        QCOMPARE(delegate.errors.size(), 1);
        QVERIFY(!delegate.events.contains(QStringLiteral("finished EncryptedArchiveOperationSaving")));
        // The disk is left empty, so no partial or temporary file of the container remains.
        QVERIFY(QDir(diskFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        QCOMPARE(readFile(src + u"/large.bin"), large);
    }

    void failedWritesAreNotSuccess()
    {
        const QString source = next(QStringLiteral("-file"));
        writeFile(source, sampleNoise(200000));
        VLEncryptedArchive archive;
        RecordingDelegate delegate;
        archive.setDelegate(&delegate);
        archive.addItemFromRoot(source);
        archive.setPassword(QStringLiteral("pw"));
        const QString out = next();
        {
            LogCapture log;
            // Files may grow to 8192 bytes only within this block, so the 200000-byte item fails
            // with EFBIG.
            FileSizeLimit limit(8192);
            archive.save(out);
            QVERIFY(log.contains(QStringLiteral("Warning! Writing to archive file failed. Error %1").arg(EFBIG)));
        }
        // Whichever step notices it, the failed write is the cause, with the system's reason.
        QCOMPARE(delegate.lastError(), VLArchiveErrorCreateArchive);
        QCOMPARE(delegate.lastUnderlying(), VLError::posix(EFBIG));
        QCOMPARE(delegate.errors.size(), 1);
        QVERIFY(!QFileInfo::exists(out));

        VLEncryptedArchive whole;
        whole.addItemFromRoot(source);
        whole.setPassword(QStringLiteral("pw"));
        const QString container = next();
        whole.save(container);
        // The size of a complete container, saved without a limit, sets where the next limit goes.
        const qint64 size = QFileInfo(container).size();

        // Only the locator, written last, falls past the limit: still a failure.
        VLEncryptedArchive almost;
        RecordingDelegate almostDelegate;
        almost.setDelegate(&almostDelegate);
        almost.addItemFromRoot(source);
        almost.setPassword(QStringLiteral("pw"));
        const QString cut = next();
        {
            // A limit 10 bytes below the full size lets everything but the final bytes be written.
            FileSizeLimit limit(rlim_t(size - 10));
            almost.save(cut);
        }
        QCOMPARE(almostDelegate.lastError(), VLArchiveErrorCreateArchive);
        QCOMPARE(almostDelegate.lastUnderlying(), VLError::posix(EFBIG));
        QVERIFY(!almostDelegate.events.contains(QStringLiteral("finished EncryptedArchiveOperationSaving")));
        QVERIFY(!QFileInfo::exists(cut));

        // Restoring: the file that cannot be written whole fails its item.
        VLEncryptedArchive reader;
        RecordingDelegate reading;
        openWith(reader, reading, container, QStringLiteral("pw"));
        const QString destination = next(QStringLiteral("-out"));
        QDir().mkpath(destination);
        {
            // The item is 200000 bytes, far more than the 8192 allowed, so writing it fails
            // partway through.
            FileSizeLimit limit(8192);
            reader.extractAllItems(destination);
        }
        QCOMPARE(reading.lastError(), VLArchiveErrorExtractItem);
        QCOMPARE(reading.lastUnderlying().code(), VLArchiveErrorCreateItem);
        // EFBIG comes through under the item's create code.
        QCOMPARE(
            reading.lastUnderlying().userInfo().value(VLEncryptedArchiveConstants::keyUnderlyingError).value<VLError>(),
            VLError::posix(EFBIG));
        QVERIFY(!reading.events.contains(QStringLiteral("finished EncryptedArchiveOperationExtraction")));
    }

    // An extraction that fails or is stopped while workers restore later items reports it only
    // once they have stopped writing: its owner may empty the destination at once.
    void endReportedAfterWorkersStopped_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("damaged item") << false;
        QTest::newRow("stopped") << true;
    }

    void endReportedAfterWorkersStopped()
    {
        QFETCH(bool, cancel);
        const QString sources = next(QStringLiteral("-src"));
        // Text of 400 KiB and 2 MiB, stored uncompressed so the flipped byte below changes data
        // and not structure.
        writeFile(sources + u"/a", sampleText(400 * 1024, 3));
        writeFile(sources + u"/b", sampleText(2 * 1024 * 1024, 4));
        VLEncryptedArchive writer;
        writer.setCompressFiles(false);
        writer.setPassword(QStringLiteral("pw"));
        writer.addItemFromRoot(sources + u"/a", sources);
        writer.addItemFromRoot(sources + u"/b", sources);
        const QString path = next();
        writer.save(path);
        if (!cancel) {
            // A flipped byte inside the data of "/a", the first item.
            QByteArray bytes = readFile(path);
            bytes[100000] = char(bytes[100000] ^ 0x01);
            QVERIFY(writeBytes(path, bytes));
        }

        // The worker of "/b" holds at its first piece until the end is reported (or a few seconds
        // have passed); "/a" goes on only once "/b" holds.
        std::mutex mutex;
        std::condition_variable changed;
        bool bHolding = false;
        bool ended = false;
        // Called by the restore workers as they write. Each worker takes the mutex, and waiting on
        // the condition releases it so the other side can go on.
        VLArchiveReader::setRestoreWriteHook([&](const QString &item, quint64 written) {
            std::unique_lock lock(mutex);
            // "/b" waits at its first write for the end to be reported. If the reader waits for
            // workers before reporting, this wait times out after 3 seconds, bHolding returns to
            // false and the report then finds it false.
            if (item == u"/b" && written == 0) {
                bHolding = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(3), [&] { return ended; });
                bHolding = false;
            } else if (item == u"/a" && written == 0) {
                // "/a" starts writing only after "/b" holds, so its failure or stop is met while
                // "/b" is mid-item. The 20-second bound keeps the case from hanging if "/b" never
                // gets there.
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return bHolding; });
            }
        });
        // Clears the hook on every way out of the case.
        const auto clearHook = qScopeGuard([] { VLArchiveReader::setRestoreWriteHook({}); });

        const QString destination = next(QStringLiteral("-out"));
        QVERIFY(QDir().mkpath(destination));
        RecordingDelegate delegate;
        if (cancel) {
            // In the "stopped" row, the delegate asks to stop as soon as a callback concerns "/a".
            delegate.stopWhen = [](const QVariantMap &info) {
                const auto item = info.value(VLEncryptedArchiveConstants::keyItem).value<VLEncryptedArchiveItemPtr>();
                return item && item->path() == u"/a";
            };
        }
        bool heldAtEnd = true;
        qint64 sizeAtEnd = -1;
        // Runs when the error is reported. It records whether "/b" was still held and the size of
        // "/b" at that moment, then releases the held worker.
        delegate.whenError = [&] {
            const std::lock_guard lock(mutex);
            heldAtEnd = bHolding;
            sizeAtEnd = QFileInfo(destination + u"/b").size();
            ended = true;
            changed.notify_all();
        };

        VLEncryptedArchive reader;
        // Two workers restore "/a" and "/b" at the same time, which the hook's handshake needs.
        reader.setWorkerCount(2);
        reader.setPassword(QStringLiteral("pw"));
        reader.setDelegate(&delegate);
        reader.openArchive(path);
        QVERIFY(reader.isOpened());
        reader.extractAllItems(destination);
        QCOMPARE(delegate.lastError(), cancel ? VLArchiveErrorStopped : VLArchiveErrorExtractItem);
        QCOMPARE(delegate.errors.size(), 1);
        // "/b" was no longer holding when the end was reported, so its worker had stopped before
        // the report.
        QVERIFY(!heldAtEnd);
        // Nothing was written after the report.
        QCOMPARE(QFileInfo(destination + u"/b").size(), sizeAtEnd);
    }
};

// QTEST_GUILESS_MAIN runs all the private slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestArchiveErrors)
#include "tst_archiveerrors.moc"
