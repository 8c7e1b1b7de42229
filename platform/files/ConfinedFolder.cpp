#include "platform/files/ConfinedFolder.h"
#include "platform/files/FileOperations.h"
#include "platform/files/NativePath.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<bool> kernelResolutionUnavailable = false;

// The system reads a name up to its first NUL, and a lone surrogate is encoded as a replacement
// character: either way it would act on another name than the one checked here.
bool isValidComponent(QStringView component)
{
    return !component.isEmpty() && component != u"." && component != u".." && !component.contains(QChar(u'\0'))
           && component.isValidUtf16();
}

class Descriptor final
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

private:
    int m_fd;
};

} // namespace

ConfinedFolder::~ConfinedFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ConfinedFolder::ConfinedFolder(ConfinedFolder &&other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

ConfinedFolder &ConfinedFolder::operator=(ConfinedFolder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

int ConfinedFolder::open(const QString &path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    const std::optional<QByteArray> native = nativePath(path);
    if (!native)
        return invalidNameError;
    m_fd = ::open(native->constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_fd >= 0 ? 0 : errno;
}

bool ConfinedFolder::isValidRelativePath(const QString &relativePath)
{
    if (relativePath.isEmpty())
        return false;
    for (QStringView component : QStringView(relativePath).split(u'/')) {
        if (!isValidComponent(component))
            return false;
    }
    return true;
}

void ConfinedFolder::setKernelResolution(bool enabled)
{
    kernelResolutionUnavailable = !enabled;
}

int ConfinedFolder::openParent(const QString &relativePath, QByteArray *name, int *error) const
{
    if (m_fd < 0) {
        *error = EBADF;
        return -1;
    }
    if (!isValidRelativePath(relativePath)) {
        *error = EINVAL;
        return -1;
    }
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    *name = QFile::encodeName(relativePath.mid(slash + 1));
    if (slash < 0) {
        const int current = ::dup(m_fd);
        if (current < 0)
            *error = errno;
        return current;
    }
    const QString folder = relativePath.left(slash);
    // One call resolves the whole way where the kernel can: it refuses any symbolic link and any
    // step out of the destination, as the walk below does one component at a time.
    if (!kernelResolutionUnavailable) {
        open_how how = {};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const int fd = int(::syscall(SYS_openat2, m_fd, QFile::encodeName(folder).constData(), &how, sizeof how));
        if (fd >= 0)
            return fd;
        const int openError = errno;
        if (openError == ENOSYS || openError == EPERM || openError == E2BIG) {
            kernelResolutionUnavailable = true; // an older kernel, or a sandbox that filters the call
        } else if (openError != ENAMETOOLONG) {
            // A link on the way reads as "not a folder": it is never descended through.
            *error = openError == ELOOP ? ENOTDIR : openError;
            return -1;
        }
        // A way past the system's limit for one path is walked below, one component at a time.
    }
    const QStringList components = folder.split(u'/');
    int current = ::dup(m_fd);
    if (current < 0) {
        *error = errno;
        return -1;
    }
    for (const QString &component : components) {
        const int next = ::openat(current, QFile::encodeName(component).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        ::close(current);
        if (next < 0) {
            *error = openError == ELOOP ? ENOTDIR : openError;
            return -1;
        }
        current = next;
    }
    return current;
}

int ConfinedFolder::createFolder(const QString &relativePath, unsigned permissions)
{
    QByteArray name;
    int error = 0;
    const int parent = openParent(relativePath, &name, &error);
    if (parent < 0)
        return error;
    Descriptor guard(parent);
    if (const int fault = creationFault(relativePath))
        return fault;
    return ::mkdirat(parent, name.constData(), mode_t(permissions)) == 0 ? 0 : errno;
}

int ConfinedFolder::createSymbolicLink(const QString &relativePath, const QString &destination)
{
    // Cut at a NUL, the link would point elsewhere than the destination it was given.
    if (destination.contains(QChar(u'\0')))
        return EINVAL;
    QByteArray name;
    int error = 0;
    const int parent = openParent(relativePath, &name, &error);
    if (parent < 0)
        return error;
    Descriptor guard(parent);
    if (const int fault = creationFault(relativePath))
        return fault;
    return ::symlinkat(QFile::encodeName(destination).constData(), parent, name.constData()) == 0 ? 0 : errno;
}

PosixFile ConfinedFolder::createFile(const QString &relativePath, unsigned permissions, int *error)
{
    QByteArray name;
    const int parent = openParent(relativePath, &name, error);
    if (parent < 0)
        return PosixFile();
    Descriptor guard(parent);
    if (const int fault = creationFault(relativePath)) {
        *error = fault;
        return PosixFile();
    }
    // Never written into what is there already, a link or a file alike: on a disk that takes two
    // names for one, the second item would take the first one's place.
    const int fd = ::openat(parent, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode_t(permissions));
    if (fd < 0) {
        *error = errno;
        return PosixFile();
    }
    *error = 0;
    return PosixFile(fd);
}

bool ConfinedFolder::listsExactName(const QString &relativePath) const
{
    QByteArray name;
    int error = 0;
    const int parent = openParent(relativePath, &name, &error);
    if (parent < 0)
        return false;
    const int listing = ::dup(parent);
    ::close(parent);
    if (listing < 0)
        return false;
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return false;
    }
    bool found = false;
    while (const dirent *entry = ::readdir(entries)) {
        if (name == entry->d_name) {
            found = true;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

PosixFile ConfinedFolder::openFolder(const QString &relativePath, int *error) const
{
    QByteArray name;
    const int parent = openParent(relativePath, &name, error);
    if (parent < 0)
        return PosixFile();
    Descriptor guard(parent);
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP ? ENOTDIR : errno;
        return PosixFile();
    }
    *error = 0;
    return PosixFile(fd);
}

} // namespace platform
