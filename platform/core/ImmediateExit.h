#pragma once

namespace platform {

// Ends the process at once with `code`, after flushing standard output and standard error (the
// log). Nothing else runs: no destructors, no exit handlers, no waiting for threads. For a quit
// that must not wait on a thread blocked in the file system.
[[noreturn]] void exitImmediately(int code);

} // namespace platform
