/*
 * Tests the NBGDPR window controller and its buttons. The window must load on first show, be
 * modal, and carry its title, icon and texts. The tests also check how accept, Escape and the two
 * link buttons behave, how NBGDPRButton and NBGDPRTintedButton draw, and that the window is
 * dragged by its background. Visual checks grab the window and count pixels near a colour with
 * pixelsOfColor. Quitting ends the whole application, so those tests rerun this executable with
 * --quit-scenario and read what the child printed; main chooses that mode before any test runs.
 */
#include "companion/NBGDPRAdditions.h"
#include "companion/NBGDPRButton.h"
#include "companion/NBGDPRTintedButton.h"
#include "companion/NBGDPRView.h"
#include "companion/NBGDPRWindowController.h"
#include "tests/companion/OpenedLinks.h"
#include "tests/companion/PixelCounts.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

namespace {

const QUrl policyLink(QStringLiteral("https://tds.example.com/index.php?action=privacypolicy"));
const QUrl termsLink(QStringLiteral("https://tds.example.com/index.php?action=termsofuse"));
// Given as the first argument, it makes main run a quit scenario in place of the tests.
const char quitScenarioOption[] = "--quit-scenario";

QImage grabWindow(QWidget *window)
{
    // Converted to one 32-bit format, so pixel reads and equality between grabs do not depend on
    // the grab's native format.
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The child process of the quit tests: runs the window as the application's launch does, in a
// modal loop inside the running application, and reports what happened on standard output.
int runQuitScenario(int argc, char **argv, const QString &how)
{
    QApplication app(argc, argv);
    // Closing the last window must not end the application on its own; only the controller's quit
    // path may, and that is what the parent checks.
    QApplication::setQuitOnLastWindowClosed(false);
    NBGDPRWindowController controller(policyLink, termsLink);
    controller.setAcceptHandler([] { qInfo("accept handler ran"); });
    // Deferred until QApplication::exec is running, so the window is shown from inside the running
    // application.
    QTimer::singleShot(0, &app, [&] {
        controller.showWindow();
        // Queued again, so the action happens inside the modal loop below once it is running.
        QTimer::singleShot(0, &app, [&] {
            if (how == u"button") {
                QTest::mouseClick(controller.quitButton(), Qt::LeftButton);
            } else if (how == u"Return" || how == u"Enter") {
                // Tab to Quit and press the key there, as the keyboard does, through the window.
                QWidget *window = controller.window();
                qInfo("window active: %d", int(QTest::qWaitForWindowActive(window)));
                // Up to ten Tab presses, stopping as soon as Quit has focus; the next line logs
                // whether it got there.
                for (int i = 0; i < 10 && window->focusWidget() != controller.quitButton(); ++i)
                    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
                qInfo("quit focused: %d", int(window->focusWidget() == controller.quitButton()));
                QTest::keyClick(window->windowHandle(), how == u"Return" ? Qt::Key_Return : Qt::Key_Enter);
            } else {
                // Any other scenario name closes the native window, as a window manager close
                // does.
                controller.window()->windowHandle()->close();
            }
        });
        // A nested event loop; its exit code and the window's visibility after it ends are logged
        // for the parent.
        QEventLoop modal;
        const int code = modal.exec();
        qInfo("modal loop ended: %d, window visible: %d", code, int(controller.window()->isVisible()));
    });
    // Never reached when Quit works.
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
    // 3 comes from the 20-second watchdog above; 0 means the quit path ended the application.
    const int code = QApplication::exec();
    qInfo("application ended: %d", code);
    return code;
}

} // namespace

// Each test builds its own controller or button, so no window state carries from one test to the
// next.
class TestNBGDPRWindow : public QObject
{
    Q_OBJECT

private slots:
    void windowComesFromItsInterfaceFile()
    {
        NBGDPRWindowController controller(policyLink, termsLink);
        // The window's interface name must be NBGDPRWindowController.
        QCOMPARE(NBGDPRWindowController::windowNibName(), QStringLiteral("NBGDPRWindowController"));
        QCOMPARE(controller.policyURL(), policyLink);
        QCOMPARE(controller.termsOfServiceURL(), termsLink);
        // Nothing is loaded before the first showWindow.
        QVERIFY(!controller.isWindowLoaded());
        controller.showWindow();
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Modal, which matches the modal loop the quit scenario runs it in.
        QVERIFY(window->isModal());
        QCOMPARE(controller.titleField()->text(), QStringLiteral("Vaultine"));
        QVERIFY(!controller.iconView()->pixmap().isNull());
        QVERIFY(controller.messageField()->text().contains(QStringLiteral("Privacy Policy")));
        QVERIFY(controller.privacyPolicyButton() && controller.termsOfServiceButton());
        QVERIFY(controller.quitButton() && controller.acceptButton());

        // The white background lies under everything and fills the window.
        auto *background = window->findChild<NBGDPRView *>(QStringLiteral("backgroundView"));
        QVERIFY(background);
        // Widget children are listed from the bottom of the stacking order, so being first puts
        // the background under all its siblings.
        QCOMPARE(window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).first(), background);
        QCOMPARE(background->geometry(), window->rect());
        QVERIFY(background->isOpaque());

        const QImage image = grabWindow(window);
        // x = 4 at mid height lies beside the content, on the background.
        QCOMPARE(image.pixelColor(4, image.height() / 2), QColor(Qt::white));
        // The application icon: its dark tile and its blue padlock.
        const QRect iconFrame(controller.iconView()->mapTo(window, QPoint(0, 0)), controller.iconView()->size());
        const QImage icon = image.copy(iconFrame);
        // Counted within the icon's own rectangle: more than 1000 pixels near the tile's dark
        // colour and more than 500 near the padlock's blue.
        QVERIFY(pixelsOfColor(icon, QColor(0x23, 0x23, 0x24), 12, 200) > 1000);
        QVERIFY(pixelsOfColor(icon, QColor(0x3a, 0xa0, 0xff), 12, 200) > 500);
    }

    void messagesAreCentredWithSpacedLines()
    {
        NBGDPRWindowController controller(policyLink, termsLink);
        // window() alone builds the window without showing it, which is enough to read the labels.
        controller.window();
        for (QLabel *field : {controller.messageField(), controller.warningField()}) {
            QCOMPARE(field->textFormat(), Qt::RichText);
            QTextDocument document;
            document.setHtml(field->text());
            const QTextBlockFormat format = document.firstBlock().blockFormat();
            // LineDistanceHeight with 3.0 adds 3 pixels between lines; each label must also be
            // centred horizontally.
            QCOMPARE(format.lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
            QCOMPARE(format.lineHeight(), 3.0);
            QCOMPARE(format.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        }
        // Markup in a text stays text.
        QTextDocument document;
        // The text must come back unchanged, line break included, so its tags and ampersand were
        // escaped instead of being read as markup.
        document.setHtml(nbgdpr_stringWithText(QStringLiteral("a <b>b</b> & c\nd")));
        QCOMPARE(document.toPlainText(), QStringLiteral("a <b>b</b> & c\nd"));
    }

    void acceptClosesTheWindowThenRunsTheHandlerOnce_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("click") << false;
        QTest::newRow("Return") << true;
    }

    void acceptClosesTheWindowThenRunsTheHandlerOnce()
    {
        QFETCH(bool, byKeyboard);
        NBGDPRWindowController controller(policyLink, termsLink);
        QList<bool> visibleWhenRun;
        // Each run records whether the window was still visible at that moment.
        controller.setAcceptHandler([&] { visibleWhenRun << controller.window()->isVisible(); });
        controller.showWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller.window()));
        if (byKeyboard)
            QTest::keyClick(controller.window(), Qt::Key_Return);
        else
            QTest::mouseClick(controller.acceptButton(), Qt::LeftButton);
        // Return presses the default button, which clicks a moment later.
        QTRY_COMPARE(visibleWhenRun, QList<bool>{false});
        // By this point the handler has run once, with the window already hidden.
        QVERIFY(!controller.window()->isVisible());
        // 50 ms more gives a second, late run time to show up.
        QTest::qWait(50);
        QCOMPARE(visibleWhenRun.size(), 1);
    }

    void acceptWithoutHandlerOnlyCloses()
    {
        NBGDPRWindowController controller(policyLink, termsLink);
        controller.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
        // With no handler set, clicking Accept only hides the window.
        QTest::mouseClick(controller.acceptButton(), Qt::LeftButton);
        QVERIFY(!controller.window()->isVisible());
    }

    void escapeDoesNotDismissTheWindow()
    {
        NBGDPRWindowController controller(policyLink, termsLink);
        int accepted = 0;
        controller.setAcceptHandler([&] { ++accepted; });
        controller.showWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller.window()));
        // Escape must neither hide the window nor run the accept handler.
        QTest::keyClick(controller.window(), Qt::Key_Escape);
        QVERIFY(controller.window()->isVisible());
        QCOMPARE(accepted, 0);
    }

    void linkButtonsOpenTheirPages_data()
    {
        QTest::addColumn<bool>("terms");
        QTest::addColumn<QUrl>("expected");
        QTest::newRow("privacy policy") << false << policyLink;
        QTest::newRow("terms of use") << true << termsLink;
    }

    void linkButtonsOpenTheirPages()
    {
        QFETCH(bool, terms);
        QFETCH(QUrl, expected);
        OpenedLinks links;
        NBGDPRWindowController controller(policyLink, termsLink);
        controller.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
        QTest::mouseClick(terms ? controller.termsOfServiceButton() : controller.privacyPolicyButton(), Qt::LeftButton);
        // links.urls must hold just the page of the clicked button.
        QCOMPARE(links.urls, QList<QUrl>{expected});
        // Opening a page leaves the window shown.
        QVERIFY(controller.window()->isVisible());
    }

    void hoveringALinkDrawsATintedPillAndWhiteContent()
    {
        NBGDPRWindowController controller(policyLink, termsLink);
        controller.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
        NBGDPRTintedButton *button = controller.privacyPolicyButton();
        const QColor tint = button->tintColor();
        // (2, 2) is a corner of the window away from the button, so the pointer starts outside it.
        QTest::mouseMove(controller.window(), QPoint(2, 2));
        QTRY_VERIFY(!button->isMouseInside());
        const QRect frame(button->mapTo(controller.window(), QPoint(0, 0)), button->size());
        // Cropped to the button's rectangle in window coordinates, so the three states can be
        // compared.
        const QImage resting = grabWindow(controller.window()).copy(frame);
        // Tinted text on the white background, no pill.
        QVERIFY(pixelsOfColor(resting, tint, 40, 200) > 20);
        // x = 3 at mid height is still white, so no pill is drawn at rest.
        QCOMPARE(resting.pixelColor(3, resting.height() / 2), QColor(Qt::white));

        QTest::mouseMove(button, button->rect().center());
        QTRY_VERIFY(button->isMouseInside());
        const QImage hovered = grabWindow(controller.window()).copy(frame);
        // Alpha is masked off, so only the colour at the pill's top centre must match the tint.
        QCOMPARE(hovered.pixelColor(frame.width() / 2, 2).rgb() & 0xffffff, tint.rgb() & 0xffffff);
        // More than half the button's area near the tint means the pill fills it; the white pixels
        // are the content drawn over it.
        QVERIFY(pixelsOfColor(hovered, tint, 8, 200) > frame.width() * frame.height() / 2);
        QVERIFY(pixelsOfColor(hovered, Qt::white, 40, 200) > 20);

        QTest::mouseMove(controller.window(), QPoint(2, 2));
        QTRY_VERIFY(!button->isMouseInside());
        // Once the pointer leaves, the button must draw exactly as before the hover, pixel for
        // pixel.
        QCOMPARE(grabWindow(controller.window()).copy(frame), resting);
    }

    void flatButtonColoursFollowItsState_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("normal") << true << false << QStringLiteral("normal");
        QTest::newRow("pressed") << true << true << QStringLiteral("highlighted");
        QTest::newRow("disabled") << false << false << QStringLiteral("disabled");
        // Disabled takes precedence over pressed.
        QTest::newRow("disabled while pressed") << false << true << QStringLiteral("disabled");
    }

    void flatButtonColoursFollowItsState()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, pressed);
        QFETCH(QString, expected);
        NBGDPRButton button;
        button.setText(QStringLiteral("Accept"));
        button.resize(120, 32);
        button.setCornerRadius(8.0);
        button.setBackgrounColor(QColor(0x10, 0x20, 0x30));
        button.setHighlightedBackgroundColor(QColor(0x40, 0x50, 0x60));
        button.setDisabledBackgroundColor(QColor(0x70, 0x80, 0x90));
        button.setTitleColor(Qt::white);
        button.setHighlightedTitleColor(Qt::yellow);
        button.setDisabledTitleColor(Qt::gray);
        button.setEnabled(enabled);
        button.setDown(pressed);
        // The expected state name picks the pair of configured colours that must be in use.
        const QMap<QString, QColor> bezels = {{QStringLiteral("normal"), button.backgrounColor()},
                                              {QStringLiteral("highlighted"), button.highlightedBackgroundColor()},
                                              {QStringLiteral("disabled"), button.disabledBackgroundColor()}};
        const QMap<QString, QColor> titles = {{QStringLiteral("normal"), button.titleColor()},
                                              {QStringLiteral("highlighted"), button.highlightedTitleColor()},
                                              {QStringLiteral("disabled"), button.disabledTitleColor()}};
        QCOMPARE(button.currentBezelColor(), bezels.value(expected));
        QCOMPARE(button.currentTitleColor(), titles.value(expected));
        const QImage image = button.grab().toImage();
        // (12, 16) lies inside the 120 by 32 bezel, past the 8-pixel corner radius.
        QCOMPARE(image.pixelColor(12, 16), bezels.value(expected));
        // The title colour must appear in more than 10 pixels.
        QVERIFY(pixelsOfColor(image, titles.value(expected), 30, 200) > 10);
        // The rounded corners leave the very corner unfilled.
        QVERIFY(image.pixelColor(0, 0) != bezels.value(expected));
    }

    void flatButtonIsWiderByItsInsets()
    {
        NBGDPRButton button;
        button.setText(QStringLiteral("Quit"));
        const QSize plain = button.sizeHint();
        button.setHorizontalContentInset(16.0);
        // An inset of 16 is added on each side: a plain hint of 60 by 32, for example, becomes 92
        // by 32.
        QCOMPARE(button.sizeHint(), plain + QSize(32, 0));
    }

    void windowMovesByItsBackground()
    {
        NBGDPRWindowController controller(policyLink, termsLink);
        controller.showWindow();
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Placed at a known position so the drag offset can be checked.
        window->move(100, 100);
        const QPoint origin = window->pos();
        // Over the white background, beside the text: the press reaches the window.
        auto *background = window->findChild<NBGDPRView *>(QStringLiteral("backgroundView"));
        const QPoint grip(6, window->height() / 2);
        // The grip point must hit the background itself, not a label or button lying over it.
        QCOMPARE(window->childAt(grip), background);
        QTest::mousePress(background, Qt::LeftButton, Qt::NoModifier, grip);
        QTest::mouseMove(background, grip + QPoint(30, 20));
        QTest::mouseRelease(background, Qt::LeftButton, Qt::NoModifier, grip + QPoint(30, 20));
        // The window follows the drag by the same (30, 20); QTRY allows for the move arriving
        // later from the window system.
        QTRY_COMPARE(window->pos(), origin + QPoint(30, 20));
        // A press on a button does not move the window.
        QTest::mousePress(controller.quitButton(), Qt::LeftButton);
        QTest::mouseMove(controller.quitButton(), QPoint(40, 40));
        // A drag that starts on the Quit button leaves the window where it was.
        QCOMPARE(window->pos(), origin + QPoint(30, 20));
        QTest::mouseRelease(controller.quitButton(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    }

    void quitEndsTheApplication_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Quit button") << QStringLiteral("button");
        QTest::newRow("window manager close") << QStringLiteral("close");
        // The focused button takes the key, not the window's default button (Accept).
        QTest::newRow("Quit focused, Return") << QStringLiteral("Return");
        QTest::newRow("Quit focused, Enter") << QStringLiteral("Enter");
    }

    void quitEndsTheApplication()
    {
        QFETCH(QString, how);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Reruns this test executable as the child, with the scenario name after the option.
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(quitScenarioOption), how});
        // The 60-second bound is longer than the child's own 20-second watchdog, so a stuck quit
        // shows up as exit code 3 instead of a timeout.
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
        // The modal loop ended with the application, and the window was closed first.
        QVERIFY2(output.contains(QStringLiteral("modal loop ended: 0, window visible: 0")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("application ended: 0")), qPrintable(output));
        // Quitting must never run the accept handler.
        QVERIFY2(!output.contains(QStringLiteral("accept handler ran")), qPrintable(output));
        // For the key rows Quit must have had focus, otherwise the key could have reached another
        // button.
        if (how == u"Return" || how == u"Enter")
            QVERIFY2(output.contains(QStringLiteral("quit focused: 1")), qPrintable(output));
    }
};

int main(int argc, char **argv)
{
    // Checked before any QApplication exists, since the child builds its own; argc >= 3 makes
    // argv[2] the scenario name.
    if (argc >= 3 && qstrcmp(argv[1], quitScenarioOption) == 0)
        return runQuitScenario(argc, argv, QString::fromLocal8Bit(argv[2]));
    // A QApplication is needed because the tests create widgets.
    QApplication app(argc, argv);
    TestNBGDPRWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nbgdprwindow.moc"
