#pragma once

#include <functional>

namespace platform {

// Ends the process at once with `code`. Nothing else runs: no destructors, no exit handlers, no
// waiting for threads, no settings written. For a quit that must not wait on a thread blocked in
// the file system.
//
// A thread stuck in the kernel on a hung mount keeps the process from ending, and with it every
// descriptor it has open: its connection to the display (its windows stay, frozen), its
// single-instance channel (later launches hand their files to it) and the locks of its work
// folders (no later clean may empty them). So before it ends, the exit lets go of each
// descriptor registered below: the channel first, so that no launch hands its files to a process
// whose windows are gone; then the preparation takes the windows off the screen, the display's
// connection and the locks follow, and standard output and standard error (the log) are flushed.
[[noreturn]] void exitImmediately(int code);

// The locks go last, since closing a file on a hung disk may wait on that disk.
enum class ExitRelease { Display, Channel, Lock };

// Registers a descriptor for the immediate exit to shut down (a socket) and close. Forget it
// before closing it elsewhere.
void releaseAtImmediateExit(int fd, ExitRelease kind);
void forgetAtImmediateExit(int fd);

// Runs in the immediate exit once the channel is closed, on the exiting thread: takes the windows
// off the screen. It must not touch any disk.
void setImmediateExitPreparation(std::function<void()> preparation);

} // namespace platform
