/*
 * Wraps one POSIX file descriptor together with the error of its last failed call, for file
 * services that open, read, write and copy files by path. Each opening first turns the path into
 * system bytes through nativePath, and a refused path yields a file that is not open, carrying
 * invalidNameError. Positional reads (readAt, readFullyAt) leave the descriptor's offset alone and
 * report through the caller's error. Sequential read, writeAll, seek and the like move the offset
 * and keep their error in the file. Both kinds of read first ask the test hook for a fault, so
 * tests can fail a read at a chosen offset.
 */
#include "platform/files/PosixFile.h"
#include "platform/files/NativePath.h"

#include "platform/core/TestHook.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// A file that is not open, with the error of a path the system must not be given.
PosixFile refused()
{
    return PosixFile::failed(invalidNameError);
}

// Set by tests through setReadFaultHook; while it is empty, each read pays only the check in
// injectedReadFault.
constinit TestHook<PosixFile::ReadFaultHook> readFaultHook;

// The error a test gives this read, or 0.
int injectedReadFault(int fd, std::optional<std::uint64_t> offset, std::size_t size)
{
    const std::shared_ptr<PosixFile::ReadFaultHook> hook = readFaultHook.get();
    if (!hook)
        return 0;
    // A sequential read reports the current offset to the hook; when lseek fails on the descriptor
    // (a pipe, for example), the hook is told 0.
    if (!offset) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        offset = at < 0 ? 0 : std::uint64_t(at);
    }
    return (*hook)(fd, *offset, size);
}

} // namespace

void PosixFile::setReadFaultHook(ReadFaultHook hook)
{
    readFaultHook.set(std::move(hook));
}

// A file that holds no descriptor, carrying the given error so that callers can tell why it is not
// open.
PosixFile PosixFile::failed(int error)
{
    PosixFile file;
    file.m_error = error;
    return file;
}

PosixFile::~PosixFile()
{
    close();
}

// The moved-from file keeps its error but loses its descriptor, so its destructor closes nothing.
PosixFile::PosixFile(PosixFile &&other) noexcept : m_fd(other.m_fd), m_error(other.m_error)
{
    other.m_fd = -1;
}

PosixFile &PosixFile::operator=(PosixFile &&other) noexcept
{
    if (this != &other) {
        // The descriptor this file held is closed before it takes the other's; an error from that
        // close is overwritten by the other's error.
        close();
        m_fd = other.m_fd;
        m_error = other.m_error;
        other.m_fd = -1;
    }
    return *this;
}

PosixFile PosixFile::openForReading(const QString &path)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return refused();
    PosixFile file(::open(native->constData(), O_RDONLY | O_CLOEXEC));
    file.m_error = file.isOpen() ? 0 : errno;
    return file;
}

namespace {

ContentStamp stampOf(const struct stat &info)
{
    return {std::uint64_t(info.st_size), std::int64_t(info.st_mtim.tv_sec), std::int64_t(info.st_mtim.tv_nsec),
            std::int64_t(info.st_ctim.tv_sec), std::int64_t(info.st_ctim.tv_nsec)};
}

} // namespace

PosixFile PosixFile::openRegularFileForReading(const QString &path, FileType *type, ContentStamp *stamp)
{
    const std::optional<QByteArray> checked = nativePath(path);
    if (!checked)
        return refused();
    const QByteArray &native = *checked;
    // O_NOFOLLOW makes a final link fail instead of being followed, and O_NONBLOCK keeps the open
    // of a FIFO from waiting for a writer.
    PosixFile file(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.isOpen()) {
        file.m_error = errno;
        // A socket cannot be opened at all (nor a device without its driver): say what it is.
        struct stat info = {};
        // Only ENXIO is looked into: a socket fails to open that way, lstat then tells its type,
        // and like any other item that is not a regular file it is reported as EINVAL.
        if (file.m_error == ENXIO && ::lstat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            if (type)
                *type = fileTypeOfMode(info.st_mode);
            file.m_error = EINVAL;
        }
        return file;
    }
    struct stat info = {};
    // The type is checked on the open descriptor rather than the path, so it belongs to the file
    // actually opened even if the path was replaced meanwhile.
    if (::fstat(file.m_fd, &info) != 0) {
        const int error = errno;
        file.close();
        file.m_error = error;
        return file;
    }
    // A FIFO or device that opened under O_NONBLOCK is turned away here, with its type written to
    // *type.
    if (!S_ISREG(info.st_mode)) {
        if (type)
            *type = fileTypeOfMode(info.st_mode);
        file.close();
        file.m_error = EINVAL;
        return file;
    }
    // Reads of a regular file wait for its data, as any reader expects.
    const int flags = ::fcntl(file.m_fd, F_GETFL);
    // A failure to clear the flag closes the file rather than hand back a descriptor whose reads
    // could return EAGAIN.
    if (flags < 0 || ::fcntl(file.m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        file.close();
        file.m_error = error;
        return file;
    }
    // The stamp comes from the same fstat as the type check, so it describes the file that was
    // opened.
    if (stamp)
        *stamp = stampOf(info);
    file.m_error = 0;
    return file;
}

PosixFile PosixFile::createForWriting(const QString &path, unsigned permissions)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return refused();
    // O_TRUNC empties an existing file; permissions apply only when the file is created, and the
    // process umask masks them.
    PosixFile file(::open(native->constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(permissions)));
    file.m_error = file.isOpen() ? 0 : errno;
    return file;
}

PosixFile PosixFile::createAnonymousIn(const QString &folder)
{
    const std::optional<QByteArray> checked = nativePath(folder);
    if (!checked)
        return refused();
    const QByteArray &native = *checked;
    // O_TMPFILE makes a file with no name in the folder; it disappears when its last descriptor
    // closes.
    PosixFile file(::open(native.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // These are the errors of a kernel or file system without O_TMPFILE; any other error, such as
    // a missing folder, is reported as it stands.
    if (!file.isOpen() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        QByteArray name = native + "/.vaultine-XXXXXX";
        file = PosixFile(::mkostemp(name.data(), O_CLOEXEC));
        if (file.isOpen())
            ::unlink(name.constData());
    }
    // errno comes from whichever open ran last, which is mkostemp's when the fallback was tried.
    file.m_error = file.isOpen() ? 0 : errno;
    return file;
}

bool PosixFile::close()
{
    if (m_fd < 0)
        return true;
    // The descriptor is forgotten even when close fails: on Linux it is released anyway, and
    // closing it again could close a descriptor another thread has since been given.
    const int result = ::close(m_fd);
    m_fd = -1;
    if (result != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

// Loops until size bytes arrive or the file ends, retrying EINTR; returns the count, which is
// short only at end of file, or -1 with m_error set.
std::int64_t PosixFile::read(void *buffer, std::size_t size)
{
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (const int fault = injectedReadFault(m_fd, std::nullopt, size - done)) {
            m_error = fault;
            return -1;
        }
        const ssize_t n = ::read(m_fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return -1;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return std::int64_t(done);
}

// A short read sets m_error to 0, so after false a caller tells end of file (0) from a system
// error (nonzero).
bool PosixFile::readFully(void *buffer, std::size_t size)
{
    const std::int64_t n = read(buffer, size);
    if (n < 0)
        return false;
    if (std::size_t(n) != size) {
        m_error = 0;
        return false;
    }
    return true;
}

// Uses pread at offset+done, so the descriptor's offset is untouched and the method can be const;
// failures go to *error, which must not be null.
std::int64_t PosixFile::readAt(std::uint64_t offset, void *buffer, std::size_t size, int *error) const
{
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (const int fault = injectedReadFault(m_fd, offset + done, size - done)) {
            *error = fault;
            return -1;
        }
        const ssize_t n = ::pread(m_fd, bytes + done, size - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return -1;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return std::int64_t(done);
}

bool PosixFile::readFullyAt(std::uint64_t offset, void *buffer, std::size_t size, int *error) const
{
    const std::int64_t n = readAt(offset, buffer, size, error);
    if (n < 0)
        return false;
    if (std::size_t(n) != size) {
        *error = 0;
        return false;
    }
    return true;
}

// Writes that take only part of the bytes are resumed from where they stopped, EINTR is retried,
// and a failure is kept in m_error.
bool PosixFile::writeAll(const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

// Copies the first size bytes of source onto this file's current offset, first in the kernel and
// then, if that cannot be done, by reading and writing. from tracks the source offset across both
// stages, so a fallback after a partial kernel copy resumes where it stopped. Only source reads
// set *sourceError; destination failures go to m_error. Returns false when the source holds fewer
// than size bytes.
bool PosixFile::appendFrom(const PosixFile &source, std::uint64_t size, int *sourceError)
{
    *sourceError = 0;
    loff_t from = 0;
    while (size > 0) {
        // A null destination offset makes the copy write at, and advance, this file's own offset;
        // each call asks for at most 1 GiB (1u << 30).
        const ssize_t n = ::copy_file_range(source.m_fd, &from, m_fd, nullptr,
                                            std::size_t(std::min<std::uint64_t>(size, 1u << 30)), 0);
        if (n > 0) {
            size -= std::uint64_t(n);
            continue;
        }
        if (n == 0)
            return false; // the source is shorter
        if (errno == EINTR)
            continue;
        // These errors mean the kernel cannot copy between these two files (EXDEV across file
        // systems, for example), so the rest goes through the buffer.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break; // the rest by reading and writing
        // The source is a file this process has just written: a failure is the destination's.
        m_error = errno;
        return false;
    }
    // The buffer holds at most 1 MiB: with 5 MiB left, the loop makes five passes of 1 MiB each.
    std::vector<char> piece(size > 0 ? std::size_t(std::min<std::uint64_t>(size, 1024 * 1024)) : 0);
    while (size > 0) {
        const std::int64_t got = source.readAt(std::uint64_t(from), piece.data(),
                                               std::size_t(std::min<std::uint64_t>(size, piece.size())), sourceError);
        // A count of 0 means the source ended early; *sourceError is still 0 then, which tells
        // this case from a read error.
        if (got <= 0)
            return false;
        if (!writeAll(piece.data(), std::size_t(got)))
            return false;
        from += got;
        size -= std::uint64_t(got);
    }
    return true;
}

bool PosixFile::seek(std::uint64_t offset)
{
    // Offsets past LLONG_MAX are refused before the cast to off_t, which could not hold them.
    if (offset > std::uint64_t(LLONG_MAX)) {
        m_error = EINVAL;
        return false;
    }
    if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0) {
        m_error = errno;
        return false;
    }
    return true;
}

std::optional<std::uint64_t> PosixFile::position()
{
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0) {
        m_error = errno;
        return std::nullopt;
    }
    return std::uint64_t(at);
}

// The size comes from fstat, so it includes writes made through any descriptor of the file.
std::optional<std::uint64_t> PosixFile::size()
{
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0) {
        m_error = errno;
        return std::nullopt;
    }
    return std::uint64_t(info.st_size);
}

// Compared with the stamp taken at opening, this shows whether the size, modification time or
// status-change time has changed since.
std::optional<ContentStamp> PosixFile::stamp()
{
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0) {
        m_error = errno;
        return std::nullopt;
    }
    return stampOf(info);
}

// readlink neither ends its result with a NUL nor signals truncation, so a result that fills the
// whole buffer is read again into one twice as large: PATH_MAX + 1 bytes first, then double that.
std::optional<QString> destinationOfSymbolicLinkAtPath(const QString &path, int *error)
{
    const std::optional<QByteArray> checked = nativePath(path);
    if (!checked) {
        if (error)
            *error = invalidNameError;
        return std::nullopt;
    }
    const QByteArray &native = *checked;
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        const ssize_t n = ::readlink(native.constData(), buffer.data(), buffer.size());
        if (n < 0) {
            if (error)
                *error = errno;
            return std::nullopt;
        }
        if (std::size_t(n) < buffer.size()) {
            const QByteArrayView destination(buffer.data(), qsizetype(n));
            // A destination whose bytes would not come back unchanged from the decoded text is
            // refused with EILSEQ, so no caller acts on an altered path.
            if (!decodesFaithfully(destination)) {
                if (error)
                    *error = EILSEQ;
                return std::nullopt;
            }
            return QFile::decodeName(destination.toByteArray());
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Bytes all below 0x80 are accepted without a round trip; any other bytes must come back unchanged
// from decodeName followed by encodeName.
bool decodesFaithfully(QByteArrayView native)
{
    if (std::all_of(native.cbegin(), native.cend(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }))
        return true;
    const QByteArray bytes = native.toByteArray();
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

// Returns 0 or errno; unlink removes only a name, so the system refuses a folder (EISDIR on
// Linux).
int removeFileAtPath(const QString &path)
{
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return invalidNameError;
    return ::unlink(native->constData()) == 0 ? 0 : errno;
}

// stat follows links, so a link to a folder counts; any failure, a refused name included, gives
// false.
bool isExistingFolder(const QString &path)
{
    struct stat info = {};
    const std::optional<QByteArray> native = nativePath(path);
    return native && ::stat(native->constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace platform
