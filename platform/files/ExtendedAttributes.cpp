/*
 * Lists, reads, sets and removes an item's extended attributes in the "user." namespace, by path
 * (never following a final link) or through an open descriptor. Item picks the path or descriptor
 * form of each call, so namesOf and valueOf serve both public variants. Names gain the prefix on
 * the way in and lose it on the way out; listing skips other namespaces and refuses names that are
 * not UTF-8. Failures come back as errno values through an optional pointer, which setError fills
 * only when the caller passed one.
 */
#include "platform/files/ExtendedAttributes.h"
#include "platform/files/NativePath.h"

#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

namespace platform::ExtendedAttributes {
namespace {

// The one namespace an unprivileged user owns; what macOS calls "com.apple.FinderInfo" lives
// here as "user.com.apple.FinderInfo".
constexpr char userPrefix[] = "user.";
// sizeof counts the closing NUL, so this is 6 - 1 = 5, the length of "user.".
constexpr qsizetype userPrefixLength = sizeof(userPrefix) - 1;

QByteArray nativeName(const QString &name)
{
    return QByteArray(userPrefix) + name.toUtf8();
}

void setError(int *errorNumber, int value)
{
    if (errorNumber)
        *errorNumber = value;
}

} // namespace

namespace {

// An item's attributes read by its path (not following a final link) or through an open descriptor.
struct Item
{
    QByteArray native;
    // -1 selects the path calls; any descriptor of 0 or more selects the f* calls and leaves
    // native unused.
    int fd = -1;

    ssize_t list(char *buffer, size_t size) const
    {
        return fd >= 0 ? ::flistxattr(fd, buffer, size) : ::llistxattr(native.constData(), buffer, size);
    }
    ssize_t get(const char *attribute, void *buffer, size_t size) const
    {
        return fd >= 0 ? ::fgetxattr(fd, attribute, buffer, size)
                       : ::lgetxattr(native.constData(), attribute, buffer, size);
    }
};

std::optional<QStringList> namesOf(const Item &item, int *errorNumber)
{
    QByteArray list;
    for (int attempt = 0;; ++attempt) {
        // A size of 0 asks only for the needed length; the second call then fills a buffer of that
        // length.
        const ssize_t size = item.list(nullptr, 0);
        if (size <= 0) {
            // No attributes at all is an empty list, not a failure.
            if (size == 0)
                break;
            setError(errorNumber, errno);
            return std::nullopt;
        }
        list.resize(qsizetype(size));
        const ssize_t read = item.list(list.data(), size_t(list.size()));
        if (read >= 0) {
            list.resize(qsizetype(read));
            break;
        }
        // ERANGE: the list grew between the two calls, so ask again (a few times).
        if (errno != ERANGE || attempt == 8) {
            // Any error other than ERANGE fails at once; ERANGE is retried until attempt 8, so at
            // most nine rounds.
            setError(errorNumber, errno);
            return std::nullopt;
        }
    }

    QStringList result;
    // The kernel separates names with NULs and ends the last one with a NUL too, so the split
    // leaves a trailing empty entry; the size test skips it, along with a bare "user." that has no
    // name after it.
    for (const QByteArray &entry : list.split('\0')) {
        if (entry.size() <= userPrefixLength || !entry.startsWith(userPrefix))
            continue;
        // A name that is not text cannot be kept: decoded, it would name another attribute.
        const QByteArray name = entry.mid(userPrefixLength);
        const QString text = QString::fromUtf8(name);
        // Bytes that are not UTF-8 decode to replacement characters and encode back to other
        // bytes, so the whole listing fails rather than naming an attribute that cannot be read
        // back.
        if (text.toUtf8() != name) {
            setError(errorNumber, EILSEQ);
            return std::nullopt;
        }
        result << text;
    }
    return result;
}

std::optional<QByteArray> valueOf(const Item &item, const QString &name, int *errorNumber)
{
    const QByteArray attribute = nativeName(name);
    // Up to eight rounds of asking for the size, then reading; an ERANGE means the value grew in
    // between.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = item.get(attribute.constData(), nullptr, 0);
        if (size < 0)
            break;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        const ssize_t read = item.get(attribute.constData(), bytes.data(), size_t(bytes.size()));
        if (read >= 0) {
            bytes.resize(qsizetype(read));
            return bytes;
        }
        if (errno != ERANGE)
            break;
    }
    // errno still holds the failing call's error: ERANGE after eight lost rounds, or the error of
    // the size query.
    setError(errorNumber, errno);
    return std::nullopt;
}

} // namespace

std::optional<QStringList> names(const QString &path, int *errorNumber)
{
    return namesOf(Item{QFile::encodeName(path)}, errorNumber);
}

std::optional<QStringList> namesOfOpenFile(int fd, int *errorNumber)
{
    return namesOf(Item{{}, fd}, errorNumber);
}

qint64 valueSize(const QString &path, const QString &name, int *errorNumber)
{
    // With no buffer and size 0, lgetxattr returns the value's length without copying it.
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), nativeName(name).constData(), nullptr, 0);
    if (size < 0)
        setError(errorNumber, errno);
    return qint64(size);
}

std::optional<QByteArray> value(const QString &path, const QString &name, int *errorNumber)
{
    return valueOf(Item{QFile::encodeName(path)}, name, errorNumber);
}

std::optional<QByteArray> valueOfOpenFile(int fd, const QString &name, int *errorNumber)
{
    return valueOf(Item{{}, fd}, name, errorNumber);
}

bool setValue(const QString &path, const QString &name, const QByteArray &value, int *errorNumber)
{
    // A name with a NUL would be cut short by the system call and set another attribute.
    if (name.isEmpty() || name.contains(QChar(u'\0'))) {
        setError(errorNumber, EINVAL);
        return false;
    }
    // A path the system would read differently is refused before any system call is made.
    const std::optional<QByteArray> native = nativePath(path);
    if (!native) {
        setError(errorNumber, invalidNameError);
        return false;
    }
    // Flags 0: the attribute is created if absent and replaced if present.
    if (::lsetxattr(native->constData(), nativeName(name).constData(), value.constData(), size_t(value.size()), 0)
        != 0) {
        setError(errorNumber, errno);
        return false;
    }
    return true;
}

bool setValueOfOpenFile(int fd, const QString &name, const QByteArray &value, int *errorNumber)
{
    // A name with a NUL would be cut short by the system call and set another attribute.
    if (name.isEmpty() || name.contains(QChar(u'\0'))) {
        setError(errorNumber, EINVAL);
        return false;
    }
    if (::fsetxattr(fd, nativeName(name).constData(), value.constData(), size_t(value.size()), 0) != 0) {
        setError(errorNumber, errno);
        return false;
    }
    return true;
}

bool removeValue(const QString &path, const QString &name, int *errorNumber)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native) {
        setError(errorNumber, invalidNameError);
        return false;
    }
    if (::lremovexattr(native->constData(), nativeName(name).constData()) != 0) {
        setError(errorNumber, errno);
        return false;
    }
    return true;
}

} // namespace platform::ExtendedAttributes
