/*
 * Tests for the screen that opens when files are dropped on the main window or added with its
 * button. Each test builds a DropStage: a window whose root is a drop screen, driven by a manual
 * animation clock and an analytics collector. Files reach the screen in three ways: through
 * processAddedFiles, through drag events sent straight to the window handle, or through the open
 * panel's preset answer. The checks then read which screen is on top (the encrypt or the decrypt
 * screen, with its file URLs), the bar's frame and the analytics events. The files are created
 * once in a temporary folder and shared by every test.
 */
#include "ScreenTestSupport.h"

#include "controls/VLDropFilesButton.h"
#include "screens/VLDropBarView.h"
#include "screens/VLDropViewController.h"
#include "screens/VLEncryptViewController.h"
#include "screens/VLFilesOpenPanel.h"
#include "screens/decrypt/VLDecryptViewController.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/navigation/VLViewHierarchy.h"
#include "windowing/windows/VLWindow.h"

#include "platform/animation/VLAnimationClock.h"
#include "platform/animation/VLAnimator.h"
#include "platform/view/ViewAlpha.h"
#include "platform/view/ViewFrame.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// The bar's frames in the window: resting, and expanded (it grows downwards by 40).
const QRectF kRestingBar(0, 248, 460, 100);
// The resting bar spans y 248 to 348 and the expanded one spans y 228 to 368. The bar therefore
// grows by 20 above and 20 below. kOverBar (y 300) lies inside both frames. kOverTitle (y 100)
// lies above both frames, and kOutside (y 470) lies below both.
const QRectF kExpandedBar(0, 228, 460, 140);
const QPoint kOverBar(230, 300);
const QPoint kOverTitle(230, 100);
const QPoint kOutside(230, 470);

// The main window with the drop screen at its root, on the manual clock.
struct DropStage
{
    // The members are declared in this order so that the clock and the collector are built before
    // the window controller and destroyed after it.
    VLManualClock clock;
    AnalyticsCollector analytics;
    VLContentWindowController controller;
    VLDropViewController *drop = nullptr;

    // Puts the pointer at a fixed place, shows and activates the window, fetches the root drop
    // screen and lets the opening animations finish. Every test therefore starts from the resting
    // bar.
    DropStage()
    {
        // Each stage starts with the pointer at the same spot, whatever an earlier test left, so
        // no hover is under way when the checks begin.
        QCursor::setPos(QPoint(0, 0));
        controller.showWindow();
        // The bar follows the mouse only in the active application.
        controller.window()->activateWindow();
        // Only the wait matters here. If activation never comes, the tests that depend on hover
        // fail later rather than here.
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(controller.window());
        // This is nullptr if the root is not a drop screen.
        // theDropScreenIsTheRootAndReportsItsView checks for that.
        drop = qobject_cast<VLDropViewController *>(controller.navigationController()->rootViewController().get());
        settle();
    }

    // Ends any drag a test began, so the next stage's window does not inherit a drag target.
    ~DropStage()
    {
        // Qt remembers the widget that took a made-up drag until the drag ends.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(handle(), &leave);
    }

    // Drag events go to the platform window rather than to a widget, so that the window routes
    // them as a real drag would.
    QWindow *handle() { return controller.window()->windowHandle(); }
    QWidget *bar() const { return controller.overlayContainerView(); }
    VLViewControllerPtr top() const { return controller.navigationController()->topViewController(); }
    // One second of the manual clock in 60 steps, long enough for every bar and title animation
    // these tests wait on.
    void settle() { clock.advance(1.0, 60); }

    // Drag events as the platform hands them to the window.
    bool drag(QEvent &event)
    {
        // Acceptance is read after delivery, so it reflects what the window's handlers decided.
        QCoreApplication::sendEvent(handle(), &event);
        return event.isAccepted();
    }
    // Plays a full drag: enter at the point, a move 3 right and 2 down, and a release at the moved
    // point. Only the release's acceptance is returned. The mime data lives on this frame, so it
    // outlives all three events.
    bool dropFiles(const QList<QUrl> &urls, QPoint at = kOverBar)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drag(enter);
        QDragMoveEvent move(at + QPoint(3, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drag(move);
        QDropEvent release(QPointF(at + QPoint(3, 2)), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        return this->drag(release);
    }
};

// Turns local paths into file URLs in the same order, which is how the screens report the files
// they were given.
QList<QUrl> urlsOf(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

// Two frames match when x, y, width and height each differ by less than half a pixel. For example,
// y 228.3 matches 228, but 228.6 does not.
bool sameFrame(const QRectF &a, const QRectF &b)
{
    return std::abs(a.x() - b.x()) < 0.5 && std::abs(a.y() - b.y()) < 0.5 && std::abs(a.width() - b.width()) < 0.5
           && std::abs(a.height() - b.height()) < 0.5;
}

} // namespace

// The slots run in declaration order: initTestCase once, then init before each test function. Data
// functions expand a test into one run per row.
class TestDropScreen : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The result is an absolute path inside the test folder. The names are the ones created in
    // initTestCase.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QStringList pathsOf(const QStringList &names) const
    {
        QStringList paths;
        for (const QString &name : names)
            paths << path(name);
        return paths;
    }

private slots:
    // Builds the shared files once: three plain files, two lower-case containers, a folder, and a
    // folder whose name ends like a container.
    void initTestCase()
    {
        // Test mode keeps standard locations apart from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        for (const QString &name : {u"Notes.txt"_s, u"Photo.png"_s, u"PHOTO.VAULT"_s, u"a.vault"_s, u"b.vault"_s})
            QVERIFY(writeFile(path(name), "contents"));
        QVERIFY(QDir(m_dir.path()).mkpath(u"Album"_s));
        // Box.vault is a folder, so the flow choice can be checked against a container extension
        // that is not a file.
        QVERIFY(QDir(m_dir.path()).mkpath(u"Box.vault"_s));
        // Each window controller built afterwards gets a fresh drop screen as its root, as
        // DropStage's cast expects.
        VLContentWindowController::setRootViewControllerFactory(
            [] { return VLViewControllerPtr(VLViewController::create<VLDropViewController>()); });
    }

    // The empty factory undoes the one set in initTestCase.
    void cleanupTestCase() { VLContentWindowController::setRootViewControllerFactory({}); }

    // The last alert is global, so it is cleared before each test. Each test's checks then see
    // only its own alert.
    void init() { VLAlertHandler::clearLastAlert(); }

    void theDropScreenIsTheRootAndReportsItsView()
    {
        DropStage stage;
        QVERIFY(stage.drop);
        QVERIFY(stage.drop->titleView() && stage.drop->subtitleView());
        QVERIFY(sameFrame(vlViewFrame(stage.bar()), kRestingBar));
        QVERIFY(!stage.drop->dropFilesButton()->iconIsPlus());
        // QTRY waits because the view hit is reported asynchronously. Exactly one view is
        // expected.
        QTRY_COMPARE(stage.analytics.views(), QStringList{u"Main View"_s});
    }

    // A single item whose name ends in the container extension, in any case and file or folder,
    // goes to the decrypt flow. Any other single item, and any group of two or more, goes to the
    // encrypt flow, even when every item is a container.
    void filesChooseTheirFlow_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("decrypt");
        QTest::newRow("one file") << QStringList{u"Notes.txt"_s} << false;
        QTest::newRow("a folder") << QStringList{u"Album"_s} << false;
        QTest::newRow("a container") << QStringList{u"a.vault"_s} << true;
        QTest::newRow("a container in capitals") << QStringList{u"PHOTO.VAULT"_s} << true;
        QTest::newRow("a folder named as a container") << QStringList{u"Box.vault"_s} << true;
        QTest::newRow("two containers") << QStringList{u"a.vault"_s, u"b.vault"_s} << false;
        QTest::newRow("a container and a file") << QStringList{u"a.vault"_s, u"Notes.txt"_s} << false;
    }

    void filesChooseTheirFlow()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, decrypt);
        DropStage stage;
        const QStringList paths = pathsOf(names);

        // The program's own entry for files from the command line and later launches.
        stage.controller.processAddedFiles(paths);
        stage.settle();
        if (decrypt) {
            auto *password = qobject_cast<VLDecryptViewController *>(stage.top().get());
            QVERIFY(password);
            QCOMPARE(password->files(), urlsOf(paths));
        } else {
            auto *encrypt = qobject_cast<VLEncryptViewController *>(stage.top().get());
            QVERIFY(encrypt);
            QCOMPARE(encrypt->files(), urlsOf(paths));
            // The encrypt flow raises no alert, not even for a mix that includes a container.
            QVERIFY(!VLAlertHandler::lastAlert());
        }
    }

    // Checks the title's flight: while moving it lies between its home and the encrypt screen's
    // title, and the target title stays hidden until the flight ends. After the push and after the
    // pop, the drop screen's own title and subtitle are back where and as they started.
    void theTitleFliesToThePasswordScreenAndBack()
    {
        DropStage stage;
        QWidget *title = stage.drop->titleView();
        QWidget *subtitle = stage.drop->subtitleView();
        const QRectF home = vlFrame(title);
        const QRectF subtitleHome = vlFrame(subtitle);
        stage.controller.processAddedFiles(QStringList{path(u"Notes.txt"_s)});
        auto *encrypt = qobject_cast<VLEncryptViewController *>(stage.top().get());
        QVERIFY(encrypt);
        const QWidget *target = encrypt->titleView();
        // The target's window y minus the title parent's window y puts the target in the title
        // parent's coordinates, so it can be compared with vlFrame(title).
        const double targetY = target->mapTo(stage.controller.window(), QPoint(0, 0)).y()
                               - title->parentWidget()->mapTo(stage.controller.window(), QPoint(0, 0)).y();
        QVERIFY(targetY < home.y());

        // A tenth of a second in 6 steps is mid-flight, so the title is strictly between the two
        // ys.
        stage.clock.advance(0.1, 6);
        QVERIFY(vlFrame(title).y() < home.y() && vlFrame(title).y() > targetY);
        QCOMPARE(vlAlphaValue(target), 0.0);
        stage.settle();
        QCOMPARE(vlAlphaValue(target), 1.0);
        // The drop screen, kept under the password screen, is ready to be shown again as it was.
        QCOMPARE(vlFrame(title), home);
        QCOMPARE(vlFrame(subtitle), subtitleHome);
        QCOMPARE(vlAlphaValue(title), 1.0);

        // Back: the title starts where the password screen's stands and lands at home.
        QTest::keyClick(stage.controller.window()->focusWidget(), Qt::Key_Escape);
        stage.clock.advance(0.02);
        // A smaller y is higher. After 0.02 s the title is still above the midpoint of home and
        // target, so it began near the target.
        QVERIFY(vlFrame(title).y() < (home.y() + targetY) * 0.5);
        stage.settle();
        QCOMPARE(stage.top().get(), stage.drop);
        QCOMPARE(vlFrame(title), home);
        QCOMPARE(vlAlphaValue(title), 1.0);
        QCOMPARE(vlAlphaValue(subtitle), 1.0);
    }

    // A file that arrives while a sheet is open on the window is dropped rather than kept for
    // later. Only a new request after the sheet closes opens the encrypt screen.
    void filesWaitForNoSheet()
    {
        DropStage stage;
        QWidget *window = stage.controller.window();
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            window, VLAlert::withMessageText(u"Busy"_s, u"OK"_s, {}, {}, {}), {});
        // The sheet opens asynchronously, so the check retries until it is current.
        QTRY_VERIFY(VLAlertHandler::currentAlert(window));
        stage.controller.processAddedFiles(QStringList{path(u"Notes.txt"_s)});
        stage.settle();
        QCOMPARE(stage.top().get(), stage.drop); // refused, and not queued either

        VLAlertHandler::currentAlert(window)->buttons().first()->click();
        // Waiting for the sheet to be gone, and not only for the click, keeps the second request
        // from arriving while it closes.
        QTRY_VERIFY(!VLAlertHandler::isSheetOpen(window));
        stage.settle();
        QCOMPARE(stage.top().get(), stage.drop);
        stage.controller.processAddedFiles(QStringList{path(u"Notes.txt"_s)});
        stage.settle();
        QVERIFY(qobject_cast<VLEncryptViewController *>(stage.top().get()));
    }

    // The label names the kind of item and the means; it is the third field of the single Add
    // Items event.
    void dropsAreLabelledAndRouted_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("decrypt");
        QTest::newRow("file on the bar") << QStringList{u"Notes.txt"_s} << kOverBar << u"Files – Drag and Drop"_s
                                         << false;
        QTest::newRow("file on the title")
            << QStringList{u"Notes.txt"_s} << kOverTitle << u"Files – Drag and Drop"_s << false;
        QTest::newRow("folder") << QStringList{u"Album"_s} << kOverBar << u"Folder – Drag and Drop"_s << false;
        QTest::newRow("container") << QStringList{u"a.vault"_s} << kOverBar << u"Decrypt – Drag and Drop"_s << true;
        // The label looks at the extension's case, the flow does not.
        QTest::newRow("container in capitals")
            << QStringList{u"PHOTO.VAULT"_s} << kOverBar << u"Files – Drag and Drop"_s << true;
        // This is a folder, yet it is labelled and routed as a container.
        QTest::newRow("folder named as a container")
            << QStringList{u"Box.vault"_s} << kOverBar << u"Decrypt – Drag and Drop"_s << true;
        // Two items always get the Files label, even when one of them is a folder.
        QTest::newRow("two files") << QStringList{u"Notes.txt"_s, u"Album"_s} << kOverBar << u"Files – Drag and Drop"_s
                                   << false;
    }

    void dropsAreLabelledAndRouted()
    {
        QFETCH(QStringList, names);
        QFETCH(QPoint, at);
        QFETCH(QString, label);
        QFETCH(bool, decrypt);
        DropStage stage;
        const QStringList paths = pathsOf(names);

        // The drop must be accepted at both points, on the bar and on the title above it.
        QVERIFY(stage.dropFiles(urlsOf(paths), at));
        stage.settle();
        QCOMPARE(qobject_cast<VLEncryptViewController *>(stage.top().get()) != nullptr, !decrypt);
        QCOMPARE(qobject_cast<VLDecryptViewController *>(stage.top().get()) != nullptr, decrypt);
        // The events must be exactly this single hit. A second event, for example from the enter
        // or the move, would fail the comparison.
        QTRY_COMPARE(stage.analytics.events(), (QList<SentHit>{eventHit(u"Workflow"_s, u"Add Items"_s, label)}));
        // The bar is back at rest under the next screen.
        QVERIFY(!stage.drop->dragInProgress());
    }

    // A web address among dropped files cannot be read: it is named at once, and nothing starts.
    void itemsNotOnThisComputerAreNamed()
    {
        // An item that is not a local file stops the whole drop, including the local file beside
        // it.
        DropStage stage;
        const QUrl remote(u"https://example.org/remote.txt"_s);
        // The alert's answer is set in advance, so it does not wait for a click.
        VLAlertHandler::setNextAnswer(VLAlert::firstButtonReturn);
        QVERIFY(stage.dropFiles({QUrl::fromLocalFile(path(u"Notes.txt"_s)), remote}));
        stage.settle();
        QCOMPARE(stage.top().get(), stage.drop);
        const std::optional<VLAlert> alert = VLAlertHandler::lastAlert();
        QVERIFY(alert);
        QCOMPARE(alert->messageText(), u"Vaultine cannot access this item."_s);
        QCOMPARE(alert->informativeText(), u"\"https://example.org/remote.txt\" is not on this computer. Vaultine "
                                           u"encrypts only files and folders on this computer."_s);
    }

    // A drag that carries only text is refused at enter. The bar never expands and no screen is
    // pushed.
    void aDragWithoutFilesIsRefused()
    {
        DropStage stage;
        QMimeData text;
        text.setText(u"not a file"_s);
        QDragEnterEvent enter(kOverBar, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(!stage.drag(enter));
        stage.settle();
        QVERIFY(sameFrame(vlViewFrame(stage.bar()), kRestingBar));
        QCOMPARE(stage.top().get(), stage.drop);
    }

    // Walks the bar through hover in, hover out, a drag enter, hover events during the drag, and a
    // delayed drag leave. It checks the frame, the button's state and icon, and the bar view's
    // constant.
    void theBarFollowsTheMouseAndDrags()
    {
        DropStage stage;
        VLDropFilesButton *button = stage.drop->dropFilesButton();
        // The constraint accessor's result is cast to VLDropBarView; a null result fails the next
        // check.
        auto *barView = qobject_cast<VLDropBarView *>(stage.drop->centerAlignmentConstraint());
        QVERIFY(barView);
        // With no hover the button is disabled. It becomes enabled only while the pointer is over
        // the bar outside a drag.
        QVERIFY(!button->isEnabled());

        QTest::mouseMove(stage.controller.window(), kOverBar);
        stage.settle();
        QVERIFY(sameFrame(vlViewFrame(stage.bar()), kExpandedBar));
        QVERIFY(button->isEnabled());
        QVERIFY(button->iconIsPlus());
        QCOMPARE(barView->constant(), 0.0);

        QTest::mouseMove(stage.controller.window(), kOutside);
        stage.settle();
        QVERIFY(sameFrame(vlViewFrame(stage.bar()), kRestingBar));
        QVERIFY(!button->isEnabled());
        QVERIFY(!button->iconIsPlus());

        // A drag expands the bar and lowers its content; the mouse does not change that.
        QMimeData data;
        data.setUrls(urlsOf({path(u"Notes.txt"_s)}));
        QDragEnterEvent enter(kOverBar, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(stage.drag(enter));
        stage.settle();
        QVERIFY(sameFrame(vlViewFrame(stage.bar()), kExpandedBar));
        // During a drag the constant is -20, which moves the content by 20. The button's centre is
        // then checked at y 90 in its parent.
        QCOMPARE(barView->constant(), -20.0);
        QCOMPARE(vlFrame(button).center().y(), 70.0 + 20.0);
        QVERIFY(!button->isEnabled());
        // Mouse exit and enter reported straight to the screen during a drag must change neither
        // the offset nor the button.
        stage.drop->hoverViewMouseInside(nullptr, false);
        stage.drop->hoverViewMouseInside(nullptr, true);
        stage.settle();
        QCOMPARE(barView->constant(), -20.0);
        QVERIFY(!button->isEnabled());

        // Leaving rests the bar a moment later, so a drag that moves on to another target does
        // not make it bounce.
        QDragLeaveEvent leave;
        stage.drag(leave);
        // The leave is only scheduled: a request is pending. One manual-clock second later the bar
        // is still expanded, so the delay does not run on the manual clock.
        QVERIFY(stage.drop->hasPendingRequests());
        stage.settle();
        QVERIFY(sameFrame(vlViewFrame(stage.bar()), kExpandedBar));
        // QTRY lets real event-loop time pass until the pending request has run. After that, the
        // next settle animates the bar back to rest.
        QTRY_VERIFY(!stage.drop->hasPendingRequests());
        stage.settle();
        QVERIFY(sameFrame(vlViewFrame(stage.bar()), kRestingBar));
        QCOMPARE(barView->constant(), 0.0);
        QCOMPARE(stage.top().get(), stage.drop);
    }

    // The panel opens both by a click on the button and by Return on the window's focus widget.
    void theAddButtonOpensThePanel_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click") << false;
        QTest::newRow("Return") << true;
    }

    void theAddButtonOpensThePanel()
    {
        QFETCH(bool, byKey);
        DropStage stage;
        // Presets the panel's answer, so no dialog waits for input.
        VLFilesOpenPanel::setNextFileNames({path(u"Album"_s)});
        if (byKey) {
            QTRY_VERIFY(stage.controller.window()->focusWidget());
            QTest::keyClick(stage.controller.window()->focusWidget(), Qt::Key_Return);
        } else {
            // Clicking needs the hover first, because the button is disabled while the pointer is
            // elsewhere.
            QTest::mouseMove(stage.controller.window(), kOverBar);
            stage.settle();
            VLDropFilesButton *button = stage.drop->dropFilesButton();
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        }
        // The chosen files are delivered as a pending request. The drop screen stays on top until
        // it runs.
        QTRY_VERIFY(stage.drop->hasPendingRequests());
        QCOMPARE(stage.top().get(), stage.drop); // the files come 0.1 s after the panel
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(stage.top().get()));
        auto *encrypt = qobject_cast<VLEncryptViewController *>(stage.top().get());
        QCOMPARE(encrypt->files(), urlsOf({path(u"Album"_s)}));
        QTRY_COMPARE(stage.analytics.events(),
                     (QList<SentHit>{eventHit(u"Workflow"_s, u"Add Items"_s, u"Folder – Add Button"_s)}));
    }

    // An empty answer is a cancelled panel. The screen stays, nothing is left pending, and only
    // the screen's view hit is sent.
    void aCancelledPanelAddsNothing()
    {
        DropStage stage;
        VLFilesOpenPanel::setNextFileNames({});
        stage.drop->addFiles();
        // The panel's answer comes with the next turn of the event loop.
        QCoreApplication::processEvents();
        // Two turns: one to deliver the panel's answer and one for anything it queues.
        QCoreApplication::processEvents();
        QCOMPARE(stage.top().get(), stage.drop);
        QVERIFY(!stage.drop->hasPendingRequests());
        QTRY_COMPARE(stage.analytics.views(), QStringList{u"Main View"_s});
        QVERIFY(stage.analytics.events().isEmpty());
    }

    // A drop while the panel's files are still pending wins. The encrypt screen gets only the
    // dropped file, and the panel's request is withdrawn rather than run later.
    void aDragRightAfterThePanelReplacesItsFiles()
    {
        DropStage stage;
        VLFilesOpenPanel::setNextFileNames({path(u"Album"_s)});
        stage.drop->addFiles();
        // Waits until the panel's files have been scheduled, so the drop really overlaps them.
        QTRY_VERIFY(stage.drop->hasPendingRequests());
        QVERIFY(stage.dropFiles(urlsOf({path(u"Notes.txt"_s)})));
        stage.settle();
        auto *encrypt = qobject_cast<VLEncryptViewController *>(stage.top().get());
        QVERIFY(encrypt);
        QCOMPARE(encrypt->files(), urlsOf({path(u"Notes.txt"_s)}));
        // The panel's entry is gone, not merely late.
        QVERIFY(!stage.drop->hasPendingRequests());
    }
};

// Builds main with an application object and runs every private slot of the class.
QTEST_MAIN(TestDropScreen)
#include "tst_dropscreen.moc"
