#include "engine/archive/VLReadFailure.h"

#include "engine/archive/VLEncryptedArchiveConstants.h"

using namespace VLEncryptedArchiveConstants;

namespace {

VLError underlying(const VLError &error)
{
    return error.userInfo().value(keyUnderlyingError).value<VLError>();
}

bool isContainerError(const VLError &error, int code)
{
    return error.domain() == errorDomain && error.code() == code;
}

// The codes under which the reader reports a read of the container.
bool isReadCode(qint64 code)
{
    switch (code) {
    case VLArchiveErrorOpenArchive:
    case VLArchiveErrorNotAnArchive:
    case VLArchiveErrorLocatorLength:
    case VLArchiveErrorLocator:
    case VLArchiveErrorDirectoryRecord:
    case VLArchiveErrorSeekItem:
    case VLArchiveErrorLocalRecord:
    case VLArchiveErrorExtractItem:
    case VLArchiveErrorDecipher:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace VLReadFailure {

VLError containerError(int code, int systemError)
{
    VLError error(errorDomain, code);
    if (systemError)
        error.setUserInfo({{keyUnderlyingError, QVariant::fromValue(VLError::posix(systemError))}});
    return error;
}

VLError systemErrorOf(const VLError &error)
{
    VLError at = error;
    // "Not opened" carries the opening's own failure.
    if (isContainerError(at, VLArchiveErrorNotOpen))
        at = underlying(at);
    if (isContainerError(at, VLArchiveErrorExtractItem)) {
        // A system error right under an item's failure is its folder or link that could not be
        // made: a write.
        at = underlying(at);
        if (at.domain() != errorDomain)
            return {};
    }
    if (at.domain() != errorDomain || !isReadCode(at.code()))
        return {};
    const VLError cause = underlying(at);
    if (cause.domain() != VLError::posixDomain || cause.code() == 0)
        return {};
    return cause;
}

} // namespace VLReadFailure
