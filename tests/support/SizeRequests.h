#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>

// The ways a window may be asked for another size than its content's: by the program, or by the
// window system on the user's behalf.
inline QStringList sizeRequests()
{
    return {QStringLiteral("maximise"), QStringLiteral("full screen"), QStringLiteral("maximised by the window system"),
            QStringLiteral("resized by the window system")};
}

// Makes one of those requests of a shown window; what the platform does with it arrives as
// window-system events, handled before this returns.
inline void askForAnotherSize(QWidget *window, const QString &request)
{
    if (request == u"maximise")
        window->showMaximized();
    else if (request == u"full screen")
        window->showFullScreen();
    else if (request == u"maximised by the window system")
        window->windowHandle()->setWindowStates(Qt::WindowMaximized);
    else
        window->windowHandle()->resize(1200, 900);
    QCoreApplication::processEvents();
}
