#include "companion/VLEmailSubscriber.h"
#include "companion/VLTutorialWindowController.h"
#include "platform/core/Library.h"
#include "tests/companion/LocalHttpServer.h"
#include "tests/companion/TestEnvironment.h"
#include "tests/companion/TestTracker.h"
#include "tests/support/OwnXServer.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

// The tutorial's fade on a real X server, read back as the window system sees it: the value of
// the window's opacity property, through a connection of the test's own. Nothing sends the
// application an event meanwhile: no mouse, no keys.

namespace {

bool g_haveXServer = false;

constexpr quint32 opaque = 0xFFFFFFFFu;
// How long a fade may take to show completely: many times its duration, a bound on waiting only.
constexpr int fadeBoundMs = 15000;

// What the X server holds for windows, read over a connection of the test's own, so that reading
// sends the application nothing.
class XObserver
{
public:
    XObserver() : m_connection(xcb_connect(nullptr, &m_screen)) {}
    ~XObserver() { xcb_disconnect(m_connection); }
    Q_DISABLE_COPY_MOVE(XObserver)

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    // The window's _NET_WM_WINDOW_OPACITY, or none when it has none (fully opaque).
    std::optional<quint32> opacity(xcb_window_t window) const
    {
        const xcb_atom_t property = atom("_NET_WM_WINDOW_OPACITY");
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<quint32> value;
        if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32
            && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&value.emplace(), xcb_get_property_value(reply), sizeof(quint32));
        std::free(reply);
        return value;
    }

    bool isFullyOpaque(xcb_window_t window) const
    {
        const std::optional<quint32> value = opacity(window);
        return !value || *value == opaque;
    }

    bool isViewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    // A window of the test's own, mapped: a window manager maps it only once it manages windows.
    xcb_window_t mapProbeWindow()
    {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int index = 0; index < m_screen; ++index)
            xcb_screen_next(&screens);
        const xcb_screen_t *screen = screens.data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
        return window;
    }
    void destroyWindow(xcb_window_t window)
    {
        xcb_destroy_window(m_connection, window);
        xcb_flush(m_connection);
    }

    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    bool hasCompositingManager() const
    {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(m_screen);
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom(name.constData())), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }

private:
    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    int m_screen = 0;
    xcb_connection_t *m_connection;
};

// A compositing window manager on the test's X server (xfwm4, on a session bus of its own, which
// its settings need), in a process group of its own so that it ends whole with the test row.
class CompositingWindowManager
{
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("xfwm4")); }

    CompositingWindowManager()
    {
        m_process.setProgram(QStringLiteral("dbus-run-session"));
        m_process.setArguments({QStringLiteral("--"), program(), QStringLiteral("--compositor=on"),
                                QStringLiteral("--sm-client-disable")});
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setChildProcessModifier([] { ::setsid(); });
        m_process.start();
    }
    ~CompositingWindowManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const auto group = pid_t(m_process.processId());
        ::kill(-group, SIGTERM);
        if (!m_process.waitForFinished(5000)) {
            ::kill(-group, SIGKILL);
            m_process.waitForFinished(5000);
        }
    }
    Q_DISABLE_COPY_MOVE(CompositingWindowManager)

    bool waitForStart() { return m_process.waitForStarted(10000); }

private:
    QProcess m_process;
};

struct RecordingDelegate final : VLTutorialWindowControllerDelegate
{
    int calls = 0;
    void tutorialControllerDidFinishSuccessful(VLTutorialWindowController *, bool) override { ++calls; }
};

// The opacity values the window system held, for a failure's message.
QString describe(const QList<std::optional<quint32>> &seen)
{
    QStringList values;
    for (const std::optional<quint32> &value : seen)
        values << (value ? QString::number(double(*value) / opaque, 'f', 3) : QStringLiteral("none"));
    values.removeDuplicates();
    return values.join(QStringLiteral(", "));
}

} // namespace

class TestVLTutorialFade : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    LocalHttpServer m_server;
    std::unique_ptr<TestTracker> m_tracker;

    VLTutorialWindowController::Configuration configuration()
    {
        VLTutorialWindowController::Configuration configuration;
        configuration.signUpBackend = m_server.url(QStringLiteral("/backend"));
        configuration.environment = testEnvironment();
        configuration.tracker = m_tracker->tracker.get();
        return configuration;
    }

    // Shows the tutorial and waits, without a single input event, until the window system has the
    // window fully opaque.
    void showAndWaitUntilOpaque(VLTutorialWindowController &controller, const XObserver &x)
    {
        controller.showWindow();
        QSignalSpy loaded(controller.webView(), &QWebEngineView::loadFinished);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
        const auto window = xcb_window_t(controller.window()->winId());
        // On the screen, whenever the window manager maps it: the fade never waits for that.
        QTRY_VERIFY_WITH_TIMEOUT(x.isViewable(window), fadeBoundMs);
        QList<std::optional<quint32>> seen;
        const auto opaqueNow = [&] {
            seen << x.opacity(window);
            return x.isFullyOpaque(window);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            opaqueNow(), qPrintable(QStringLiteral("the window system saw the opacity %1").arg(describe(seen))),
            fadeBoundMs);
        // Where it stays.
        QTest::qWait(200);
        QVERIFY(x.isFullyOpaque(window));
        QCOMPARE(controller.window()->windowOpacity(), 1.0);
        QVERIFY(x.isViewable(window));
    }

private slots:
    void initTestCase()
    {
        if (!g_haveXServer)
            QSKIP("These tests need an X server (ctest gives them one of their own).");
        platform::setApplicationIdentity();
        m_server.setBehaviour(
            [](int, const LocalHttpServer::Request &) { return LocalHttpServer::Reply::answer(200); });
        m_tracker = std::make_unique<TestTracker>(m_dir.filePath(QStringLiteral("tracker.ini")),
                                                  m_server.url(QStringLiteral("/collect")));
    }

    void init()
    {
        VLEmailSubscriber::setSubscribed(false);
        VLEmailSubscriber::setSkippedSubscription(false);
    }

    void theFadeRunsToItsEndWithoutInput_data()
    {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("bare X server") << false;
        QTest::newRow("compositing window manager") << true;
    }

    // In and out, and in again as from the menu: each fade ends on its own clock, also when
    // nothing else happens on the X server.
    void theFadeRunsToItsEndWithoutInput()
    {
        QFETCH(bool, compositing);
        XObserver x;
        QVERIFY(x.isConnected());
        std::optional<CompositingWindowManager> manager;
        if (compositing) {
            if (CompositingWindowManager::program().isEmpty())
                QSKIP("xfwm4 is not installed.");
            manager.emplace();
            QVERIFY(manager->waitForStart());
            QTRY_VERIFY_WITH_TIMEOUT(x.hasCompositingManager(), 20000);
            // It composites before it manages windows (its settings come later, over D-Bus): the
            // tutorial shows once the manager maps windows, or its fade could end unseen.
            const xcb_window_t probe = x.mapProbeWindow();
            QTRY_VERIFY_WITH_TIMEOUT(x.isViewable(probe), 20000);
            x.destroyWindow(probe);
        }

        RecordingDelegate delegate;
        VLTutorialWindowController controller(configuration());
        controller.setDelegate(&delegate);
        showAndWaitUntilOpaque(controller, x);
        if (QTest::currentTestFailed())
            return;

        // The tutorial ends: the window fades out and goes.
        const auto window = xcb_window_t(controller.window()->winId());
        controller.launch();
        QTRY_COMPARE_WITH_TIMEOUT(delegate.calls, 1, fadeBoundMs);
        QCOMPARE(controller.window()->windowOpacity(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(!x.isViewable(window), fadeBoundMs);

        // Shown again from the menu: from transparent to opaque again.
        showAndWaitUntilOpaque(controller, x);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(delegate.calls, 1);
    }
};

int main(int argc, char **argv)
{
    // The fade is the window system's to show: the tests run on the X server that ctest gives
    // them, and skip without one.
    g_haveXServer = useOwnXServerWhenThereIsOne();
    // Chromium runs here headless, possibly as root: no sandbox and no GPU.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    VLTutorialWindowController::prepareWebEngine();
    QApplication application(argc, argv);
    TestVLTutorialFade test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vltutorialfade.moc"
