/*
 * Turns clicks, a space and Return into an action sent to a target object or up the parent chain,
 * and draws a focus ring around a mask. A left press starts tracking; moves report each crossing
 * of the control's edge; the release ends tracking and sends the action only when the pointer is
 * inside. Disabling or hiding the control cancels tracking without sending. Focus policy follows
 * the platform's keyboard-access setting, and the ring's shape comes from drawFocusRingMask over
 * focusRingMaskBounds.
 */
#include "controls/VLControl.h"

#include "controls/VLLayer.h"
#include "platform/desktop/Beep.h"
#include "platform/view/VLResponderChain.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <cmath>

namespace {

// True only when the style hints say Tab reaches every control, not just text fields and lists.
bool fullKeyboardAccess()
{
    return QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls;
}

// Calls name(QObject *sender) or name() on receiver; false when it has neither.
bool invokeAction(QObject *receiver, const QByteArray &name, QObject *sender)
{
    return vlPerformSelector(receiver, QString::fromLatin1(name), sender);
}

// The mask grown by radius device pixels in every direction.
QImage dilated(const QImage &mask, int radius)
{
    // Each offset inside the disc draws the mask over the result, so their union grows the shape;
    // with radius 1 that is five draws, because the diagonal offsets give 2, which is more than 1.
    QImage result(mask.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (dx * dx + dy * dy <= radius * radius)
                painter.drawImage(QPoint(dx, dy), mask);
        }
    }
    return result;
}

QImage inverted(const QImage &mask)
{
    QImage result(mask.size(), QImage::Format_ARGB32_Premultiplied);
    // DestinationOut clears the black where the mask is opaque, so a partly covering mask pixel
    // leaves the complementary alpha.
    result.fill(Qt::black);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.drawImage(QPoint(0, 0), mask);
    return result;
}

} // namespace

VLControl::VLControl(QWidget *parent) : QWidget(parent)
{
    updateFocusPolicy();
    // Tab focus is switched on or off as soon as the setting changes.
    connect(QGuiApplication::styleHints(), &QStyleHints::tabFocusBehaviorChanged, this, &VLControl::updateFocusPolicy);
}

VLControl::~VLControl() = default;

void VLControl::updateFocusPolicy()
{
    // Click focus always (the control accepts the first responder while enabled); Tab focus only
    // under full keyboard access, so the key-view loop passes the control by otherwise.
    setFocusPolicy(fullKeyboardAccess() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool VLControl::canBecomeKeyView() const
{
    return fullKeyboardAccess() && !isHidden();
}

bool VLControl::acceptsFirstMouse(const QMouseEvent *event) const
{
    Q_UNUSED(event)
    return true;
}

bool VLControl::sendAction()
{
    QPointer<VLControl> self(this);
    bool sent = false;
    QByteArray name = m_action.toLatin1();
    // A trailing colon is dropped, so "save:" and "save" name the same method.
    if (name.endsWith(':'))
        name.chop(1);
    if (!name.isEmpty()) {
        if (m_target) {
            sent = invokeAction(m_target, name, this);
        } else {
            // Without a target, the nearest ancestor that has the method takes the action and the
            // walk stops there.
            for (QObject *receiver = parent(); receiver && !sent; receiver = receiver->parent())
                sent = invokeAction(receiver, name, this);
        }
    }
    // The action may delete the control; actionSent is emitted only if it survives, and also when
    // nobody took the action.
    if (self)
        emit actionSent();
    return sent;
}

void VLControl::performClick()
{
    if (isEnabled())
        sendAction();
}

void VLControl::insertText(const QString &text)
{
    // Only a single space clicks; any other text beeps.
    if (text == QStringLiteral(" "))
        performClick();
    else
        platform::beep();
}

void VLControl::doCommandBySelector(platform::Command command)
{
    if (command == platform::Command::insertNewline)
        performClick();
    else if (command == platform::Command::insertTab)
        insertTab();
    else if (command == platform::Command::insertBacktab)
        insertBacktab();
    else
        m_keyPassedOn = true; // the window or a shortcut may want it
}

void VLControl::insertTab()
{
    focusNextPrevChild(true);
}

void VLControl::insertBacktab()
{
    focusNextPrevChild(false);
}

void VLControl::keyPressEvent(QKeyEvent *event)
{
    // Cleared before interpretation, so a command from an earlier key cannot pass this one on.
    m_keyPassedOn = false;
    if (!platform::interpretKeyEvents(*event, *this) || m_keyPassedOn) {
        // Keys not interpreted or passed on go to the base class, which lets the parent see them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void VLControl::trackingChanged(bool inside)
{
    Q_UNUSED(inside)
}

void VLControl::trackingFinished(bool inside)
{
    if (inside)
        sendAction();
}

void VLControl::setMouseInside(bool inside)
{
    if (inside == m_mouseInside)
        return;
    m_mouseInside = inside;
    if (inside)
        emit mouseEntered();
    else
        emit mouseExited();
}

void VLControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_tracking) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // A disabled control still swallows the press, so it does not reach the parent.
    if (!isEnabled())
        return;
    if (!acceptsFirstMouse(event) && window() && !window()->isActiveWindow()) {
        window()->activateWindow(); // the click only brings the window forward
        return;
    }
    m_tracking = true;
    // Tracking starts with the press position, so a later move reports only a real crossing.
    m_trackingInside = rect().contains(event->position().toPoint());
    setMouseInside(m_trackingInside);
    trackingChanged(m_trackingInside);
}

void VLControl::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const bool inside = rect().contains(event->position().toPoint());
    setMouseInside(inside);
    // trackingChanged fires only on crossing the edge, while setMouseInside drops repeats itself.
    if (inside != m_trackingInside) {
        m_trackingInside = inside;
        trackingChanged(inside);
    }
}

void VLControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The release's own position is the pointer's last one.
    const bool inside = rect().contains(event->position().toPoint());
    // Cleared before the signals, so a leave reported after the release updates the inside state.
    m_tracking = false;
    // A mouseExited handler may delete the control; then trackingFinished is not called.
    QPointer<VLControl> self(this);
    setMouseInside(inside);
    if (self)
        trackingFinished(inside);
}

void VLControl::cancelTracking()
{
    if (!m_tracking)
        return;
    m_tracking = false;
    // Finished as outside, so a cancelled press never sends the action.
    trackingFinished(false);
}

void VLControl::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setMouseInside(true);
}

void VLControl::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // While tracking, the window system reports the leave only after the release; tracking
    // itself has already said where the pointer is.
    if (!m_tracking)
        setMouseInside(false);
}

void VLControl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void VLControl::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void VLControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Disabling the control in the middle of a press ends the press without an action.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        cancelTracking();
}

void VLControl::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    cancelTracking();
}

void VLControl::drawFocusRingMask(QPainter &painter) const
{
    painter.fillRect(focusRingMaskBounds(), Qt::black);
}

void VLControl::drawFocusRing(QPainter &painter) const
{
    // A widget cannot paint outside itself, so the ring straddles the mask's edge: it reaches
    // a little inside the mask (always visible) and a little outside it (where there is room).
    const qreal scale = VLLayer::deviceScale(painter);
    // Two logical pixels in device pixels, at least one: scale 1 gives 2, scale 1.5 gives 3, scale
    // 0.2 gives lround(0.4) = 0 and so 1.
    const int reach = std::max(1, static_cast<int>(std::lround(2.0 * scale)));
    const QRectF bounds = focusRingMaskBounds();
    // The image is padded by reach on each side, so the grown mask is not clipped at the image's
    // edge.
    const QSize size = (bounds.size() * scale).toSize() + QSize(2 * reach, 2 * reach);
    if (size.isEmpty())
        return;

    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.translate(reach, reach);
        maskPainter.scale(scale, scale);
        maskPainter.translate(-bounds.topLeft());
        drawFocusRingMask(maskPainter);
    }
    // Growing the complement and inverting it again shrinks the mask by reach; the ring is the
    // grown mask minus this shrunk one, a band 2 × reach wide centred on the mask's edge.
    const QImage inner = inverted(dilated(inverted(mask), reach));
    QImage ring = dilated(mask, reach);
    {
        QPainter ringPainter(&ring);
        ringPainter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        ringPainter.drawImage(QPoint(0, 0), inner);
        // SourceIn keeps the band's alpha and gives its pixels the highlight colour.
        ringPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor colour = palette().color(QPalette::Highlight);
        colour.setAlphaF(0.75f);
        ringPainter.fillRect(ring.rect(), colour);
    }
    // The ratio maps the image's device pixels back to logical ones, and the offset undoes the
    // padding: at scale 2 with reach 4, the image starts 2 logical pixels above and left of the
    // bounds.
    ring.setDevicePixelRatio(scale);
    painter.save();
    painter.setOpacity(1.0);
    painter.drawImage(bounds.topLeft() - QPointF(reach / scale, reach / scale), ring);
    painter.restore();
}
