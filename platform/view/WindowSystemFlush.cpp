/*
 * Reaches Qt's X11 connection through the application's native interface and either sends its
 * buffered requests at once or hands the connection and a last unmapping step to the immediate
 * exit. Without X11 support compiled in, both functions do nothing, and where there is no GUI
 * application or no X11 connection they return without acting.
 */
#include "platform/view/WindowSystemFlush.h"

#include "platform/core/ImmediateExit.h"

#include <QGuiApplication>
#include <QWindow>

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

void releaseWindowSystemAtImmediateExit()
{
#ifdef VAULTINE_HAVE_XCB
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // The connection's socket descriptor is registered as the display, so the immediate exit can
    // let it go along with the process's other holdings.
    releaseAtImmediateExit(xcb_get_file_descriptor(connection), ExitRelease::Display);
    // The windows are unmapped before the connection ends, straight over the connection: no
    // widget code runs on the way out.
    setImmediateExitPreparation([connection] {
        // Windows without a platform handle have no X window to unmap; asking such a window for
        // its winId would create one first.
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->handle())
                xcb_unmap_window(connection, xcb_window_t(window->winId()));
        }
        xcb_flush(connection);
    });
#endif
}

} // namespace platform
