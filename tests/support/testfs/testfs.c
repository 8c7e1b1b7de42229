// A FUSE file system for tests: it shows a backing folder at its mount point and can misbehave
// as a failing disk does. Its reads can fail with a chosen error past a byte offset (a share
// that drops mid-file), and its reads and status calls can be held until released (a share or
// user-space mount that stops answering). SIGUSR1 starts holding, SIGUSR2 releases whatever
// waits; killing the process drops the connection, so waiting callers get ENOTCONN.
//
//   vaultine-testfs BACKING MOUNTPOINT [--fail-reads-after N] [--fail-errno E] [--direct-io]
//                   [--hold-reads] [--hold-status]
//
// --hold-reads and --hold-status choose what a hold stops; holding starts at SIGUSR1, or at
// once with --hold-now. Runs in the foreground; prints "mounted" once it serves requests.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

static int backing = -1;
static uint64_t failReadsAfter = UINT64_MAX;
static int failErrno = EIO;
static int directIo = 0;
static int holdReads = 0;
static int holdStatus = 0;
static atomic_int holding = 0;

static void startHolding(int signal)
{
    (void)signal;
    atomic_store(&holding, 1);
}

static void stopHolding(int signal)
{
    (void)signal;
    atomic_store(&holding, 0);
}

// Waits as a hung disk does: until released, or forever.
static void waitWhileHeld(int applies)
{
    if (!applies)
        return;
    const struct timespec step = {0, 20 * 1000 * 1000};
    while (atomic_load(&holding))
        nanosleep(&step, NULL);
}

// The backing folder's name for a path of the mount: relative to the backing folder's fd.
static const char *relative(const char *path)
{
    while (*path == '/')
        ++path;
    return *path ? path : ".";
}

static int fsGetattr(const char *path, struct stat *status, struct fuse_file_info *info)
{
    (void)info;
    waitWhileHeld(holdStatus);
    return fstatat(backing, relative(path), status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fsReadlink(const char *path, char *buffer, size_t size)
{
    const ssize_t length = readlinkat(backing, relative(path), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

static int fsReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                     struct fuse_file_info *info, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)info;
    (void)flags;
    waitWhileHeld(holdStatus);
    const int fd = openat(backing, relative(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    DIR *folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return -errno;
    }
    struct dirent *entry;
    while ((entry = readdir(folder))) {
        struct stat status;
        memset(&status, 0, sizeof status);
        status.st_ino = entry->d_ino;
        status.st_mode = (mode_t)(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, 0))
            break;
    }
    closedir(folder);
    return 0;
}

static int fsMknod(const char *path, mode_t mode, dev_t device)
{
    return mknodat(backing, relative(path), mode, device) == 0 ? 0 : -errno;
}

static int fsMkdir(const char *path, mode_t mode)
{
    return mkdirat(backing, relative(path), mode) == 0 ? 0 : -errno;
}

static int fsUnlink(const char *path)
{
    return unlinkat(backing, relative(path), 0) == 0 ? 0 : -errno;
}

static int fsRmdir(const char *path)
{
    return unlinkat(backing, relative(path), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

static int fsSymlink(const char *target, const char *path)
{
    return symlinkat(target, backing, relative(path)) == 0 ? 0 : -errno;
}

static int fsRename(const char *from, const char *to, unsigned int flags)
{
    return renameat2(backing, relative(from), backing, relative(to), flags) == 0 ? 0 : -errno;
}

static int fsLink(const char *from, const char *to)
{
    return linkat(backing, relative(from), backing, relative(to), 0) == 0 ? 0 : -errno;
}

static int fsChmod(const char *path, mode_t mode, struct fuse_file_info *info)
{
    (void)info;
    return fchmodat(backing, relative(path), mode, 0) == 0 ? 0 : -errno;
}

static int fsChown(const char *path, uid_t owner, gid_t group, struct fuse_file_info *info)
{
    (void)info;
    return fchownat(backing, relative(path), owner, group, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fsTruncate(const char *path, off_t size, struct fuse_file_info *info)
{
    if (info)
        return ftruncate((int)info->fh, size) == 0 ? 0 : -errno;
    const int fd = openat(backing, relative(path), O_WRONLY);
    if (fd < 0)
        return -errno;
    const int result = ftruncate(fd, size) == 0 ? 0 : -errno;
    close(fd);
    return result;
}

static int fsUtimens(const char *path, const struct timespec times[2], struct fuse_file_info *info)
{
    (void)info;
    return utimensat(backing, relative(path), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fsOpen(const char *path, struct fuse_file_info *info)
{
    const int fd = openat(backing, relative(path), info->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    info->fh = (uint64_t)fd;
    info->direct_io = directIo;
    return 0;
}

static int fsCreate(const char *path, mode_t mode, struct fuse_file_info *info)
{
    const int fd = openat(backing, relative(path), info->flags, mode);
    if (fd < 0)
        return -errno;
    info->fh = (uint64_t)fd;
    info->direct_io = directIo;
    return 0;
}

static int fsRead(const char *path, char *buffer, size_t size, off_t offset, struct fuse_file_info *info)
{
    (void)path;
    waitWhileHeld(holdReads);
    if ((uint64_t)offset >= failReadsAfter)
        return -failErrno;
    if ((uint64_t)offset + size > failReadsAfter)
        size = (size_t)(failReadsAfter - (uint64_t)offset);
    const ssize_t read = pread((int)info->fh, buffer, size, offset);
    return read < 0 ? -errno : (int)read;
}

static int fsWrite(const char *path, const char *buffer, size_t size, off_t offset, struct fuse_file_info *info)
{
    (void)path;
    const ssize_t written = pwrite((int)info->fh, buffer, size, offset);
    return written < 0 ? -errno : (int)written;
}

static int fsStatfs(const char *path, struct statvfs *status)
{
    (void)path;
    return fstatvfs(backing, status) == 0 ? 0 : -errno;
}

static int fsRelease(const char *path, struct fuse_file_info *info)
{
    (void)path;
    close((int)info->fh);
    return 0;
}

static int fsFsync(const char *path, int dataOnly, struct fuse_file_info *info)
{
    (void)path;
    return (dataOnly ? fdatasync((int)info->fh) : fsync((int)info->fh)) == 0 ? 0 : -errno;
}

static int fsAccess(const char *path, int mode)
{
    return faccessat(backing, relative(path), mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static void *fsInit(struct fuse_conn_info *connection, struct fuse_config *config)
{
    (void)connection;
    // Every call reaches this process: nothing is answered from the kernel's caches, so a hold
    // or a failure takes effect at once.
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    printf("mounted\n");
    fflush(stdout);
    return NULL;
}

static const struct fuse_operations operations = {
    .getattr = fsGetattr,
    .readlink = fsReadlink,
    .mknod = fsMknod,
    .mkdir = fsMkdir,
    .unlink = fsUnlink,
    .rmdir = fsRmdir,
    .symlink = fsSymlink,
    .rename = fsRename,
    .link = fsLink,
    .chmod = fsChmod,
    .chown = fsChown,
    .truncate = fsTruncate,
    .open = fsOpen,
    .read = fsRead,
    .write = fsWrite,
    .statfs = fsStatfs,
    .release = fsRelease,
    .fsync = fsFsync,
    .readdir = fsReaddir,
    .init = fsInit,
    .access = fsAccess,
    .create = fsCreate,
    .utimens = fsUtimens,
};

static int usage(void)
{
    fprintf(stderr, "usage: vaultine-testfs BACKING MOUNTPOINT [--fail-reads-after N] [--fail-errno E] "
                    "[--direct-io] [--hold-reads] [--hold-status] [--hold-now]\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    backing = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing < 0) {
        perror(argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        if (!strcmp(argv[i], "--fail-reads-after") && i + 1 < argc)
            failReadsAfter = strtoull(argv[++i], NULL, 10);
        else if (!strcmp(argv[i], "--fail-errno") && i + 1 < argc)
            failErrno = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--direct-io"))
            directIo = 1;
        else if (!strcmp(argv[i], "--hold-reads"))
            holdReads = 1;
        else if (!strcmp(argv[i], "--hold-status"))
            holdStatus = 1;
        else if (!strcmp(argv[i], "--hold-now"))
            holding = 1;
        else
            return usage();
    }
    signal(SIGUSR1, startHolding);
    signal(SIGUSR2, stopHolding);

    // Root may let other accounts in (the tests that run as an ordinary account); the kernel
    // then checks each item's permissions as a real disk's driver would.
    char *fuseArguments[] = {argv[0], "-f", "-o", "default_permissions", "-o", "allow_other", argv[2], NULL};
    if (geteuid() != 0) {
        fuseArguments[4] = argv[2];
        fuseArguments[5] = NULL;
        return fuse_main(5, fuseArguments, &operations, NULL);
    }
    return fuse_main(7, fuseArguments, &operations, NULL);
}
