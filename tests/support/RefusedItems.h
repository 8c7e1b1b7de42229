/*
 * Makes, inside a given folder, one item of a chosen Kind that a container refuses, always beside
 * an ordinary "a.txt", and returns either the path a refusal should name or a reason it could not
 * be made. make() is the entry point. For the two mounting kinds, mountOver ties the mount to a
 * shared_ptr whose deleter detaches it, so the mount lasts only while some copy of the returned
 * Made lives. removeTree walks a tree through descriptors and reopens each folder to its owner
 * first, so it copes with trees deeper than a path can name and with folders left at mode 0.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

// Real items that a container cannot hold, each made inside a folder next to an ordinary file,
// with the path a refusal must name.
namespace RefusedItems {

enum class Kind {
    Socket,
    Pipe,
    Device,
    NameNotUtf8,
    LinkTargetNotUtf8,
    AttributeNameNotUtf8,
    DateBefore1970,
    PathTooLong,
    UnreadableFolder,
    OtherDisk,   // a folder where another file system is mounted
    BoundFolder, // a folder where another of the same file system's folders is bound
};

// A made item has `named` set and `skip` null; a refused one has `named` empty and `skip` holding
// the reason, so callers test `skip` to decide whether to skip.
struct Made
{
    QString named;                 // the path the refusal names (as the program decodes it)
    const char *skip{};            // why it cannot be made here
    std::shared_ptr<void> mount{}; // unmounts what was mounted once the last copy goes
};

// Mounts over `at` (which exists) and keeps it mounted while the result lives.
inline std::shared_ptr<void> mountOver(const QByteArray &at, const char *source, const char *type, unsigned long flags,
                                       const char *options)
{
    // On failure no pointer is made, and a null result is how callers learn the mount was refused.
    if (::mount(source, at.constData(), type, flags, options) != 0)
        return nullptr;
    // The deleter owns its own copy of the path, so it can still name the mount point after `at`
    // is gone; MNT_DETACH detaches it even while something inside is busy.
    return std::shared_ptr<void>(new QByteArray(at), [](void *path) {
        auto *mounted = static_cast<QByteArray *>(path);
        ::umount2(mounted->constData(), MNT_DETACH);
        delete mounted;
    });
}

// Removes a tree through descriptors, as a tree deeper than a path can name must be.
inline void removeTree(int parent, const char *name)
{
    // With O_NOFOLLOW a symbolic link, like a plain file, fails to open as a folder and is
    // unlinked itself, never followed into.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    ::fchmod(fd, 0700);
    DIR *folder = ::fdopendir(fd);
    // Names are gathered before any removal, so deleting entries does not disturb the readdir
    // walk.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    // Each level is reached through its parent's descriptor, so no path ever grows with the depth.
    for (const std::string &child : names)
        removeTree(::dirfd(folder), child.c_str());
    ::closedir(folder);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

inline void removeTree(const QString &path)
{
    removeTree(AT_FDCWD, QFile::encodeName(path).constData());
}

// Makes the item of `kind` inside `folder` (which exists), beside "a.txt".
inline Made make(Kind kind, const QString &folder)
{
    const QByteArray base = QFile::encodeName(folder);
    {
        QFile plain(folder + QStringLiteral("/a.txt"));
        if (!plain.open(QIODevice::WriteOnly) || plain.write("plain") != 5)
            return {{}, "cannot write a file"};
    }
    // Builds "folder/name" as raw bytes, so names that are not UTF-8 reach the system calls
    // unchanged.
    const auto at = [&base](const char *name) { return QByteArray(base + '/' + name); };
    switch (kind) {
    case Kind::Socket: {
        const QByteArray path = at("sock");
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // sun_path must also hold the terminating zero, hence >=: with a 108-byte sun_path, paths
        // of at most 107 bytes fit.
        if (std::size_t(path.size()) >= sizeof address.sun_path)
            return {{}, "the folder's path is too long for a socket"};
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding creates the socket file; closing the descriptor afterwards leaves that file in
        // place.
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!bound)
            return {{}, "cannot make a socket here"};
        return {QFile::decodeName(path)};
    }
    case Kind::Pipe:
        if (::mkfifo(at("pipe").constData(), 0600) != 0)
            return {{}, "cannot make a named pipe here"};
        return {QFile::decodeName(at("pipe"))};
    case Kind::Device:
        if (::mknod(at("null").constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            return {{}, "making a device needs the superuser with CAP_MKNOD"};
        return {QFile::decodeName(at("null"))};
    case Kind::NameNotUtf8: {
        const QByteArray path = at("caf\xe9.txt"); // Latin-1, as an old disk may hold
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return {{}, "the file system refuses a name that is not UTF-8"};
        ::close(fd);
        return {QFile::decodeName(path)};
    }
    // The link's own name is plain; only its target is not UTF-8, so the refusal names the link.
    case Kind::LinkTargetNotUtf8:
        if (::symlink("caf\xe9.txt", at("link").constData()) != 0)
            return {{}, "cannot make a link here"};
        return {QFile::decodeName(at("link"))};
    case Kind::AttributeNameNotUtf8: {
        const QByteArray path = at("tagged.txt");
        QFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::WriteOnly) || file.write("tagged") != 6)
            return {{}, "cannot write a file"};
        file.close();
        if (::lsetxattr(path.constData(), "user.caf\xe9", "v", 1, 0) != 0)
            return {{}, "the file system keeps no user attributes"};
        return {QFile::decodeName(path)};
    }
    case Kind::DateBefore1970: {
        const QByteArray path = at("old.txt");
        QFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::WriteOnly) || file.write("old") != 3)
            return {{}, "cannot write a file"};
        file.close();
        const timespec times[2] = {{-315619200, 0}, {-315619200, 0}}; // 1960-01-01
        struct stat status = {};
        // Reading the time back catches a file system that accepts the call but keeps a different
        // date.
        if (::utimensat(AT_FDCWD, path.constData(), times, 0) != 0 || ::stat(path.constData(), &status) != 0
            || status.st_mtim.tv_sec != -315619200)
            return {{}, "the file system keeps no date before 1970"};
        return {QFile::decodeName(path)};
    }
    case Kind::PathTooLong: {
        // Folders of long names, made one inside the other through descriptors, until the path
        // of one passes what a path may hold; a file at the bottom.
        const std::string component(250, 'd');
        int fd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QByteArray path = base;
        QString named;
        // Each level adds 251 bytes ("/" and 250 "d"). With PATH_MAX 4096 and a 20-byte base, the
        // loop stops after 19 levels at 4789 bytes.
        for (int depth = 0; fd >= 0 && path.size() < PATH_MAX + 600; ++depth) {
            path += '/' + QByteArray::fromStdString(component);
            // The refusal names the first folder whose path reaches PATH_MAX (level 17, 4287 bytes
            // in that example), not the deep file.
            if (named.isEmpty() && path.size() >= PATH_MAX)
                named = QFile::decodeName(path);
            if (::mkdirat(fd, component.c_str(), 0755) != 0) {
                ::close(fd);
                return {{}, "cannot make deep folders"};
            }
            // The parent is closed as soon as the child is open, so only one descriptor is held at
            // a time.
            const int inner = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = inner;
        }
        if (fd < 0)
            return {{}, "cannot make deep folders"};
        const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ::close(fd);
        if (file < 0)
            return {{}, "cannot make a deep file"};
        ::close(file);
        return {named};
    }
    case Kind::UnreadableFolder: {
        const QString locked = folder + QStringLiteral("/Locked");
        if (!QDir().mkpath(locked))
            return {{}, "cannot make a folder"};
        QFile inside(locked + QStringLiteral("/inside.txt"));
        if (!inside.open(QIODevice::WriteOnly))
            return {{}, "cannot write a file"};
        inside.close();
        // Mode 0 leaves the folder unlistable for its owner; removeTree gives it 0700 again before
        // removing it.
        if (::chmod(QFile::encodeName(locked).constData(), 0) != 0)
            return {{}, "cannot lock a folder"};
        return {locked};
    }
    case Kind::OtherDisk: {
        const QByteArray mounted = at("Mounted");
        if (::mkdir(mounted.constData(), 0755) != 0)
            return {{}, "cannot make a folder"};
        // A small tmpfs gives the folder a different device than its parent.
        std::shared_ptr<void> mount = mountOver(mounted, "tmpfs", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755");
        if (!mount)
            return {{}, "mounting a file system needs the superuser (or a namespace that grants it)"};
        QFile inside(QFile::decodeName(mounted + "/inside.txt"));
        if (!inside.open(QIODevice::WriteOnly) || inside.write("inside") != 6)
            return {{}, "cannot write on the mounted file system"};
        // Handing back the mount keeps the tmpfs mounted while the caller holds the Made.
        return {QFile::decodeName(mounted), nullptr, mount};
    }
    case Kind::BoundFolder: {
        const QByteArray data = at("Data");
        const QByteArray bound = at("Bound");
        if (::mkdir(data.constData(), 0755) != 0 || ::mkdir(bound.constData(), 0755) != 0)
            return {{}, "cannot make a folder"};
        QFile inside(QFile::decodeName(data + "/inside.txt"));
        if (!inside.open(QIODevice::WriteOnly) || inside.write("inside") != 6)
            return {{}, "cannot write a file"};
        inside.close();
        // Data is bound over Bound, so both show the same folder from the same file system.
        std::shared_ptr<void> mount = mountOver(bound, data.constData(), nullptr, MS_BIND, nullptr);
        if (!mount)
            return {{}, "binding a folder needs the superuser (or a namespace that grants it)"};
        return {QFile::decodeName(bound), nullptr, mount};
    }
    }
    // Reached only for a value outside the listed kinds.
    return {{}, "unknown kind"};
}

} // namespace RefusedItems
