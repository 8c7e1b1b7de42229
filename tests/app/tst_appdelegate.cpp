/*
 * Drives VLAppDelegate inside the test process, with its analytics tracker, crash reports and
 * tutorial backend all pointed at a LocalHttpServer. makeDelegate builds a fresh delegate for each
 * test over the defaults that test asks for. WindowRecorder notes which of the delegate's windows
 * appear, in order, and hits() turns the server's /collect requests into short strings the tests
 * compare. Web-engine and default set-up happens in initMain before the QApplication exists.
 * initTestCase makes the A/B tester once and routes http and https links to openLink. init resets
 * the shared terminator proxy, and cleanup tears the objects down in dependency order and hides
 * every window.
 */
#include "LocalHttpServer.h"
#include "MainLoop.h"
#include "TestEnvironment.h"

#include "app/VLAppDelegate.h"
#include "app/VLPreferencesWindowController.h"
#include "companion/NBGDPRWindowController.h"
#include "companion/SWAnalyticsTracker.h"
#include "companion/SWAnalyticsWindowController.h"
#include "companion/VLABTester.h"
#include "companion/VLAboutWindowController.h"
#include "companion/VLApplicationIcon.h"
#include "companion/VLEmailSubscriber.h"
#include "companion/VLRatingPrompter.h"
#include "controls/VLAnalyticsApprovalPanel.h"
#include "engine/files/KXAdditions.h"
#include "platform/core/CrashHandler.h"
#include "platform/core/Library.h"
#include "platform/core/SystemInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/settings/Defaults.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLContentWindowController.h"
#include "windowing/windows/VLTerminatorProxy.h"
#include "windowing/windows/VLWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineView>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The standard defaults that makeDelegate removes before applying a test's own, so no decision
// carries over from an earlier test.
const QStringList allKeys{QStringLiteral("NBPrivacyPolicyAccepted"),
                          QStringLiteral("VLTrackApp"),
                          QStringLiteral("kVLEmailSubscriberHasSubscribed"),
                          QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"),
                          QStringLiteral("QuennetLaunchCount"),
                          QStringLiteral("ShowDebugMenu")};

// One hit as "type ec/ea/el" ("appview cd" for screen views).
QString describeHit(const LocalHttpServer::Request &request)
{
    // Example: "t=event&ec=Statistics&ea=Launch" gives "event Statistics/Launch", and "&el=X"
    // appends "/X". "t=appview&cd=About" gives "appview About". Values are fully decoded, so
    // encoded spaces and the dash in "Folder – Icon Drag" compare as plain text.
    const QUrlQuery query(QString::fromLatin1(request.query));
    const auto value = [&query](const char *key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    if (value("t") == u"appview")
        return QStringLiteral("appview ") + value("cd");
    QString text = value("t") + u' ' + value("ec") + u'/' + value("ea");
    if (query.hasQueryItem(QStringLiteral("el")))
        text += u'/' + value("el");
    return text;
}

// Records, in order, which of the delegate's windows were shown.
class WindowRecorder final : public QObject
{
public:
    // The filter sits on the application, so it sees the Show event of every widget. The
    // destructor removes it again, and cleanup resets the recorder before the delegate it reads.
    explicit WindowRecorder(VLAppDelegate *delegate) : m_delegate(delegate) { qApp->installEventFilter(this); }
    ~WindowRecorder() override { qApp->removeEventFilter(this); }

    QStringList shown;
    std::function<void(const QString &)> onShow;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only top-level windows count. A window shown again right after itself is recorded once,
        // so "main, main" gives "main" while "main, tutorial, main" keeps all three. Returning
        // false lets every event through.
        if (event->type() == QEvent::Show && widget && widget->isWindow()) {
            const QString name = nameOf(widget);
            if (!name.isEmpty() && (shown.isEmpty() || shown.last() != name)) {
                shown << name;
                if (onShow)
                    onShow(name);
            }
        }
        return false;
    }

private:
    QString nameOf(QWidget *widget) const
    {
        VLAppDelegate *d = m_delegate;
        // Each controller's window is read only when it is already loaded, so naming a window
        // never makes a controller build one. Windows not listed here get an empty name and are
        // not recorded.
        if (d->gdprWindowController() && d->gdprWindowController()->isWindowLoaded()
            && widget == d->gdprWindowController()->window())
            return QStringLiteral("consent");
        if (d->tutorialController() && d->tutorialController()->isWindowLoaded()
            && widget == d->tutorialController()->window())
            return QStringLiteral("tutorial");
        if (d->dropWindowController() && d->dropWindowController()->isWindowLoaded()
            && widget == d->dropWindowController()->window())
            return QStringLiteral("main");
        if (widget == d->analyticsSheet())
            return QStringLiteral("analytics question");
        return {};
    }

    VLAppDelegate *m_delegate;
};

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT

public:
    // main calls this before constructing QApplication, because these settings must be in place as
    // the application starts.
    static void initMain()
    {
        // Chromium runs here headless, possibly as root: no sandbox and no GPU.
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        VLTutorialWindowController::prepareWebEngine();
        // Under ctest every test has XDG folders of its own; by hand, stay out of the real home.
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
            QStandardPaths::setTestModeEnabled(true);
        // The debug window exists only when the default is set as the application starts.
        platform::Defaults::standard().setValue(QStringLiteral("ShowDebugMenu"), true);
    }

private:
    // The launch's services, all pointed at the local server, over the given defaults.
    void makeDelegate(const QVariantMap &defaults)
    {
        // Every known key is removed first, so an empty map stands for a user who has decided
        // nothing. For example, a test without "VLTrackApp" gets a tracker that holds its events.
        platform::Defaults &standard = platform::Defaults::standard();
        for (const QString &key : allKeys)
            standard.remove(key);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            standard.setValue(it.key(), it.value());

        // A new server for each delegate, so hits() and requestCount() count only this test's
        // requests.
        m_server = std::make_unique<LocalHttpServer>();
        SWAnalyticsTracker::Configuration trackerConfiguration;
        trackerConfiguration.collectEndpoint = m_server->url(QStringLiteral("/collect"));
        trackerConfiguration.abTester = m_tester.get();
        trackerConfiguration.environment = testEnvironment();
        m_tracker = std::make_unique<SWAnalyticsTracker>(trackerConfiguration);
        // The previous prompter defaults are dropped before their file is removed and opened
        // again, so use counts start from nothing in each test.
        m_prompterDefaults.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("rating.ini")));
        m_prompterDefaults = std::make_unique<platform::Defaults>(m_dir.filePath(QStringLiteral("rating.ini")));
        m_prompter = std::make_unique<VLRatingPrompter>(*m_prompterDefaults);

        VLAppDelegate::Configuration configuration;
        configuration.tracker = m_tracker.get();
        // The crash-report address uses the local server's port, so no report leaves the machine.
        configuration.crashReportDSN = QStringLiteral("http://k@127.0.0.1:%1/1").arg(m_server->port());
        configuration.crashReports.reportsFolder = m_dir.filePath(QStringLiteral("reports"));
        configuration.tutorial.signUpBackend = m_server->url(QStringLiteral("/backend"));
        configuration.tutorial.environment = testEnvironment();
        configuration.ratingPrompter = m_prompter.get();
        m_delegate = std::make_unique<VLAppDelegate>(configuration);
        // Made after the delegate, because it asks the delegate for its window controllers.
        m_recorder = std::make_unique<WindowRecorder>(m_delegate.get());
    }

    QStringList hits() const
    {
        QStringList list;
        // Only analytics hits count. Requests to /backend or to the crash endpoint are left out.
        for (const LocalHttpServer::Request &request : m_server->requests())
            if (request.path == "/collect")
                list << describeHit(request);
        return list;
    }

    QAction *menuItem(const QString &name) const
    {
        // Looks the action up by object name among the main window's children and gives null when
        // no action has that name. The main window's controller must exist.
        return m_delegate->dropWindowController()->window()->findChild<QAction *>(name);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<platform::Defaults> m_testerDefaults;
    std::unique_ptr<VLABTester> m_tester;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<SWAnalyticsTracker> m_tracker;
    std::unique_ptr<platform::Defaults> m_prompterDefaults;
    std::unique_ptr<VLRatingPrompter> m_prompter;
    std::unique_ptr<VLAppDelegate> m_delegate;
    std::unique_ptr<WindowRecorder> m_recorder;
    QList<QUrl> m_openedLinks;

public slots:
    // A public slot because QDesktopServices calls the handler by the name given to setUrlHandler.
    // Each opened link is recorded instead of going to a browser.
    void openLink(const QUrl &url) { m_openedLinks << url; }

private slots:
    void initTestCase()
    {
        platform::setApplicationIdentity();
        // With this off, hiding or closing the tests' windows never quits the application; a run
        // ends only through an explicit exit or the quit path.
        QApplication::setQuitOnLastWindowClosed(false);
        // As the program sets it before making any window.
        QApplication::setWindowIcon(VLApplicationIcon::icon());
        // The A/B tester and its defaults are made once and shared by every delegate of the run.
        m_testerDefaults = std::make_unique<platform::Defaults>(m_dir.filePath(QStringLiteral("tester.ini")));
        m_tester = std::make_unique<VLABTester>(*m_testerDefaults);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openLink");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openLink");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void init()
    {
        // The proxy is a shared instance that outlives each delegate. Resetting its state,
        // terminator and pre-termination hook gives every quit test an undecided proxy.
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        proxy->setState(VLTerminatorProxy::VLTerminationStateUndetermined);
        proxy->setTerminator(nullptr);
        proxy->setPreTerminationHook({});
        m_openedLinks.clear();
    }

    void cleanup()
    {
        // Reverse order of use: the recorder reads the delegate, the delegate points at the
        // prompter and the tracker, and the tracker posts to the server.
        m_recorder.reset();
        m_delegate.reset();
        m_prompter.reset();
        m_tracker.reset();
        m_server.reset();
        platform::uninstallCrashHandler();
        // Every top-level window is hidden so that a window the next test shows raises a new Show
        // event for the recorder.
        for (QWidget *window : QApplication::topLevelWidgets())
            window->hide();
    }

    void theLaunchShowsWindowsByWhatTheUserDecided_data()
    {
        // Each row gives the starting defaults, the files opened before the launch, the windows
        // expected in order, and the expected launch events. "first launch" shows consent, then
        // the tutorial, and sends Launch, First Launch and OS. "newsletter skipped" with launch
        // count 7 shows only the main window and sends only Launch. Queued files bring the main
        // window up before the tutorial, with their own event first.
        QTest::addColumn<QVariantMap>("defaults");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("windows");
        QTest::addColumn<QStringList>("launchHits");

        const platform::SystemVersion version = platform::systemVersion();
        const QString os = QStringLiteral("event Statistics/OS/%1.%2").arg(version.major).arg(version.minor);
        const QString launch = QStringLiteral("event Statistics/Launch");
        const QString first = QStringLiteral("event Statistics/First Launch");
        const QVariantMap accepted{{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                                   {QStringLiteral("VLTrackApp"), true}};
        QVariantMap skipped = accepted;
        skipped.insert(QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true);
        skipped.insert(QStringLiteral("QuennetLaunchCount"), 7);

        QTest::newRow("first launch") << QVariantMap{{QStringLiteral("VLTrackApp"), true}} << QStringList{}
                                      << QStringList{u"consent"_s, u"tutorial"_s} << QStringList{launch, first, os};
        QTest::newRow("tutorial pending")
            << accepted << QStringList{} << QStringList{u"tutorial"_s} << QStringList{launch, first, os};
        QTest::newRow("tutorial pending, files queued")
            << accepted << QStringList{QDir::tempPath()} << QStringList{u"main"_s, u"tutorial"_s}
            << QStringList{u"event Workflow/Add Items/Folder – Icon Drag"_s, launch, first, os};
        QTest::newRow("newsletter skipped")
            << skipped << QStringList{} << QStringList{u"main"_s} << QStringList{launch};
        QTest::newRow("subscribed, consent missing")
            << QVariantMap{{QStringLiteral("VLTrackApp"), true},
                           {QStringLiteral("kVLEmailSubscriberHasSubscribed"), true}}
            << QStringList{} << QStringList{u"consent"_s, u"main"_s} << QStringList{launch, first, os};
    }

    void theLaunchShowsWindowsByWhatTheUserDecided()
    {
        QFETCH(QVariantMap, defaults);
        QFETCH(QStringList, files);
        QFETCH(QStringList, windows);
        QFETCH(QStringList, launchHits);
        makeDelegate(defaults);
        // The accept click is posted to the next turn of the event loop, because the launch is
        // waiting inside the consent window's own loop when the window shows.
        m_recorder->onShow = [this](const QString &name) {
            if (name == u"consent")
                QTimer::singleShot(0, m_delegate->gdprWindowController(),
                                   [this] { m_delegate->gdprWindowController()->acceptButton()->click(); });
        };
        // Files opened before the launch are queued; after the launch the queue must be empty.
        if (!files.isEmpty())
            m_delegate->applicationOpenFiles(files);
        // The launch runs inside the main loop, as the program runs it.
        QTimer::singleShot(0, m_delegate.get(), [this] {
            m_delegate->applicationDidFinishLaunching();
            // Exit code 0 after the launch returns is what runMainLoop must give back; any other
            // result fails the comparison.
            QCoreApplication::exit(0);
        });
        QCOMPARE(runMainLoop(30000), 0);
        QVERIFY(m_delegate->isLaunched());

        QCOMPARE(m_recorder->shown, windows);
        QVERIFY(platform::Defaults::standard().boolValue(QStringLiteral("NBPrivacyPolicyAccepted")));
        QVERIFY(m_delegate->queuedFiles().isEmpty());
        QVERIFY(m_delegate->issuesReporter() && m_delegate->issuesReporter()->hasClient());
        // The launch installs the pre-termination hook that the quit tests depend on.
        QCOMPARE(VLTerminatorProxy::sharedInstance()->preTerminationHook() != nullptr, true);
        // The tutorial's own screen view comes in between; the launch events come in order.
        QTRY_COMPARE(hits().filter(u"event "_s), launchHits);
    }

    void quittingTheConsentWindowEndsTheRun()
    {
        makeDelegate({});
        m_recorder->onShow = [this](const QString &name) {
            if (name == u"consent")
                QTimer::singleShot(0, m_delegate->gdprWindowController(),
                                   [this] { m_delegate->gdprWindowController()->quitButton()->click(); });
        };
        // The consent window's Quit button is clicked as soon as it shows.
        QTimer::singleShot(0, m_delegate.get(), &VLAppDelegate::applicationDidFinishLaunching);
        // The main loop ends although the launch was waiting in the consent window's loop.
        QCOMPARE(runMainLoop(30000), 0);
        QCOMPARE(m_recorder->shown, QStringList{u"consent"_s});
        QVERIFY(!m_delegate->isLaunched());
        QVERIFY(!m_delegate->dropWindowController());
        QVERIFY(!platform::Defaults::standard().boolValue(QStringLiteral("NBPrivacyPolicyAccepted")));
        // With consent refused, not a single request reaches the server, analytics or other.
        QCOMPARE(m_server->requestCount(), 0);
    }

    void eventsWaitForTheUsersDecision()
    {
        // "VLTrackApp" is unset, so the tracker starts disabled and holds its events instead of
        // sending them.
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}});
        m_delegate->applicationDidFinishLaunching();
        // 200 ms gives a hit time to go out; none may appear while the user has not decided.
        QTest::qWait(200);
        QCOMPARE(hits(), QStringList{});
        // Agreeing sends the held events, in their order, on the tracker's queue.
        m_tracker->setEnabled(true);
        const platform::SystemVersion version = platform::systemVersion();
        QTRY_COMPARE(hits(), (QStringList{u"event Statistics/Launch"_s, u"event Statistics/First Launch"_s,
                                          u"event Statistics/OS/%1.%2"_s.arg(version.major).arg(version.minor)}));
    }

    void hitsGiveTheMainWindowsSizeAsViewport()
    {
        // Launch count 9 with the newsletter skipped makes "Launch" the only launch event, so the
        // first request is that hit.
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("VLTrackApp"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true},
                      {QStringLiteral("QuennetLaunchCount"), 9}});
        m_delegate->applicationDidFinishLaunching();
        VLWindow *mainWindow = m_delegate->dropWindowController()->window();
        QVERIFY(mainWindow->isVisible());
        QTRY_COMPARE(hits(), QStringList{u"event Statistics/Launch"_s});
        const QSize frame = mainWindow->frameGeometry().size();
        QVERIFY(!frame.isEmpty());
        const QUrlQuery launch(QString::fromLatin1(m_server->requests().first().query));
        // The "vp" parameter carries the main window's outer frame as widthxheight, e.g. "800x600"
        // for an 800×600 frame.
        QCOMPARE(launch.queryItemValue(u"vp"_s), u"%1x%2"_s.arg(frame.width()).arg(frame.height()));

        // Out of sight it is no main window.
        mainWindow->hide();
        m_tracker->trackEvent(u"Statistics"_s, u"Hidden"_s);
        QTRY_COMPARE(hits().size(), 2);
        // With the main window hidden, the next hit reports a 0x0 viewport.
        QCOMPARE(QUrlQuery(QString::fromLatin1(m_server->requests().last().query)).queryItemValue(u"vp"_s), u"0x0"_s);
    }

    void theDebugMenuFollowsItsDefault_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("set") << true;
        QTest::newRow("unset") << false;
    }

    void theDebugMenuFollowsItsDefault()
    {
        QFETCH(bool, debug);
        // The debug menu is read from the main window's children, and the default decides whether
        // it exists at all.
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true},
                      {QStringLiteral("ShowDebugMenu"), debug}});
        m_delegate->applicationDidFinishLaunching();
        auto *menu = m_delegate->dropWindowController()->window()->findChild<QMenu *>(QStringLiteral("debugMenu"));
        QCOMPARE(menu != nullptr, debug);
        if (!debug)
            return;
        QCOMPARE(menu->title(), QStringLiteral("Debug"));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Analytics"));
        // Its single action opens the analytics window, which this test hides again so the next
        // test starts without it.
        menu->actions().first()->trigger();
        QVERIFY(SWAnalyticsWindowController::instance());
        QVERIFY(SWAnalyticsWindowController::instance()->window()->isVisible());
        SWAnalyticsWindowController::instance()->window()->hide();
    }

    void helpItemsOpenTheirLinks_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("action");
        QTest::newRow("faq") << QStringLiteral("faqAction") << QStringLiteral("faq");
        QTest::newRow("feature") << QStringLiteral("suggestFeatureAction") << QStringLiteral("suggestfeature");
        QTest::newRow("feedback") << QStringLiteral("feedbackAction") << QStringLiteral("feedback");
        QTest::newRow("support") << QStringLiteral("supportAction") << QStringLiteral("support");
        QTest::newRow("rate") << QStringLiteral("rateAction") << QStringLiteral("rate");
    }

    void helpItemsOpenTheirLinks()
    {
        QFETCH(QString, item);
        QFETCH(QString, action);
        // For each row: exactly one link opens, its path is /index.php, its query starts with
        // "4&action=" followed by the row's action and "&", and it names the product. Only "rate"
        // marks this version as rated.
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}});
        m_delegate->applicationDidFinishLaunching();
        QAction *menuAction = menuItem(item);
        QVERIFY(menuAction);
        QVERIFY(m_delegate->validateMenuItem(menuAction));
        menuAction->trigger();
        QCOMPARE(m_openedLinks.size(), 1);
        const QUrl link = m_openedLinks.first();
        QCOMPARE(link.path(), QStringLiteral("/index.php"));
        QVERIFY2(link.query().startsWith(QStringLiteral("4&action=") + action + u'&'), qPrintable(link.toString()));
        QVERIFY(link.query().contains(QStringLiteral("&product=Vaultine&")));
        QCOMPARE(m_prompter->ratedThisVersion(), action == u"rate");
    }

    void theTutorialItemIsOffWhileTheTutorialShows()
    {
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("VLTrackApp"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}});
        m_delegate->applicationDidFinishLaunching();
        QAction *tutorial = menuItem(QStringLiteral("tutorialAction"));
        // The item is enabled before the tutorial shows and disabled while it is visible, both
        // through validateMenuItem and through the enabled state the Help menu sets when about to
        // show.
        QVERIFY(m_delegate->validateMenuItem(tutorial));
        tutorial->trigger();
        QVERIFY(m_delegate->tutorialController()->window()->isVisible());
        QVERIFY(!m_delegate->validateMenuItem(tutorial));
        auto *menu = m_delegate->dropWindowController()->window()->findChild<QMenu *>(QStringLiteral("helpMenu"));
        // Emits the menu's aboutToShow signal so the menu updates its items, as it would when the
        // user opens it.
        QMetaObject::invokeMethod(menu, "aboutToShow");
        QVERIFY(!tutorial->isEnabled());
        QTRY_VERIFY(hits().contains(u"event Tutorial/Tutorial Shown from Menu"_s));

        // When it ends, the main window (already visible) stays as it is.
        m_delegate->tutorialControllerDidFinishSuccessful(m_delegate->tutorialController(), false);
        QVERIFY(m_delegate->dropWindowController()->window()->isVisible());
    }

    void theMenusReachEveryWindowOfTheApplication()
    {
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("VLTrackApp"), true},
                      {QStringLiteral("ShowDebugMenu"), true}});
        // Without the newsletter-skipped default, this launch shows the tutorial and leaves the
        // main window hidden.
        m_delegate->applicationDidFinishLaunching();
        // First launch: the tutorial is all there is on the screen.
        QWidget *tutorial = m_delegate->tutorialController()->window();
        QVERIFY(tutorial->isVisible());
        QVERIFY(!m_delegate->dropWindowController()->window()->isVisible());
        // The tutorial window is a QMainWindow with its own menu bar; each bar item must carry a
        // menu, or item->menu() is null.
        auto *bar = qobject_cast<QMainWindow *>(tutorial)->menuBar();
        QStringList menus;
        for (QAction *item : bar->actions())
            menus << item->menu()->objectName();
        QCOMPARE(menus, (QStringList{u"applicationMenu"_s, u"helpMenu"_s, u"debugMenu"_s}));
        // The page keeps its size below the bar.
        QCOMPARE(m_delegate->tutorialController()->webView()->size(), QSize(640, 480));

        // Its items work there: About from the bar, Preferences by its shortcut.
        QAction *about = nullptr;
        for (QAction *item : bar->actions().first()->menu()->actions())
            if (item->objectName() == u"aboutAction")
                about = item;
        QVERIFY(about);
        about->trigger();
        QVERIFY(m_delegate->aboutWindowController()->window()->isVisible());
        m_delegate->aboutWindowController()->window()->hide();
        tutorial->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(tutorial));
        // Ctrl+, reaches the preferences item through the tutorial window, which must be active
        // for the shortcut to apply.
        QTest::keyClick(tutorial, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(m_delegate->preferencesController() && m_delegate->preferencesController()->window()->isVisible());

        // Quit, typed in the preferences window, ends the run through the quit path.
        QWidget *preferences = m_delegate->preferencesController()->window();
        QVERIFY(QTest::qWaitForWindowActive(preferences));
        // The Ctrl+Q press is posted so it happens inside runMainLoop; the quit path then ends
        // that loop with 0.
        QTimer::singleShot(0, preferences,
                           [preferences] { QTest::keyClick(preferences, Qt::Key_Q, Qt::ControlModifier); });
        QCOMPARE(runMainLoop(10000), 0);
        QVERIFY(hits().contains(u"event Statistics/App Quit"_s));
    }

    void theTutorialShowsTheMainWindowWhenItEnds()
    {
        // The launch shows the tutorial, and the main window either is not loaded yet or stays
        // hidden.
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true}});
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(!m_delegate->dropWindowController()->isWindowLoaded()
                || !m_delegate->dropWindowController()->window()->isVisible());
        // Launching from the tutorial brings up the main window within 5 s and records that the
        // newsletter was skipped.
        m_delegate->tutorialController()->launch();
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->dropWindowController()->window()->isVisible(), 5000);
        QVERIFY(VLEmailSubscriber::hasSkippedSubscription());
    }

    void preferencesSwitchAnalytics()
    {
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("VLTrackApp"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true},
                      {QStringLiteral("QuennetLaunchCount"), 9}});
        m_delegate->applicationDidFinishLaunching();
        menuItem(QStringLiteral("preferencesAction"))->trigger();
        VLPreferencesWindowController *preferences = m_delegate->preferencesController();
        QVERIFY(preferences->window()->isVisible());
        // The check box starts checked because "VLTrackApp" is true.
        QCheckBox *box = preferences->analyticsCheckBox();
        QVERIFY(box->isChecked());
        QTRY_VERIFY(hits().contains(u"appview Preferences"_s));

        // Unchecking turns the tracker and the default off at once. Checking again turns them back
        // on and sends "Select Analytics".
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!m_tracker->isEnabled());
        QVERIFY(!platform::Defaults::standard().boolValue(QStringLiteral("VLTrackApp")));
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(m_tracker->isEnabled());
        QTRY_VERIFY(hits().contains(u"event Preferences/Select Analytics"_s));
        // "Deselect" went out after tracking was off: it never reached the service.
        QVERIFY(!hits().contains(u"event Preferences/Deselect Analytics"_s));

        // The menu item inverts the decision, and the check box follows.
        menuItem(QStringLiteral("analyticsAction"))->trigger();
        QVERIFY(!m_tracker->isEnabled());
        QVERIFY(!box->isChecked());
    }

    // Escape and Ctrl+W close the preferences; Return presses the focused check box.
    void preferencesKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("focusCheckBox");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("tracking");
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        // Columns: whether the check box gets the focus, whether the window closes, and whether
        // tracking stays on. Return or Enter on the check box toggles it off and leaves the window
        // open. Return with nothing focused neither closes the window nor toggles the box.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << none << true << true << true;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << true << true;
        QTest::newRow("Return on the check box") << int(Qt::Key_Return) << none << true << false << false;
        QTest::newRow("Enter on the check box")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true << false << false;
        QTest::newRow("Return with nothing focused") << int(Qt::Key_Return) << none << false << false << true;
    }

    void preferencesKeys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, focusCheckBox);
        QFETCH(bool, closes);
        QFETCH(bool, tracking);
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("VLTrackApp"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}});
        m_delegate->applicationDidFinishLaunching();
        menuItem(QStringLiteral("preferencesAction"))->trigger();
        QWidget *window = m_delegate->preferencesController()->window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCheckBox *box = m_delegate->preferencesController()->analyticsCheckBox();
        // Clearing the focus sends Return to the window itself rather than to a focused child.
        if (focusCheckBox)
            box->setFocus(Qt::TabFocusReason);
        else if (window->focusWidget())
            window->focusWidget()->clearFocus();
        // The key goes to the check box when it holds the focus, otherwise to the window.
        QTest::keyClick(focusCheckBox ? static_cast<QWidget *>(box) : window, Qt::Key(key), modifiers);
        QCOMPARE(window->isVisible(), !closes);
        QCOMPARE(m_tracker->isEnabled(), tracking);
        QCOMPARE(box->isChecked(), tracking);
        // The main window stays.
        QVERIFY(m_delegate->dropWindowController()->window()->isVisible());
    }

    // None of the windows puts another icon in the place of the application's.
    void everyWindowCarriesTheApplicationIcon()
    {
        // Opens About, Preferences, the tutorial and an alert on the main window, so all five
        // windows are visible at once.
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}});
        m_delegate->applicationDidFinishLaunching();
        menuItem(QStringLiteral("aboutAction"))->trigger();
        menuItem(QStringLiteral("preferencesAction"))->trigger();
        m_delegate->showTutorial();
        VLWindow *mainWindow = m_delegate->dropWindowController()->window();
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            mainWindow, VLAlert::withMessageText(u"Message"_s, QString(), QString(), QString(), QString()), {});
        QTRY_VERIFY(VLAlertHandler::currentAlert(mainWindow) && VLAlertHandler::currentAlert(mainWindow)->isVisible());

        // Icons are compared as 32×32 images. Each window is checked both through the widget's
        // icon and through its native window's icon, so both must show the application's.
        const QImage icon = VLApplicationIcon::icon().pixmap(QSize(32, 32)).toImage();
        QVERIFY(!icon.isNull());
        const QList<QWidget *> windows{
            mainWindow, m_delegate->aboutWindowController()->window(), m_delegate->preferencesController()->window(),
            m_delegate->tutorialController()->window(), VLAlertHandler::currentAlert(mainWindow)};
        for (QWidget *window : windows) {
            QVERIFY2(window->isVisible(), qPrintable(window->objectName()));
            QCOMPARE(window->windowIcon().pixmap(QSize(32, 32)).toImage(), icon);
            QCOMPARE(window->windowHandle()->icon().pixmap(QSize(32, 32)).toImage(), icon);
        }
        // Dismisses the alert through its first button so no sheet stays on the main window.
        VLAlertHandler::currentAlert(mainWindow)->buttons().constFirst()->click();
    }

    void theAboutItemShowsTheAboutWindow()
    {
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("VLTrackApp"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}});
        m_delegate->applicationDidFinishLaunching();
        QAction *about = menuItem(QStringLiteral("aboutAction"));
        // The About item carries the About menu role.
        QCOMPARE(about->menuRole(), QAction::AboutRole);
        about->trigger();
        QVERIFY(m_delegate->aboutWindowController()->window()->isVisible());
        QTRY_VERIFY(hits().contains(u"appview About"_s));
        // A second time, the same window comes forward.
        VLAboutWindowController *controller = m_delegate->aboutWindowController();
        // A second trigger keeps the same controller instead of making a new one.
        about->trigger();
        QCOMPARE(m_delegate->aboutWindowController(), controller);
    }

    void theRatingPromptAsksOnTheMainWindow()
    {
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}});
        // Use count 1 before the launch makes this the second use. With 2 uses until the prompt,
        // the prompt is due.
        m_prompterDefaults->setValue(VLRatingPrompter::useCountKey, 1);
        m_delegate->applicationDidFinishLaunching(); // the second use
        QCOMPARE(m_prompter->usesCount(), 2);
        QCOMPARE(m_prompter->usesUntilPrompt(), 2);
        QCOMPARE(m_prompter->remindPeriod(), 2.0);
        QVERIFY(m_prompter->shouldPromptForRating());
        VLAlertHandler::clearLastAlert();
        // The next alert is answered with the rate button, so the rating link opens and the
        // version counts as rated.
        VLAlertHandler::setNextAnswer(VLRatingPrompter::rateReturn);
        // Shortly after the main window shows.
        QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), QStringLiteral("Rate Vaultine"));
        QTRY_COMPARE(m_openedLinks.size(), 1);
        QVERIFY(m_openedLinks.first().query().startsWith(QStringLiteral("4&action=rate&appid=")));
        QVERIFY(m_prompter->ratedThisVersion());
    }

    void quitSendsTheLastEventAndEmptiesTheWorkFolders()
    {
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("VLTrackApp"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true},
                      {QStringLiteral("QuennetLaunchCount"), 9}});
        m_delegate->applicationDidFinishLaunching();
        // Waits for the background queue, so the launch's work there has finished before the work
        // folders are set up.
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(10000));
        QTRY_COMPARE(hits().size(), 1); // "Launch"
        const QString temp = platform::libraryFolder(QStringLiteral("Temp"));
        // The temp folder is emptied first, so a non-empty folder afterwards can only mean the
        // quit left something behind.
        QVERIFY(QDir(temp).removeRecursively() && QDir().mkpath(temp)); // nothing left by earlier runs
        // A job folder with a nested file stands for a decryption's leftovers, which the quit must
        // remove.
        const QString job = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QVERIFY(QDir().mkpath(job + QStringLiteral("/inner")));
        QFile plaintext(job + QStringLiteral("/inner/secret.txt"));
        QVERIFY(plaintext.open(QIODevice::WriteOnly));
        plaintext.close();

        QStringList atReturn;
        QTimer::singleShot(0, qApp, [this, &atReturn] {
            // terminate runs the pre-termination hook. hits() is read right after it, so index 0
            // is "Launch" and index 1 must be the quit event.
            VLTerminatorProxy::sharedInstance()->terminate();
            atReturn = hits(); // the quit event went out before the hook returned
        });
        QCOMPARE(runMainLoop(10000), 0);
        QCOMPARE(atReturn.value(1), QStringLiteral("event Statistics/App Quit"));
        QVERIFY(QDir(temp).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
        // The user had already decided on analytics, so no question was made.
        QVERIFY(!m_delegate->analyticsSheet());
    }

    void anUndecidedUserIsAskedBeforeTheQuitEnds_data()
    {
        QTest::addColumn<bool>("share");
        QTest::newRow("shares") << true;
        QTest::newRow("closes") << false;
    }

    void anUndecidedUserIsAskedBeforeTheQuitEnds()
    {
        QFETCH(bool, share);
        // "VLTrackApp" is unset, so the user is undecided and the quit must ask first.
        makeDelegate({{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                      {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true},
                      {QStringLiteral("QuennetLaunchCount"), 9}});
        m_delegate->applicationDidFinishLaunching();
        VLWindow *mainWindow = m_delegate->dropWindowController()->window();
        QVERIFY(mainWindow->isVisible());

        bool asked = false;
        QTimer::singleShot(0, qApp, [this, &asked, share, mainWindow] {
            VLTerminatorProxy::sharedInstance()->terminate();
            // The quit waits for the question; every other window is out of sight.
            VLAnalyticsApprovalPanel *panel = m_delegate->analyticsSheet();
            // Right after terminate: the question is visible, the main window is hidden, the proxy
            // is delayed by the hook, "VLTrackApp" is present in the defaults, and no hit has gone
            // out.
            asked = panel && panel->isVisible() && !mainWindow->isVisible()
                    && VLTerminatorProxy::sharedInstance()->state()
                           == VLTerminatorProxy::VLTerminationStateDelayedByHook
                    && platform::Defaults::standard().contains(QStringLiteral("VLTrackApp")) && hits().isEmpty();
            // After 300 ms the panel is answered: the check box is ticked only when sharing, then
            // Close is clicked.
            QTimer::singleShot(300, panel, [panel, share] {
                if (share)
                    QTest::mouseClick(panel->findChild<QCheckBox *>(QStringLiteral("analyticsCheckBox")),
                                      Qt::LeftButton);
                QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
            });
        });
        QCOMPARE(runMainLoop(10000), 0);
        QVERIFY(asked);
        QCOMPARE(m_recorder->shown, (QStringList{u"main"_s, u"analytics question"_s}));
        // The stored decision follows the answer. Only sharing sends the held events, the quit
        // event among them, and the quit then ends in the Terminate state.
        QCOMPARE(platform::Defaults::standard().boolValue(QStringLiteral("VLTrackApp")), share);
        // Sharing sends the held events, the quit event among them.
        QCOMPARE(hits().contains(u"event Statistics/App Quit"_s), share);
        QCOMPARE(VLTerminatorProxy::sharedInstance()->state(), qint64(VLTerminatorProxy::VLTerminationStateTerminate));
    }
};

int main(int argc, char **argv)
{
    // Runs before QApplication is constructed, so the environment variables and defaults set there
    // apply from the start.
    TestAppDelegate::initMain();
    QApplication app(argc, argv);
    TestAppDelegate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appdelegate.moc"
