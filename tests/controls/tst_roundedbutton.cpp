/*
 * Tests the rounded button and its relatives (reveal, start-over and link buttons) through real
 * input: mouse gestures, keys, focus changes, rendering and action dispatch. Most tests build a
 * `Harness` window, drive the button with QTest or the shared helpers, and check the button's
 * layers, alpha, emitted signals and the `ActionReceiver` counts. Tests that check animation
 * create a `VLManualClock` first; the fade values they check move only when `clock.advance` is
 * called. `init` resets the tab focus behaviour before each test, and `FullKeyboardAccess` or
 * `BeepCounter` objects restore platform state when the test returns.
 */
#include "ControlTestSupport.h"

#include "controls/VLLinkButton.h"
#include "controls/VLLinkRoundedButton.h"
#include "controls/VLRevealButton.h"
#include "controls/VLRoundedButton.h"
#include "controls/VLStartOverButton.h"
#include "platform/animation/VLAnimator.h"
#include "platform/view/ViewAlpha.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSignalSpy>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A window with a text field, the button under test and a second field, the button's action
// wired to a receiver.
template <class Button>
struct Harness
{
    // The window owns the three widgets. They are created in tab order, so `before`, `button` and
    // `after` follow each other when Tab moves the focus.
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    Button *button = new Button(&window);
    QLineEdit *after = new QLineEdit(&window);
    // The receiver has no parent, so it is never one of the button's ancestors; it is reached only
    // as the explicit target.
    ActionReceiver receiver;

    Harness()
    {
        window.resize(300, 200);
        before->setGeometry(10, 10, 100, 24);
        // Gesture points in the tests are relative to this 120 by 30 button, so x below 0 or above
        // 120, or y above 30, lies outside it.
        button->setGeometry(20, 60, 120, 30);
        after->setGeometry(10, 150, 100, 24);
        button->setTitle(u"Encrypt"_s);
        button->setTarget(&receiver);
        // The trailing colon selects the slot that takes the sender; `actionReachesItsReceiver`
        // shows that the name without a colon reaches the argument-free `plainAction`.
        button->setAction(u"controlActed:"_s);
    }
    // Callers wrap this in QVERIFY, so a window that never becomes active fails the test before
    // any input is sent.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Renders at a chosen device pixel ratio: 120 by 30 at scale 2 gives a 240 by 60 image in which
// the widget still paints in logical coordinates. The white fill means that every dark pixel was
// drawn by the widget.
QImage renderAt(QWidget *widget, qreal scale)
{
    QImage image((QSizeF(widget->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

} // namespace

class TestRoundedButton : public QObject
{
    Q_OBJECT

private slots:
    // Before each test, buttons are left out of the Tab chain unless that test turns full keyboard
    // access on.
    void init() { QGuiApplication::styleHints()->setTabFocusBehavior(Qt::TabFocusTextControls); }

    void pressTracking_data()
    {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<int>("actions");
        QTest::addColumn<int>("exits");
        // Columns are the gesture, the actions expected and the `mouseExited` signals expected; a
        // release inside sends once and never exits.
        QTest::newRow("release inside") << Gesture{{10, 10}, {{12, 12}}, {12, 12}} << 1 << 0;
        QTest::newRow("dragged out, released outside") << Gesture{{10, 10}, {{60, 15}, {200, 15}}, {200, 15}} << 0 << 1;
        // No move happens here, so the release at x = -5 alone counts as leaving the button.
        QTest::newRow("released outside without a move") << Gesture{{10, 10}, {}, {-5, 10}} << 0 << 1;
        // The point (-30, 10) exits once, and (50, 40) is still outside, below the 30-pixel
        // height, so it adds no exit. Then (50, 12) comes back in, so the release acts once.
        QTest::newRow("dragged out and back in")
            << Gesture{{10, 10}, {{-30, 10}, {50, 40}, {50, 12}}, {50, 12}} << 1 << 1;
    }
    void pressTracking()
    {
        QFETCH(Gesture, gesture);
        QFETCH(int, actions);
        QFETCH(int, exits);
        VLManualClock clock;
        Harness<VLRoundedButton> h;
        QVERIFY(h.show());
        QSignalSpy exited(h.button, &VLControl::mouseExited);
        QSignalSpy sent(h.button, &VLControl::actionSent);

        perform(h.button, gesture);
        QCOMPARE(h.receiver.count, actions);
        QCOMPARE(sent.count(), actions);
        QCOMPARE(exited.count(), exits);
        if (actions)
            QCOMPARE(h.receiver.lastSender.data(), h.button);
        // After any gesture the shade's target opacity is back at 0 and tracking has ended,
        // whether the action fired or not.
        QCOMPARE(h.button->shadeLayer()->opacity(), 0.0);
        QVERIFY(!h.button->isTracking());
    }

    void interruptedPressSendsNothing_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("disabled while pressed") << false;
        QTest::newRow("hidden while pressed") << true;
    }
    void interruptedPressSendsNothing()
    {
        QFETCH(bool, hide);
        Harness<VLRoundedButton> h;
        QVERIFY(h.show());
        QTest::mousePress(h.button, Qt::LeftButton, {}, {10, 10});
        // A press raises the shade's target to 0.1. Disabling or hiding must end tracking and drop
        // the shade at once.
        QCOMPARE(h.button->shadeLayer()->opacity(), 0.1);
        if (hide)
            h.button->hide();
        else
            h.button->setEnabled(false);
        QVERIFY(!h.button->isTracking());
        QCOMPARE(h.button->shadeLayer()->opacity(), 0.0);
        // Restoring the button before the release checks that the interrupted press is not
        // resumed: the release on the same point sends nothing.
        if (hide)
            h.button->show();
        else
            h.button->setEnabled(true);
        QTest::mouseRelease(h.button, Qt::LeftButton, {}, {10, 10});
        QCOMPARE(h.receiver.count, 0);
    }

    void shadeFollowsThePointerAndFades()
    {
        VLManualClock clock;
        Harness<VLRoundedButton> h;
        QVERIFY(h.show());
        QSignalSpy entered(h.button, &VLControl::mouseEntered);
        QSignalSpy exited(h.button, &VLControl::mouseExited);

        QTest::mousePress(h.button, Qt::LeftButton, {}, {10, 10});
        // `opacity` is the target value and `presentationOpacity` the animated one. The fade lasts
        // 0.25 s, so at 0.125 s the shade is within 0.005 of 0.05.
        QCOMPARE(h.button->shadeLayer()->opacity(), 0.1);
        QCOMPARE(h.button->shadeLayer()->presentationOpacity(), 0.0); // fades in
        clock.advance(0.125);
        QVERIFY(qAbs(h.button->shadeLayer()->presentationOpacity() - 0.05) < 0.005);
        clock.advance(0.125);
        QCOMPARE(h.button->shadeLayer()->presentationOpacity(), 0.1);

        // Leaving the button drops the target at once and emits one exit.
        QTest::mouseMove(h.button, {-10, 10});
        QCOMPARE(h.button->shadeLayer()->opacity(), 0.0);
        QCOMPARE(exited.count(), 1);
        QTest::mouseMove(h.button, {-20, 10}); // still outside: nothing more to say
        QCOMPARE(exited.count(), 1);
        QTest::mouseMove(h.button, {30, 10});
        QCOMPARE(h.button->shadeLayer()->opacity(), 0.1);
        QCOMPARE(entered.count(), 2); // at the press, and on coming back

        // A release inside after coming back acts. The fade out also ends within 0.25 s.
        QTest::mouseRelease(h.button, Qt::LeftButton, {}, {30, 10});
        QCOMPARE(h.receiver.count, 1);
        QCOMPARE(h.button->shadeLayer()->opacity(), 0.0);
        clock.advance(0.25);
        QCOMPARE(h.button->shadeLayer()->presentationOpacity(), 0.0);
    }

    void disabledButtonIgnoresEverything()
    {
        FullKeyboardAccess access(true);
        BeepCounter beeps;
        Harness<VLRoundedButton> h;
        QVERIFY(h.show());
        h.button->setEnabled(false);
        // A disabled button draws at half alpha and refuses to become first responder.
        QCOMPARE(vlAlphaValue(h.button), 0.5);
        QVERIFY(!h.button->acceptsFirstResponder());

        QTest::mouseClick(h.button, Qt::LeftButton, {}, {10, 10});
        QCOMPARE(h.button->shadeLayer()->opacity(), 0.0);
        h.before->setFocus();
        QTest::keyClick(h.before, Qt::Key_Tab);
        // Even with full keyboard access on, Tab skips the disabled button.
        QCOMPARE(QApplication::focusWidget(), h.after); // not a key view while disabled
        // Keys sent straight to the button: enabled, Space would act and a letter would beep;
        // disabled, neither happens.
        QTest::keyClick(h.button, Qt::Key_Space);
        QTest::keyClick(h.button, Qt::Key_A);
        QCOMPARE(h.receiver.count, 0);
        QCOMPARE(beeps.count, 0);
    }

    void keyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("actions");
        QTest::addColumn<int>("beeps");
        // Space, Return and Enter act; letters and digits beep; Escape neither acts nor beeps. The
        // focus stays on the button in every row.
        QTest::newRow("space acts") << int(Qt::Key_Space) << 1 << 0;
        QTest::newRow("a letter beeps") << int(Qt::Key_A) << 0 << 1;
        QTest::newRow("a digit beeps") << int(Qt::Key_5) << 0 << 1;
        QTest::newRow("return acts") << int(Qt::Key_Return) << 1 << 0;
        QTest::newRow("enter acts") << int(Qt::Key_Enter) << 1 << 0;
        QTest::newRow("escape is passed on") << int(Qt::Key_Escape) << 0 << 0;
    }
    void keyboard()
    {
        QFETCH(int, key);
        QFETCH(int, actions);
        QFETCH(int, beeps);
        FullKeyboardAccess access(true);
        BeepCounter beepCounter;
        Harness<VLRoundedButton> h;
        QVERIFY(h.show());
        h.button->setFocus();
        QVERIFY(h.button->hasFocus());
        QTest::keyClick(h.button, Qt::Key(key));
        QCOMPARE(h.receiver.count, actions);
        QCOMPARE(beepCounter.count, beeps);
        QVERIFY(h.button->hasFocus());
    }

    void keyViewOnlyUnderFullKeyboardAccess()
    {
        // No full keyboard access here, as `init` set it, so the button is not a key view and Tab
        // skips it.
        Harness<VLRoundedButton> h;
        QVERIFY(h.show());
        h.before->setFocus();
        QVERIFY(!h.button->canBecomeKeyView());
        QTest::keyClick(h.before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), h.after);

        // A click still gives an enabled button the focus.
        QTest::mouseClick(h.button, Qt::LeftButton, {}, {10, 10});
        QCOMPARE(QApplication::focusWidget(), h.button);
        QCOMPARE(h.receiver.count, 1);

        // The access lasts to the end of the test. Tab now stops on the button, and
        // `insertBacktab` goes back to `before`.
        FullKeyboardAccess access(true);
        QVERIFY(h.button->canBecomeKeyView());
        h.before->setFocus();
        QTest::keyClick(h.before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), h.button);
        QTest::keyClick(h.button, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), h.after);
        h.button->setFocus();
        h.button->insertBacktab();
        QCOMPARE(QApplication::focusWidget(), h.before);

        // A hidden button is no key view even with full access.
        h.button->hide();
        QVERIFY(!h.button->canBecomeKeyView());
        QTest::keyClick(h.before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), h.after);
    }

    void enabledStateFades()
    {
        VLManualClock clock;
        VLRoundedButton button;
        // The second argument asks for animation. Requesting the state the button already has
        // starts no animation.
        button.setEnabledAnimated(true, true); // already enabled: nothing to do
        QVERIFY(!VLAnimator::animationForKey(&button, VLRoundedButton::enabledAnimationKey));
        QCOMPARE(vlAlphaValue(&button), 1.0);

        button.setEnabledAnimated(false, true);
        QVERIFY(!button.isEnabled());
        QVERIFY(VLAnimator::animationForKey(&button, VLRoundedButton::enabledAnimationKey));
        // Right after the call the alpha is still 1.0; it reaches 0.5 after 0.25 s, strictly
        // between the two at 0.125 s.
        QCOMPARE(vlAlphaValue(&button), 1.0);
        clock.advance(0.125);
        const double midway = vlAlphaValue(&button);
        QVERIFY2(midway < 1.0 && midway > 0.5, qPrintable(QString::number(midway)));
        clock.advance(0.125);
        QCOMPARE(vlAlphaValue(&button), 0.5);

        // Re-enabling and disabling again half-way: the second fade replaces the first.
        button.setEnabledAnimated(true, true);
        // After 0.1 s of the re-enabling fade the alpha has risen above 0.5. Disabling again must
        // replace that fade, and the finished animation is no longer found under its key.
        clock.advance(0.1);
        QVERIFY(vlAlphaValue(&button) > 0.5);
        button.setEnabledAnimated(false, true);
        clock.advance(0.25);
        QCOMPARE(vlAlphaValue(&button), 0.5);
        QVERIFY(!VLAnimator::animationForKey(&button, VLRoundedButton::enabledAnimationKey));

        // The plain setter is the unanimated form, and the same state again leaves the alpha alone.
        button.setEnabled(true);
        QCOMPARE(vlAlphaValue(&button), 1.0);
        // The alpha is set by hand to 0.8, and the setter only touches the alpha when the enabled
        // state changes, so the 0.8 stays.
        vlSetAlphaValue(&button, 0.8);
        button.setEnabledAnimated(true, false);
        QCOMPARE(vlAlphaValue(&button), 0.8);
    }

    void disabledAncestorDoesNotFadeTheButton()
    {
        QWidget parent;
        auto *button = new VLRoundedButton(&parent);
        // Qt reports the child as disabled too, but the fade follows only the button's own
        // `setEnabled`, so the alpha stays 1.0.
        parent.setEnabled(false);
        QCOMPARE(vlAlphaValue(button), 1.0);
        button->setEnabled(false);
        QCOMPARE(vlAlphaValue(button), 0.5);
        button->setEnabled(true); // its own state again, though the parent still disables it
        QCOMPARE(vlAlphaValue(button), 1.0);
    }

    void layout()
    {
        VLRoundedButton button;
        button.resize(200, 40);
        button.setTitle(u"Save As"_s);
        // The same drawing font gives the expected title advance and height used in the checks
        // below.
        const QFontMetricsF metrics(button.textLayer()->drawingFont());
        const double tw = metrics.horizontalAdvance(u"Save As"_s);
        const double th = metrics.height();

        // Title only: the text spans the full width, centred vertically.
        QCOMPARE(button.textLayer()->frame().left(), 0.0);
        QCOMPARE(button.textLayer()->frame().width(), 200.0);
        QVERIFY(qAbs(button.textLayer()->frame().center().y() - 20.0) <= 1.0);
        // Both dimensions get 8 added and are rounded up: a 49.3-wide title gives ceil(57.3) = 58.
        QCOMPARE(button.sizeHint(), QSize(int(std::ceil(tw + 8)), int(std::ceil(th + 8))));

        // With an image the text and the image, 6 points apart, are centred as a pair.
        QPixmap image(16, 12);
        image.fill(Qt::red);
        button.setImage(image);
        const QRectF text = button.textLayer()->frame();
        const QRectF picture = button.imageLayer()->frame();
        QCOMPARE(picture.size(), QSizeF(16, 12));
        // The gap runs from the end of the title's advance to the image; 6 is expected, and the
        // range allows for rounding.
        const double gap = picture.left() - (text.left() + tw);
        QVERIFY2(gap >= 5.0 && gap < 7.5, qPrintable(QString::number(gap)));
        const double leftMargin = text.left();
        const double rightMargin = 200.0 - picture.right();
        QVERIFY2(qAbs(leftMargin - rightMargin) <= 2.0, qPrintable(u"%1 %2"_s.arg(leftMargin).arg(rightMargin)));
        QCOMPARE(picture.top(), 14.0); // floor((40 - 12) / 2) from the bottom
        // The width adds the title advance, the 6-point gap, the 16-pixel image and the 8 padding.
        // The height uses the taller of the title and the image.
        QCOMPARE(button.sizeHint().width(), int(std::ceil(tw + 6 + 16 + 8)));
        QCOMPARE(button.sizeHint().height(), int(std::ceil(std::max(th, 12.0) + 8)));
    }

    void titleDrawnByViewOnlyBelowScaleTwo()
    {
        VLRoundedButton button;
        button.resize(120, 30);
        button.setTitle(u"Decrypt"_s);
        button.setBackgroundColor(Qt::white);
        button.setTitleColor(Qt::black);

        // Rendering comes first because it sets the backing scale that decides who draws the
        // title. At scale 1 the view paints it itself and hides the text layer.
        const QImage low = renderAt(&button, 1.0);
        QVERIFY(button.shouldDrawManually());
        QCOMPARE(button.textLayer()->opacity(), 0.0);
        QVERIFY(darkPixels(low, low.rect()) > 20);

        // At scale 2 the text layer draws the title. The threshold is higher because the same
        // title covers four times as many device pixels.
        const QImage high = renderAt(&button, 2.0);
        QCOMPARE(button.backingScaleFactor(), 2.0);
        QVERIFY(!button.shouldDrawManually());
        QCOMPARE(button.textLayer()->opacity(), 1.0);
        QVERIFY(darkPixels(high, high.rect()) > 40);
    }

    void revealButtonToggles()
    {
        Harness<VLRevealButton> h;
        QVERIFY(h.show());
        VLRevealButton *reveal = h.button;
        // The title follows `isOn`: off shows "Show", on shows "Hide".
        reveal->setIsOn(false);
        QCOMPARE(reveal->title(), u"Show"_s);
        QVERIFY(!reveal->shouldDrawManually());
        QCOMPARE(reveal->textLayer()->opacity(), 1.0); // the text layer shows the title at every scale
        QCOMPARE(reveal->viewLayer()->borderWidth(), 1.0);

        QTest::mousePress(reveal, Qt::LeftButton, {}, {10, 10});
        // While pressed inside, the border goes and a faint fill appears: 0.05 of 255 rounds to
        // 13.
        QCOMPARE(reveal->viewLayer()->borderWidth(), 0.0);
        QCOMPARE(reveal->viewLayer()->backgroundColor().alpha(), 13); // black at 0.05
        QCOMPARE(reveal->shadeLayer()->opacity(), 0.0);               // no shade for this one
        QTest::mouseMove(reveal, {-10, 10});
        QCOMPARE(reveal->viewLayer()->borderWidth(), 1.0); // off: bordered while outside
        QCOMPARE(reveal->viewLayer()->backgroundColor().alpha(), 0);
        // Releasing outside neither toggles the button nor sends an action.
        QTest::mouseRelease(reveal, Qt::LeftButton, {}, {-10, 10});
        QVERIFY(!reveal->isOn());
        QCOMPARE(h.receiver.count, 0);

        QTest::mouseClick(reveal, Qt::LeftButton, {}, {10, 10});
        QVERIFY(reveal->isOn());
        QCOMPARE(reveal->title(), u"Hide"_s);
        QCOMPARE(h.receiver.count, 1);
        QCOMPARE(reveal->viewLayer()->borderWidth(), 1.0);
        QCOMPARE(reveal->viewLayer()->backgroundColor().alpha(), 0);

        // When on, the border stays off while the pointer is outside. Coming back and releasing
        // toggles the button off and sends the second action.
        QTest::mousePress(reveal, Qt::LeftButton, {}, {10, 10});
        QTest::mouseMove(reveal, {-10, 10});
        QCOMPARE(reveal->viewLayer()->borderWidth(), 0.0); // on: no border while outside
        QTest::mouseMove(reveal, {10, 10});
        QTest::mouseRelease(reveal, Qt::LeftButton, {}, {10, 10});
        QVERIFY(!reveal->isOn());
        QCOMPARE(reveal->title(), u"Show"_s);
        QCOMPARE(h.receiver.count, 2);
    }

    void startOverButtonRoundsOnlyTheRightCorners()
    {
        VLStartOverButton button;
        button.resize(100, 30);
        button.show();
        button.setBackgroundColor(Qt::black);
        button.setCornerRadius(10);
        // The radius is kept by the button, but the view layer stays square. The mask starts one
        // radius left of the view, so its left rounded corners fall outside and only the right
        // ones show: width 100 gives a 110-wide mask.
        QCOMPARE(button.cornerRadius(), 10.0);
        QCOMPARE(button.viewLayer()->cornerRadius(), 0.0);
        QCOMPARE(button.maskLayer()->frame(), QRectF(-10, 0, 110, 30));
        button.resize(140, 36);
        // The mask follows resizes: 140 gives 150.
        QCOMPARE(button.maskLayer()->frame(), QRectF(-10, 0, 150, 36));

        const QImage image = renderAt(&button, 1.0);
        QCOMPARE(qGray(image.pixel(0, 0)), 0); // square on the left
        QCOMPARE(qGray(image.pixel(0, 35)), 0);
        QVERIFY(qGray(image.pixel(139, 0)) > 200); // rounded on the right
        QVERIFY(qGray(image.pixel(139, 35)) > 200);
        QCOMPARE(qGray(image.pixel(70, 18)), 0);
    }

    void shadeKeepsToTheRoundedShape()
    {
        VLManualClock clock;
        Harness<VLRoundedButton> h;
        h.button->setBackgroundColor(Qt::white);
        h.button->setCornerRadius(12);
        QVERIFY(h.show());
        // The press is at the centre of the 120 by 30 button, and 0.3 s passes the 0.25 s fade, so
        // the shade is fully shown in the grab.
        QTest::mousePress(h.button, Qt::LeftButton, {}, {60, 15});
        clock.advance(0.3);
        const QImage pressed = h.window.grab(h.button->geometry()).toImage();
        QTest::mouseRelease(h.button, Qt::LeftButton, {}, {60, 15});
        const QColor centre = pressed.pixelColor(60, 4);
        QVERIFY2(centre.red() < 250, "the shade darkens the button");
        // The pixel (0, 0) lies outside a 12-point corner, so it must show the window colour.
        const QColor corner = pressed.pixelColor(0, 0);
        const QColor windowColour = h.window.palette().color(QPalette::Window);
        QCOMPARE(corner.rgb(), windowColour.rgb()); // nothing drawn outside the rounded shape
    }

    void focusRingShowsWhileFocused()
    {
        FullKeyboardAccess access(true);
        Harness<VLRoundedButton> h;
        h.button->setBackgroundColor(Qt::white);
        QVERIFY(h.show());
        h.before->setFocus();
        // Grabs before and after focusing: the left-edge pixel changes, while the centre one must
        // stay the same.
        const QImage unfocused = h.window.grab(h.button->geometry()).toImage();
        h.button->setFocus();
        const QImage focused = h.window.grab(h.button->geometry()).toImage();
        QVERIFY(unfocused.pixelColor(0, 15) == QColor(Qt::white));
        QVERIFY(focused.pixelColor(0, 15) != QColor(Qt::white));
        QCOMPARE(focused.pixelColor(60, 15), unfocused.pixelColor(60, 15)); // only along the edge
    }

    void actionReachesItsReceiver()
    {
        // The plain window has no `controlActed` slot, so a button under it alone finds no
        // receiver.
        QWidget window;
        ActionReceiver receiver;
        auto *button = new VLRoundedButton(&window);

        button->setTarget(&receiver);
        button->setAction(u"plainAction"_s);
        QVERIFY(button->sendAction());
        QCOMPARE(receiver.plainCount, 1);

        // Without a target, the nearest ancestor with the method gets it.
        auto *holder = new ActionReceiver(&window);
        auto *inner = new VLRoundedButton(holder);
        inner->setAction(u"controlActed:"_s);
        QVERIFY(inner->sendAction());
        QCOMPARE(holder->count, 1);
        QCOMPARE(holder->lastSender.data(), inner);
        auto *stray = new VLRoundedButton(&window);
        stray->setAction(u"controlActed:"_s);
        QVERIFY(!stray->sendAction()); // nobody above it has the method

        // A target that went away leaves the button to its ancestors.
        auto gone = std::make_unique<ActionReceiver>();
        auto *orphaned = new VLRoundedButton(holder);
        orphaned->setTarget(gone.get());
        orphaned->setAction(u"controlActed:"_s);
        gone.reset();
        QVERIFY(orphaned->sendAction());
        QCOMPARE(holder->count, 2);

        // With no method found, `sendAction` returns false, yet `actionSent` is still emitted.
        button->setAction(u"noSuchMethod"_s);
        QSignalSpy sent(button, &VLControl::actionSent);
        QVERIFY(!button->sendAction());
        QCOMPARE(sent.count(), 1); // the signal goes out regardless
    }

    void linkButtonsShowThePointingHand()
    {
        VLLinkRoundedButton rounded;
        VLLinkButton plain;
        QCOMPARE(rounded.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(plain.cursor().shape(), Qt::PointingHandCursor);
    }

    void propertiesCanBeSetByName()
    {
        VLRoundedButton button;
        // `setProperty` returns true only for declared properties, so each check proves the name
        // is a real property of the button.
        QVERIFY(button.setProperty("title", u"Share"_s));
        QVERIFY(button.setProperty("fontSize", 17.0));
        QVERIFY(button.setProperty("cornerRadius", 4.0));
        QVERIFY(button.setProperty("titleColor", QColor(Qt::red)));
        QVERIFY(button.setProperty("action", u"controlActed:"_s));
        QCOMPARE(button.title(), u"Share"_s);
        QCOMPARE(button.textLayer()->string(), u"Share"_s);
        QCOMPARE(button.fontSize(), 17.0);
        QCOMPARE(button.textLayer()->drawingFont().pixelSize(), 17);
        QCOMPARE(button.cornerRadius(), 4.0);
        QCOMPARE(button.textLayer()->foregroundColor(), QColor(Qt::red));
        QVERIFY(button.vibrant());
        QVERIFY(button.allowsVibrancy());
        QVERIFY(button.acceptsFirstMouse(nullptr));
        QVERIFY(!button.mouseDownCanMoveWindow());

        // Setting the family again keeps the size at 17, so a font name change does not reset
        // `fontSize`.
        const QString family = button.fontName();
        button.setFontName(family);
        QCOMPARE(button.fontSize(), 17.0);
    }
};

// The test uses widgets, so the generated `main` creates a QApplication before running the slots.
QTEST_MAIN(TestRoundedButton)
#include "tst_roundedbutton.moc"
