#pragma once

#include "platform/core/VLError.h"

// A read of a container that the system refused (a disk that went away, a share whose server
// stopped answering) says nothing about the container's bytes: it travels as the system's error
// under the container's code, so that it is never told as damage. A read that came back short,
// or bytes that fail their checks, carry no system error and stay damage.
namespace VLReadFailure {

// The container error `code`, with the system's error of the failed read as its underlying
// error when the system gave one.
VLError containerError(int code, int systemError);

// The system's error of a failed read of the container that `error` reports (from the reader,
// the decryption job or the opener, the failed read directly under its code, under the item's
// own error, or under the failed opening that "not opened" stands for); a null error when the
// error is anything else, a failed write of a restored item among them.
VLError systemErrorOf(const VLError &error);

} // namespace VLReadFailure
