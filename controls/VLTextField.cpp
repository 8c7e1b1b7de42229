/*
 * Implements a one-line text field whose text, selection and text layout live in a renderer, while
 * the widget turns Qt key, mouse, focus and input-method events into renderer calls. It draws a
 * layer tree: a clipping root holds the Caps Lock badge, the centred placeholder and a clipping
 * scroll layer, whose text layer carries the caret. After each change, layoutPass recomputes
 * visibility, frames, the horizontal scroll offset and the caret blink, then reports new text to
 * the delegate. A real loss of focus tells the delegate that editing ended after a short delay,
 * while window deactivation only hides the caret.
 */
#include "controls/VLTextField.h"

#include "controls/VLLayer.h"
#include "controls/VLTextFieldLayer.h"
#include "platform/animation/VLAnimatableProperty.h"
#include "platform/animation/VLAnimator.h"
#include "platform/animation/VLBasicAnimation.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/view/CapsLock.h"
#include "platform/view/VLResponderChain.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCharFormat>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Seconds for one fade of the caret; with autoreverse, a full blink cycle takes twice as long.
constexpr double kCaretBlinkDuration = 0.6;
// How long resignFirstResponder waits before telling the delegate that editing ended.
constexpr std::chrono::milliseconds kEndEditingDelay{100};
const QSizeF kCapsLockImageSize(18.0, 18.0);

QImage capsLockImage()
{
    // Drawn at twice its size, so the badge stays sharp on high-density screens.
    QImageReader reader(QStringLiteral(":/images/CapsLockIndicator.svg"));
    // With the 18 by 18 badge this reads 36 by 36 pixels, and the ratio of 2 paints it back at 18
    // by 18 logical pixels.
    reader.setScaledSize((kCapsLockImageSize * 2.0).toSize());
    QImage image = reader.read();
    image.setDevicePixelRatio(2.0);
    return image;
}

QFont defaultFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    return font;
}

} // namespace

// The renderer is made and given its bounds before attributes and layers are set up, since both
// read from it; setupLayers ends in a layout pass.
VLTextField::VLTextField(QWidget *parent) : QWidget(parent), m_renderer(std::make_unique<VLTextFieldRenderer>(this))
{
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setFont(defaultFont());
    m_renderer->setBounds(textBoundingRect());
    setupAttributes();
    setupLayers();
}

VLTextField::~VLTextField()
{
    // The caret's blink repeats forever, so it is removed explicitly here.
    VLAnimator::removeAllAnimations(m_caretLayer);
}

void VLTextField::setupLayers()
{
    // Each layer is created with its parent and linked by addSublayer below; the frames set here
    // are provisional until the layoutPass at the end.
    m_rootLayer = new VLLayer(this);
    m_rootLayer->setHostView(this);
    m_rootLayer->setFrame(QRectF(rect()));
    m_rootLayer->setMasksToBounds(true);

    m_capsLockLayer = new VLLayer(m_rootLayer);
    m_capsLockLayer->setContents(capsLockImage());
    m_capsLockLayer->setFrame(
        QRectF(QPointF(width() - kCapsLockImageSize.width(), (height() - kCapsLockImageSize.height()) * 0.5),
               kCapsLockImageSize));
    m_capsLockLayer->setHidden(true);

    m_placeholderLayer = new VLTextLayer(m_rootLayer);
    m_placeholderLayer->setFont(font());
    // A font set in pixels gives its pixel size, otherwise its point size is used.
    m_placeholderLayer->setFontSize(font().pixelSize() > 0 ? font().pixelSize() : font().pointSizeF());
    m_placeholderLayer->setForegroundColor(m_placeholderColor);
    m_placeholderLayer->setAlignmentMode(Qt::AlignHCenter);
    m_placeholderLayer->setFrame(QRectF(rect()));

    m_scrollLayer = new VLLayer(m_rootLayer);
    m_scrollLayer->setMasksToBounds(true);
    // Starts as a one-pixel column in the middle; layoutPass gives it the real text rectangle.
    m_scrollLayer->setFrame(QRectF(width() * 0.5, 0.0, 1.0, height()));

    m_textLayer = new VLTextFieldLayer(m_scrollLayer);
    m_textLayer->setRenderer(m_renderer.get());
    m_renderer->setTextLayer(m_textLayer);
    m_textLayer->setFrame(m_scrollLayer->bounds());

    m_caretLayer = new VLLayer(m_textLayer);
    m_caretLayer->setBackgroundColor(m_textColor);
    m_caretLayer->setFrame(QRectF(0.0, 0.0, 1.0, height()));
    m_caretLayer->setHidden(true);
    // The blink drives the caret's opacity itself; nothing else may fade it.
    m_caretLayer->setActionForKey(QStringLiteral("opacity"), nullptr);

    m_rootLayer->addSublayer(m_capsLockLayer);
    m_rootLayer->addSublayer(m_placeholderLayer);
    m_rootLayer->addSublayer(m_scrollLayer);
    m_scrollLayer->addSublayer(m_textLayer);
    m_textLayer->addSublayer(m_caretLayer);

    layoutPass();
}

void VLTextField::setupAttributes()
{
    // Defaults the renderer applies to text, rebuilt whenever the font or text colour changes so
    // later text uses them.
    VLTextFieldAttributes attributes;
    attributes.font = font();
    attributes.foregroundColor = m_textColor;
    attributes.alignment = m_alignment;
    attributes.underlineColor = Qt::blue;
    m_renderer->setDefaultAttributes(attributes);
}

QString VLTextField::text() const
{
    return m_renderer->string();
}

void VLTextField::setText(const QString &text)
{
    // Text set from outside was not typed, so the recorded end of typing is dropped (-1).
    m_typingEnd = -1;
    m_renderer->setString(text);
}

const VLAttributedText &VLTextField::attributedText() const
{
    return m_renderer->attributedString();
}

void VLTextField::setAttributedText(const VLAttributedText &text)
{
    m_renderer->setAttributedString(text);
}

bool VLTextField::isSecure() const
{
    return m_renderer->isSecure();
}

void VLTextField::setSecure(bool secure)
{
    m_renderer->setSecure(secure);
    // The input method's hints and the text it may see depend on secure mode, so it is asked to
    // query again.
    updateMicroFocus();
}

void VLTextField::setPlaceholder(const QString &placeholder)
{
    m_placeholder = placeholder;
    if (m_placeholderLayer)
        m_placeholderLayer->setString(placeholder);
    layoutPass();
}

VLTextFieldDelegate *VLTextField::delegate() const
{
    return m_delegate.get();
}

void VLTextField::setDelegate(VLTextFieldDelegate *delegate)
{
    m_delegate.set(delegate);
}

void VLTextField::setTextColor(const QColor &color)
{
    m_textColor = color;
    if (m_caretLayer)
        m_caretLayer->setBackgroundColor(color);
    setupAttributes();
    layoutPass();
}

void VLTextField::setPlaceholderColor(const QColor &color)
{
    m_placeholderColor = color;
    if (m_placeholderLayer)
        m_placeholderLayer->setForegroundColor(color);
    layoutPass();
}

QColor VLTextField::backgroundColor() const
{
    return m_scrollLayer ? m_scrollLayer->backgroundColor() : QColor(Qt::transparent);
}

void VLTextField::setBackgroundColor(const QColor &color)
{
    if (m_scrollLayer)
        m_scrollLayer->setBackgroundColor(color);
}

VLEdgeInsets VLTextField::contentInset() const
{
    VLEdgeInsets insets = m_contentInset;
    // While the Caps Lock badge shows, the right inset grows by capsLockRoom so the text keeps
    // clear of it.
    if (isCapsOn())
        insets.right += capsLockRoom;
    return insets;
}

void VLTextField::setContentInset(const VLEdgeInsets &insets)
{
    m_contentInset = insets;
    // The renderer's bounds derive from the inset, so they are recomputed and the text re-laid.
    m_renderer->setBounds(textBoundingRect());
    m_renderer->textDidChange();
}

void VLTextField::setDrawsFocusRing(bool draws)
{
    m_drawsFocusRing = draws;
    update();
}

bool VLTextField::isCapsOn() const
{
    // The badge shows only for a first-responder secure field with Caps Lock actually on.
    return m_isFirstResponder && isSecure() && platform::isCapsLockOn();
}

QRectF VLTextField::textBoundingRect() const
{
    // Uses the stored inset, without the Caps Lock room that contentInset adds.
    const QRectF area = VLRectInsetByEdgeInsets(QRectF(rect()), m_contentInset);
    // Unbounded width: the one line never wraps.
    return VLRectWithWidth(area, std::numeric_limits<double>::max());
}

QRectF VLTextField::textRect() const
{
    const QRectF area = VLRectInsetByEdgeInsets(QRectF(rect()), contentInset());
    // An empty text still takes the caret's width.
    const double w = std::max(m_renderer->cursorWidth(), m_renderer->textSize().width());
    if (area.width() <= w)
        return area;
    // A text that fits is centred in the field, but never runs into the right inset.
    QRectF centred(QPointF((width() - w) * 0.5, area.y()), QSizeF(w, area.height()));
    // Example: a 200-wide field with insets of 10 left and 100 right has an area from x 10 to 100.
    // A 60-wide text centres at 70 to 130, passes 100, and moves left by 30 to start at 40.
    if (centred.right() > area.right())
        centred.moveLeft(centred.left() - (centred.right() - area.right()));
    return centred;
}

void VLTextField::selectAll()
{
    m_renderer->selectAll();
}

bool VLTextField::isCaretBlinking() const
{
    return VLAnimator::animationForKey(m_caretLayer, caretAnimationKey) != nullptr;
}

void VLTextField::startCaretBlinking()
{
    // Any running blink is removed first, so each start restarts the cycle at full opacity.
    stopCaretBlinking();
    auto blink = VLBasicAnimation::animationWithPropertyNamed(kVLLayerOpacity);
    blink->setFromValue(1.0);
    blink->setToValue(0.0);
    blink->setDuration(kCaretBlinkDuration);
    blink->setAutoreverses(true);
    blink->setRepeatForever(true);
    VLAnimator::addAnimationForKey(m_caretLayer, blink, caretAnimationKey);
}

void VLTextField::stopCaretBlinking()
{
    if (!m_caretLayer)
        return;
    VLAnimator::removeAnimationForKey(m_caretLayer, caretAnimationKey);
    // The caret shows fully while it does not blink (typing, moving).
    m_caretLayer->setOpacityWithoutAction(1.0);
}

void VLTextField::insertText(const QString &text)
{
    // Typed text: the keys and their bindings come here, a paste or a yank does not.
    const qsizetype at = m_renderer->hasMarkedText() ? -1 : m_renderer->selectedRange().location;
    m_renderer->insertText(text);
    noteWordEndedByTyping(at, text);
}

// Keeps m_typingEnd consistent after a command. A paste or yank drops it, and a deletion from an
// empty caret standing on it moves it to the new caret. Any other change in length drops it, and
// commands that keep the length, such as moving the caret, leave it. Example: with m_typingEnd 3
// and the caret at 3, a one-character Backspace leaves the caret at 2, so m_typingEnd becomes 2.
void VLTextField::noteCommandForTyping(platform::Command command, VLTextRange before, qsizetype lengthBefore)
{
    const VLTextRange after = m_renderer->selectedRange();
    const qsizetype length = m_renderer->string().size();
    if (command == platform::Command::paste || command == platform::Command::yank) {
        m_typingEnd = -1;
    } else if (length < lengthBefore && before.length == 0 && before.location == m_typingEnd) {
        // A slip typed and deleted again: what stands before the caret was still typed.
        m_typingEnd = after.location;
    } else if (length != lengthBefore) {
        m_typingEnd = -1;
    }
}

bool VLTextField::respondsToCommand(platform::Command command) const
{
    // A secure field's text never goes out: no copy, no cut.
    if (isSecure() && (command == platform::Command::copy || command == platform::Command::cut))
        return false;
    return m_renderer->respondsToCommand(command);
}

void VLTextField::doCommandBySelector(platform::Command command)
{
    const VLTextRange before = m_renderer->selectedRange();
    const qsizetype lengthBefore = m_renderer->string().size();
    // A command counts as done only if the field allows it and the renderer reports it performed;
    // otherwise it goes up the responder chain.
    if (respondsToCommand(command) && m_renderer->performCommand(command)) {
        noteCommandForTyping(command, before, lengthBefore);
        return;
    }
    passCommandToNextResponder(command);
}

bool VLTextField::passCommandToNextResponder(platform::Command command)
{
    // Other responders are offered the command first; when none takes it, the flag makes
    // keyPressEvent ignore the key.
    if (vlTryToPerform(this, command, this))
        return true;
    m_commandPassedOn = true; // the key event goes on to the parents and the shortcuts
    return false;
}

void VLTextField::textDidChange()
{
    layoutPass();
}

void VLTextField::layoutPass()
{
    // Calls that arrive before setupLayers has built the layers, such as a font change in the
    // constructor, do nothing.
    if (!m_rootLayer)
        return;
    // The blink stops during layout and restarts at the end, so the caret shows solid right after
    // every change.
    stopCaretBlinking();
    const QSizeF textSize = m_renderer->textSize();
    const double cursorWidth = m_renderer->cursorWidth();
    const QRectF tr = VLRectIntegral(textRect());
    const QRectF cursor = VLRectIntegral(m_renderer->cursorFrame());
    const bool capsOn = isCapsOn();

    // The caret hides while a range is selected or while the field is not first responder.
    const bool caretHidden = m_renderer->selectedRange().length > 0 || !m_isFirstResponder;
    if (m_caretLayer->isHidden() != caretHidden)
        m_caretLayer->setHidden(caretHidden);
    if (m_capsLockLayer->isHidden() != !capsOn)
        m_capsLockLayer->setHidden(!capsOn);
    const bool placeholderHidden = !text().isEmpty();
    if (m_placeholderLayer->isHidden() != placeholderHidden)
        m_placeholderLayer->setHidden(placeholderHidden);

    {
        // With layer actions disabled in this scope, the frames below jump straight to place.
        VLLayerActionsDisabled noActions;
        m_rootLayer->setFrame(QRectF(rect()));
        m_placeholderLayer->setFrame(VLRectIntegral(QRectF(0.0, tr.y() + cursor.y(), width(), cursor.height())));
        const QSizeF image = kCapsLockImageSize;
        // contentInset already includes capsLockRoom while Caps Lock is on, so adding it back
        // lands the badge at the stored right inset. With width 200, badge 18 and stored right
        // inset 4, x is 178.
        const double badgeX = width() - image.width() - contentInset().right + (capsOn ? capsLockRoom : 0.0);
        m_capsLockLayer->setFrame(QRectF(QPointF(badgeX, (height() - image.height()) * 0.5), image));

        // Scrolling: after deletions the end of the text is pulled to the right edge instead of
        // leaving room behind it; otherwise the selection (the caret) is kept in view.
        const double w = std::max(cursorWidth, textSize.width());
        const QRectF visible(m_scrollOffset, 0.0, tr.width(), tr.height());
        // Example: a view 100 wide at offset 50 over text 120 wide ends at 150, past 120. The
        // target is then x 20 to 120 and the offset drops to 20. Otherwise the selection frame is
        // the target, and the offset moves just enough to bring it into view.
        const QRectF target = visible.right() > w ? VLRectIntegralWithX(visible, w - tr.width())
                                                  : m_renderer->selectionFrame();
        if (target.left() < m_scrollOffset)
            m_scrollOffset = target.left();
        else if (target.right() > m_scrollOffset + tr.width())
            m_scrollOffset = target.right() - tr.width();
        // The offset does not go negative, so a short text starts at the left of the text
        // rectangle.
        m_scrollOffset = std::max(0.0, m_scrollOffset);

        m_scrollLayer->setFrame(tr);
        // The text layer shifts left by the offset and is wide enough to fill the visible width at
        // that offset.
        m_textLayer->setFrame(QRectF(-m_scrollOffset, 0.0, std::max(w, tr.width() + m_scrollOffset), tr.height()));
        m_caretLayer->setFrame(cursor);
    }
    // The caret blinks again once the text stands still; a hidden caret does not need to.
    if (!caretHidden)
        startCaretBlinking();

    const QString current = text();
    // The delegate hears only of text that differs from the last string reported; its callback may
    // delete the field, so the guard returns before members are touched.
    if (VLTextFieldDelegate *receiver = delegate(); receiver && m_previousString != current) {
        m_previousString = current;
        QPointer<VLTextField> self(this);
        receiver->textFieldTextDidChange(this, current);
        if (!self)
            return;
    }
    // Kept current even without a delegate, so one set later is not told of earlier changes.
    m_previousString = current;
    checkSpelling();
    update();
}

void VLTextField::textDidEndEditing()
{
    // Either delegate call may destroy the field, hence the guard between them; the delegate is
    // fetched anew for the second call.
    QPointer<VLTextField> self(this);
    if (VLTextFieldDelegate *receiver = delegate())
        receiver->textFieldDidWillReturn(this);
    if (!self)
        return;
    if (VLTextFieldDelegate *receiver = delegate())
        receiver->textFieldDidEndEditing(this);
}

void VLTextField::textDidMoveToNextKey()
{
    // Falls back to Qt's own focus chain when the window's key-view loop selects nothing.
    if (!vlSelectNextKeyView(window(), true))
        focusNextPrevChild(true);
}

void VLTextField::textDidMoveToPrevKey()
{
    if (!vlSelectNextKeyView(window(), false))
        focusNextPrevChild(false);
}

void VLTextField::discardMarkedText()
{
    // During the input method's own event it already knows; telling it again could make it
    // commit the composition a second time.
    if (!m_inInputMethodEvent && hasFocus())
        QGuiApplication::inputMethod()->reset();
}

void VLTextField::invalidateCharacterCoordinates()
{
    // Asks the input method to re-query position data such as the cursor rectangle after the text
    // moved.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void VLTextField::becomeFirstResponderFromMouse()
{
    setFocus(Qt::MouseFocusReason);
}

void VLTextField::becomeFirstResponder()
{
    // Gaining focus selects the whole text and drops any unfinished composition.
    m_isFirstResponder = true;
    m_renderer->selectAll();
    m_renderer->unmarkText();
    layoutPass();
}

void VLTextField::resignFirstResponder()
{
    m_isFirstResponder = false;
    m_renderer->resetSelection();
    m_renderer->unmarkText();
    stopCaretBlinking();
    update();
    // Told a moment later, after the focus has settled where it went. On the platform's timer,
    // which tests can move to the instant they need.
    m_endEditingReport = platform::RepeatingTimer::startOnce(kEndEditingDelay, [this] {
        if (VLTextFieldDelegate *receiver = delegate())
            receiver->textFieldDidEndEditing(this);
    });
}

QPointF VLTextField::textLayerPoint(QPointF widgetPoint) const
{
    // Both frame origins include the scroll offset; widgetRectFromTextLayer is the inverse.
    // Example: scroll layer at x 10 and text layer at -20 map widget x 50 to 60.
    return widgetPoint - m_scrollLayer->frame().topLeft() - m_textLayer->frame().topLeft();
}

QRectF VLTextField::widgetRectFromTextLayer(const QRectF &rect) const
{
    return rect.translated(m_scrollLayer->frame().topLeft() + m_textLayer->frame().topLeft());
}

QVariant VLTextField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // A secure field tells input methods nothing of its text.
    const bool secure = isSecure();
    const QString string = secure ? QString() : text();
    const VLTextRange selection = m_renderer->selectedRange();
    // In a secure field every position reported to the input method is 0.
    const qsizetype cursor = secure ? 0 : m_renderer->selectionEnd();
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImHints: {
        Qt::InputMethodHints hints = Qt::ImhNoAutoUppercase;
        if (secure)
            hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
        return int(hints);
    }
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
        return widgetRectFromTextLayer(m_renderer->cursorFrame());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(cursor);
    case Qt::ImAnchorPosition:
        return int(secure ? 0 : m_renderer->selectionStart());
    case Qt::ImSurroundingText:
        return string;
    case Qt::ImCurrentSelection:
        return secure ? QString() : string.mid(selection.location, selection.length);
    case Qt::ImTextBeforeCursor:
        return string.left(cursor);
    case Qt::ImTextAfterCursor:
        return string.mid(cursor);
    case Qt::ImMaximumTextLength:
        // A positive m_length is the maximum length; zero or less reports no limit as an invalid
        // QVariant.
        return m_length > 0 ? QVariant(m_length) : QVariant();
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void VLTextField::inputMethodEvent(QInputMethodEvent *event)
{
    // The flag keeps discardMarkedText from resetting the input method while its own event is
    // being handled.
    m_inInputMethodEvent = true;
    const QString commit = event->commitString();
    if (!commit.isEmpty() || event->replacementLength() != 0) {
        VLTextRange replacement{VLTextRange::notFound, 0};
        // Replacement offsets are relative to the selection end and are used only with no
        // composition marked. Example: caret 5, start -2 and length 2 replace positions 3 and 4.
        if (!m_renderer->hasMarkedText() && event->replacementLength() != 0)
            replacement = {m_renderer->selectionEnd() + event->replacementStart(), event->replacementLength()};
        // A plain commit is typing through an input method.
        const qsizetype at = m_renderer->hasMarkedText() || event->replacementLength() != 0
                                 ? -1
                                 : m_renderer->selectedRange().location;
        m_renderer->insertTextReplacementRange(commit, replacement);
        noteWordEndedByTyping(at, commit);
    }

    const QString preedit = event->preeditString();
    if (!preedit.isEmpty()) {
        // Without a Cursor attribute the caret sits at the end of the preedit; a cursor position
        // outside it is clamped into it.
        VLTextRange selected{preedit.size(), 0};
        QList<QTextLayout::FormatRange> formats;
        for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::Cursor) {
                selected = {std::clamp<qsizetype>(attribute.start, 0, preedit.size()), 0};
            } else if (attribute.type == QInputMethodEvent::TextFormat) {
                const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
                // Only valid character formats covering at least one character are passed on to
                // style the composition.
                if (format.isValid() && attribute.length > 0)
                    formats.append({attribute.start, attribute.length, format});
            }
        }
        m_renderer->setMarkedTextSelectedRangeReplacementRange(preedit, selected, {VLTextRange::notFound, 0}, formats);
    } else if (m_renderer->hasMarkedText()) {
        // The composition was cancelled.
        m_renderer->setMarkedTextSelectedRangeReplacementRange(QString(), {0, 0}, {VLTextRange::notFound, 0});
    }
    m_inInputMethodEvent = false;
    event->accept();
}

bool VLTextField::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Keys the field answers are its own, not the menus'.
        auto *key = static_cast<QKeyEvent *>(event);
        const platform::VLKeyCommand command = platform::keyCommandForEvent(*key);
        // Accepting ShortcutOverride keeps the key from firing a shortcut so it arrives as a
        // KeyPress; keys the field neither inserts nor answers go to the shortcuts.
        if (!command.isEmpty() && (command.isInsertText() || respondsToCommand(*command.command)))
            event->accept();
        return QWidget::event(event);
    }
    case QEvent::KeyPress:
        // Tab and Backtab too: they are commands of the field (next and previous key view).
        keyPressEvent(static_cast<QKeyEvent *>(event));
        // The key's accepted flag, set in keyPressEvent, is what lets an unhandled key go on to
        // the parents.
        return true;
    default:
        return QWidget::event(event);
    }
}

void VLTextField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_CapsLock) {
        // While focused, the renderer is told to re-lay, so the badge and the inset can follow the
        // new Caps Lock state; the key itself is consumed.
        if (m_isFirstResponder)
            m_renderer->textDidChange();
        event->accept();
        return;
    }
    // A held key in a secure field types one character per repeat, each like a fresh press:
    // repeats are not told apart here.
    m_commandPassedOn = false;
    // A key no binding interprets, or whose command went up the chain unperformed, is ignored so
    // the parents and shortcuts can have it.
    if (!platform::interpretKeyEvents(*event, *this) || m_commandPassedOn) {
        event->ignore();
        return;
    }
    event->accept();
}

void VLTextField::keyReleaseEvent(QKeyEvent *event)
{
    // Caps Lock unlocks at the release of its second press.
    if (event->key() == Qt::Key_CapsLock && m_isFirstResponder)
        m_renderer->textDidChange();
    QWidget::keyReleaseEvent(event);
}

void VLTextField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press count from the click counter and the Shift state go to the renderer with the point
    // in text-layer coordinates.
    const int clickCount = m_clickCounter.countForPress(*event);
    m_mouseSelecting = true;
    m_renderer->mouseDown(textLayerPoint(event->position()), clickCount,
                          event->modifiers().testFlag(Qt::ShiftModifier));
    // Qt focuses a clicked field before the press arrives; the click that brought the focus
    // selects the whole text all the same.
    if (m_focusedByPress)
        m_renderer->selectAll();
    m_focusedByPress = false;
    event->accept();
}

void VLTextField::mouseMoveEvent(QMouseEvent *event)
{
    // Drags extend the selection only while a left press that began in the field is still held.
    if (m_mouseSelecting && (event->buttons() & Qt::LeftButton))
        m_renderer->mouseDragged(textLayerPoint(event->position()));
    event->accept();
}

void VLTextField::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_mouseSelecting && event->button() == Qt::LeftButton) {
        m_mouseSelecting = false;
        m_renderer->mouseUp();
    }
    event->accept();
}

void VLTextField::wheelEvent(QWheelEvent *event)
{
    event->accept(); // the one line does not scroll by wheel
}

void VLTextField::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Focus that returns from window activation or a closed popup, while the field still held the
    // window's focus, only restores the caret and keeps the selection. Any other focus-in starts
    // afresh and selects everything.
    if ((event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        && m_focusInWindow) {
        // The window came back to the front, or a popup such as the context menu closed, with
        // the field still focused in it.
        m_isFirstResponder = true;
        layoutPass();
        return;
    }
    m_focusInWindow = true;
    // Remembered so the mouse press that follows selects everything instead of just placing the
    // caret.
    m_focusedByPress = event->reason() == Qt::MouseFocusReason;
    becomeFirstResponder();
}

void VLTextField::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Deactivation or an opening popup leaves m_focusInWindow set, which lets focusInEvent treat
    // the return as a resume.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        // The window went to the background: the field stays its focus, only the caret goes.
        m_isFirstResponder = false;
        layoutPass();
        return;
    }
    m_focusInWindow = false;
    m_focusedByPress = false;
    resignFirstResponder();
}

void VLTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size changes the bounds the renderer lays the text in, so it re-lays.
    m_renderer->setBounds(textBoundingRect());
    m_renderer->textDidChange();
}

void VLTextField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_rootLayer) {
        // The placeholder keeps the font it was made with.
        setupAttributes();
        m_renderer->textDidChange();
    }
}

void VLTextField::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    // The layer tree draws everything; the focus ring goes on top as a 2-pixel rounded line
    // hugging the outside of the text rectangle.
    m_rootLayer->renderInContext(painter);
    if (m_drawsFocusRing && m_isFirstResponder) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.75f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ring, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(m_scrollLayer->frame().adjusted(-1.0, -1.0, 1.0, 1.0), 2.0, 2.0);
    }
}
