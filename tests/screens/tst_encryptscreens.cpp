/*
 * Drives the encryption flow's screens end to end under QtTest: the password screen, the progress
 * screen that runs the job, and their hand-offs to the drop screen and the result screen. Each
 * test builds a FlowStage, a window rooted at the drop screen whose animations run on a manual
 * clock, pushes the screens under test and steps that clock frame by frame so that transitions
 * finish without waiting on real time. initTestCase writes, once, a short note and a folder of 48
 * random parts of 1 MiB each. The note finishes at once, while the folder keeps a job busy long
 * enough to be stopped, quit or starved. init and cleanup reset the shared alert, terminator and
 * temporary-folder state between tests, so that one test's leftover answer or hook cannot act in
 * the next.
 */
#include "ScreenTestSupport.h"

#include "tests/controls/ControlTestSupport.h"

#include "controls/VLRevealButton.h"
#include "controls/VLRoundedButton.h"
#include "controls/VLTextField.h"
#include "engine/files/VLFileNamer.h"
#include "screens/VLAnimationProgressMonitor.h"
#include "screens/VLCryptingProcessAnimation.h"
#include "screens/VLDropViewController.h"
#include "screens/VLEncryptProgressImageView.h"
#include "screens/VLEncryptViewController.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLEncryptedViewController.h"
#include "screens/VLEncryptingViewController.h"
#include "screens/VLPreviewWindow.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/navigation/VLViewHierarchy.h"
#include "windowing/windows/VLTerminatorProxy.h"
#include "windowing/windows/VLWindow.h"

#include "engine/archive/VLArchiveWriter.h"
#include "engine/archive/VLEncryptedArchive.h"
#include "platform/animation/VLAnimationClock.h"
#include "platform/animation/VLAnimator.h"
#include "platform/view/ViewAlpha.h"
#include "tests/support/ReadFault.h"
#include "tests/support/ScarceResources.h"

#include <QLabel>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// One frame at 60 frames a second, about 16.7 ms of clock time. The frame loops below advance the
// manual clock by this much on each pass.
constexpr double kFrame = 1.0 / 60.0;

// The main window with the drop screen at its root, on the manual clock; the screens under test
// are pushed onto it as the flow does.
struct FlowStage
{
    // Members are built in the order declared, so the clock and the analytics collector exist
    // before the controller shows its window, and are destroyed after it.
    VLManualClock clock;
    // Collects the views and events the screens report; tests compare them through views() and
    // events().
    AnalyticsCollector analytics;
    VLContentWindowController controller;

    // Shows the window and settles, so the drop screen has finished arriving before any test
    // pushes a screen over it.
    FlowStage()
    {
        controller.showWindow();
        settle();
    }

    VLNavigationController *navigation() const { return controller.navigationController(); }
    // Returns the shared pointer; tests compare its get() with the raw pointers that push() hands
    // back.
    VLViewControllerPtr top() const { return navigation()->topViewController(); }
    QWidget *window() { return controller.window(); }
    QWidget *focus() { return controller.window()->focusWidget(); }
    // Advances the manual clock by a full second. Tests call it after anything that starts a push,
    // a pop or a fade, and then treat that animation as done (for example, the encrypt button's
    // alpha reads exactly 1.0 or 0.5 afterwards).
    void settle() { clock.advance(1.0, 60); }

    // Pushes animated, then settles, so the screen is on top and has arrived when it returns. The
    // raw pointer stays valid only while something, such as the navigation stack, still owns the
    // screen.
    template <class Screen>
    Screen *push(QSharedPointer<Screen> screen)
    {
        navigation()->pushViewControllerAnimated(screen, true);
        settle();
        return screen.get();
    }

    // Frames until the screen on top changes (or the limit).
    bool runUntilTopIsNot(const VLViewController *screen, int limit = 3000)
    {
        // Each pass advances one frame and then delivers queued events, so reports from the job
        // reach the screen between frames. The default limit of 3000 frames is 50 seconds of clock
        // time.
        for (int i = 0; i < limit && top().get() == screen; ++i) {
            clock.advance(kFrame);
            QCoreApplication::processEvents();
        }
        // Settles so the next screen's arrival finishes. The result is read again here, so a loop
        // that hit its limit returns false.
        settle();
        return top().get() != screen;
    }
    // The same while a stopped job ends on its own threads, in real time.
    bool waitUntilTopIsNot(const VLViewController *screen)
    {
        // qWaitFor polls in real time, handling events between polls, and gives up after its
        // default of 5 seconds. Each poll also advances the clock one frame, so animations keep
        // moving while the job's threads wind down.
        const bool gone = QTest::qWaitFor([&] {
            clock.advance(kFrame);
            return top().get() != screen;
        });
        settle();
        return gone;
    }
};

// Returns the hits whose action differs from the given one, in their original order. Tests use it
// to drop events they do not assert on, such as "Add Items" or "Start Over".
QList<SentHit> without(const QList<SentHit> &hits, const QString &action)
{
    QList<SentHit> kept;
    for (const SentHit &hit : hits) {
        if (hit.action != action)
            kept << hit;
    }
    return kept;
}

} // namespace

class TestEncryptScreens : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // A single URL for the short note, which a job finishes quickly.
    QList<QUrl> m_note;
    // A single URL for the Bulk folder, whose 48 MiB keeps a job running.
    QList<QUrl> m_bulk;

private slots:
    void initTestCase()
    {
        // Test mode makes QStandardPaths return test-specific locations, so a run does not write
        // into the user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(m_dir.filePath(u"Notes.txt"_s), "a short note"));
        m_note = {QUrl::fromLocalFile(m_dir.filePath(u"Notes.txt"_s))};
        // Enough to keep a job busy for a while after it started.
        QByteArray block(1 << 20, '\0');
        // 48 passes of 1 << 20 = 1,048,576 bytes give 48 MiB, named part-0.bin to part-47.bin.
        for (int i = 0; i < 48; ++i) {
            // Refilled on each pass so no two parts are equal. 1 << 20 divides by 4, so 262,144
            // quint32 words cover the whole buffer.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            QVERIFY(writeFile(m_dir.filePath(u"Bulk/part-%1.bin"_s.arg(i)), block));
        }
        m_bulk = {QUrl::fromLocalFile(m_dir.filePath(u"Bulk"_s))};
        // Every FlowStage's window starts with a VLDropViewController at its root. The factory is
        // reset in cleanupTestCase.
        VLContentWindowController::setRootViewControllerFactory(
            [] { return VLViewControllerPtr(VLViewController::create<VLDropViewController>()); });
    }

    void cleanupTestCase() { VLContentWindowController::setRootViewControllerFactory({}); }

    void init()
    {
        // Clears the previous test's alert, so that QTRY_VERIFY(lastAlert()) succeeds only on an
        // alert raised by the current test.
        VLAlertHandler::clearLastAlert();
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        // Several tests read terminator() and call terminate(), so each one starts with an
        // undetermined state and no pre-termination hook.
        proxy->setState(VLTerminatorProxy::VLTerminationStateUndetermined);
        proxy->setPreTerminationHook({});
    }

    // Runs the temporary-folder cleaner after each test. stopEndsTheJobAndLeavesNoWorkFolder
    // expects to find exactly one work folder, its own job's.
    void cleanup() { VLTempCleaner::sharedInstance().sync_clean(); }

    // The password screen

    void thePasswordScreenShowsTheSet()
    {
        FlowStage stage;
        // The bulk folder is used so that the size is still being computed when the screen first
        // shows: the placeholder text and the spinner are checked before the icon loads.
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(m_bulk));
        QCOMPARE(screen->titleLabel()->text(), u"Bulk"_s);
        QCOMPARE(screen->sizeLabel()->text(), u"Calculating Size..."_s);
        QVERIFY(screen->spinner()->isVisible());
        QTRY_VERIFY(!screen->fileImageView()->topImage().isNull());
        QVERIFY(!screen->spinner()->isVisible());
        QTRY_VERIFY(screen->sizeLabel()->text() != u"Calculating Size..."_s);
        // The 48 MiB folder is expected to be shown in megabytes.
        QVERIFY(screen->sizeLabel()->text().contains(u"MB"_s));
        // The focus waits in the password field, hidden as typed.
        QCOMPARE(stage.focus(), screen->passwordField());
        QVERIFY(screen->passwordField()->isSecure());
        // With the password still empty, encrypt is disabled and the reveal toggle is hidden.
        QVERIFY(!screen->encryptButton()->isEnabled());
        QVERIFY(screen->revealButton()->isHidden());
        // The check compares a list, so both the members and their order must match.
        QCOMPARE(screen->nonanimatableViews(),
                 (QList<QWidget *>{screen->fileImageView(), screen->titleLabel(), screen->titleView()}));
        QTRY_VERIFY(stage.analytics.views().contains(u"Encryption Password Entry"_s));
    }

    void theEncryptButtonFollowsThePassword()
    {
        FlowStage stage;
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(m_note));
        // Typed into the focused widget, which is the password field when the screen arrives.
        QTest::keyClicks(stage.focus(), u"ab"_s);
        QCOMPARE(screen->passwordField()->text(), u"ab"_s);
        QVERIFY(screen->encryptButton()->isEnabled());
        QVERIFY(!screen->revealButton()->isHidden());
        // Lets the enable fade finish, so the alpha is at its end value of 1.0.
        stage.settle();
        QCOMPARE(vlAlphaValue(screen->encryptButton()), 1.0);

        // Two backspaces erase "ab" and leave the password empty again.
        QTest::keyClick(stage.focus(), Qt::Key_Backspace);
        QTest::keyClick(stage.focus(), Qt::Key_Backspace);
        QVERIFY(!screen->encryptButton()->isEnabled());
        QVERIFY(screen->revealButton()->isHidden());
        // The button fades rather than snapping.
        QVERIFY(VLAnimator::animationForKey(screen->encryptButton(), VLRoundedButton::enabledAnimationKey));
        stage.settle();
        // A disabled button settles at half opacity.
        QCOMPARE(vlAlphaValue(screen->encryptButton()), 0.5);

        // The hint does not enable it on its own.
        QTest::keyClick(stage.focus(), Qt::Key_Tab);
        QCOMPARE(stage.focus(), screen->passwordHintField());
        QTest::keyClicks(stage.focus(), u"hint"_s);
        QVERIFY(!screen->encryptButton()->isEnabled());
    }

    void returnWithoutAPasswordGoesToThePassword()
    {
        FlowStage stage;
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(m_note));
        // Tab moves the focus from the password field to the hint field.
        QTest::keyClick(stage.focus(), Qt::Key_Tab);
        QCOMPARE(stage.focus(), screen->passwordHintField());
        QTest::keyClicks(stage.focus(), u"my cat"_s);
        // Return with an empty password neither leaves the screen nor encrypts; it moves the focus
        // back to the password field.
        QTest::keyClick(stage.focus(), Qt::Key_Return);
        stage.settle();
        QCOMPARE(stage.top().get(), screen);
        QCOMPARE(stage.focus(), screen->passwordField());
    }

    void typingOutsideTheFieldsStartsThePassword()
    {
        FlowStage stage;
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(m_note));
        // Gives the focus to the screen's own view, outside both fields.
        screen->view()->setFocus();
        QCOMPARE(stage.focus(), screen->view());
        QTest::keyClicks(screen->view(), u"x"_s);
        QCOMPARE(stage.focus(), screen->passwordField());
        // The stray key moves the focus to the password field, but its character does not end up
        // in the field.
        QVERIFY(screen->passwordField()->text().isEmpty());
    }

    void theToggleRevealsThePassword()
    {
        FlowStage stage;
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(m_note));
        QTest::keyClicks(stage.focus(), u"secret"_s);
        VLRevealButton *reveal = screen->revealButton();
        // Clicks at the button's centre. The first click shows the password in plain text and
        // turns the toggle on; the second click hides it again.
        QTest::mouseClick(reveal, Qt::LeftButton, {}, reveal->rect().center());
        QVERIFY(!screen->passwordField()->isSecure());
        QVERIFY(reveal->isOn());
        QTest::mouseClick(reveal, Qt::LeftButton, {}, reveal->rect().center());
        QVERIFY(screen->passwordField()->isSecure());
    }

    // Under full keyboard access Tab passes every control of the screen once and comes back to
    // the password, the buttons laid out before it included.
    void tabPassesEveryControl()
    {
        // Turns full keyboard access on, so that buttons take part in the Tab order.
        FullKeyboardAccess keyboardAccess(true);
        FlowStage stage;
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(m_note));
        QTest::keyClicks(stage.focus(), u"secret"_s);
        QCOMPARE(stage.focus(), screen->passwordField());
        // Typing first enables encrypt and shows the reveal toggle, so all four controls can take
        // the focus. The cycle is then those four plus the password field, 5 widgets, and ends
        // back on the password.
        const QList<QWidget *> cycle = tabCycle(stage.window());
        QCOMPARE(cycle.size(), 5);
        QCOMPARE(cycle.last(), screen->passwordField());
        const QList<QWidget *> controls{screen->passwordHintField(), screen->revealButton(), screen->startOverButton(),
                                        screen->encryptButton()};
        for (QWidget *control : controls)
            QVERIFY2(cycle.contains(control), qPrintable(control->objectName()));
    }

    // With a button focused (its ring shows), Return and Enter press that button; the screen's
    // own Return (encrypt) is for when no button has the focus.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Two keys times three buttons gives six rows, named for example "encryptButton, Enter".
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            const char *keyName = key == Qt::Key_Return ? "Return" : "Enter";
            for (const char *button : {"startOverButton", "revealButton", "encryptButton"})
                QTest::addRow("%s, %s", button, keyName) << QString::fromLatin1(button) << int(key);
        }
    }

    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        FullKeyboardAccess keyboardAccess(true);
        FlowStage stage;
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(m_note));
        QTest::keyClicks(stage.focus(), u"secret"_s);
        stage.settle();
        // The static_cast gives the chained conditional a single QWidget* type for its three
        // differently typed branches.
        QWidget *focused = button == u"startOverButton" ? static_cast<QWidget *>(screen->startOverButton())
                           : button == u"revealButton"  ? screen->revealButton()
                                                        : screen->encryptButton();
        // tabTo moves the focus by Tab until the chosen button has it; the key is then sent to the
        // window, not to the button.
        QVERIFY(tabTo(stage.window(), focused));
        pressKeyInWindow(stage.window(), Qt::Key(key));
        stage.settle();

        if (button == u"startOverButton") {
            QVERIFY(qobject_cast<VLDropViewController *>(stage.top().get()));
        } else if (button == u"revealButton") {
            QCOMPARE(stage.top().get(), screen);
            QVERIFY(!screen->passwordField()->isSecure());
            QVERIFY(screen->revealButton()->isOn());
            QCOMPARE(screen->revealButton()->title(), u"Hide"_s);
        } else {
            auto *progress = qobject_cast<VLEncryptingViewController *>(stage.top().get());
            QVERIFY(progress);
            QCOMPARE(progress->files(), m_note);
            // Lets the short job run to the end, so the stage is not torn down while the job is
            // still going.
            QVERIFY(stage.runUntilTopIsNot(progress));
        }
    }

    void aClickOnTheIconPreviewsTheItem()
    {
        FlowStage stage;
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(m_note));
        QWidget *icon = screen->fileImageView();
        QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
        // The first click opens the shared preview window, the second hides it, and the third
        // shows it again.
        QVERIFY(VLPreviewWindow::sharedPreviewWindowExists());
        VLPreviewWindow *preview = VLPreviewWindow::sharedPreviewWindow();
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->previewItemURL(), m_note.first());
        QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
        QVERIFY(!preview->isVisible());
        QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
        QVERIFY(preview->isVisible());
        // Leaving the screen closes it.
        screen->cancelOperation();
        stage.settle();
        QVERIFY(!preview->isVisible());
        // The test expects exactly three "QuickLook Preview" events, as many as there were clicks.
        QTRY_VERIFY(stage.analytics.events().count(eventHit(u"Workflow"_s, u"QuickLook Preview"_s, u"Encryption"_s))
                    == 3);
    }

    void thePreviewOffersEveryDroppedItem()
    {
        FlowStage stage;
        // The note comes first and the folder second; the preview keeps that order.
        const QList<QUrl> dropped = m_note + m_bulk;
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(dropped));
        QWidget *icon = screen->fileImageView();
        QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
        VLPreviewWindow *preview = VLPreviewWindow::sharedPreviewWindow();
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->previewItemURLs(), dropped);
        // Right arrow moves the preview from the note to the second item, the Bulk folder.
        QTest::keyClick(preview, Qt::Key_Right);
        QCOMPARE(preview->nameText(), u"Bulk"_s);
        QTRY_COMPARE(preview->sizeText(), VLFileNamer::sizeForURLs(m_bulk));
        screen->cancelOperation();
        stage.settle();
        QVERIFY(!preview->isVisible());
    }

    void encryptHandsEverythingOn()
    {
        FlowStage stage;
        auto screen = VLViewController::create<VLEncryptViewController>(m_bulk);
        // Pushed without waiting for the size: the progress screen gets the text as it stands.
        stage.navigation()->pushViewControllerAnimated(screen, false);
        // No settle was done, so the focus is already in the password field right after the
        // unanimated push.
        QTest::keyClicks(stage.focus(), u"pass word"_s);
        QTest::keyClick(stage.focus(), Qt::Key_Tab);
        QTest::keyClicks(stage.focus(), u"the usual"_s);
        // Return in the hint field encrypts, because the password is not empty.
        QTest::keyClick(stage.focus(), Qt::Key_Return);
        auto *progress = qobject_cast<VLEncryptingViewController *>(stage.top().get());
        QVERIFY(progress);
        QCOMPARE(progress->files(), m_bulk);
        // The size had not been computed yet, so the placeholder text is handed on as it stands.
        QCOMPARE(progress->size(), u"Calculating Size..."_s);
        QCOMPARE(progress->password(), u"pass word"_s);
        QCOMPARE(progress->hint(), u"the usual"_s);
        progress->cancelOperation();
        // The job stops on its own threads, so the wait runs in real time rather than on a frame
        // limit.
        QVERIFY(stage.waitUntilTopIsNot(progress));
    }

    void escapeGoesBackToTheDropScreen()
    {
        FlowStage stage;
        auto *screen = stage.push(VLViewController::create<VLEncryptViewController>(m_note));
        // Escape before encrypting goes back to the drop screen and records exactly one "Start
        // Over" event with "Before Encryption".
        QTest::keyClick(stage.focus(), Qt::Key_Escape);
        stage.settle();
        QVERIFY(qobject_cast<VLDropViewController *>(stage.top().get()));
        Q_UNUSED(screen);
        QTRY_COMPARE(stage.analytics.events(),
                     (QList<SentHit>{eventHit(u"Workflow"_s, u"Start Over"_s, u"Before Encryption"_s)}));
    }

    // The progress screen

    void aQuickJobWaitsForTheAnimation_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("label");
        // The hint only changes the label on the analytics events: "Hint Included" when a hint is
        // given, "Hint Not Included" when it is not.
        QTest::newRow("with a hint") << u"blue"_s << u"Hint Included"_s;
        QTest::newRow("without") << QString() << u"Hint Not Included"_s;
    }

    void aQuickJobWaitsForTheAnimation()
    {
        QFETCH(QString, hint);
        QFETCH(QString, label);
        FlowStage stage;
        auto *screen = stage.push(
            VLViewController::create<VLEncryptingViewController>(m_note, QImage(), u"12 bytes"_s, u"pw"_s, hint));
        QVERIFY(screen->password().isEmpty()); // forgotten once the job has it
        // The size passed in is not shown on this screen.
        QVERIFY(screen->sizeLabel()->isHidden());
        // The job has finished but the animation has not, so the screen stays on top until both
        // are done.
        QTRY_VERIFY(screen->progressMonitor()->procFinished());
        QCOMPARE(stage.top().get(), screen); // the bar still has the icon to cross
        QVERIFY(!screen->progressMonitor()->animFinished());
        QVERIFY(stage.runUntilTopIsNot(screen));

        auto *result = qobject_cast<VLEncryptedViewController *>(stage.top().get());
        QVERIFY(result);
        // The result is named after the note's base name with a ".vault" extension, and the file
        // exists on disk.
        QVERIFY(result->encryptedFileURL().toLocalFile().endsWith(u"/Notes.vault"_s));
        QVERIFY(QFileInfo::exists(result->encryptedFileURL().toLocalFile()));
        QCOMPARE(result->originalFiles(), m_note);
        // Stop stays disabled once the job has succeeded.
        QVERIFY(!screen->stopButton()->isEnabled());
        // The events must be exactly Started and then Successful, both with the hint label; "Add
        // Items" events are filtered out first.
        QTRY_COMPARE(without(stage.analytics.events(), u"Add Items"_s),
                     (QList<SentHit>{eventHit(u"Workflow"_s, u"Encryption Started"_s, label),
                                     eventHit(u"Workflow"_s, u"Encryption Successful"_s, label)}));
        QVERIFY(stage.analytics.views().contains(u"Encryption Progress"_s));
    }

    void theRemainingTimeShowsAfterThreeSeconds()
    {
        FlowStage stage;
        auto *screen = stage.push(
            VLViewController::create<VLEncryptingViewController>(m_note, QImage(), QString(), u"pw"_s, QString()));
        QTRY_VERIFY(screen->progressMonitor()->procFinished());
        QLabel *status = screen->statusTextField();
        // The job's own reports, as its timer sends them, at chosen instants since its start.
        screen->vedidadorDidUpdateEstimationTime(screen->vedidador(), u"About 9 seconds"_s);
        QCoreApplication::processEvents();
        QVERIFY(status->isHidden());
        QCOMPARE(status->text(), u"About 9 seconds"_s);
        // The next reports come 2.5 and 3.5 clock seconds after the first. Only the one past three
        // seconds makes the label visible.
        stage.clock.advance(2.5);
        screen->vedidadorDidUpdateEstimationTime(screen->vedidador(), u"About 7 seconds"_s);
        QCoreApplication::processEvents();
        QVERIFY(status->isHidden());
        stage.clock.advance(1.0);
        screen->vedidadorDidUpdateEstimationTime(screen->vedidador(), u"About 5 seconds"_s);
        QCoreApplication::processEvents();
        QVERIFY(!status->isHidden());
        QCOMPARE(status->text(), u"About 5 seconds"_s);
    }

    void stopEndsTheJobAndLeavesNoWorkFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop button") << u"click"_s;
        QTest::newRow("Escape") << u"Escape"_s;
        QTest::newRow("Stop focused, Return") << u"Return"_s;
        QTest::newRow("Stop focused, Enter") << u"Enter"_s;
        QTest::newRow("Stop focused, Space") << u"Space"_s;
    }

    void stopEndsTheJobAndLeavesNoWorkFolder()
    {
        QFETCH(QString, how);
        // Full keyboard access is needed only for the rows that Tab to Stop; a click and Escape
        // work without it.
        FullKeyboardAccess keyboardAccess(how != u"click" && how != u"Escape");
        FlowStage stage;
        auto password = VLViewController::create<VLEncryptViewController>(m_bulk);
        // The password screen goes underneath first, so that stopping has a screen to go back to.
        stage.push(password);
        auto progress = VLViewController::create<VLEncryptingViewController>(m_bulk, QImage(), QString(), u"pw"_s,
                                                                             QString());
        // Pushed without animation so that the job can be checked as running, with its one work
        // folder, right away.
        stage.navigation()->pushViewControllerAnimated(progress, false);
        VLVedidador *job = progress->vedidador();
        QVERIFY(job->isRunning());
        QCOMPARE(workFolders().size(), 1);
        VLRoundedButton *stop = progress->stopButton();
        if (how == u"click") {
            QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
        } else if (how == u"Escape") {
            QTest::keyClick(stage.focus(), Qt::Key_Escape);
        } else {
            QVERIFY(tabTo(stage.window(), stop));
            const Qt::Key key = how == u"Return" ? Qt::Key_Return : how == u"Enter" ? Qt::Key_Enter : Qt::Key_Space;
            pressKeyInWindow(stage.window(), key);
        }
        // Stopping: the screen stays, Stop disabled, until the job has stopped.
        QVERIFY(job->isCancelled());
        // The job no longer has a delegate, so a report it still sends cannot reach the screen.
        QVERIFY(!job->delegate());
        QVERIFY(!progress->stopButton()->isEnabled());
        QVERIFY(stage.waitUntilTopIsNot(progress.get()));
        QVERIFY(!job->isRunning());
        // Stopping pops back to the password screen beneath, not to the drop screen.
        QCOMPARE(stage.top(), VLViewControllerPtr(password));
        QTRY_VERIFY(workFolders().isEmpty());
        // Reports that were on their way change nothing any more.
        progress->vedidadorDidFinishedWithResultURL(job, QUrl::fromLocalFile(u"/tmp/none.vault"_s));
        QCoreApplication::processEvents();
        stage.settle();
        QCOMPARE(stage.top(), VLViewControllerPtr(password));
        // "Start Over" hits are filtered out before looking for the "Encryption Stopped" event.
        QTRY_VERIFY(without(stage.analytics.events(), u"Start Over"_s)
                        .contains(eventHit(u"Workflow"_s, u"Encryption Stopped"_s)));
        // A stopped job must not also be counted as a success.
        QVERIFY(!stage.analytics.events().contains(
            eventHit(u"Workflow"_s, u"Encryption Successful"_s, u"Hint Not Included"_s)));
    }

    void quittingDuringTheJobAsksFirst()
    {
        FlowStage stage;
        auto progress = VLViewController::create<VLEncryptingViewController>(m_bulk, QImage(), QString(), u"pw"_s,
                                                                             QString());
        stage.push(progress);
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        // While the progress screen is on top it is the terminator, the one that handles a quit.
        QCOMPARE(proxy->terminator(), progress.get());
        int exits = 0;
        // Starts out true, so the check after the quit fails unless the hook actually ran and saw
        // a job that was no longer running.
        bool jobRanDuringCleanUp = true;
        proxy->setExitHandler([&exits] { ++exits; });
        proxy->setPreTerminationHook([&] {
            jobRanDuringCleanUp = progress->vedidador()->isRunning();
            return true;
        });

        // Cancel keeps the job going, and a later quit asks again.
        VLAlertHandler::setNextAnswer(VLAlert::alternateReturn);
        proxy->terminate();
        QTRY_VERIFY(VLAlertHandler::lastAlert());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), u"Are you sure you want to quit?"_s);
        // One more round of event handling, so that a late exit would still be counted.
        QCoreApplication::processEvents();
        QCOMPARE(exits, 0);
        QVERIFY(!progress->vedidador()->isCancelled());

        // Quit Anyway stops the job, and waits for it, before the work folders are emptied.
        VLAlertHandler::clearLastAlert();
        // The default answer is Quit Anyway; this time the exit handler is expected to run exactly
        // once.
        VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
        proxy->terminate();
        QTRY_COMPARE(exits, 1);
        QVERIFY(!jobRanDuringCleanUp);
        QVERIFY(progress->vedidador()->isCancelled());
        // Removes the handler, which captures this function's local counter by reference.
        proxy->setExitHandler({});
    }

    // Once a stop or a failure has ended the job, the screen has nothing left to lose: a quit
    // asks nothing and goes on, while the screen still waits to go (its failure's alert open, or
    // its arrival still running).
    void aQuitAfterTheJobEndedAsksNothing_data()
    {
        QTest::addColumn<bool>("failure");
        QTest::newRow("a failure, its alert open") << true;
        QTest::newRow("Stop, the screen still arriving") << false;
    }

    void aQuitAfterTheJobEndedAsksNothing()
    {
        QFETCH(bool, failure);
        FlowStage stage;
        auto password = VLViewController::create<VLEncryptViewController>(m_note);
        stage.push(password);
        // A source that has gone since it was dropped fails the job at once.
        const QList<QUrl> sources = failure ? QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath(u"Gone.txt"_s))} : m_note;
        auto progress = VLViewController::create<VLEncryptingViewController>(sources, QImage(), QString(), u"pw"_s,
                                                                             QString());
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        if (failure) {
            // The missing source fails the job, and the test waits for the failure's sheet to
            // open.
            stage.push(progress);
            QTRY_VERIFY(VLAlertHandler::isSheetOpen(stage.window()));
        } else {
            // Pushed animated, with no settle, and cancelled at once, so the screen is still
            // arriving when the quit comes.
            stage.navigation()->pushViewControllerAnimated(progress, true);
            progress->cancelOperation();
        }
        // Waits until stopping has ended, while the screen is still on top and still the
        // terminator.
        QTRY_VERIFY(!progress->isStopping());
        QCOMPARE(stage.top(), VLViewControllerPtr(progress));
        QCOMPARE(proxy->terminator(), progress.get());
        // Snapshot of the alert, so that a quit raising a new alert would show up in the
        // comparison below.
        const std::optional<VLAlert> before = VLAlertHandler::lastAlert();

        int exits = 0;
        proxy->setExitHandler([&exits] { ++exits; });
        proxy->terminate();
        QCoreApplication::processEvents();
        // A single round of events is enough for the exit to run: no question was asked in
        // between.
        QCOMPARE(exits, 1);
        QCOMPARE(VLAlertHandler::lastAlert().has_value(), before.has_value());
        if (before)
            QCOMPARE(VLAlertHandler::lastAlert()->messageText(), before->messageText());
        proxy->setExitHandler({});
    }

    // A system short of threads or memory (a task limit, an address-space limit): Return on the
    // password screen encrypts whole with the threads there are, or the job ends with an alert
    // that says what was short, its work folder goes, and the program goes on.
    void aSystemShortOfResourcesEncryptsWholeOrSaysSo_data()
    {
        QTest::addColumn<int>("refusedThread"); // of each worker pool; -1: none; -2: the job's own
        QTest::addColumn<QString>("thrown");    // by the reads of the sources, on the workers
        QTest::addColumn<QString>("reason");    // in the alert; none: the job ends whole
        QTest::newRow("the first worker thread refused") << 0 << QString() << QString();
        QTest::newRow("the third worker thread refused") << 2 << QString() << QString();
        QTest::newRow("memory refused") << -1 << u"memory"_s << u"Cannot allocate memory"_s;
        QTest::newRow("memory refused, no worker thread") << 0 << u"memory"_s << u"Cannot allocate memory"_s;
        QTest::newRow("a thread refused inside the job") << -1 << u"thread"_s << u"Resource temporarily unavailable"_s;
        QTest::newRow("the job's own thread refused") << -2 << QString() << u"Resource temporarily unavailable"_s;
    }

    void aSystemShortOfResourcesEncryptsWholeOrSaysSo()
    {
        QFETCH(int, refusedThread);
        QFETCH(QString, thrown);
        QFETCH(QString, reason);
        // Kept alive for the whole test, with the row's refused-thread setting.
        const ScarceResources scarce(refusedThread);
        VLArchiveWriter::setSourceReadHook([thrown](const QString &, quint64) { ScarceResources::shortage(thrown); });
        // The scope guard clears the read hook on every way out of this function, including an
        // early return from a failed QVERIFY.
        const auto restore = qScopeGuard([] { VLArchiveWriter::setSourceReadHook({}); });

        FlowStage stage;
        auto password = VLViewController::create<VLEncryptViewController>(m_bulk);
        stage.navigation()->pushViewControllerAnimated(password, false);
        QTest::keyClicks(stage.focus(), u"pw"_s);
        // Only a failure's alert takes the answer: one left over would answer a later test's.
        if (!reason.isEmpty())
            VLAlertHandler::setNextAnswer(VLAlert::firstButtonReturn);
        // Return in the password field encrypts the bulk folder.
        QTest::keyClick(stage.focus(), Qt::Key_Return);
        auto *progress = qobject_cast<VLEncryptingViewController *>(stage.top().get());
        QVERIFY(progress);
        // Waits up to 120,000 ms, that is two minutes of real time, advancing a frame on each
        // poll, because the job may run with fewer threads than usual.
        QVERIFY(QTest::qWaitFor(
            [&] {
                stage.clock.advance(kFrame);
                return stage.top().get() != progress;
            },
            120000));
        stage.settle();
        QVERIFY(!progress->vedidador()->isRunning());

        // Rows without a reason expect the job to succeed with no alert at all.
        if (reason.isEmpty()) {
            QVERIFY(!VLAlertHandler::lastAlert());
            auto *result = qobject_cast<VLEncryptedViewController *>(stage.top().get());
            QVERIFY(result);
            // Every file is in the container, whole.
            VLArchiveWriter::setSourceReadHook({});
            // Opens the container with the same password and extracts everything into a new
            // temporary folder.
            VLEncryptedArchive archive;
            archive.setPassword(u"pw"_s);
            archive.openArchive(result->encryptedFileURL().toLocalFile());
            QVERIFY(archive.isOpened());
            QTemporaryDir restored;
            archive.extractAllItems(restored.path());
            archive.closeArchive();
            const QString bulk = m_dir.filePath(u"Bulk"_s);
            const QStringList names = QDir(bulk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            // The restored Bulk folder must list the same entries as the original, and each part
            // must match its original byte for byte.
            QCOMPARE(QDir(restored.filePath(u"Bulk"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), names);
            for (const QString &name : names) {
                QFile original(bulk + u'/' + name);
                QFile copy(restored.filePath(u"Bulk/"_s + name));
                QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
                QVERIFY2(original.readAll() == copy.readAll(), qPrintable(name));
            }
            return;
        }
        // Rows with a reason expect the shortage alert, whose details name what was short.
        QVERIFY(VLAlertHandler::lastAlert());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), u"There are not enough system resources."_s);
        QVERIFY2(VLAlertHandler::lastAlert()->informativeText().contains(reason),
                 qPrintable(VLAlertHandler::lastAlert()->informativeText()));
        // Back to the password screen once the alert has been answered, nothing left behind.
        QTRY_VERIFY((stage.settle(), stage.top() == VLViewControllerPtr(password)));
        QTRY_VERIFY(workFolders().isEmpty());
    }

    void aFailedJobShowsWhyAndGoesBack()
    {
        FlowStage stage;
        auto password = VLViewController::create<VLEncryptViewController>(m_note);
        stage.push(password);
        // A source that has gone since it was dropped.
        const QList<QUrl> gone{QUrl::fromLocalFile(m_dir.filePath(u"Gone.txt"_s))};
        // The answer is set before the push, because the missing file makes the job fail as soon
        // as it starts.
        VLAlertHandler::setNextAnswer(VLAlert::firstButtonReturn);
        auto *progress = stage.push(
            VLViewController::create<VLEncryptingViewController>(gone, QImage(), QString(), u"pw"_s, QString()));
        Q_UNUSED(progress);
        QTRY_VERIFY(VLAlertHandler::lastAlert());
        // The alert's details name the missing item.
        QCOMPARE(VLAlertHandler::lastAlert()->informativeText().contains(u"Gone"_s), true);
        // Back to the password screen once the alert has been answered.
        QTRY_VERIFY((stage.settle(), stage.top() == VLViewControllerPtr(password)));
    }

    // A source whose disk fails in the middle of its content fails the encryption naming it, with
    // the system's reason; permissions are the reason only when the system says so.
    void anUnreadableSourceSaysWhy_data()
    {
        QTest::addColumn<int>("systemError");
        QTest::addColumn<bool>("fromDisk");
        // EIO and ENOTCONN expect the disk wording together with the system's message; EACCES
        // expects the permissions wording instead.
        QTest::newRow("EIO") << EIO << true;
        QTest::newRow("ENOTCONN") << ENOTCONN << true;
        QTest::newRow("EACCES") << EACCES << false;
    }

    void anUnreadableSourceSaysWhy()
    {
        QFETCH(int, systemError);
        QFETCH(bool, fromDisk);
        const QString source = m_dir.filePath(u"Unreadable.bin"_s);
        // 3 << 20 = 3 MiB of random content. The fault below is set up with 1 << 20, inside that
        // size.
        QByteArray content(3 << 20, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
        QVERIFY(writeFile(source, content));
        FlowStage stage;
        auto password = VLViewController::create<VLEncryptViewController>(m_note);
        stage.push(password);
        VLAlertHandler::setNextAnswer(VLAlert::firstButtonReturn);
        {
            // The fault object is scoped to this block; it is gone before the alert is examined
            // and the file is removed.
            const ReadFault fault(source, 1 << 20, systemError);
            stage.push(VLViewController::create<VLEncryptingViewController>(QList<QUrl>{QUrl::fromLocalFile(source)},
                                                                            QImage(), QString(), u"pw"_s, QString()));
            QTRY_VERIFY(VLAlertHandler::lastAlert());
            // A hit count above zero shows that the job actually ran into the set-up fault.
            QVERIFY(fault.hits() > 0);
        }
        // Copies the alert out, so that its texts can be checked at leisure.
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(), u"Vaultine cannot access this item."_s);
        const QString text = alert.informativeText();
        QVERIFY2(text.contains(u"Unreadable.bin"_s), qPrintable(text));
        // The disk wording with the system's message must appear exactly when fromDisk is true.
        QCOMPARE(text.contains(u"could not be read from its disk: "_s + VLError::posix(systemError).systemMessage()),
                 fromDisk);
        QCOMPARE(text.contains(u"permissions"_s), !fromDisk);
        QTRY_VERIFY((stage.settle(), stage.top() == VLViewControllerPtr(password)));
        // Removes the 3 MiB source this test wrote.
        QFile::remove(source);
    }
};

// Creates the application object and runs the slots in order. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestEncryptScreens)
#include "tst_encryptscreens.moc"
