#pragma once

#include "platform/files/PosixFile.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <sys/stat.h>

// One file whose reads fail, as on a disk that went away: while it lives, every read of that
// file (found by its device and inode, through whichever descriptor) that touches a byte in
// [from, to) fails with the given system error. ReadFault(path, n, EIO) is a disk that answers
// EIO past its first n bytes.
class ReadFault final
{
public:
    ReadFault(const QString &path, std::uint64_t from, int systemError,
              std::uint64_t to = std::numeric_limits<std::uint64_t>::max())
    {
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return;
        const dev_t device = info.st_dev;
        const ino_t inode = info.st_ino;
        std::atomic<int> *hits = &m_hits;
        platform::PosixFile::setReadFaultHook([=](int fd, std::uint64_t offset, std::size_t size) {
            struct stat file = {};
            if (::fstat(fd, &file) != 0 || file.st_dev != device || file.st_ino != inode)
                return 0;
            if (offset + size <= from || offset >= to)
                return 0;
            ++*hits;
            return systemError;
        });
        m_armed = true;
    }
    ~ReadFault() { platform::PosixFile::setReadFaultHook({}); }
    ReadFault(const ReadFault &) = delete;
    ReadFault &operator=(const ReadFault &) = delete;

    // False when the file could not be found (the test then cannot fail its reads).
    bool isArmed() const { return m_armed; }
    // How many reads it failed.
    int hits() const { return m_hits.load(); }

private:
    bool m_armed = false;
    std::atomic<int> m_hits = 0;
};
