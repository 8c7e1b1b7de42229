/*
 * Builds and parses the tagged header records of a container item, where each field is a
 * four-character tag followed by a fixed-size value or a length-prefixed payload. commonFields
 * makes the fields both records share. localHeader adds extended attributes, the access-control
 * buffer and the link target to them, making an HDLC record. centralHeader adds the local header's
 * position, the HMAC and the compressed size, making an HDDR directory record. wholeRecord wraps
 * either one, optionally padding it to a multiple of 16 bytes with random filler, and load reads
 * either record's content back into an item record.
 */
#include "engine/archive/VLHeaderRecords.h"

#include "engine/archive/VLArchiveBytes.h"
#include "engine/archive/VLItemRefusal.h"

#include "platform/core/Log.h"
#include "platform/crypto/CryptoFunctions.h"
#include "platform/files/ConfinedFolder.h"
#include "platform/files/KeyedArchive.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

using namespace VLArchiveBytes;

namespace {

// Random filler for the padding fields. It guards nothing, so it is drawn from the generator in
// large pieces per thread instead of one call for each record.
bool fillerBytes(char *out, std::size_t size)
{
    // One pool per thread, so no lock is needed. left counts the unused bytes at the pool's end,
    // which are handed out from offset pool.size() - left.
    thread_local std::array<char, 4096> pool;
    thread_local std::size_t left = 0;
    while (size > 0) {
        if (left == 0) {
            // On failure the caller gets false and chooses what to do; paddingField falls back to
            // zeros.
            if (!platform::crypto::randomBytes(pool.data(), pool.size()))
                return false;
            left = pool.size();
        }
        const std::size_t take = std::min(left, size);
        // Example: with 4096 left and 10 asked for, bytes 0 to 9 are copied and 4086 stay for the
        // next call.
        std::memcpy(out, pool.data() + pool.size() - left, take);
        left -= take;
        out += take;
        size -= take;
    }
    return true;
}

// The bit of the FFLG field that marks a compressed item; load tests the same bit with the literal
// 16.
constexpr quint32 itemFlagCompressed = 16;
// The latest date a record holds in memory, 292 million years on; larger values are not dates.
constexpr quint64 latestDateMilliseconds = quint64(std::numeric_limits<qint64>::max());

// No type means no FTYP field. Any type other than folder or link is written as 0, which load
// reads back as a regular file.
std::optional<quint8> typeCode(const std::optional<platform::FileType> &type)
{
    if (!type)
        return std::nullopt;
    switch (*type) {
    case platform::FileType::Directory:
        return 1;
    case platform::FileType::SymbolicLink:
        return 2;
    default:
        return 0;
    }
}

void putText16(QByteArray &out, quint32 fieldTag, const QString &text)
{
    // The 65535 limit matches the 16-bit length written next.
    const QByteArray utf8 = utf8Cut(text, 65535);
    putTag(out, fieldTag);
    putU16(out, quint16(utf8.size()));
    out += utf8;
}

void putDate(QByteArray &out, quint32 fieldTag, const std::optional<QDateTime> &date)
{
    // Dates before 1970 have no encoding in the format: such a creation date is left out (it is
    // never restored here), a file or folder with such a modification date is refused when added.
    if (!date || !date->isValid() || date->toMSecsSinceEpoch() < 0)
        return;
    putTag(out, fieldTag);
    putU64(out, quint64(date->toMSecsSinceEpoch()));
}

} // namespace

std::optional<QByteArray> VLHeaderRecords::commonFields(const VLEncryptedArchiveItemPtr &record)
{
    const QString path = record->path();
    // A record without a path yields no header at all, so localHeader and centralHeader both
    // return null for it.
    if (path.isEmpty())
        return std::nullopt;
    const platform::FileAttributes attributes = record->attributes();
    QByteArray out;
    if (const std::optional<quint8> type = typeCode(attributes.type)) {
        putTag(out, tag("FTYP"));
        putU8(out, *type);
    }
    putTag(out, tag("FFLG"));
    putU32(out, record->compressed() ? itemFlagCompressed : 0);
    putTag(out, tag("FSIZ"));
    putU64(out, record->size());
    // Permissions are written even when unknown, as 0, and load then restores 0 rather than
    // leaving them unset.
    putTag(out, tag("FPRM"));
    putU16(out, attributes.posixPermissions.value_or(0));
    // Only the low 16 bits of an account ID fit the field. load skips both fields, so owner and
    // group are not restored from a record.
    if (attributes.ownerAccountID) {
        putTag(out, tag("FOWN"));
        putU16(out, quint16(*attributes.ownerAccountID & 0xffff));
    }
    if (attributes.groupAccountID) {
        putTag(out, tag("FGRP"));
        putU16(out, quint16(*attributes.groupAccountID & 0xffff));
    }
    putDate(out, tag("FMCT"), attributes.creationDate);
    putDate(out, tag("FMDT"), attributes.modificationDate);
    // The type text is left out when empty; the path always comes last among the common fields.
    const QString uti = record->UTI();
    if (!uti.isEmpty())
        putText16(out, tag("FUTI"), uti);
    putText16(out, tag("FPAT"), path);
    return out;
}

QByteArray VLHeaderRecords::paddingField(quint64 size)
{
    QByteArray out;
    // size is the length of everything before this field; an already aligned length needs no field
    // at all.
    if (size % 16 == 0)
        return out;
    // The field itself takes 6 bytes (tag and 16-bit count), so n makes size + 6 + n a multiple of
    // 16. Example: size 20 gives 26 % 16 = 10, so n = 6 and 20 + 6 + 6 = 32. Size 10 gives 16 % 16
    // = 0, so n = 16 and the total is again 32. n is thus between 1 and 16.
    const quint16 n = quint16(16 - (size + 6) % 16);
    putTag(out, tag("FPDN"));
    putU16(out, n);
    QByteArray filler(n, Qt::Uninitialized);
    // The filler guards nothing, so zeros are used when the generator fails rather than failing
    // the record.
    if (!fillerBytes(filler.data(), std::size_t(filler.size())))
        filler.fill('\0');
    out += filler;
    return out;
}

namespace {

// The record's tag and length before its content, which is padded first when the directory is
// enciphered. None when the content is longer than a reader takes.
std::optional<QByteArray> wholeRecord(quint32 recordTag, QByteArray &content, bool padded, quint32 maxSize)
{
    // The 8 added is the record's own tag and 32-bit length, so the whole record, not just its
    // content, ends on a 16-byte boundary. Example: 30 bytes of content count as 38, which gets 6
    // + 4 bytes of padding, giving 40 bytes of content and a 48-byte record.
    if (padded)
        content += VLHeaderRecords::paddingField(quint64(content.size()) + 8);
    // The limit is checked after padding, so padding alone can push content over it.
    if (quint64(content.size()) > maxSize)
        return std::nullopt;
    QByteArray header;
    putTag(header, recordTag);
    putU32(header, quint32(content.size()));
    header += content;
    return header;
}

} // namespace

std::optional<QByteArray> VLHeaderRecords::localHeader(const VLEncryptedArchiveItemPtr &record, bool padded,
                                                       int sourceFd, VLError *refusal)
{
    // A null path makes the whole local header null without setting refusal.
    std::optional<QByteArray> content = commonFields(record);
    if (!content)
        return std::nullopt;
    // A file's extended attributes and access-control buffer are read now, while its section is
    // made, and not kept in the record: the directory does not need them. Through the open file
    // where there is one, which spares a tree of small files a path lookup for each.
    VLExtendedAttributes extended = record->extendedAttributes();
    QByteArray security = record->extendedSecurityOptions();
    const QString source = record->realPath();
    int attributesError = 0;
    if (sourceFd >= 0) {
        // Values already in the record win; only empty ones are read from disk.
        if (extended.isEmpty()) {
            extended = VLFileMetaData::extendedAttributesOfOpenFile(sourceFd, &attributesError)
                           .value_or(VLExtendedAttributes());
        }
        if (security.isEmpty())
            security = VLFileMetaData::extendedSecurityOptionsOfOpenFile(sourceFd, source).value_or(QByteArray());
    } else if (!source.isEmpty() && record->fileType() != platform::FileType::SymbolicLink) {
        if (extended.isEmpty())
            extended =
                VLFileMetaData::extendedAttributesOfFile(source, &attributesError).value_or(VLExtendedAttributes());
        if (security.isEmpty())
            security = VLFileMetaData::extendedSecurityOptionsOfFile(source).value_or(QByteArray());
    }
    // An attribute whose name is not text would be stored under another name, or left out.
    if (attributesError == EILSEQ) {
        if (refusal)
            *refusal = VLItemRefusal::error(VLItemRefusal::Reason::AttributeNameNotUtf8);
        return std::nullopt;
    }
    if (!extended.isEmpty()) {
        // Written as a keyed archive behind a 32-bit length, which load reads back with data32 and
        // unarchiveDictionary.
        const QByteArray archive = platform::KeyedArchive::archivedDataWithRootObject(extended);
        putTag(*content, tag("FEXA"));
        putU32(*content, quint32(archive.size()));
        *content += archive;
    }
    // A buffer without an access-control list restores nothing in any reader: leaving it out
    // saves its 4 KB in every such record.
    if (VLFileMetaData::carriesAccessControlList(security)) {
        putTag(*content, tag("FEXS"));
        putU32(*content, quint32(security.size()));
        *content += security;
    }
    if (const std::optional<QString> link = record->linkDestination())
        putText16(*content, tag("FLNK"), *link);
    // Content longer than maxLocalHeaderSize leaves the item with no local header.
    return wholeRecord(tag("HDLC"), *content, padded, VLHeaderRecords::maxLocalHeaderSize);
}

std::optional<QByteArray> VLHeaderRecords::centralHeader(const VLEncryptedArchiveItemPtr &record, bool withHmac,
                                                         bool padded)
{
    std::optional<QByteArray> content = commonFields(record);
    if (!content)
        return std::nullopt;
    // FLCT carries the local header's offset as the record holds it when this runs.
    putTag(*content, tag("FLCT"));
    putU64(*content, record->localHeaderPosition());
    if (withHmac) {
        const std::optional<QByteArray> hmac = record->hmac();
        // Only a 32-byte HMAC is accepted, the fixed width that load reads for FHMC. Anything else
        // yields no record and a log line.
        if (!hmac || hmac->size() != 32) {
            platform::log(QStringLiteral("Warning! Invalid HMAC calculated."));
            return std::nullopt;
        }
        putTag(*content, tag("FHMC"));
        *content += *hmac;
    }
    // The compressed size is written only for a compressed item, so loading an uncompressed item's
    // record leaves that field as it was.
    if (record->compressed()) {
        putTag(*content, tag("FCSZ"));
        putU64(*content, record->compressedSize());
    }
    return wholeRecord(tag("HDDR"), *content, padded, VLHeaderRecords::maxDirectoryRecordSize);
}

bool VLHeaderRecords::load(const VLEncryptedArchiveItemPtr &record, const QByteArray &content)
{
    // Parsing starts from the record's current values. A field absent from the content leaves its
    // value as it was, and extended attributes are merged name by name.
    platform::FileAttributes attributes = record->attributes();
    VLExtendedAttributes extended = record->extendedAttributes();
    std::optional<QByteArray> security;
    std::optional<QString> uti, path, link;
    std::optional<quint64> size, localHeaderPosition, compressedSize;
    std::optional<bool> compressed;
    std::optional<QByteArray> hmac;

    Reader reader(content);
    // A 16-bit length, then that many bytes, which must be valid UTF-8; if decodeUtf8 yields
    // nothing, the whole load fails.
    auto text16 = [&reader](std::optional<QString> &out) {
        quint16 n = 0;
        QByteArray bytes;
        if (!reader.u16(&n) || !reader.bytes(n, &bytes))
            return false;
        out = decodeUtf8(bytes.constData(), bytes.size());
        return out.has_value();
    };
    auto data32 = [&reader](QByteArray &out) {
        quint32 n = 0;
        // The length is checked against the bytes left before reading, so an oversized count fails
        // at once.
        return reader.u32(&n) && quint64(n) <= quint64(reader.remaining()) && reader.bytes(qsizetype(n), &out);
    };
    // Fields are collected into locals and applied only after this loop, so a load that fails
    // leaves the record unchanged.
    while (!reader.atEnd()) {
        quint32 fieldTag = 0;
        if (!reader.u32(&fieldTag))
            return false;
        switch (fieldTag) {
        case tag("FTYP"): {
            quint8 type = 0;
            // Codes above 2 are refused; the mapping mirrors typeCode.
            if (!reader.u8(&type) || type > 2)
                return false;
            attributes.type = type == 0   ? platform::FileType::Regular
                              : type == 1 ? platform::FileType::Directory
                                          : platform::FileType::SymbolicLink;
            break;
        }
        case tag("FFLG"): {
            quint32 flags = 0;
            if (!reader.u32(&flags))
                return false;
            // Only bit 16 is read; any other flag bits are ignored.
            compressed = (flags & 16) != 0;
            break;
        }
        case tag("FSIZ"): {
            quint64 value = 0;
            if (!reader.u64(&value))
                return false;
            size = value;
            // The size also goes into the attributes, matching what setSize then keeps once.
            attributes.size = value;
            break;
        }
        case tag("FPRM"): {
            quint16 value = 0;
            if (!reader.u16(&value))
                return false;
            attributes.posixPermissions = value;
            break;
        }
        case tag("FOWN"):
        case tag("FGRP"):
            // Owner and group are read past but not restored.
            if (!reader.skip(2))
                return false;
            break;
        case tag("FMCT"):
        case tag("FMDT"): {
            quint64 value = 0;
            if (!reader.u64(&value))
                return false;
            // A value above qint64's maximum is not a date: it is dropped, and the rest of the
            // record still loads.
            if (value <= latestDateMilliseconds) {
                const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(value), Qt::UTC);
                (fieldTag == tag("FMCT") ? attributes.creationDate : attributes.modificationDate) = date;
            }
            break;
        }
        case tag("FUTI"):
            if (!text16(uti))
                return false;
            break;
        case tag("FPAT"):
            if (!text16(path))
                return false;
            break;
        case tag("FLNK"):
            if (!text16(link))
                return false;
            break;
        case tag("FEXA"): {
            QByteArray archive;
            if (!data32(archive))
                return false;
            const std::optional<platform::KeyedArchive::StringDataDictionary> entries =
                platform::KeyedArchive::unarchiveDictionary(archive);
            if (!entries)
                return false;
            for (auto it = entries->constBegin(); it != entries->constEnd(); ++it)
                extended.insert(it.key(), it.value());
            break;
        }
        case tag("FEXS"): {
            QByteArray value;
            if (!data32(value))
                return false;
            security = value;
            break;
        }
        case tag("FHMC"): {
            QByteArray value;
            // The HMAC has no length prefix: it is exactly 32 bytes, as centralHeader writes it.
            if (!reader.bytes(32, &value))
                return false;
            hmac = value;
            break;
        }
        case tag("FLCT"):
        case tag("FCSZ"): {
            quint64 value = 0;
            if (!reader.u64(&value))
                return false;
            (fieldTag == tag("FLCT") ? localHeaderPosition : compressedSize) = value;
            break;
        }
        case tag("FPDN"): {
            quint16 n = 0;
            // Padding is skipped by its count, whatever the filler holds.
            if (!reader.u16(&n) || !reader.skip(n))
                return false;
            break;
        }
        default:
            // An unknown tag fails the load, since its length cannot be known to skip it.
            return false;
        }
    }

    // The size first: the attributes carry the same one, which the record then keeps once.
    if (size)
        record->setSize(*size);
    // The attributes are set even when no field changed them, with the values they started from.
    record->setAttributes(attributes);
    record->setExtendedAttributes(extended);
    if (security)
        record->setExtendedSecurityOptions(*security);
    if (uti)
        record->setUTI(*uti);
    // The local header repeats the directory's path: the record keeps the text it has, which the
    // container's tables share, instead of holding a second copy.
    if (path && *path != record->path())
        record->setPath(*path);
    if (link)
        record->setLinkDestination(link);
    if (localHeaderPosition)
        record->setLocalHeaderPosition(*localHeaderPosition);
    if (compressedSize)
        record->setCompressedSize(*compressedSize);
    if (compressed)
        record->setCompressed(*compressed);
    // A local header carries no FHMC, so loading one keeps the HMAC the directory record set.
    if (hmac)
        record->setHmac(hmac);
    return true;
}

bool VLHeaderRecords::isValidPath(const QString &path)
{
    // A leading slash, followed by a relative path that ConfinedFolder accepts. Example: "/a/b" is
    // checked as "a/b", and "a/b" fails at once.
    return path.startsWith(u'/') && platform::ConfinedFolder::isValidRelativePath(path.mid(1));
}
