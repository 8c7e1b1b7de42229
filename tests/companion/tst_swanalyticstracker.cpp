/*
 * Tests the analytics tracker against a local HTTP server that records every request, checking the
 * exact query strings and headers sent, the signal that announces each hit, and the timing of
 * queued and quit-time sends. Before each test, init creates a fresh defaults file, A/B tester and
 * server, and makeTracker wires them into a Configuration with a per-test synchronous deadline.
 * The consent decision lives in the defaults under SWAnalyticsTrackAppKey: with no stored value
 * the tracker is undecided and holds hits, and setEnabled or a stored value releases or drops
 * them. Most checks compare raw, still-escaped values taken from the recorded queries, so
 * percent-encoding is itself under test.
 */
#include "companion/SWAnalyticsTracker.h"
#include "companion/VLABTester.h"
#include "platform/settings/Defaults.h"
#include "platform/view/DisplayMetrics.h"
#include "tests/companion/LocalHttpServer.h"
#include "tests/companion/TestEnvironment.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Main property that every hit carries as tid; several expected targets spell the same text
// inline, so changing it means changing them too.
const QString propertyId = QStringLiteral("UA-12345678-9");
// md5("C02ABCDEF123" "alice")
const QByteArray clientId = "eae10d53956974bdae09063a883cdc73";

// Builds the "&sr=WxH" fragment from the primary screen's full geometry, so expected queries match
// the display the test runs on, e.g. a 1920x1080 screen gives "&sr=1920x1080".
QByteArray screenPart()
{
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    return "&sr=" + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
}

// The query value of a key as sent (still escaped).
QByteArray rawValue(const QByteArray &query, const QByteArray &key)
{
    // Matches on the "key=" prefix of each '&'-separated pair, so "t" does not match "tid=..." and
    // "cd" does not match "cid=..."; the first match wins, e.g. "v=1&ea=Add%20Items" with key "ea"
    // gives "Add%20Items".
    for (const QByteArray &pair : query.split('&')) {
        if (pair.startsWith(QByteArray(key + '=')))
            return pair.mid(key.size() + 1);
    }
    // An absent key gives the same empty result as "key=" with nothing after it; tests that must
    // tell the two apart search the whole query for "key=" instead.
    return {};
}

} // namespace

// Every test slot runs between init and cleanup, so each one starts with its own settings file,
// tester and server.
class TestSWAnalyticsTracker : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owns the settings file that both the tester and the tracker read, so it must outlive them
    // both.
    std::unique_ptr<platform::Defaults> m_defaults;
    std::unique_ptr<VLABTester> m_tester;
    std::unique_ptr<LocalHttpServer> m_server;

    // The tracker keeps raw pointers to m_defaults and m_tester, so each test holds it in a local
    // that is destroyed before cleanup resets them. Quit-time tests pass short deadlines so that
    // waiting one out still fits inside the QTRY timeouts.
    std::unique_ptr<SWAnalyticsTracker> makeTracker(std::chrono::milliseconds deadline = 1500ms)
    {
        SWAnalyticsTracker::Configuration configuration;
        configuration.collectEndpoint = m_server->url(QStringLiteral("/collect"));
        configuration.propertyIdentifier = propertyId;
        configuration.defaults = m_defaults.get();
        configuration.abTester = m_tester.get();
        configuration.environment = testEnvironment();
        configuration.synchronousDeadline = deadline;
        return std::make_unique<SWAnalyticsTracker>(configuration);
    }

    // Yields one entry per recorded request, in arrival order, with "" where the key is absent, so
    // positions in the list line up with request indices.
    QList<QByteArray> sentValues(const QByteArray &key) const
    {
        QList<QByteArray> values;
        for (const auto &request : m_server->requests())
            values << rawValue(request.query, key);
        return values;
    }

private slots:
    void init()
    {
        // The counter gives each test its own ini name inside the shared temporary directory, so a
        // decision stored by one test is never read by the next.
        static int run = 0;
        m_defaults = std::make_unique<platform::Defaults>(m_dir.filePath(QStringLiteral("defaults-%1.ini").arg(++run)));
        m_tester = std::make_unique<VLABTester>(*m_defaults);
        m_server = std::make_unique<LocalHttpServer>();
        // With no main window the viewport is reported as "vp=0x0", which the expected targets
        // rely on.
        platform::setMainWindow(nullptr);
    }

    void cleanup()
    {
        // Reset in reverse order of creation: the tester was built from a reference to the
        // defaults and must go first.
        m_server.reset();
        m_tester.reset();
        m_defaults.reset();
    }

    // The rows cover escaping: a space becomes %20 rather than '+', and '&', '+', '#' and '=' are
    // escaped so they cannot split or change the query. The en dash is sent as its UTF-8 bytes,
    // and both an invalid variant and a null-pointer variant drop "el" entirely.
    void eventHitIsSentExactly_data()
    {
        QTest::addColumn<QVariant>("label");
        QTest::addColumn<QByteArray>("sent"); // empty: no "el" at all
        QTest::newRow("plain") << QVariant(QStringLiteral("Launch")) << QByteArray("&el=Launch");
        QTest::newRow("blank") << QVariant(QStringLiteral("a b")) << QByteArray("&el=a%20b");
        QTest::newRow("empty") << QVariant(QStringLiteral("")) << QByteArray("&el=");
        QTest::newRow("en dash") << QVariant(QStringLiteral("Files \u2013 Icon Drag"))
                                 << QByteArray("&el=Files%20%E2%80%93%20Icon%20Drag");
        QTest::newRow("ampersand") << QVariant(QStringLiteral("a&b")) << QByteArray("&el=a%26b");
        QTest::newRow("plus") << QVariant(QStringLiteral("1+1")) << QByteArray("&el=1%2B1");
        QTest::newRow("hash") << QVariant(QStringLiteral("#2")) << QByteArray("&el=%232");
        QTest::newRow("equals") << QVariant(QStringLiteral("k=v")) << QByteArray("&el=k%3Dv");
        QTest::newRow("missing value") << QVariant() << QByteArray();
        QTest::newRow("null object") << QVariant::fromValue(nullptr) << QByteArray();
    }

    void eventHitIsSentExactly()
    {
        QFETCH(QVariant, label);
        QFETCH(QByteArray, sent);
        // Storing true before construction makes the tracker decided and enabled from the start,
        // so the hit is sent at once rather than held.
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker();
        QSignalSpy announced(&SWAnalyticsEvents::center(), &SWAnalyticsEvents::analyticsEvent);

        tracker->trackEventWithParameters({{QStringLiteral("ec"), QStringLiteral("Workflow")},
                                           {QStringLiteral("ea"), QStringLiteral("Add Items")},
                                           {QStringLiteral("el"), label},
                                           {QStringLiteral("ev"), 1}});
        QTRY_COMPARE(m_server->requestCount(), 1);
        const LocalHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArrayLiteral("GET"));
        // The order is fixed: v, tid, an, av and cid first, then the given parameters sorted by
        // key (ec, ea, el, ev passed, ea, ec, el, ev sent), then t, sr, vp and ul.
        QCOMPARE(request.target, "/collect?v=1&tid=UA-12345678-9&an=Vaultine&av=1.0.0-&cid=" + clientId
                                     + "&ea=Add%20Items&ec=Workflow" + sent + "&ev=1&t=event" + screenPart()
                                     + "&vp=0x0&ul=de-DE");
        QCOMPARE(request.header("User-Agent"), QByteArrayLiteral("Vaultine/1.0.0- (Macintosh; Intel Mac OS X 12_4_1)"));

        // The single announcement carries the property as gaid, postponed false because the hit
        // went out live, and "el" only when it was also sent.
        QCOMPARE(announced.size(), 1);
        const QVariantMap userInfo = announced.first().first().toMap();
        QCOMPARE(userInfo.value(QStringLiteral("gaid")).toString(), propertyId);
        QCOMPARE(userInfo.value(QStringLiteral("postponed")), QVariant(false));
        QCOMPARE(userInfo.value(QStringLiteral("t")).toString(), QStringLiteral("event"));
        QCOMPARE(userInfo.contains(QStringLiteral("el")), !sent.isEmpty());
    }

    void screenViewsNameTheScreenOfLaterEvents()
    {
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker();
        QWidget window;
        window.resize(420, 310);
        window.show();
        platform::setMainWindow(&window);
        // The expected viewport uses the outer frame size, window decoration included, rather than
        // the 420x310 client size.
        const QSize frame = window.frameGeometry().size();
        const QByteArray viewport = QByteArray::number(frame.width()) + 'x' + QByteArray::number(frame.height());

        QSignalSpy announced(&SWAnalyticsEvents::center(), &SWAnalyticsEvents::analyticsEvent);
        tracker->trackView(QStringLiteral("Drop Files"));
        tracker->trackEvent(QStringLiteral("Workflow"), QStringLiteral("Encrypt"));
        tracker->trackView(QString());
        tracker->trackEvent(QStringLiteral("Workflow"), QStringLiteral("Decrypt"));
        QTRY_COMPARE(m_server->requestCount(), 4);
        QCOMPARE(announced.size(), 2); // screen views are not announced
        // Tracking a view with a null name clears the current screen.
        QVERIFY(tracker->currentScreen().isNull());

        const QList<LocalHttpServer::Request> requests = m_server->requests();
        QCOMPARE(requests.at(0).target, "/collect?v=1&tid=UA-12345678-9&an=Vaultine&av=1.0.0-&cid=" + clientId
                                            + "&cd=Drop%20Files&t=appview" + screenPart() + "&vp=" + viewport
                                            + "&ul=de-DE");
        QCOMPARE(rawValue(requests.at(1).query, "cd"), QByteArrayLiteral("Drop%20Files"));
        // The view with an empty name is still sent with an empty "cd=", but the event after it
        // carries no "cd" at all.
        QVERIFY(requests.at(2).query.contains("&cd=&t=appview"));
        QVERIFY(!requests.at(3).query.contains("cd="));
        platform::setMainWindow(nullptr);
    }

    // A negative value drops the hit, whether it comes as an int, as the string "-3" or through
    // the synchronous path, and nothing is announced for it; only the "Positive" event is sent.
    void negativeValuesAreNeitherSentNorAnnounced()
    {
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker();
        QSignalSpy announced(&SWAnalyticsEvents::center(), &SWAnalyticsEvents::analyticsEvent);
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("Negative"), QString(), -1);
        tracker->trackEventWithParameters({{QStringLiteral("ec"), QStringLiteral("Statistics")},
                                           {QStringLiteral("ea"), QStringLiteral("Text")},
                                           {QStringLiteral("ev"), QStringLiteral("-3")}});
        tracker->trackSynchronouslyEvent(QStringLiteral("Statistics"), QStringLiteral("Quit"), QString(), -1);
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("Positive"));
        QTRY_COMPARE(m_server->requestCount(), 1);
        // QTRY returns as soon as the count reaches one; the extra wait gives any wrongly sent hit
        // time to arrive before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(sentValues("ea"), QList<QByteArray>{"Positive"});
        QCOMPARE(announced.size(), 1);
    }

    void nothingIsSentWhileOffOnceDecided()
    {
        // An explicit stored "off" makes the tracker decided and disabled from construction, so
        // nothing is held either.
        m_defaults->setValue(SWAnalyticsTrackAppKey, false);
        const auto tracker = makeTracker();
        QVERIFY(tracker->hasDecided());
        QVERIFY(!tracker->isEnabled());
        QVERIFY(!tracker->hasPostponed());
        QSignalSpy announced(&SWAnalyticsEvents::center(), &SWAnalyticsEvents::analyticsEvent);
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("Launch"));
        tracker->trackView(QStringLiteral("Drop Files"));
        tracker->trackSynchronouslyEvent(QStringLiteral("Statistics"), QStringLiteral("App Quit"));
        // An absence cannot be polled for, so the test waits a fixed time and then checks that no
        // request, announcement or held hit appeared.
        QTest::qWait(150);
        QCOMPARE(m_server->requestCount(), 0);
        QCOMPARE(announced.size(), 0);
        QCOMPARE(tracker->postponedCount(), 0);
    }

    // The user's answer returns while the server has answered nothing yet: the held hits follow
    // on the connection queue, one at a time, in their order and with their age as they leave.
    void heldHitsFollowTheConsentInOrderWithTheirAge()
    {
        // No decision is stored, so the tracker starts undecided and holds every hit; the 5000 ms
        // deadline keeps the deadline from cutting the flush short.
        const auto tracker = makeTracker(5000ms);
        QVERIFY(!tracker->hasDecided());
        QVERIFY(tracker->hasPostponed());
        QSignalSpy announced(&SWAnalyticsEvents::center(), &SWAnalyticsEvents::analyticsEvent);

        // Each timer starts just before its event is tracked, so its elapsed time brackets the age
        // the tracker should report for that hit.
        QList<QElapsedTimer> ages;
        for (const char *action : {"Launch", "First Launch", "OS"}) {
            QElapsedTimer age;
            age.start();
            ages << age;
            tracker->trackEvent(QStringLiteral("Statistics"), QString::fromLatin1(action));
            // The 40 ms gaps keep the three ages clearly apart.
            QTest::qWait(40);
        }
        tracker->trackView(QStringLiteral("Drop Files"));
        // Held events are announced at once with postponed true; the view is held too, making
        // four, but views are not announced.
        QCOMPARE(announced.size(), 3);
        for (const auto &arguments : announced)
            QCOMPARE(arguments.first().toMap().value(QStringLiteral("postponed")), QVariant(true));
        QTest::qWait(100);
        QCOMPARE(m_server->requestCount(), 0);
        QCOMPARE(tracker->postponedCount(), 4);

        // With answers held the server accepts requests but does not reply, and since one request
        // is in flight at a time, at most the first held hit can arrive before replies resume.
        m_server->setAnswersHeld(true);
        // Ages read before enabling give a lower bound for each qt, and ages read after all four
        // are answered give an upper bound; the -1 allows for millisecond rounding.
        QList<qint64> agesBefore;
        for (const auto &age : ages)
            agesBefore << age.elapsed();
        tracker->setEnabled(true);
        QCOMPARE(m_server->answeredCount(), 0);
        // setEnabled returns without waiting for the flush, so at most the first request has
        // reached the server.
        QVERIFY(m_server->requestCount() <= 1);
        QVERIFY(tracker->isEnabled());
        QVERIFY(!tracker->hasPostponed());

        m_server->setAnswersHeld(false);
        QTRY_COMPARE(m_server->answeredCount(), 4);
        QList<qint64> agesAfter;
        for (const auto &age : ages)
            agesAfter << age.elapsed();
        QCOMPARE(m_server->requestCount(), 4);
        // A maximum of one concurrent request shows the held hits left one after another.
        QCOMPARE(m_server->maximumConcurrent(), 1);
        // The view has no action, so its "ea" entry is empty.
        QCOMPARE(sentValues("ea"), QList<QByteArray>({"Launch", "First%20Launch", "OS", ""}));
        QCOMPARE(sentValues("t"), QList<QByteArray>({"event", "event", "event", "appview"}));
        for (int i = 0; i < 3; ++i) {
            const QByteArray query = m_server->requests().at(i).query;
            // The age is appended after "ul", at the end of the query.
            QVERIFY2(query.contains("&ul=de-DE&qt="), query.constData());
            const qint64 qt = rawValue(query, "qt").toLongLong();
            QVERIFY2(qt >= agesBefore.at(i) - 1 && qt <= agesAfter.at(i), query.constData());
        }
        QVERIFY(tracker->isEnabled());
        QVERIFY(!tracker->hasPostponed());
        QCOMPARE(tracker->postponedCount(), 0);
        // Enabling also stores the decision in the defaults.
        QVERIFY(m_defaults->boolValue(SWAnalyticsTrackAppKey));

        // Later hits go straight out, without an age.
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("Later"));
        QTRY_COMPARE(m_server->requestCount(), 5);
        QVERIFY(!m_server->requests().last().query.contains("qt="));
    }

    // An explicit "off" drops later hits without announcing them, but the hit held before the
    // answer stays held and is sent if tracking is turned on later in the same run.
    void hitsAfterAnExplicitNoAreNotKept()
    {
        const auto tracker = makeTracker();
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("Before"));
        tracker->setEnabled(false); // the quit-time question answered "off"
        QVERIFY(tracker->hasDecided());
        QSignalSpy announced(&SWAnalyticsEvents::center(), &SWAnalyticsEvents::analyticsEvent);
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("After"));
        tracker->trackView(QStringLiteral("About"));
        QCOMPARE(announced.size(), 0);
        QCOMPARE(tracker->postponedCount(), 1);
        QCOMPARE(m_server->requestCount(), 0);

        // Turning it on in the same run still sends what was held before the answer.
        tracker->setEnabled(true);
        QTRY_COMPARE(m_server->answeredCount(), 1);
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(sentValues("ea"), QList<QByteArray>{"Before"});
    }

    // In "second stalls", the first request is answered and the second never is, so two requests
    // reach the server and the last two are dropped. In "refused", the server is not listening,
    // the first request fails and none arrive.
    void flushingStopsAtTheFirstFailure_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("reached");
        QTest::newRow("second stalls") << false << 2;
        QTest::newRow("refused") << true << 0;
    }

    void flushingStopsAtTheFirstFailure()
    {
        QFETCH(bool, refuse);
        QFETCH(int, reached);
        const auto tracker = makeTracker(400ms);
        for (int i = 0; i < 4; ++i)
            tracker->trackEvent(QStringLiteral("Statistics"), QString::number(i));
        // The index is the request's position at the server; index 1 is answered only after 10 s,
        // so the second held hit stalls.
        m_server->setBehaviour([](int index, const LocalHttpServer::Request &) {
            return LocalHttpServer::Reply::delayed(index == 1 ? 10000ms : 0ms);
        });
        if (refuse)
            m_server->setListening(false);

        tracker->setEnabled(true);
        QVERIFY(!tracker->hasPostponed());
        // The rest is dropped at the first failure.
        QTRY_COMPARE(tracker->postponedCount(), 0);
        QCOMPARE(m_server->requestCount(), reached);

        // The dropped hits are not sent again with the next one.
        if (refuse)
            m_server->setListening(true);
        // An empty behaviour restores immediate answers; the next hit being the only new request
        // shows that the dropped hits were not queued again.
        m_server->setBehaviour({});
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("Next"));
        QTRY_COMPARE(m_server->requestCount(), reached + 1);
        QCOMPARE(sentValues("ea").last(), QByteArrayLiteral("Next"));
    }

    void quitHitIsSentBeforeTheCallReturns_data()
    {
        QTest::addColumn<int>("mode"); // 0 answered, 1 refused, 2 stalled
        QTest::newRow("answered") << 0;
        QTest::newRow("refused") << 1;
        QTest::newRow("stalled") << 2;
    }

    // The synchronous call must return after the hit is answered, fails or the 500 ms deadline
    // passes. The extra property registered for "Statistics" makes the answered case send two
    // requests: the main property first, then the copy.
    void quitHitIsSentBeforeTheCallReturns()
    {
        QFETCH(int, mode);
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker(500ms);
        tracker->duplicateEventsForCategoryToGAID(QStringLiteral("Statistics"), QStringLiteral("UA-87654321-1"));
        if (mode == 1)
            m_server->setListening(false);
        if (mode == 2)
            m_server->setReply(LocalHttpServer::Reply::delayed(10000ms));

        QElapsedTimer clock;
        clock.start();
        tracker->trackSynchronouslyEvent(QStringLiteral("Statistics"), QStringLiteral("App Quit"));
        // 1500 ms is three times the deadline, leaving room for scheduling while still catching a
        // call that waits out the 10 s stall.
        QVERIFY2(clock.elapsed() < 1500, "the quit hit waited past its deadline");
        if (mode == 0) {
            QCOMPARE(m_server->requestCount(), 2);
            QCOMPARE(sentValues("ea"), QList<QByteArray>({"App%20Quit", "App%20Quit"}));
            QCOMPARE(sentValues("tid"), QList<QByteArray>({"UA-12345678-9", "UA-87654321-1"}));
        } else {
            // The second property's copy is not tried after the first one failed.
            QTest::qWait(300);
            // When refused, nothing arrives; when stalled, the first request arrives but is never
            // answered, so the copy is never sent.
            QCOMPARE(m_server->requestCount(), mode == 1 ? 0 : 1);
        }
    }

    // The hits still held at quit and the quit hit share one deadline: against a service that
    // never answers, the first of them waits it out and nothing more is sent.
    void theQuitsHitsShareOneDeadline_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("spent"); // the deadline has passed before the quit's sending
        // When the service never answers, "0" waits on the queue and "1" uses up the shared
        // deadline, so "2", "3" and the quit hit are never sent. When it answers, all five arrive.
        // With no time left, the quit path sends nothing and only the already-queued "0" arrives.
        QTest::newRow("never answers") << false << false;
        QTest::newRow("answers") << true << false;
        QTest::newRow("answers, no time left") << true << true;
    }

    void theQuitsHitsShareOneDeadline()
    {
        QFETCH(bool, answers);
        QFETCH(bool, spent);
        const auto tracker = makeTracker(400ms);
        for (int i = 0; i < 4; ++i)
            tracker->trackEvent(QStringLiteral("Statistics"), QString::number(i));
        // Held answers stand for a service that accepts connections but never replies.
        m_server->setAnswersHeld(!answers);
        // The first held hit leaves on the queue; the rest are still held when the quit comes.
        tracker->setEnabled(true);

        // QDeadlineTimer(0) has already expired; otherwise the tracker's 400 ms starts now. The
        // same object goes to both calls, so the held hits and the quit hit share one budget.
        QDeadlineTimer deadline = spent ? QDeadlineTimer(0) : tracker->synchronousDeadlineFromNow();
        tracker->sendPostponedRequestsBeforeQuitting(deadline);
        tracker->trackSynchronouslyEventWithParameters(
            SWAnalyticsTracker::eventParameters(QStringLiteral("Statistics"), QStringLiteral("App Quit")), deadline);
        // The quit's own requests are at the service by now; the queued one follows.
        QTRY_VERIFY(sentValues("ea").contains("0"));
        QList<QByteArray> sent = sentValues("ea");
        // The quit's synchronous requests can arrive before the queued "0", so only the set of
        // sent actions is compared, not their order.
        std::sort(sent.begin(), sent.end());
        if (spent)
            QCOMPARE(sent, QList<QByteArray>({"0"}));
        else if (answers)
            QCOMPARE(sent, QList<QByteArray>({"0", "1", "2", "3", "App%20Quit"}));
        else
            QCOMPARE(sent, QList<QByteArray>({"0", "1"}));
        // Releasing the held answers lets the waiting request be answered before cleanup destroys
        // the server.
        m_server->setAnswersHeld(false);
    }

    void oneRequestIsInFlightAtATime()
    {
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker();
        // With every answer delayed 50 ms, the six hits take at least 300 ms in sequence; the 10 s
        // timeout allows for slow machines.
        m_server->setReply(LocalHttpServer::Reply::delayed(50ms));
        for (int i = 0; i < 6; ++i)
            tracker->trackEvent(QStringLiteral("Workflow"), QString::number(i));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(), 6, 10000);
        // A maximum of one concurrent request together with in-order actions shows that each hit
        // waited for the previous answer.
        QCOMPARE(m_server->maximumConcurrent(), 1);
        QCOMPARE(sentValues("ea"), QList<QByteArray>({"0", "1", "2", "3", "4", "5"}));
    }

    void quitHitIsSentWithinItsDeadlineWhateverIsQueued()
    {
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker(1500ms);
        // The service holds every queued hit far past the quit hit's deadline.
        m_server->setBehaviour([](int, const LocalHttpServer::Request &request) {
            // Queued hits are held for 60 s and only the quit hit is answered at once.
            return LocalHttpServer::Reply::delayed(request.query.contains("&ea=App%20Quit") ? 0ms : 60000ms);
        });
        for (int i = 0; i < 3; ++i)
            tracker->trackEvent(QStringLiteral("Workflow"), QString::number(i));
        // Only the first queued hit reaches the server; the other two wait behind it.
        QTRY_COMPARE(m_server->requestCount(), 1);

        tracker->trackSynchronouslyEvent(QStringLiteral("Statistics"), QStringLiteral("App Quit"));
        // At the service when the call returns, beside the held hit; the queue keeps its order.
        QCOMPARE(sentValues("ea"), QList<QByteArray>({"0", "App%20Quit"}));
        // Two concurrent requests show the quit hit went out beside the stalled one instead of
        // waiting in the queue, while "1" and "2" stay queued.
        QCOMPARE(m_server->maximumConcurrent(), 2);
    }

    void extraPropertiesGetCopies()
    {
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker();
        QSignalSpy announced(&SWAnalyticsEvents::center(), &SWAnalyticsEvents::analyticsEvent);
        tracker->duplicateEventsForCategoryToGAID(QStringLiteral("Workflow"), QStringLiteral("UA-11111111-1"));
        tracker->duplicateViewsToGAID(QStringLiteral("UA-22222222-2"));
        // A registration with an empty category is ignored, so no hit carries the third property.
        tracker->duplicateEventsForCategoryToGAID(QString(), QStringLiteral("UA-33333333-3")); // ignored

        tracker->trackEvent(QStringLiteral("Workflow"), QStringLiteral("Encrypt"));
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("Launch"));
        tracker->trackView(QStringLiteral("About"));
        tracker->stopDuplicatingEventsForCategory(QStringLiteral("Workflow"));
        tracker->stopDuplicatingViews();
        tracker->trackEvent(QStringLiteral("Workflow"), QStringLiteral("Decrypt"));
        tracker->trackView(QStringLiteral("Preferences"));

        // Seven requests: Encrypt to the main and Workflow copy, Launch to the main only, About to
        // the main and view copy, then Decrypt and Preferences to the main only after both copies
        // are stopped.
        QTRY_COMPARE(m_server->requestCount(), 7);
        QCOMPARE(sentValues("tid"),
                 QList<QByteArray>({"UA-12345678-9", "UA-11111111-1", "UA-12345678-9", "UA-12345678-9", "UA-22222222-2",
                                    "UA-12345678-9", "UA-12345678-9"}));
        QStringList announcedIds;
        for (const auto &arguments : announced)
            announcedIds << arguments.first().toMap().value(QStringLiteral("gaid")).toString();
        // The event copy is announced under its own property, while the view copy is not, because
        // views are never announced.
        QCOMPARE(announcedIds, QStringList({QStringLiteral("UA-12345678-9"), QStringLiteral("UA-11111111-1"),
                                            QStringLiteral("UA-12345678-9"), QStringLiteral("UA-12345678-9")}));
    }

    void applicationVersionFollowsTheABTester()
    {
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker();
        QCOMPARE(tracker->applicationVersion(), QStringLiteral("1.0.0-"));
        // The version gains the option and case, "1.0.0-" becoming "1.0.0-2B", and the new value
        // goes into both "av" and the User-Agent.
        m_tester->setOptionForCase(VLABTester::B, 2);
        QCOMPARE(tracker->applicationVersion(), QStringLiteral("1.0.0-2B"));
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("Launch"));
        QTRY_COMPARE(m_server->requestCount(), 1);
        QCOMPARE(sentValues("av"), QList<QByteArray>{"1.0.0-2B"});
        QCOMPARE(m_server->requests().first().header("User-Agent"),
                 QByteArrayLiteral("Vaultine/1.0.0-2B (Macintosh; Intel Mac OS X 12_4_1)"));
    }

    // The tracker follows the defaults: storing true elsewhere enables it at once and releases the
    // held hit, and removing the key makes it report disabled again.
    void storedDecisionIsApplied()
    {
        const auto tracker = makeTracker();
        tracker->trackEvent(QStringLiteral("Statistics"), QStringLiteral("Launch"));
        // Another part of the application stores the decision directly.
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        QVERIFY(tracker->isEnabled());
        QTRY_COMPARE(m_server->answeredCount(), 1);
        QCOMPARE(m_server->requestCount(), 1);
        m_defaults->remove(SWAnalyticsTrackAppKey);
        QVERIFY(!tracker->isEnabled());
    }

    // Entering full screen sends an Interaction event labelled with the current screen: the first
    // has no label because no view has been tracked, and leaving full screen sends nothing.
    void fullScreenIsAnInteraction()
    {
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker();
        QWidget window;
        // The window is not set as the main window, yet its full-screen change is still tracked.
        window.show();
        // The platform reports each change back later; let it settle between the steps.
        window.setWindowState(Qt::WindowFullScreen);
        QTest::qWait(50);
        tracker->trackView(QStringLiteral("Encrypt Password"));
        window.setWindowState(Qt::WindowNoState);
        QTest::qWait(50);
        window.setWindowState(Qt::WindowFullScreen);
        QTest::qWait(50);
        QTRY_COMPARE(m_server->requestCount(), 3);
        QCOMPARE(sentValues("ea"), QList<QByteArray>({"Full%20Screen", "", "Full%20Screen"}));
        QCOMPARE(sentValues("ec"), QList<QByteArray>({"Interaction", "", "Interaction"}));
        QCOMPARE(sentValues("el"), QList<QByteArray>({"", "", "Encrypt%20Password"}));
        // The wait gives a hit for leaving full screen time to arrive; the count staying at three
        // shows none is sent.
        QTest::qWait(100);
        QCOMPARE(m_server->requestCount(), 3);
        QVERIFY(!m_server->requests().first().query.contains("el="));
    }

    // With no property identifier configured, the tracker reports a built-in property of its own.
    void clientIdentifier()
    {
        QCOMPARE(makeTracker()->cid(), QString::fromLatin1(clientId));
        // Without a serial number the text for a missing object takes its place.
        SWTrackingEnvironment environment = testEnvironment();
        environment.serialNumber.reset();
        SWAnalyticsTracker::Configuration configuration;
        configuration.collectEndpoint = m_server->url(QStringLiteral("/collect"));
        configuration.defaults = m_defaults.get();
        configuration.abTester = m_tester.get();
        configuration.environment = environment;
        const SWAnalyticsTracker tracker(configuration);
        QCOMPARE(tracker.cid(), QStringLiteral("d724ab89cd4d42afa711a2749f2bee3e")); // md5("(null)alice")
        QCOMPARE(tracker.analyticsGAID(), QStringLiteral("UA-27182818-4"));
        // The production endpoint uses https and the same "/collect" path as the test server.
        QCOMPARE(SWAnalyticsTracker::productionCollectEndpoint.scheme(), QStringLiteral("https"));
        QCOMPARE(SWAnalyticsTracker::productionCollectEndpoint.path(), QStringLiteral("/collect"));
    }

    // Modal views stack over the current screen. Tracking the same modal twice sends one hit,
    // switching replaces the top modal without a hit, and stopping the last one sends a view of
    // "Main" again. Events carry the top screen as "cd" unless they supply their own, and timing
    // hits carry none.
    void modalScreensNameTheirEvents()
    {
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker();
        tracker->trackView(QStringLiteral("Main"));
        tracker->trackModalView(QStringLiteral("Sheet"));
        tracker->trackModalView(QStringLiteral("Sheet")); // already shown: no second hit
        tracker->trackEvent(QStringLiteral("Workflow"), QStringLiteral("InSheet"));
        tracker->switchToModalView(QStringLiteral("Other")); // no hit
        QCOMPARE(tracker->modalScreens(), QStringList{QStringLiteral("Other")});
        tracker->trackEvent(QStringLiteral("Workflow"), QStringLiteral("InOther"));
        tracker->stopTrackingModalView(); // none left: the current screen again
        QVERIFY(tracker->modalScreens().isEmpty());
        tracker->trackEvent(QStringLiteral("Workflow"), QStringLiteral("Back"));
        tracker->trackEventWithParameters({{QStringLiteral("ec"), QStringLiteral("Workflow")},
                                           {QStringLiteral("ea"), QStringLiteral("Own")},
                                           {QStringLiteral("cd"), QStringLiteral("Given")}});
        tracker->trackTimingWithParameters(
            {{QStringLiteral("utc"), QStringLiteral("Jobs")}, {QStringLiteral("utt"), 1200}});

        QTRY_COMPARE(m_server->requestCount(), 8);
        QCOMPARE(sentValues("t"),
                 QList<QByteArray>({"appview", "appview", "event", "event", "appview", "event", "event", "timing"}));
        // In order: Main and Sheet views, InSheet under Sheet, InOther under Other, the Main view
        // sent on stopping, Back under Main, the event's own "Given", and the timing hit with no
        // "cd".
        QCOMPARE(sentValues("cd"), QList<QByteArray>({"Main", "Sheet", "Sheet", "Other", "Main", "Main", "Given", ""}));
        const QByteArray timing = m_server->requests().last().query;
        // The timing parameters follow "t" directly and come before "sr", with no screen name
        // between them.
        QVERIFY2(!timing.contains("&cd=") && timing.contains("&t=timing&utc=Jobs&utt=1200&sr="), timing.constData());
    }

    void purchaseHits()
    {
        m_defaults->setValue(SWAnalyticsTrackAppKey, true);
        const auto tracker = makeTracker();
        // A purchase sends a transaction hit followed by an item hit with the same amount,
        // quantity 1, and a transaction id ending in the client id.
        tracker->trackPurchase();
        QTRY_COMPARE(m_server->requestCount(), 2);
        QCOMPARE(sentValues("t"), QList<QByteArray>({"transaction", "item"}));
        QCOMPARE(sentValues("tr").first(), QByteArrayLiteral("39.95"));
        QCOMPARE(sentValues("ip").last(), QByteArrayLiteral("39.95"));
        QCOMPARE(sentValues("iq").last(), QByteArrayLiteral("1"));
        QVERIFY(sentValues("ti").first().endsWith(clientId));
    }
};

QTEST_MAIN(TestSWAnalyticsTracker)
#include "tst_swanalyticstracker.moc"
