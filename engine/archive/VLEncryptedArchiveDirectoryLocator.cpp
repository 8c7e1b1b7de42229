/*
 * Writes and parses the locator as a run of four-byte tags, each followed by its fields. save
 * builds the bytes from one snapshot of the fields. load checks each section against the bytes
 * left and lets the flags decide which sections must be present; it replaces every field at once
 * only when the whole locator passes. The fields sit behind one mutex, read whole through fields()
 * and changed through the setters or update.
 */
#include "engine/archive/VLEncryptedArchiveDirectoryLocator.h"

#include "engine/archive/VLArchiveBytes.h"

#include <utility>

using namespace VLArchiveBytes;

namespace {

// Flag bits: either encryption bit makes load require the salt section, and the directory HMAC bit
// requires the HMAC section.
constexpr quint32 flagEncryptFiles = 1;
constexpr quint32 flagEncryptDirectory = 2;
constexpr quint32 flagDirectoryHmac = 8;

} // namespace

QByteArray VLEncryptedArchiveDirectoryLocator::save() const
{
    const Fields f = fields();
    QByteArray out;
    putTag(out, tag("HLCT"));
    putTag(out, tag("DLVR"));
    putU32(out, f.version);
    putTag(out, tag("DLCT"));
    putU64(out, f.directoryPosition);
    putU64(out, f.directorySize);
    putU64(out, f.reserved1);
    putU64(out, f.reserved2);
    putTag(out, tag("DFLG"));
    putU32(out, f.flags);
    // save chooses the HMAC and salt sections by their length alone, not by the flags, so a
    // locator whose flags ask for a section its fields lack fails in load.
    if (f.hmac.size() == 32) {
        putTag(out, tag("DHMC"));
        out += f.hmac;
    }
    if (f.salt.size() == 16) {
        putTag(out, tag("MSLT"));
        out += f.salt;
    }
    if (!f.preview.isEmpty()) {
        putTag(out, tag("PRWV"));
        putU32(out, quint32(f.preview.size()));
        out += f.preview;
    }
    const QByteArray hint = utf8Cut(f.passwordHint, 65535);
    putTag(out, tag("PSHN"));
    putU16(out, quint16(hint.size()));
    out += hint;
    putTag(out, tag("DLSZ"));
    // The length counts every byte, its own four included: with no HMAC, salt or preview and an
    // empty hint that is 56 + 6 + 4 + 4 = 70. load does not read this field.
    putU32(out, quint32(out.size() + 4));
    return out;
}

bool VLEncryptedArchiveDirectoryLocator::load(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const qsizetype length = bytes.size();
    // Fixed part: 12 bytes reach the version, 48 the reserved values, 56 the flags.
    if (length < 12 || getU32(data) != tag("HLCT") || getU32(data + 4) != tag("DLVR"))
        return false;
    const quint32 version = getU32(data + 8);
    if (length < 48 || getU32(data + 12) != tag("DLCT"))
        return false;
    const quint64 position = getU64(data + 16);
    const quint64 size = getU64(data + 24);
    const quint64 reserved1 = getU64(data + 32);
    const quint64 reserved2 = getU64(data + 40);
    if (length < 56 || getU32(data + 48) != tag("DFLG"))
        return false;
    const quint32 flags = getU32(data + 52);
    qsizetype p = 56;
    qsizetype remaining = length - 56;

    QByteArray hmac;
    if (flags & flagDirectoryHmac) {
        if (remaining < 36 || getU32(data + p) != tag("DHMC"))
            return false;
        hmac = QByteArray(data + p + 4, 32);
        p += 36;
        remaining -= 36;
    }
    QByteArray salt;
    if (flags & (flagEncryptFiles | flagEncryptDirectory)) {
        if (remaining < 20 || getU32(data + p) != tag("MSLT"))
            return false;
        salt = QByteArray(data + p + 4, 16);
        p += 20;
        remaining -= 20;
    }
    QByteArray preview;
    if (remaining >= 8 && getU32(data + p) == tag("PRWV")) {
        const quint32 n = getU32(data + p + 4);
        // n is compared as a 64-bit value before 8 is added, so a length near the top of quint32
        // cannot wrap past the check.
        if (n > maxPreviewSize || quint64(remaining) < quint64(n) + 8)
            return false;
        preview = QByteArray(data + p + 8, qsizetype(n));
        p += qsizetype(n) + 8;
        remaining -= qsizetype(n) + 8;
    }
    if (remaining < 6 || getU32(data + p) != tag("PSHN"))
        return false;
    const quint16 n = getU16(data + p + 4);
    if (remaining < qsizetype(n) + 6)
        return false;
    QString hint;
    // An empty hint needs no decoding; a hint that is not valid UTF-8 rejects the whole locator.
    if (n > 0) {
        std::optional<QString> decoded = decodeUtf8(data + p + 6, n);
        if (!decoded)
            return false;
        hint = *decoded;
    }

    // Everything is parsed into a local Fields and assigned under the lock only here, so a failed
    // load leaves the old fields intact.
    Fields loaded;
    loaded.version = version;
    loaded.directoryPosition = position;
    loaded.directorySize = size;
    loaded.reserved1 = reserved1;
    loaded.reserved2 = reserved2;
    loaded.flags = flags;
    loaded.hmac = hmac;
    loaded.salt = salt;
    loaded.preview = preview;
    loaded.passwordHint = hint;
    std::lock_guard lock(m_mutex);
    m_fields = std::move(loaded);
    return true;
}

VLEncryptedArchiveDirectoryLocator::Fields VLEncryptedArchiveDirectoryLocator::fields() const
{
    std::lock_guard lock(m_mutex);
    return m_fields;
}

void VLEncryptedArchiveDirectoryLocator::update(const std::function<void(Fields &)> &change)
{
    std::lock_guard lock(m_mutex);
    // change runs with the lock held, so it must not call this locator's methods: the mutex is not
    // recursive and the thread would block on itself.
    change(m_fields);
}
