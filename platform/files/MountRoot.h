#pragma once

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Whether an item is where another file system is mounted (another disk, or another mount of
// the same file system, as a bind mount is), or lies on another file system than the folder that
// holds it: a walk that stays on one volume does not enter it, so its content is not there.
// The status must come from statx; parentDevice is the device of the folder that holds it.
bool isMountRoot(const struct statx &status, dev_t parentDevice);
// The same for the item at path (a final link not followed); false when it cannot be read.
bool isMountRootAtPath(const QString &path);

} // namespace platform
