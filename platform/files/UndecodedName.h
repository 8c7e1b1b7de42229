#pragma once

#include <QString>

namespace platform {

// A name on disk that is not UTF-8 reaches the program decoded, each stray byte as U+FFFD, and the
// path then names nothing. For such a path: the path of its first component whose name on disk is
// not UTF-8 (found among its folder's names); empty when the path names something, or names
// nothing for another reason.
QString firstComponentNamedNotUtf8(const QString &path);

} // namespace platform
