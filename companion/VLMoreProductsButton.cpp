/*
 * Implements the products-reveal button. It draws its own arrow image and flips its on state on
 * each completed click or keyboard activation, animating the image layer's rotation to match. It
 * then sends the action, so the receiver reads the new state.
 */
#include "companion/VLMoreProductsButton.h"

#include "platform/animation/VLAnimatableProperty.h"
#include "platform/animation/VLAnimator.h"
#include "platform/animation/VLBasicAnimation.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The arrow, pointing down while the products are hidden.
QPixmap arrowImage()
{
    // Drawn on a 10×6 logical canvas at twice the scale, which makes 20×12 pixels and keeps the
    // arrow sharp on double-density screens.
    constexpr double scale = 2.0;
    QPixmap image(QSize(10, 6) * scale);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(1.0, 1.0);
    path.lineTo(5.0, 5.0);
    path.lineTo(9.0, 1.0);
    painter.drawPath(path);
    return image;
}

VLAnimatablePropertyPtr layerRotationProperty()
{
    // Created once and shared by every button.
    static const VLAnimatablePropertyPtr property = VLAnimatableProperty::qtProperty(QStringLiteral("layer.rotation"),
                                                                                     "rotation", 0.01);
    return property;
}

} // namespace

VLMoreProductsButton::VLMoreProductsButton(QWidget *parent) : VLLinkRoundedButton(parent)
{
    setImage(arrowImage());
}

void VLMoreProductsButton::setIsOn(bool on)
{
    m_isOn = on;
    // The image layer turns the arrow as an implicit animation would.
    auto turn = VLBasicAnimation::animationWithProperty(layerRotationProperty());
    // Turning by 180 points the arrow up while the products are shown; 0 turns it back down.
    turn->setToValue(on ? 180.0 : 0.0);
    turn->setDuration(0.25);
    VLAnimator::addAnimationForKey(imageLayer(), turn, rotationAnimationKey);
}

void VLMoreProductsButton::performClick()
{
    if (!isEnabled())
        return;
    // The state flips before sendAction, so a receiver reading isOn sees the new value.
    setIsOn(!m_isOn);
    sendAction();
}

void VLMoreProductsButton::trackingChanged(bool inside)
{
    Q_UNUSED(inside)
}

void VLMoreProductsButton::trackingFinished(bool inside)
{
    // A press completes a click only when it is released inside the button.
    if (inside)
        performClick();
}
