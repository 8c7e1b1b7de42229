/*
 * Exercises the content window controller and the app delegate through Qt Test. It covers turning
 * mixed entries into file URLs, delivering files to the window, keeping the main window at its
 * content size, queuing files before launch finishes, choosing analytics labels and every quit
 * path through the shared terminator proxy. The proxy is a shared instance that outlives each
 * delegate, so init resets its state, terminator and pre-termination hook before every test. Quit
 * tests post their trigger on a zero-delay timer, then run the main loop with a limit of 5000 and
 * expect status 0.
 */
#include "MainLoop.h"

#include "app/VLAppDelegate.h"
#include "windowing/windows/VLContentWindowController.h"
#include "windowing/windows/VLTerminator.h"
#include "windowing/windows/VLTerminatorProxy.h"
#include "windowing/windows/VLWindow.h"

#include "engine/files/KXAdditions.h"
#include "platform/core/AppKitVersion.h"
#include "platform/core/Library.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/settings/Defaults.h"
#include "tests/support/SizeRequests.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// A terminator that always asks to hold termination and counts how often it was asked, so a test
// can check that a quit is held and that the question came exactly once.
class HoldingScreen final : public QObject, public VLTerminator
{
public:
    bool shouldDelayTerminationForTerminator(VLTerminatorProxy *) override
    {
        ++asked;
        // Returning true leaves the proxy in the delayed state until continueTermination is
        // called.
        return true;
    }
    int asked = 0;
};

} // namespace

class TestContentWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Makes QStandardPaths resolve to test locations for the whole run.
        QStandardPaths::setTestModeEnabled(true);
        // With Qt's last-window rule off, any quit the tests see has to come from the app's own
        // handling.
        QApplication::setQuitOnLastWindowClosed(false);
        // A user who accepted the policy, decided on analytics and skipped the newsletter: the
        // launch goes straight to the main window, and quitting asks nothing.
        platform::Defaults &defaults = platform::Defaults::standard();
        defaults.setValue(QStringLiteral("NBPrivacyPolicyAccepted"), true);
        defaults.setValue(QStringLiteral("VLTrackApp"), false);
        defaults.setValue(QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true);
    }

    void init()
    {
        // A test that left a terminate state, a held terminator or a hook on the shared proxy
        // would otherwise change the outcome of the next test.
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        proxy->setState(VLTerminatorProxy::VLTerminationStateUndetermined);
        proxy->setTerminator(nullptr);
        proxy->setPreTerminationHook({});
    }

    void entriesBecomeFileURLsInOrder()
    {
        // Strings become local-file URLs and the QUrl is kept as given, in input order; 42, the
        // null variant and the string list produce nothing, so six entries give three URLs.
        const QVariantList entries{QStringLiteral("/tmp/a.txt"),          QVariant(42),
                                   QUrl(QStringLiteral("file:///tmp/b")), QVariant(),
                                   QStringLiteral("/tmp/c.vault"),        QVariant(QStringList{u"x"_s})};
        const QList<QUrl> urls = VLContentWindowController::fileURLsFromEntries(entries);
        QCOMPARE(urls,
                 (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl(QStringLiteral("file:///tmp/b")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/c.vault"))}));
    }

    void filesReachTheRootScreenAndStopTheReviewPrompt()
    {
        VLContentWindowController controller;
        controller.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
        // A freshly shown window has the review prompt pending, and adding files clears it even
        // when a non-string (7) is among them.
        QVERIFY(controller.isAppStoreReviewPending());
        controller.processAddedFiles(QVariantList{QStringLiteral("/tmp/one"), 7});
        QVERIFY(!controller.isAppStoreReviewPending());
    }

    void minimisedWindowComesBackForFiles()
    {
        VLContentWindowController controller;
        controller.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
        // Minimising first means processAddedFiles has to restore the window; this call also
        // passes a QStringList rather than a QVariantList.
        controller.window()->showMinimized();
        controller.processAddedFiles(QStringList{QStringLiteral("/tmp/x")});
        QVERIFY(!controller.window()->isMinimized());
    }

    // The screens are laid out for the content's size: however the window is asked to grow, it
    // keeps that size (with its menu bar), and it offers no maximise button.
    void theMainWindowKeepsTheSizeOfItsContent_data()
    {
        // Each request from sizeRequests is paired with both the legacy and the modern AppKit
        // version, giving twice as many rows as requests.
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("request");
        for (const bool legacy : {false, true}) {
            const QString kind = legacy ? u"legacy window, "_s : u"window, "_s;
            for (const QString &request : sizeRequests())
                QTest::newRow(qPrintable(kind + request)) << legacy << request;
        }
    }

    void theMainWindowKeepsTheSizeOfItsContent()
    {
        QFETCH(bool, legacy);
        QFETCH(QString, request);
        // The version is set only for the launch and restored to modern right after, so later
        // tests start from the modern value.
        platform::setAppKitVersionNumberForTesting(legacy ? platform::appKitVersionLegacy
                                                          : platform::appKitVersionModern);
        VLAppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        platform::setAppKitVersionNumberForTesting(platform::appKitVersionModern);
        VLWindow *window = delegate.dropWindowController()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QWidget *content = window->centralWidget();
        const QSize contentSize = VLContentWindowController::windowContentSize();
        QCOMPARE(content->size(), contentSize);
        const QSize size = window->size();
        QCOMPARE(size.width(), contentSize.width());
        // The window is the content plus any menu bar, e.g. content 400 high with a 24-pixel menu
        // bar gives 424.
        QCOMPARE(size.height(), contentSize.height() + (window->menuWidget() ? window->menuWidget()->height() : 0));
        // Equal minimum and maximum sizes fix the window at its launch size.
        QCOMPARE(window->minimumSize(), size);
        QCOMPARE(window->maximumSize(), size);
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);

        askForAnotherSize(window, request);
        // QTRY_ retries because the window system may handle the request later; the size is
        // checked both on the widget and on its native window.
        QTRY_VERIFY(!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
        QTRY_COMPARE(window->size(), size);
        QTRY_COMPARE(window->windowHandle()->size(), size);
        QCOMPARE(content->size(), contentSize);
        QVERIFY(window->isVisible());
    }

    void delegateQueuesFilesUntilLaunchFinished()
    {
        VLAppDelegate delegate;
        // Constructing a delegate makes it the instance.
        QCOMPARE(VLAppDelegate::instance(), &delegate);
        // Before launch finishes, files are held in the queue rather than opened.
        delegate.applicationOpenFiles({QStringLiteral("/tmp/early.vault")});
        QCOMPARE(delegate.queuedFiles(), QStringList{QStringLiteral("/tmp/early.vault")});
        delegate.handleFinderServiceFiles({QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")});
        // The second call replaces the queue instead of appending to it: early.vault is no longer
        // there.
        QCOMPARE(delegate.queuedFiles(), (QStringList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));
        // Finishing the launch empties the queue and shows the drop window.
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.queuedFiles().isEmpty());
        QVERIFY(delegate.dropWindowController()->window()->isVisible());
    }

    void aDelegateThatIsGoneLeavesNoHookBehind()
    {
        {
            VLAppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            // Launch installs a pre-termination hook on the shared proxy.
            QVERIFY(VLTerminatorProxy::sharedInstance()->preTerminationHook());
        }
        // Destroying the delegate removes its hook and clears the instance, so no later quit calls
        // into a deleted object.
        QVERIFY(!VLTerminatorProxy::sharedInstance()->preTerminationHook());
        QVERIFY(!VLAppDelegate::instance());
    }

    void analyticsLabels_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("label");
        // The temp path is an existing folder, which gives the folder label.
        const QString dir = QDir::tempPath();
        QTest::newRow("none") << QStringList{} << QStringLiteral("Files – Icon Drag");
        // Only a single lower-case .vault path gets the decrypt label; upper case, two containers
        // or an empty list fall back to the files label.
        QTest::newRow("one container") << QStringList{u"/x/a.vault"_s} << QStringLiteral("Decrypt – Icon Drag");
        QTest::newRow("upper-case container") << QStringList{u"/x/a.VAULT"_s} << QStringLiteral("Files – Icon Drag");
        QTest::newRow("folder") << QStringList{dir} << QStringLiteral("Folder – Icon Drag");
        QTest::newRow("file") << QStringList{u"/x/a.txt"_s} << QStringLiteral("Files – Icon Drag");
        QTest::newRow("two containers") << QStringList{u"/x/a.vault"_s, u"/x/b.vault"_s}
                                        << QStringLiteral("Files – Icon Drag");
    }

    void analyticsLabels()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, label);
        QCOMPARE(VLAppDelegate::addItemsAnalyticsLabel(paths), label);
    }

    void menuQuitEndsTheMainLoop_data()
    {
        QTest::addColumn<bool>("byShortcut");
        QTest::newRow("menu item") << false;
        QTest::newRow("shortcut") << true;
    }

    void menuQuitEndsTheMainLoop()
    {
        QFETCH(bool, byShortcut);
        VLAppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        VLWindow *window = delegate.dropWindowController()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The quit action is found by object name and must carry Ctrl+Q.
        auto *quit = window->findChild<QAction *>(QStringLiteral("quitAction"));
        QVERIFY(quit);
        QVERIFY(quit->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
        if (byShortcut) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            // Posting the key click on a zero timer makes it arrive after runMainLoop has started
            // the loop; sent directly, the quit would come before there is a loop to end.
            QTimer::singleShot(0, window,
                               [window] { QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier); });
        } else {
            QTimer::singleShot(0, quit, [quit] {
                // The item of the menu, as a click on it would trigger it.
                QVERIFY(quit->isEnabled());
                quit->trigger();
            });
        }
        QCOMPARE(runMainLoop(5000), 0);
        // Either route leaves the proxy in the terminate state.
        QCOMPARE(VLTerminatorProxy::sharedInstance()->state(), qint64(VLTerminatorProxy::VLTerminationStateTerminate));
    }

    void closingTheMainWindowEndsTheMainLoop()
    {
        VLAppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        VLWindow *window = delegate.dropWindowController()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The close is posted so it happens inside the running loop.
        QTimer::singleShot(0, window, &QWidget::close);
        QCOMPARE(runMainLoop(5000), 0);
        // The window never closed itself: the quit ended the loop.
        QVERIFY(window->isVisible());
    }

    void quitEmptiesTheWorkFolders()
    {
        VLAppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // Let the launch's own clean-up finish first, so only the quit can empty what follows.
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(10000));
        const QString temp = platform::libraryFolder(QStringLiteral("Temp"));
        QVERIFY(QDir(temp).removeRecursively() && QDir().mkpath(temp)); // nothing left by earlier runs
        // A unique folder inside Temp with a nested file, so the quit has to empty the folder
        // recursively.
        const QString job = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QVERIFY(QDir().mkpath(job + QStringLiteral("/inner")));
        QFile plaintext(job + QStringLiteral("/inner/secret.txt"));
        QVERIFY(plaintext.open(QIODevice::WriteOnly));
        plaintext.write("plaintext");
        plaintext.close();

        QStringList lines;
        // Captures log lines to check the clean-up messages; the sink is reset before the
        // assertions so it never refers to lines after this test returns.
        platform::setLogSink([&lines](const QString &line) { lines << line; });
        QTimer::singleShot(0, qApp, [] { VLTerminatorProxy::sharedInstance()->terminate(); });
        const int status = runMainLoop(5000);
        platform::setLogSink({});
        QCOMPARE(status, 0);
        // Hidden is included so dot-files left behind would also fail the check.
        QVERIFY(QDir(temp).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
        QVERIFY(lines.contains(QStringLiteral("[Terminator]: cleaning temp folder...")));
        QVERIFY(lines.contains(QStringLiteral("[Terminator]: cleaning temp folder finished.")));
    }

    void closingTheLastWindowQuits()
    {
        VLAppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // With the main window hidden, other becomes the only visible window.
        delegate.dropWindowController()->window()->hide();
        QWidget other;
        // Marks the widget as one whose closing may quit the app.
        other.setAttribute(Qt::WA_QuitOnClose);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTimer::singleShot(0, &other, &QWidget::close);
        QCOMPARE(runMainLoop(5000), 0);
    }

    void aScreenThatHoldsTheQuitKeepsTheWindowOpen()
    {
        VLAppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        VLWindow *window = delegate.dropWindowController()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        HoldingScreen screen;
        // The screen lives on the stack, so it is unset at the end, before it goes out of scope.
        VLTerminatorProxy::sharedInstance()->setTerminator(&screen);
        QTimer::singleShot(0, window, &QWidget::close);
        // Exit code 7 shows that this timer, not the quit, ended the loop.
        QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 7);
        // The quit was asked about once, was held, and the window stayed open.
        QCOMPARE(screen.asked, 1);
        QVERIFY(window->isVisible());
        QCOMPARE(VLTerminatorProxy::sharedInstance()->state(),
                 qint64(VLTerminatorProxy::VLTerminationStateDelayedByTerminator));
        // The screen's "Quit Anyway".
        QTimer::singleShot(0, qApp, [] { VLTerminatorProxy::sharedInstance()->continueTermination(); });
        // continueTermination resumes the held quit, and this time the loop ends with 0.
        QCOMPARE(runMainLoop(5000), 0);
        VLTerminatorProxy::sharedInstance()->setTerminator(nullptr);
    }
};

QTEST_MAIN(TestContentWindow)
#include "tst_contentwindow.moc"
