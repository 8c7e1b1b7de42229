#include "platform/view/WindowSystemFlush.h"

#include <QGuiApplication>

#ifdef VAULTINE_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform {

void flushWindowSystem()
{
#ifdef VAULTINE_HAVE_XCB
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr)
        xcb_flush(connection);
#endif
}

} // namespace platform
