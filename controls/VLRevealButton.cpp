/*
 * Sets up the reveal toggle as a rounded button with a one-point border and a 9-pixel label. Each
 * enabled click flips its on state and title, then sends its action. While a press is tracked
 * inside the button, the border goes and a faint fill shows. Outside the button, the fill clears
 * and the border comes back unless the button is on. When tracking finishes, the one-point border
 * and clear background are restored.
 */
#include "controls/VLRevealButton.h"

#include "platform/localization/Localization.h"

#include <QApplication>

namespace {

QColor restingBorderColor()
{
    QColor colour(0, 0, 0);
    colour.setAlphaF(0.1f);
    return colour;
}

} // namespace

VLRevealButton::VLRevealButton(QWidget *parent) : VLRoundedButton(parent)
{
    viewLayer()->setBorderWidth(1.0);
    viewLayer()->setBorderColor(restingBorderColor());
    QFont label = QApplication::font();
    label.setPixelSize(9);
    setFont(label);
    // Sets the initial title to "Show" along with the state.
    setIsOn(false);
    updateContentsScale(); // again, now that the title is never drawn by the view
}

void VLRevealButton::setIsOn(bool on)
{
    m_isOn = on;
    setTitle(on ? platform::localizedString(QT_TRANSLATE_NOOP("Localizable", "Hide"))
                : platform::localizedString(QT_TRANSLATE_NOOP("Localizable", "Show")));
}

void VLRevealButton::performClick()
{
    if (!isEnabled())
        return;
    setIsOn(!m_isOn);
    sendAction();
}

void VLRevealButton::trackingChanged(bool inside)
{
    if (inside) {
        viewLayer()->setBorderWidth(0.0);
        QColor fill(0, 0, 0);
        fill.setAlphaF(0.05f);
        viewLayer()->setBackgroundColor(fill);
    } else {
        viewLayer()->setBackgroundColor(Qt::transparent);
        viewLayer()->setBorderWidth(m_isOn ? 0.0 : 1.0);
    }
}

void VLRevealButton::trackingFinished(bool inside)
{
    // sendAction may lead to the button being deleted, so the guard keeps the restyling below from
    // touching a destroyed object.
    QPointer<VLRevealButton> self(this);
    if (inside)
        performClick();
    if (!self)
        return;
    viewLayer()->setBorderWidth(1.0);
    viewLayer()->setBackgroundColor(Qt::transparent);
}
