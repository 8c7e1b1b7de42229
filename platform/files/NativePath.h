#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <optional>

namespace platform {

// The bytes the system is given for a path: the one place where the file services turn a path
// into them. A path with a NUL has none, since the system would read it only up to the NUL and
// act on another, shorter name; the services refuse it as an invalid name.
std::optional<QByteArray> nativePath(const QString &path);

// The error of a path that nativePath refuses.
inline constexpr int invalidNameError = EINVAL;

} // namespace platform
