/*
 * Attaches a key filter as a child object of a secondary window. install adds one only when the
 * window has no such direct child yet, and the constructor hooks it into the window's events. The
 * filter consumes key presses that close the window: unmodified Escape, the platform's Close
 * sequence, or Ctrl+W. It also consumes unmodified Return or Enter, which press the focused
 * button. Every other event passes on untouched.
 */
#include "controls/VLSecondaryWindowKeys.h"

#include "controls/VLControl.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

namespace {

bool closesWindow(const QKeyEvent &key)
{
    // The keypad flag is masked off so that Escape or Enter from the keypad still counts as
    // unmodified.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
        return true;
    // The desktop's own close keys, and Ctrl+W where the platform names none (the headless one).
    return key.matches(QKeySequence::Close) || (key.key() == Qt::Key_W && modifiers == Qt::ControlModifier);
}

bool pressesButton(const QKeyEvent &key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
           && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

VLSecondaryWindowKeys::VLSecondaryWindowKeys(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

void VLSecondaryWindowKeys::install(QWidget *window)
{
    // Parented to the window, the filter is deleted with it, and a second install on the same
    // window finds the existing child and does nothing.
    if (window && !window->findChild<VLSecondaryWindowKeys *>(QString(), Qt::FindDirectChildrenOnly))
        new VLSecondaryWindowKeys(window);
}

bool VLSecondaryWindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    if (closesWindow(key)) {
        m_window->close();
        return true;
    }
    if (pressesButton(key)) {
        pressFocusedButton();
        return true;
    }
    return false;
}

void VLSecondaryWindowKeys::pressFocusedButton()
{
    QWidget *focus = m_window->focusWidget();
    // With no focus, or a disabled or hidden focus widget, nothing is pressed, yet the key still
    // counts as handled and goes no further.
    if (!focus || !focus->isEnabled() || !focus->isVisible())
        return;
    // A self-drawn button clicks as it does for its own keys (a toggle toggles first).
    if (auto *control = qobject_cast<VLControl *>(focus))
        control->performClick();
    else if (auto *button = qobject_cast<QAbstractButton *>(focus))
        button->click();
}
