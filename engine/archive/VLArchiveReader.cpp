// Opening a container: the locator, the password check and the directory.
#include "engine/archive/VLArchiveReader.h"

#include "engine/archive/VLArchiveBytes.h"
#include "engine/archive/VLEncryptedArchive.h"
#include "engine/archive/VLHeaderRecords.h"
#include "engine/archive/VLOrderedWindow.h"
#include "engine/archive/VLReadFailure.h"
#include "engine/archive/VLSectionCipher.h"

#include "platform/core/Log.h"
#include "platform/crypto/CryptoFunctions.h"
#include "platform/dispatch/WorkerPool.h"

#include <optional>

using namespace VLArchiveBytes;
using namespace VLEncryptedArchiveConstants;

namespace {

// The two deciphered check fields, XORed together, must give this value; any other result means
// the key is wrong.
constexpr quint64 checkConstant = 0x3145565245534552ULL;

} // namespace

VLArchiveReader::VLArchiveReader(VLEncryptedArchive &archive) : m_archive(archive), m_reporter(archive)
{
}

VLArchiveReader::~VLArchiveReader()
{
    releaseInputStream();
}

VLArchiveReader::Switches VLArchiveReader::switches() const
{
    // Read from the archive's settings, which open() fills from the locator flags; extractAll()
    // reads them again.
    return {m_archive.encryptFiles(), m_archive.encryptDirectory(), m_archive.calculateFilesHmac(),
            m_archive.calculateDirectoryHmac()};
}

VLSectionKeys VLArchiveReader::sectionKeys(bool withHmac) const
{
    // Uses m_switches, so it must follow their assignment in open() or extractAll().
    return m_key.sectionKeys(m_keySize, m_switches.encryptFiles, withHmac);
}

void VLArchiveReader::reportOpenError(int code, const VLError &lowError)
{
    // The reader is closed before the delegate hears of the error, and the error is kept in
    // m_openFailure for a later extractAll().
    m_opened = false;
    releaseInputStream();
    m_in.close();
    m_openFailure = VLError(errorDomain, code);
    if (lowError)
        m_openFailure.setUserInfo({{keyUnderlyingError, QVariant::fromValue(lowError)}});
    logFailedRead(m_openFailure, nullptr);
    m_reporter.error(operationOpening, code, nullptr, lowError);
}

void VLArchiveReader::reportOpenReadError(int code, int systemError)
{
    reportOpenError(code, systemError ? VLError::posix(systemError) : VLError());
}

void VLArchiveReader::logFailedRead(const VLError &error, const VLEncryptedArchiveItemPtr &record)
{
    const VLError cause = VLReadFailure::systemErrorOf(error);
    // Only failures with a system cause are logged; damage alone is left to the report.
    if (!cause)
        return;
    if (record)
        platform::log(QStringLiteral("Warning! Reading item %1 from the container failed: %2.")
                          .arg(record->path(), cause.description()));
    else
        platform::log(QStringLiteral("Warning! Reading the container failed: %1.").arg(cause.description()));
}

void VLArchiveReader::open(const QString &path)
{
    m_in = platform::PosixFile::openForReading(path);
    m_openFailure = VLError();
    m_reporter.started(operationOpening);
    if (!m_in.isOpen()) {
        reportOpenError(VLArchiveErrorOpenArchive, VLError::posix(m_in.lastError()));
        return;
    }
    m_opened = true;
    // The size bounds every later seek and length check.
    const std::optional<quint64> fileSize = m_in.size();
    if (!fileSize) {
        reportOpenError(VLArchiveErrorNotAnArchive, VLError::posix(m_in.lastError()));
        return;
    }
    m_archiveSize = *fileSize;
    char head[8];
    if (!m_in.readFully(head, 4)) {
        reportOpenReadError(VLArchiveErrorNotAnArchive, m_in.lastError());
        return;
    }
    if (getU32(head) != tag("NBV1")) {
        reportOpenError(VLArchiveErrorNotAnArchive);
        return;
    }
    // A file shorter than 8 bytes skips this read and then fails the check below as a locator
    // error, e.g. a 4-byte file holding only the leading tag.
    if (m_archiveSize >= 8 && (!m_in.seek(m_archiveSize - 8) || !m_in.readFully(head, 8))) {
        reportOpenReadError(VLArchiveErrorLocatorLength, m_in.lastError());
        return;
    }
    // The locator length plus 4 must fit in the file: in a 100-byte file, a length of 97 fails
    // (101 > 100).
    if (m_archiveSize < 8 || getU32(head) != tag("DLSZ") || quint64(getU32(head + 4)) + 4 > m_archiveSize) {
        reportOpenError(VLArchiveErrorLocatorLength);
        return;
    }
    const quint32 locatorLength = getU32(head + 4);
    // Checked before it is taken in: a length past the longest locator is damage.
    if (locatorLength > VLEncryptedArchiveDirectoryLocator::maxSize || locatorLength > m_archiveSize) {
        reportOpenError(VLArchiveErrorLocator);
        return;
    }
    QByteArray locatorBytes(qsizetype(locatorLength), Qt::Uninitialized);
    VLEncryptedArchiveDirectoryLocator locator;
    // The locator is read from the last locatorLength bytes of the file.
    if (!m_in.seek(m_archiveSize - locatorLength) || !m_in.readFully(locatorBytes.data(), locatorLength)) {
        reportOpenReadError(VLArchiveErrorLocator, m_in.lastError());
        return;
    }
    if (!locator.load(locatorBytes)) {
        reportOpenError(VLArchiveErrorLocator);
        return;
    }
    // Any version up to the current one is accepted; a later one gets its own error rather than a
    // damage report.
    if (locator.version() > VLEncryptedArchiveDirectoryLocator::currentVersion) {
        reportOpenError(VLArchiveErrorNewerVersion);
        return;
    }

    m_archive.setPasswordHint(locator.passwordHint());
    m_key.setSalt(locator.salt());
    const quint32 flags = locator.flags();
    // Flag bits 0 to 4 set the five switches, and bits 8 to 15 carry the key size code.
    m_archive.setEncryptFiles(flags & 1);
    m_archive.setEncryptDirectory(flags & 2);
    m_archive.setCalculateFilesHmac(flags & 4);
    m_archive.setCalculateDirectoryHmac(flags & 8);
    m_archive.setCompressFiles(flags & 16);
    const quint32 keyCode = (flags >> 8) & 0xff;
    if (keyCode < 1 || keyCode > 3) {
        reportOpenError(VLArchiveErrorKeySettings);
        return;
    }
    // Codes 1, 2 and 3 give 128, 192 and 256 bits: code 2 gives 128 + 64 = 192.
    m_archive.setAESKeyBits(128 + 64 * (keyCode - 1));
    m_keySize = VLMasterKey::sizeForBits(m_archive.AESKeyBits());
    m_switches = switches();
    const Switches &s = m_switches;
    // Only when either enciphering switch is set are the salt and password needed; otherwise
    // opening goes straight to the preview.
    const bool encrypted = s.encryptFiles || s.encryptDirectory;

    if (encrypted) {
        if (m_key.salt().size() != 16) {
            reportOpenError(VLArchiveErrorKeySettings);
            return;
        }
        // With no password set, the delegate is asked first, and without an answer opening ends.
        if (m_archive.password().isEmpty() && !m_reporter.passwordGiven()) {
            reportOpenError(VLArchiveErrorPasswordNeeded);
            return;
        }
        (void)m_key.derive(m_archive.password(), m_keySize, false);
        // The delegate ends this loop: it gives passwords until one fits, or cancels.
        while (!checkPasswordBlock(locator)) {
            // Each key that fails the check leads to another call of passwordGiven(); when that
            // returns false the password is reported wrong.
            if (!m_reporter.passwordGiven()) {
                reportOpenError(VLArchiveErrorWrongPassword);
                return;
            }
            (void)m_key.derive(m_archive.password(), m_keySize, false);
        }
        // Set when the check block could not be deciphered at all, which the loop took as its
        // exit.
        if (m_passwordCheckFailed) {
            reportOpenError(VLArchiveErrorDecipher);
            return;
        }
    }

    QByteArray stored = locator.preview();
    if (stored.isEmpty()) {
        m_archive.setPreview(std::nullopt);
    } else if (!encrypted) {
        m_archive.setPreview(stored);
    } else {
        // The last deciphered byte counts the padding to chop: a last byte of 5 removes 5 bytes,
        // and a value over 16 is rejected.
        if (!m_key.crypt(stored, true)) {
            reportOpenError(VLArchiveErrorDecipher);
            return;
        }
        const quint8 padding = quint8(stored.back());
        if (padding > 16) {
            reportOpenError(VLArchiveErrorDecipher);
            return;
        }
        stored.chop(padding);
        m_archive.setPreview(stored);
    }

    const quint64 directoryPosition = locator.directoryPosition();
    const quint64 directorySize = locator.directorySize();
    // The size is checked against the file first and then the position against what remains, so
    // nothing overflows: a size of 40 in a 100-byte file allows positions up to 60.
    if (directorySize > m_archiveSize || directoryPosition > m_archiveSize - directorySize) {
        reportOpenError(VLArchiveErrorLocator);
        return;
    }
    if (!m_in.seek(directoryPosition)) {
        reportOpenError(VLArchiveErrorDirectoryRecord, VLError::posix(m_in.lastError()));
        return;
    }
    // The directory section is deciphered whenever encryptDirectory is set, with an HMAC only when
    // the directory switch asks for one.
    if (s.encryptDirectory && !beginInputDecryption(s.directoryHmac)) {
        reportOpenReadError(VLArchiveErrorDecipher, m_readError);
        return;
    }
    // Only an enciphered directory has a decoder, which is told how many bytes the section holds.
    if (m_inSection)
        m_inSection->expect(directorySize);

    // readDirectory() reports its own failures.
    if (!readDirectory(directorySize))
        return;

    if (s.encryptDirectory) {
        if (!endInputDecryption()) {
            reportOpenError(VLArchiveErrorDecipher);
            return;
        }
        // Compared in constant time; a mismatch goes on only when the delegate accepts it.
        if (s.directoryHmac && !platform::crypto::constantTimeEquals(m_lastHmac, locator.hmac())) {
            if (!m_reporter.acceptsHmacMismatch(nullptr)) {
                reportOpenError(VLArchiveErrorDirectoryHmac);
                return;
            }
        }
    }
    m_reporter.progress(operationOpening, std::nullopt, nullptr, 100.0, nullptr);
    m_reporter.finished(operationOpening);
}

// Deciphers the locator's check fields with the current key and tests them. When the directory is
// enciphered, its position and size share the block and are replaced by their deciphered values
// once the check passes.
bool VLArchiveReader::checkPasswordBlock(VLEncryptedArchiveDirectoryLocator &locator)
{
    m_passwordCheckFailed = false;
    const bool whole = m_switches.encryptDirectory;
    QByteArray block;
    // The block is 32 bytes with the directory fields (position, size, then the two reserved
    // fields) and 16 bytes without them.
    if (whole) {
        putU64(block, locator.directoryPosition());
        putU64(block, locator.directorySize());
    }
    putU64(block, locator.reserved1());
    putU64(block, locator.reserved2());
    if (!m_key.crypt(block, true)) {
        m_passwordCheckFailed = true;
        return true; // leaves the loop; the caller reports the failure
    }
    const char *at = block.constData();
    quint64 fields[4] = {locator.directoryPosition(), locator.directorySize(), 0, 0};
    // Without the directory fields, fields 0 and 1 keep the locator's plain values and first = 2
    // maps block offset 0 to field 2.
    const int first = whole ? 0 : 2;
    for (int i = first; i < 4; ++i)
        fields[i] = getU64(at + 8 * (i - first));
    if ((fields[2] ^ fields[3]) != checkConstant)
        return false;
    locator.setDirectoryPosition(fields[0]);
    locator.setDirectorySize(fields[1]);
    locator.setReserved1(fields[2]);
    locator.setReserved2(fields[3]);
    return true;
}

void VLArchiveReader::close()
{
    releaseInputStream();
    m_in.close();
    m_opened = false;
}

bool VLArchiveReader::readDirectory(quint64 directorySize)
{
    // The directory is read and deciphered here, in order; its records are parsed on workers, a
    // run at a time and a few runs ahead, and entered in order as before.
    struct DirectoryRun
    {
        std::vector<QByteArray> contents;
        std::vector<quint64> offsets;                   // directory bytes before each record
        std::vector<VLEncryptedArchiveItemPtr> records; // null where a record does not parse
        int readError = -1;                             // a failed read after the records above: its system error, or 0
    };
    // A run ends at this many records or this many bytes, whichever comes first, so that the runs
    // read ahead hold little even when every record is as long as one can be.
    constexpr std::size_t runLength = 256;
    constexpr quint64 runBytes = 256 * 1024;
    // One record's content, after its header. Its length is checked before anything is taken in
    // for it: no record is longer than maxDirectoryRecordSize.
    auto readDirectoryRecord = [this](quint64 remaining, QByteArray &content) {
        char header[8];
        // Each record is an 8-byte header (tag and content length) followed by its content.
        if (!inputDataOfSize(header, 8) || getU32(header) != tag("HDDR"))
            return false;
        const quint32 length = getU32(header + 4);
        // The length must also fit in what remains of the directory: with 100 bytes remaining, a
        // length of 93 fails (101 > 100).
        if (length > VLHeaderRecords::maxDirectoryRecordSize || quint64(length) + 8 > remaining)
            return false;
        content = QByteArray(qsizetype(length), Qt::Uninitialized);
        return inputDataOfSize(content.data(), std::size_t(content.size()));
    };
    // Builds one record per content, null where it fails, then drops the contents to free their
    // memory.
    auto parse = [](DirectoryRun &run) {
        run.records.reserve(run.contents.size());
        for (const QByteArray &content : run.contents) {
            auto record = std::make_shared<VLEncryptedArchiveItem>();
            // A record without a path, or with local header position 0, counts as unparsed.
            const bool loaded = VLHeaderRecords::load(record, content) && !record->path().isEmpty()
                                && record->localHeaderPosition() != 0;
            run.records.push_back(loaded ? record : nullptr);
        }
        run.contents = {};
    };
    // Asked once, so the per-record progress call is skipped when the delegate does not answer it.
    const bool answersProgress = m_reporter.answers(VLEncryptedArchiveDelegate::Callback::OperationProgress);
    // A small directory is parsed here: starting workers would cost more than they save.
    constexpr quint64 parallelDirectorySize = 256 * 1024;
    std::optional<platform::WorkerPool> pool;
    if (directorySize >= parallelDirectorySize)
        pool.emplace(VLOrderedWindow<DirectoryRun>::poolSize(m_archive.workerCount()));
    if (pool && pool->size() == 0)
        pool.reset(); // no thread could be started: parsed here, as a small one is
    // With a pool the window holds two runs per worker; without one its capacity is 1.
    VLOrderedWindow<DirectoryRun> window(pool ? &*pool : nullptr, pool ? std::size_t(2 * pool->size()) : 1);
    quint64 remaining = directorySize;
    bool readFailed = false;
    // Goes on while directory bytes remain or runs are still waiting to be entered. After a read
    // failure, the runs already read are still entered before the failed run's readError ends the
    // loop.
    while ((remaining > 0 && !readFailed) || !window.empty()) {
        while (remaining > 0 && !readFailed && window.hasRoom()) {
            auto run = std::make_shared<DirectoryRun>();
            quint64 bytes = 0;
            // A run ends at 256 records or once it holds 256 KB: records of 2000 content bytes
            // (2008 with the header) reach the byte limit after 131.
            while (remaining > 0 && run->contents.size() < runLength && bytes < runBytes) {
                QByteArray content;
                if (!readDirectoryRecord(remaining, content)) {
                    // The failed run is still added, so the records before the failure are entered
                    // in order before the error is reported.
                    run->readError = m_readError;
                    readFailed = true;
                    break;
                }
                // The directory bytes before this record, which give its progress share.
                run->offsets.push_back(directorySize - remaining);
                remaining -= quint64(content.size()) + 8;
                bytes += quint64(content.size()) + 8;
                run->contents.push_back(std::move(content));
            }
            window.add(run, 0, parse);
        }
        window.waitFront();
        const std::shared_ptr<DirectoryRun> run = window.front();
        window.popFront();
        for (std::size_t i = 0; i < run->records.size(); ++i) {
            const VLEncryptedArchiveItemPtr &record = run->records[i];
            // A path that could leave the destination marks a damaged directory.
            if (!record || !VLHeaderRecords::isValidPath(record->path())) {
                reportOpenError(VLArchiveErrorDirectoryRecord);
                return false;
            }
            m_archive.addToDirectory(record);
            if (answersProgress) {
                bool stop = false;
                m_reporter.progress(operationOpening, std::nullopt, nullptr,
                                    double(run->offsets[i]) * 100.0 / double(directorySize), &stop);
                if (stop) {
                    reportOpenError(VLArchiveErrorStopped);
                    return false;
                }
            }
        }
        // readError stays -1 unless this run's read failed; 0 means a short read, reported without
        // a system error.
        if (run->readError >= 0) {
            reportOpenError(VLArchiveErrorDirectoryRecord, run->readError ? VLError::posix(run->readError) : VLError());
            return false;
        }
    }
    return true;
}

// Starts the directory decoder at m_in's current position, where open() has seeked to the
// directory. On failure m_readError takes the decoder's error, or the file's when the position was
// unknown.
bool VLArchiveReader::beginInputDecryption(bool withHmac)
{
    releaseInputStream();
    m_readError = 0;
    const std::optional<std::uint64_t> position = m_in.position();
    VLSectionKeys keys = sectionKeys(withHmac);
    keys.encipher = true; // also the directory section of a container whose files are not enciphered
    m_inSection = std::make_unique<VLSectionDecoder>();
    if (!position || !m_inSection->begin(m_in, *position, m_archiveSize, keys)) {
        m_readError = position ? m_inSection->systemError() : m_in.lastError();
        m_inSection.reset();
        return false;
    }
    return true;
}

bool VLArchiveReader::inputDataOfSize(void *buffer, std::size_t size)
{
    // Cleared first, so m_readError describes only this read.
    m_readError = 0;
    if (!m_in.isOpen())
        return false;
    // Reads through the decoder while a section runs, and from the file otherwise.
    if (m_inSection ? m_inSection->read(buffer, size) : m_in.readFully(buffer, size))
        return true;
    m_readError = m_inSection ? m_inSection->systemError() : m_in.lastError();
    return false;
}

bool VLArchiveReader::endInputDecryption()
{
    if (!m_inSection)
        return true;
    // The HMAC lands in m_lastHmac, which open() compares with the locator's.
    const bool finished = m_inSection->finish(&m_lastHmac);
    releaseInputStream();
    return finished;
}

void VLArchiveReader::releaseInputStream()
{
    m_inSection.reset();
}
