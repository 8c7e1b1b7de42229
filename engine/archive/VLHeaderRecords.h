#pragma once

#include "engine/archive/VLEncryptedArchiveItem.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The bytes of an item's header records: the local header that starts its section ("HDLC") and
// its record in the directory ("HDDR"), made from a record and read back into one.
namespace VLHeaderRecords {

// The most a record's content can hold, checked before a reader takes it in: a longer one is
// damage, whatever its length field says. A directory record holds fixed fields, a path and a
// type identifier of at most 64 KiB each, an HMAC and padding: well under 1 MiB.
constexpr quint32 maxDirectoryRecordSize = 1024 * 1024;
// A local header holds the same fields, a link destination and the access-control buffer, all
// within that, and the item's extended attributes, for which 64 MiB is generous: Linux keeps at
// most 64 KiB in one, a Mac's resource fork is at most 16 MiB.
constexpr quint32 maxExtendedAttributesSize = 64 * 1024 * 1024;
constexpr quint32 maxLocalHeaderSize = maxDirectoryRecordSize + maxExtendedAttributesSize;

// The fields both records start with; none when the record has no path.
std::optional<QByteArray> commonFields(const VLEncryptedArchiveItemPtr &record);
// Random filler that brings a record of this size to a whole number of cipher blocks.
QByteArray paddingField(quint64 size);
// The whole local header; padded when the directory is enciphered. None when it cannot be made
// (also when it would be longer than a reader takes), with the VLItemRefusal in *refusal when
// the item's attributes cannot be stored as they are.
// sourceFd, when the item's file is open, is where its extended attributes are read.
std::optional<QByteArray> localHeader(const VLEncryptedArchiveItemPtr &record, bool padded, int sourceFd = -1,
                                      VLError *refusal = nullptr);
// The whole directory record, with the item's HMAC when files are authenticated.
std::optional<QByteArray> centralHeader(const VLEncryptedArchiveItemPtr &record, bool withHmac, bool padded);
// Reads a record's content (after its tag and length) into the record, over what it holds.
[[nodiscard]] bool load(const VLEncryptedArchiveItemPtr &record, const QByteArray &content);
// True for a path inside a container: "/" followed by non-empty components other than "." and "..".
bool isValidPath(const QString &path);

} // namespace VLHeaderRecords
