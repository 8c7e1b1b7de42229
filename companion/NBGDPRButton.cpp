/*
 * Draws a push button itself as a rounded, filled shape with centred text, taking the fill and
 * title colours from the enabled and pressed states. It adds a focus ring only when the focus came
 * from the keyboard. The colour and radius setters only store the value and repaint, while the
 * inset setter changes the size hint, so it tells the layout instead. Return and Enter are handled
 * here rather than in QPushButton.
 */
#include "companion/NBGDPRButton.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

NBGDPRButton::NBGDPRButton(QWidget *parent) : QPushButton(parent)
{
    setCursor(Qt::ArrowCursor);
}

void NBGDPRButton::setColor(QColor &slot, const QColor &color)
{
    slot = color;
    // Every colour goes through here, so any restyle shows at once without a separate repaint
    // call.
    update();
}

void NBGDPRButton::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void NBGDPRButton::setHorizontalContentInset(double inset)
{
    m_horizontalContentInset = inset;
    // The inset changes sizeHint, not the painting, so the layout is asked to measure again
    // instead of repainting.
    updateGeometry();
}

void NBGDPRButton::setBackgrounColor(const QColor &color)
{
    setColor(m_backgrounColor, color);
}
void NBGDPRButton::setHighlightedBackgroundColor(const QColor &color)
{
    setColor(m_highlightedBackgroundColor, color);
}
void NBGDPRButton::setTitleColor(const QColor &color)
{
    setColor(m_titleColor, color);
}
void NBGDPRButton::setHighlightedTitleColor(const QColor &color)
{
    setColor(m_highlightedTitleColor, color);
}
void NBGDPRButton::setDisabledBackgroundColor(const QColor &color)
{
    setColor(m_disabledBackgroundColor, color);
}
void NBGDPRButton::setDisabledTitleColor(const QColor &color)
{
    setColor(m_disabledTitleColor, color);
}

QSize NBGDPRButton::sizeHint() const
{
    QSize size = QPushButton::sizeHint();
    // Example: a standard width of 80 with an inset of 12 gives 104; an inset of 5.3 adds only 10,
    // because 10.6 is truncated.
    size.rwidth() += int(2.0 * m_horizontalContentInset);
    return size;
}

QColor NBGDPRButton::currentBezelColor() const
{
    if (!isEnabled())
        return m_disabledBackgroundColor;
    return isDown() ? m_highlightedBackgroundColor : m_backgrounColor;
}

QColor NBGDPRButton::currentTitleColor() const
{
    if (!isEnabled())
        return m_disabledTitleColor;
    return isDown() ? m_highlightedTitleColor : m_titleColor;
}

void NBGDPRButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    QPainterPath bezel;
    bezel.addRoundedRect(frame, m_cornerRadius, m_cornerRadius);
    painter.fillPath(bezel, currentBezelColor());
    // The ring is the bezel's own outline, stroked over the fill in the palette's highlight
    // colour, and it shows only while focus that came by tab or backtab is still held.
    if (m_keyboardFocus && hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        painter.setPen(QPen(ring, 2.0));
        painter.drawPath(bezel);
    }
    painter.setFont(font());
    painter.setPen(currentTitleColor());
    // The text box is lifted one pixel before the title is centred in it.
    painter.drawText(frame.translated(0.0, -1.0), Qt::AlignCenter, text());
}

void NBGDPRButton::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is ignored, so Enter on the numeric keypad counts as plain, while
    // Shift+Return or Ctrl+Return falls through to QPushButton.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        // Accepting the event keeps the key from reaching the window's default button, and click()
        // emits the button's signals as a mouse click would.
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void NBGDPRButton::focusInEvent(QFocusEvent *event)
{
    // Focus from a mouse click or from code clears the flag, so clicking the button shows no ring.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QPushButton::focusInEvent(event);
}

void NBGDPRButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QPushButton::focusOutEvent(event);
}
