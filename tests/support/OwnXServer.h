#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <xcb/xcb.h>

// Tests of what only a window system shows run on the X server that ctest gives them
// (cmake/run-on-own-xserver.sh). Call before the application exists: it picks the xcb platform
// when that server answers and the offscreen one otherwise, and says which.
inline bool useOwnXServerWhenThereIsOne()
{
    bool answers = false;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        answers = !xcb_connection_has_error(connection);
        xcb_disconnect(connection);
    }
    qputenv("QT_QPA_PLATFORM", answers ? QByteArray("xcb") : QByteArray("offscreen"));
    return answers;
}
