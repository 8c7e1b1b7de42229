/*
 * Drives the tutorial window controller end to end by loading its real page into a web view and
 * operating it through JavaScript. The tutorial's fades and its delayed launch run on a manual
 * clock, which tests step with advance. A local HTTP server answers both the sign-up backend and
 * the tracker's hits, and a signal spy records analytics events. initTestCase sets up the server
 * and tracker once for the whole run. init resets the subscriber flags and makes a fresh spy and
 * clock for each test, and cleanup undoes a refused server and the AppKit version override.
 */
#include "companion/SWAnalyticsTracker.h"
#include "companion/VLABTester.h"
#include "companion/VLEmailSubscriber.h"
#include "companion/VLTutorialWindow.h"
#include "companion/VLTutorialWindowController.h"
#include "platform/animation/VLAnimationClock.h"
#include "platform/animation/VLAnimator.h"
#include "platform/core/AppKitVersion.h"
#include "platform/core/Library.h"
#include "platform/settings/Defaults.h"
#include "tests/companion/LocalHttpServer.h"
#include "tests/companion/TestEnvironment.h"
#include "tests/companion/TestTracker.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <optional>

namespace {

// Holds the handler that was installed before quietMessageHandler, as returned by
// qInstallMessageHandler; it stays null until initTestCase runs.
QtMessageHandler testMessageHandler = nullptr;

// The offscreen platform has no window opacity and says so on every frame of a fade.
void quietMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only messages with this prefix are dropped; every other message still reaches the previous
    // handler.
    if (message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    // This relies on initTestCase having saved the previous handler before any message arrives.
    testMessageHandler(type, context, message);
}

// Records each finish callback together with whether the window was still visible at that moment,
// so tests can require that the window is hidden before the delegate hears of it.
struct RecordingDelegate final : VLTutorialWindowControllerDelegate
{
    struct Call
    {
        bool successful = false;
        bool windowVisible = true;
    };
    QList<Call> calls;

    void tutorialControllerDidFinishSuccessful(VLTutorialWindowController *controller, bool successful) override
    {
        // Visibility is read during the callback itself; fadesOutAndFinishes expects it to be
        // false.
        calls << Call{successful, controller->window()->isVisible()};
    }
};

// "action" or "action/label" of the tutorial's analytics events, in the order they were tracked.
QStringList tutorialEvents(const QSignalSpy &spy)
{
    QStringList events;
    // Each spy entry holds the signal's arguments, and the hit map is the first of them.
    for (const QList<QVariant> &arguments : spy) {
        const QVariantMap hit = arguments.first().toMap();
        // Hits of other categories, such as the screen view, are left out, so tests compare only
        // tutorial events.
        if (hit.value(SWAnalyticsKey::eventCategory).toString() != u"Tutorial")
            continue;
        QString event = hit.value(SWAnalyticsKey::eventAction).toString();
        if (hit.contains(SWAnalyticsKey::eventLabel))
            event += u'/' + hit.value(SWAnalyticsKey::eventLabel).toString();
        // A hit whose value is not 1, including one with no value (toInt gives 0), gets a suffix.
        // Value 2 on action "Close Tutorial" with label "Skip X" becomes "Close Tutorial/Skip X
        // (value 2)". The expected lists in the tests therefore also assert that each tutorial
        // event carried value 1.
        if (hit.value(SWAnalyticsKey::eventValue).toInt() != 1)
            event += QStringLiteral(" (value %1)").arg(hit.value(SWAnalyticsKey::eventValue).toString());
        events << event;
    }
    return events;
}

} // namespace

class TestVLTutorialWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Serves both the sign-up backend under /backend and the tracker's /collect endpoint, so
    // requestCount and requests include analytics hits.
    LocalHttpServer m_server;
    // HTTP status given for sign-up requests; init puts it back to 200 before each test. The data
    // row that uses 0 stops the server from listening instead of sending a reply.
    int m_signUpStatus = 200;
    // cleanup reads this to resume listening, so later tests can reach the server again.
    bool m_refusing = false; // the server refuses connections
    // Created once in initTestCase and shared by every controller through configuration.
    std::unique_ptr<TestTracker> m_tracker;
    std::unique_ptr<QSignalSpy> m_events;
    // The tests expect fades and the delay after a sign-up to move on only when they call advance
    // on this clock; a new one is made for each test.
    std::unique_ptr<VLManualClock> m_clock;

    // Each controller sends its sign-up to the local server's /backend and reports through the
    // shared test tracker.
    VLTutorialWindowController::Configuration configuration()
    {
        VLTutorialWindowController::Configuration configuration;
        configuration.signUpBackend = m_server.url(QStringLiteral("/backend"));
        configuration.environment = testEnvironment();
        configuration.tracker = m_tracker->tracker.get();
        return configuration;
    }

    // Runs script in the page and waits for its result.
    QVariant evaluate(VLTutorialWindowController &controller, const QString &script)
    {
        // runJavaScript is asynchronous, so the callback fills this optional later and the wait
        // below spins the event loop until it has a value.
        std::optional<QVariant> result;
        controller.webView()->page()->runJavaScript(script, [&result](const QVariant &value) { result = value; });
        // QTRY_VERIFY returns from the enclosing function on failure, which a function returning
        // QVariant cannot do, so it runs inside a void lambda. After a timeout the test is marked
        // failed and an invalid QVariant is returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
        return result.value_or(QVariant());
    }

    void click(VLTutorialWindowController &controller, const QString &elementId)
    {
        evaluate(controller, QStringLiteral("document.getElementById('%1').click(); true").arg(elementId));
    }

    QString visibleSlide(VLTutorialWindowController &controller)
    {
        // Returns the id of the first slide that lacks the hidden attribute.
        return evaluate(controller, QStringLiteral("document.querySelector('.slide:not([hidden])').id")).toString();
    }

    // Shows the tutorial and waits until its page is loaded, connected to the controller and faded in.
    void showAndLoad(VLTutorialWindowController &controller)
    {
        // A window that is already loaded means this is a second showing; only the first showing
        // must land on page 1 here.
        const bool reshow = controller.isWindowLoaded();
        controller.showWindow();
        QVERIFY(controller.webView());
        // The spy is set up right after showWindow and before any wait, so the loadFinished signal
        // cannot pass unseen.
        QSignalSpy loaded(controller.webView(), &QWebEngineView::loadFinished);
        // The window starts fully transparent and stays that way until the clock is advanced.
        QCOMPARE(controller.window()->windowOpacity(), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
        QVERIFY(loaded.first().first().toBool());
        // The page sets data-controller to "ready" once the bridge to the controller is connected;
        // waiting for it keeps clicks from reaching a page that cannot yet report back.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(controller, QStringLiteral("document.documentElement.getAttribute('data-controller')")).toString(),
            QStringLiteral("ready"), 10000);
        // One whole fadeDuration must bring the window to full opacity.
        m_clock->advance(VLTutorialWindowController::fadeDuration, 5);
        QCOMPARE(controller.window()->windowOpacity(), 1.0);
        if (!reshow)
            QCOMPARE(controller.currentPage(), 1);
    }

    void goToSignUp(VLTutorialWindowController &controller)
    {
        // Starts at page 2 because the tutorial opens on page 1. The loop ends with the controller
        // on signUpPage, which the slide check below and the later tests tie to slide 5 and page
        // 5.
        for (int page = 2; page <= VLTutorialWindowController::signUpPage; ++page) {
            click(controller, QStringLiteral("next"));
            // The page reports each change through the bridge asynchronously, so every step waits
            // for the controller before the next click.
            QTRY_COMPARE(controller.currentPage(), page);
        }
        QCOMPARE(visibleSlide(controller), QStringLiteral("slide-5"));
    }

    void signUp(VLTutorialWindowController &controller, const QString &address)
    {
        // Writes the address straight into the email field and then presses the subscribe button,
        // as a user would.
        evaluate(controller, QStringLiteral("document.getElementById('email').value = '%1'; true").arg(address));
        click(controller, QStringLiteral("subscribe"));
    }

    QString signUpStatus(VLTutorialWindowController &controller)
    {
        // Gives "className: text" of the status element; callers keep the part before the first
        // colon, so "ok: <text>" gives "ok".
        return evaluate(controller, QStringLiteral("var s = document.getElementById('signup-status');"
                                                   " s.className + ': ' + s.textContent"))
            .toString();
    }

    // Checks the fade-out half way and at its end, where the delegate hears of it once.
    void fadesOutAndFinishes(VLTutorialWindowController &controller, const RecordingDelegate &delegate, bool successful)
    {
        QVERIFY(controller.isEnding());
        // Half a fade in: the opacity must lie strictly between 0.1 and 0.9, the window must still
        // be shown and the delegate must not yet have been called.
        m_clock->advance(VLTutorialWindowController::fadeDuration / 2, 3);
        const double half = controller.window()->windowOpacity();
        QVERIFY2(half > 0.1 && half < 0.9, qPrintable(QString::number(half)));
        QVERIFY(controller.window()->isVisible());
        QVERIFY(delegate.calls.isEmpty());
        // A further full fadeDuration, 1.5 fades in all, must be enough for the fade to finish,
        // hide the window and call the delegate exactly once.
        m_clock->advance(VLTutorialWindowController::fadeDuration, 3);
        QCOMPARE(controller.window()->windowOpacity(), 0.0);
        QVERIFY(!controller.window()->isVisible());
        QCOMPARE(delegate.calls.size(), 1);
        QCOMPARE(delegate.calls.first().successful, successful);
        QVERIFY(!delegate.calls.first().windowVisible);
        // A successful finish must store the subscription, while a failed one must store a skip
        // instead.
        QCOMPARE(VLEmailSubscriber::hasSubscribed(), successful);
        QCOMPARE(VLEmailSubscriber::hasSkippedSubscription(), !successful);
    }

public:
    // QTEST_MAIN calls initMain before it creates the application, which is when the Chromium
    // flags and web engine preparation have to be in place.
    static void initMain()
    {
        // Chromium runs here headless, possibly as root: no sandbox and no GPU.
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        VLTutorialWindowController::prepareWebEngine();
    }

private slots:
    void initTestCase()
    {
        // Keeps the previous handler so that quietMessageHandler can forward to it.
        testMessageHandler = qInstallMessageHandler(quietMessageHandler);
        platform::setApplicationIdentity();
        // Sign-up requests get m_signUpStatus; everything else, including the tracker's /collect
        // hits, gets 200. The first argument is not used.
        m_server.setBehaviour([this](int, const LocalHttpServer::Request &request) {
            if (request.path.endsWith("/vaultinesignup"))
                return LocalHttpServer::Reply::answer(m_signUpStatus);
            return LocalHttpServer::Reply::answer(200);
        });
        // The tracker keeps its settings file in the temporary directory and sends hits to the
        // same local server.
        m_tracker = std::make_unique<TestTracker>(m_dir.filePath(QStringLiteral("tracker.ini")),
                                                  m_server.url(QStringLiteral("/collect")));
        // Without this the tracker would send no hits, and the screen view check would have
        // nothing to find.
        m_tracker->tracker->setEnabled(true);
    }

    void init()
    {
        m_signUpStatus = 200;
        // Both flags are cleared so that fadesOutAndFinishes sees only what the current test
        // stored.
        VLEmailSubscriber::setSubscribed(false);
        VLEmailSubscriber::setSkippedSubscription(false);
        // A fresh spy per test keeps events from earlier tests out of tutorialEvents.
        m_events = std::make_unique<QSignalSpy>(&SWAnalyticsEvents::center(), &SWAnalyticsEvents::analyticsEvent);
        m_clock = std::make_unique<VLManualClock>();
    }

    void cleanup()
    {
        m_clock.reset();
        // The refused row stops the server from listening; turning it back on here keeps the later
        // tests working.
        if (m_refusing)
            m_server.setListening(true);
        m_refusing = false;
        // Sets the override back to 0 after every test, so a version set by the data-driven load
        // test does not carry into later tests.
        platform::setAppKitVersionNumberForTesting(0);
    }

    void theRealPageLoadsIntoTheWindowAndFadesIn_data()
    {
        QTest::addColumn<double>("appKitVersion");
        QTest::addColumn<bool>("legacy");
        // The two rows pick the modern and the legacy window by the reported AppKit version.
        QTest::newRow("current systems") << platform::appKitVersionModern << false;
        QTest::newRow("older systems") << platform::appKitVersionLegacy << true;
    }

    void theRealPageLoadsIntoTheWindowAndFadesIn()
    {
        QFETCH(double, appKitVersion);
        QFETCH(bool, legacy);
        platform::setAppKitVersionNumberForTesting(appKitVersion);
        const int hitsBefore = m_server.requestCount();
        VLTutorialWindowController controller(configuration());
        // The static nib name follows the version set above: the legacy row must get the "-Legacy"
        // name.
        QCOMPARE(VLTutorialWindowController::windowNibName(), legacy
                                                                  ? QStringLiteral("VLTutorialWindowController-Legacy")
                                                                  : QStringLiteral("VLTutorialWindowController"));
        showAndLoad(controller);
        // Exactly one of the two window classes must match, depending on the row.
        QCOMPARE(qobject_cast<VLLegacyTutorialWindow *>(controller.window()) != nullptr, legacy);
        QCOMPARE(qobject_cast<VLTutorialWindow *>(controller.window()) != nullptr, !legacy);
        // The view must hold the tutorial page itself, not a page it was sent on to.
        QCOMPARE(controller.webView()->url(), VLTutorialWindowController::tutorialPageURL());
        QCOMPARE(visibleSlide(controller), QStringLiteral("slide-1"));
        QCOMPARE(evaluate(controller, QStringLiteral("document.querySelectorAll('.slide').length")).toInt(), 5);
        // The page sees the four operations and nothing else of the controller.
        QCOMPARE(evaluate(controller, QStringLiteral("Object.keys(window.controller).sort().join(',')")).toString(),
                 QStringLiteral("email_,launch,launchAfterSkip,selectPage_"));
        // No context menu and no drops.
        QCOMPARE(controller.webView()->contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(!controller.webView()->acceptDrops());
        QVERIFY(controller.subscriber());
        // An off-the-record profile keeps the page's cookies and storage from being written to
        // disk.
        QVERIFY(controller.webView()->page()->profile()->isOffTheRecord());
        // The screen view of the tutorial went out as a hit.
        QTRY_VERIFY(m_server.requestCount() > hitsBefore);
        bool sawView = false;
        for (const LocalHttpServer::Request &request : m_server.requests())
            sawView |= request.query.contains("t=appview") && request.query.contains("cd=Intro%20Tutorial");
        QVERIFY(sawView);
    }

    void thePageRefusesDroppedFilesInEveryWidget()
    {
        VLTutorialWindowController controller(configuration());
        showAndLoad(controller);
        // The web view draws the page in an inner widget of its own.
        QWidget *inner = controller.webView()->focusProxy();
        QVERIFY(inner);
        QVERIFY(inner != controller.webView());
        QVERIFY(controller.webView()->isAncestorOf(inner));

        // A real file is written so that the dropped URL points to something that exists.
        const QString path = m_dir.filePath(QStringLiteral("dropped.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a tutorial");
        file.close();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // Enter, move and drop are each sent to the inner widget and to the view, and every one of
        // them must be left unaccepted.
        for (QWidget *target : QList<QWidget *>{inner, controller.webView()}) {
            QVERIFY(!target->acceptDrops());
            const QPoint point = target->rect().center();
            QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QVERIFY(!enter.isAccepted());
            QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QVERIFY(!move.isAccepted());
            QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            QVERIFY(!drop.isAccepted());
        }
        // The tutorial stays on its page.
        QTest::qWait(300);
        QCOMPARE(controller.webView()->url(), VLTutorialWindowController::tutorialPageURL());
        QCOMPARE(visibleSlide(controller), QStringLiteral("slide-1"));
    }

    void thePageReportsItsSlides()
    {
        VLTutorialWindowController controller(configuration());
        showAndLoad(controller);
        click(controller, QStringLiteral("next"));
        QTRY_COMPARE(controller.currentPage(), 2);
        click(controller, QStringLiteral("next"));
        QTRY_COMPARE(controller.currentPage(), 3);
        // Pages 2 and 3 track nothing; reaching page 4 tracks "Tutorial Complete".
        QCOMPARE(tutorialEvents(*m_events), QStringList());
        click(controller, QStringLiteral("next"));
        QTRY_COMPARE(controller.currentPage(), 4);
        QCOMPARE(tutorialEvents(*m_events), QStringList{QStringLiteral("Tutorial Complete")});
        click(controller, QStringLiteral("back"));
        QTRY_COMPARE(controller.currentPage(), 3);
        // Straight through the bridge, as the page calls it.
        evaluate(controller, QStringLiteral("controller.selectPage_(4); true"));
        QTRY_COMPARE(tutorialEvents(*m_events).size(), 2);
        QCOMPARE(controller.currentPage(), 4);
        QVERIFY(controller.window()->isVisible());
    }

    void closingBeforeTheSignUpSlidesToIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close button") << QStringLiteral("button");
        QTest::newRow("Close item") << QStringLiteral("item");
    }

    void closingBeforeTheSignUpSlidesToIt()
    {
        QFETCH(QString, how);
        RecordingDelegate delegate;
        VLTutorialWindowController controller(configuration());
        controller.setDelegate(&delegate);
        showAndLoad(controller);
        click(controller, QStringLiteral("next"));
        QTRY_COMPARE(controller.currentPage(), 2);
        close(controller, how);
        // Closing before the sign-up slide jumps to slide 5 instead of ending the tutorial.
        QTRY_COMPARE(controller.currentPage(), 5);
        QCOMPARE(visibleSlide(controller), QStringLiteral("slide-5"));
        QVERIFY(!controller.isEnding());
        QVERIFY(controller.window()->isVisible());
        // Advancing a full second shows that no end was scheduled and no delegate call or event
        // follows.
        m_clock->advance(1.0, 5);
        QVERIFY(delegate.calls.isEmpty());
        QCOMPARE(tutorialEvents(*m_events), QStringList());
    }

    void closingTheSignUpEndsTheTutorial_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("label");
        QTest::newRow("Escape") << QStringLiteral("escape") << QStringLiteral("Skip ESC");
        QTest::newRow("close button") << QStringLiteral("button") << QStringLiteral("Skip X");
        QTest::newRow("Close item") << QStringLiteral("item") << QStringLiteral("Skip X");
    }

    void closingTheSignUpEndsTheTutorial()
    {
        QFETCH(QString, how);
        QFETCH(QString, label);
        RecordingDelegate delegate;
        VLTutorialWindowController controller(configuration());
        controller.setDelegate(&delegate);
        showAndLoad(controller);
        goToSignUp(controller);
        // Clearing the spy leaves only the events tracked by the close itself.
        m_events->clear();
        close(controller, how);
        // The sign-up closure is tracked before the close, and its label tells how the tutorial
        // was closed.
        QCOMPARE(tutorialEvents(*m_events),
                 (QStringList{QStringLiteral("Signup/Closed"), QStringLiteral("Close Tutorial/") + label}));
        fadesOutAndFinishes(controller, delegate, false);
        // A second request while it ends changes nothing.
        close(controller, how);
        m_clock->advance(1.0, 5);
        QCOMPARE(delegate.calls.size(), 1);
    }

    void aSignUpEndsTheTutorialAfterAMoment()
    {
        RecordingDelegate delegate;
        VLTutorialWindowController controller(configuration());
        controller.setDelegate(&delegate);
        showAndLoad(controller);
        goToSignUp(controller);
        m_events->clear();
        // Only requests made after this point are searched for the sign-up.
        const int requestsBefore = m_server.requestCount();
        signUp(controller, QStringLiteral("reader+news@example.com"));

        QTRY_COMPARE(signUpStatus(controller).section(u':', 0, 0), QStringLiteral("ok"));
        QVERIFY(VLEmailSubscriber::hasSubscribed());
        bool signedUp = false;
        for (const LocalHttpServer::Request &request : m_server.requests().mid(requestsBefore))
            signedUp |= request.path == "/backend/vaultinesignup"
                        && request.query.contains("email=reader%2Bnews%40example.com");
        QVERIFY(signedUp);
        // The page thanks the user; the tutorial ends by itself a moment later.
        const double delay = VLTutorialWindowController::launchAfterSubscribeDelay / 1000.0;
        m_clock->advance(delay - 0.1);
        QVERIFY(!controller.isEnding());
        QCOMPARE(tutorialEvents(*m_events), QStringList());
        m_clock->advance(0.1);
        QVERIFY(controller.isEnding());
        // The opt-in is tracked only when the end begins, not when the server accepts the address.
        QCOMPARE(tutorialEvents(*m_events), QStringList{QStringLiteral("Signup/Opt-In")});
        fadesOutAndFinishes(controller, delegate, true);
    }

    void theLaunchButtonEndsTheTutorialOnce()
    {
        RecordingDelegate delegate;
        VLTutorialWindowController controller(configuration());
        controller.setDelegate(&delegate);
        showAndLoad(controller);
        goToSignUp(controller);
        signUp(controller, QStringLiteral("reader@example.com"));
        QTRY_COMPARE(signUpStatus(controller).section(u':', 0, 0), QStringLiteral("ok"));
        m_events->clear();
        QVERIFY(!controller.isEnding());
        // The launch button ends the tutorial right away, without waiting for the delay after the
        // sign-up.
        click(controller, QStringLiteral("start"));
        QTRY_VERIFY(controller.isEnding());
        // The sign-up is told as the tutorial ends, before its delayed launch would have told it.
        QCOMPARE(tutorialEvents(*m_events), QStringList{QStringLiteral("Signup/Opt-In")});
        fadesOutAndFinishes(controller, delegate, true);
        // The delayed launch after the sign-up neither ends it a second time nor tells it again.
        m_clock->advance(VLTutorialWindowController::launchAfterSubscribeDelay / 1000.0 + 1.0, 5);
        QCOMPARE(delegate.calls.size(), 1);
        QCOMPARE(tutorialEvents(*m_events), QStringList{QStringLiteral("Signup/Opt-In")});
    }

    void aFailedSignUpKeepsTheTutorialOpen_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("500") << 500;
        QTest::newRow("404") << 404;
        QTest::newRow("refused") << 0;
    }

    void aFailedSignUpKeepsTheTutorialOpen()
    {
        QFETCH(int, status);
        RecordingDelegate delegate;
        VLTutorialWindowController controller(configuration());
        controller.setDelegate(&delegate);
        showAndLoad(controller);
        goToSignUp(controller);
        m_events->clear();
        m_signUpStatus = status;
        // The "refused" row makes the connection itself fail, rather than giving an error status.
        if (status == 0) {
            m_server.setListening(false);
            m_refusing = true;
        }
        signUp(controller, QStringLiteral("reader@example.com"));
        // Waits up to 10 s for the page to show the failure in its status element.
        QTRY_COMPARE_WITH_TIMEOUT(signUpStatus(controller).section(u':', 0, 0), QStringLiteral("error"), 10000);
        // The email field is enabled again so the user can try once more.
        QVERIFY(!evaluate(controller, QStringLiteral("document.getElementById('email').disabled")).toBool());
        // Even past the delay after a sign-up, a failed sign-up must not end the tutorial.
        m_clock->advance(VLTutorialWindowController::launchAfterSubscribeDelay / 1000.0 + 1.0, 5);
        QVERIFY(!controller.isEnding());
        QVERIFY(controller.window()->isVisible());
        QCOMPARE(controller.currentPage(), 5);
        QVERIFY(delegate.calls.isEmpty());
        QVERIFY(!VLEmailSubscriber::hasSubscribed());
        QCOMPARE(tutorialEvents(*m_events), QStringList());
    }

    void skippingTheSignUpStoresTheSkip()
    {
        RecordingDelegate delegate;
        VLTutorialWindowController controller(configuration());
        controller.setDelegate(&delegate);
        showAndLoad(controller);
        goToSignUp(controller);
        m_events->clear();
        // Skipping ends the tutorial at once, tracks "Signup/Skipped" and finishes unsuccessfully,
        // which stores the skip.
        click(controller, QStringLiteral("skip"));
        QTRY_VERIFY(controller.isEnding());
        QCOMPARE(tutorialEvents(*m_events), QStringList{QStringLiteral("Signup/Skipped")});
        fadesOutAndFinishes(controller, delegate, false);
    }

    void shownAgainItStartsOver()
    {
        RecordingDelegate delegate;
        VLTutorialWindowController controller(configuration());
        controller.setDelegate(&delegate);
        showAndLoad(controller);
        goToSignUp(controller);
        click(controller, QStringLiteral("skip"));
        QTRY_VERIFY(controller.isEnding());
        m_clock->advance(1.0, 5);
        QCOMPARE(delegate.calls.size(), 1);
        // Kept so the second showing can be checked to reuse the same view.
        QWebEngineView *view = controller.webView();

        // From the menu: the same window and view, back on the first slide.
        showAndLoad(controller);
        QCOMPARE(controller.webView(), view);
        QVERIFY(controller.window()->isVisible());
        QVERIFY(!controller.isEnding());
        QCOMPARE(controller.currentPage(), 1);
        QCOMPARE(visibleSlide(controller), QStringLiteral("slide-1"));
        goToSignUp(controller);
        close(controller, QStringLiteral("escape"));
        // Escape on the sign-up slide must start the end at once, without any waiting.
        QVERIFY(controller.isEnding());
        m_clock->advance(1.0, 5);
        QCOMPARE(delegate.calls.size(), 2);
    }

private:
    // Closes the tutorial in one of three ways: with the Escape key, the window's close button or
    // the Close menu item.
    void close(VLTutorialWindowController &controller, const QString &how)
    {
        QWidget *window = controller.window();
        if (how == u"escape") {
            // Typed while the page has the keyboard.
            QWidget *target = controller.webView()->focusProxy() ? controller.webView()->focusProxy() : window;
            QTest::keyClick(target, Qt::Key_Escape);
        } else if (how == u"button") {
            // QWidget::close returns false when the close event is ignored, so the window must
            // refuse to close and leave the decision to the controller.
            QVERIFY(!window->close()); // the window stays; the controller decides
        } else {
            auto *modern = qobject_cast<VLTutorialWindow *>(window);
            auto *legacy = qobject_cast<VLLegacyTutorialWindow *>(window);
            // The window is either the modern or the legacy class, so the action comes from
            // whichever cast succeeded.
            QAction *item = modern ? modern->closeAction() : legacy->closeAction();
            // The item must validate as enabled before it is triggered, as a menu would require.
            QVERIFY(modern ? modern->validateMenuItem(item) : legacy->validateMenuItem(item));
            item->trigger();
        }
    }
};

// Creates the application, calling initMain before it, and then runs the private slots in order
// with init and cleanup around each test.
QTEST_MAIN(TestVLTutorialWindow)
#include "tst_vltutorialwindow.moc"
