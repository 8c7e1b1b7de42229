#include "platform/view/FixedSizeWindow.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

constexpr Qt::WindowStates enlargedStates = Qt::WindowMaximized | Qt::WindowFullScreen;

class SizeKeeper final : public QObject
{
public:
    explicit SizeKeeper(QWidget *window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowStateChange
            && (m_window->windowState() & enlargedStates))
            // Once the state change has been delivered: the platform may still be applying it.
            QTimer::singleShot(0, this, &SizeKeeper::restore);
        else if (watched == m_window && event->type() == QEvent::Resize)
            QTimer::singleShot(0, this, &SizeKeeper::restoreSize);
        return false;
    }

private:
    void restore()
    {
        if (m_window->windowState() & enlargedStates)
            m_window->setWindowState(m_window->windowState() & ~enlargedStates);
        restoreSize();
    }

    // A window manager that ignores the size hints, or a platform that maximises regardless,
    // gets the fixed size back.
    void restoreSize()
    {
        const QSize fixed = m_window->maximumSize();
        if (m_window->minimumSize() == fixed && m_window->size() != fixed
            && !(m_window->windowState() & (enlargedStates | Qt::WindowMinimized)))
            m_window->resize(fixed);
    }

    QPointer<QWidget> m_window;
};

} // namespace

namespace platform {

void keepWindowAtItsSize(QWidget *window)
{
    if (!window)
        return;
    Qt::WindowFlags flags = window->windowFlags();
    // Naming the buttons leaves the maximise button (and the full-screen one) out; without the
    // customise hint the window system would add them all back.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
             | Qt::WindowCloseButtonHint;
    flags &= ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint);
    window->setWindowFlags(flags);
    new SizeKeeper(window);
}

} // namespace platform
