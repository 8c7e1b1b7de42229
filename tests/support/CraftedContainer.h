#pragma once

#include "engine/archive/VLArchiveBytes.h"

#include <QFile>
#include <QList>
#include <QString>

#include <optional>

// Containers without encryption whose length fields claim more than a reader should take in,
// written as sparse files: what a length claims is a hole, so a file of gigabytes takes a few KB
// of disk, as such a file travels in a disk image, a sparse archive or a synced folder.
namespace CraftedContainer {

// Four gigabytes less a byte: the most a 32-bit length claims.
constexpr quint32 fourGiB = 0xffffffffu;

struct Piece
{
    quint64 at = 0;
    QByteArray bytes;
};

// A file `size` bytes long holding the pieces at their offsets; everything else is a hole.
inline bool writeSparse(const QString &path, const QList<Piece> &pieces, quint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(qint64(size)))
        return false;
    for (const Piece &piece : pieces) {
        if (!file.seek(qint64(piece.at)) || file.write(piece.bytes) != piece.bytes.size())
            return false;
    }
    return true;
}

// A record's tag and the content length it claims.
inline QByteArray recordHeader(const char (&recordTag)[5], quint32 claimed)
{
    QByteArray out;
    VLArchiveBytes::putTag(out, VLArchiveBytes::tag(recordTag));
    VLArchiveBytes::putU32(out, claimed);
    return out;
}

// A well-formed directory record of an empty file whose section starts at `localHeader`.
inline QByteArray directoryRecord(quint64 localHeader, const QByteArray &path = "/ab")
{
    using namespace VLArchiveBytes;
    QByteArray content;
    putTag(content, tag("FTYP"));
    putU8(content, 0);
    putTag(content, tag("FFLG"));
    putU32(content, 0);
    putTag(content, tag("FSIZ"));
    putU64(content, 0);
    putTag(content, tag("FPRM"));
    putU16(content, 0644);
    putTag(content, tag("FPAT"));
    putU16(content, quint16(path.size()));
    content += path;
    putTag(content, tag("FLCT"));
    putU64(content, localHeader);
    return recordHeader("HDDR", quint32(content.size())) + content;
}

// A plain locator (no switches on, 128-bit key code). previewLength, when given, is what its
// preview field claims; the preview's bytes are left to the caller (a hole).
inline QByteArray locator(quint64 directoryPosition, quint64 directorySize, std::optional<quint32> previewLength = {})
{
    using namespace VLArchiveBytes;
    QByteArray head;
    putTag(head, tag("HLCT"));
    putTag(head, tag("DLVR"));
    putU32(head, 256);
    putTag(head, tag("DLCT"));
    putU64(head, directoryPosition);
    putU64(head, directorySize);
    putU64(head, 0);
    putU64(head, 0);
    putTag(head, tag("DFLG"));
    putU32(head, 0x100);
    if (previewLength) {
        putTag(head, tag("PRWV"));
        putU32(head, *previewLength);
    }
    return head;
}

// The end of a locator: an empty hint and the locator's length.
inline QByteArray locatorTail(quint32 locatorLength)
{
    using namespace VLArchiveBytes;
    QByteArray tail;
    putTag(tail, tag("PSHN"));
    putU16(tail, 0);
    putTag(tail, tag("DLSZ"));
    putU32(tail, locatorLength);
    return tail;
}

// A container whose directory is records claiming these lengths, each content a hole.
inline bool writeDirectoryClaims(const QString &path, const QList<quint32> &claims)
{
    QList<Piece> pieces{{0, "NBV1"}};
    quint64 at = 4;
    for (const quint32 claim : claims) {
        pieces.append({at, recordHeader("HDDR", claim)});
        at += 8 + quint64(claim);
    }
    const QByteArray head = locator(4, at - 4);
    const quint32 length = quint32(head.size() + 14);
    pieces.append({at, head + locatorTail(length)});
    return writeSparse(path, pieces, at + length);
}

// A container whose last field claims a locator of this length, all of it a hole.
inline bool writeLocatorClaim(const QString &path, quint32 claim)
{
    const quint64 size = quint64(claim) + 8;
    return writeSparse(path, {{0, "NBV1"}, {size - 8, recordHeader("DLSZ", claim)}}, size);
}

// A container with an empty directory whose locator holds a preview of this length, a hole.
inline bool writePreviewClaim(const QString &path, quint32 claim)
{
    const QByteArray head = locator(4, 0, claim);
    const quint64 locatorLength = quint64(head.size()) + claim + 14;
    const QByteArray tail = locatorTail(quint32(locatorLength));
    return writeSparse(path, {{0, "NBV1"}, {4, head}, {4 + locatorLength - 14, tail}}, 4 + locatorLength);
}

// A container of `count` empty files ("/ab", then "/ab1", "/ab2", ...) whose local headers each
// claim this length, their content a hole.
inline bool writeLocalHeaderClaim(const QString &path, quint32 claim, int count = 1)
{
    QList<Piece> pieces{{0, "NBV1"}};
    QByteArray directory;
    quint64 at = 4;
    for (int i = 0; i < count; ++i) {
        pieces.append({at, recordHeader("HDLC", claim)});
        directory += directoryRecord(at, i == 0 ? QByteArray("/ab") : "/ab" + QByteArray::number(i));
        at += 8 + quint64(claim);
    }
    const QByteArray head = locator(at, quint64(directory.size()));
    const quint32 length = quint32(head.size() + 14);
    pieces.append({at, directory + head + locatorTail(length)});
    return writeSparse(path, pieces, at + quint64(directory.size()) + length);
}

} // namespace CraftedContainer
