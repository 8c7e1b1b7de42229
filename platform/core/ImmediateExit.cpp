#include "platform/core/ImmediateExit.h"

#include <cstdio>
#include <unistd.h>

namespace platform {

void exitImmediately(int code)
{
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace platform
