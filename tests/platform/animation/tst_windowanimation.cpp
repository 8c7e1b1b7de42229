#include "platform/animation/VLAnimatableProperty.h"
#include "platform/animation/VLAnimator.h"
#include "platform/animation/VLBasicAnimation.h"
#include "tests/support/OwnXServer.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

// Animations of a window, on the real frame clock and a real X server, read back as the X server
// holds them through a connection of the test's own: each animation's end must reach the server
// with its last frame, while nothing else happens there (no input, no painting).

namespace {

bool g_haveXServer = false;

class XObserver
{
public:
    XObserver() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XObserver() { xcb_disconnect(m_connection); }
    Q_DISABLE_COPY_MOVE(XObserver)

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    // _NET_WM_WINDOW_OPACITY from 0 to 1, or 1 when the window has none.
    double opacity(xcb_window_t window) const
    {
        const char name[] = "_NET_WM_WINDOW_OPACITY";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t property = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        double value = 1.0;
        if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32
            && xcb_get_property_value_length(reply) >= 4) {
            quint32 raw = 0;
            std::memcpy(&raw, xcb_get_property_value(reply), sizeof raw);
            value = double(raw) / 0xFFFFFFFFu;
        }
        std::free(reply);
        return value;
    }

    // The window's top-left corner on the screen.
    QPoint position(xcb_window_t window) const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, root, 0, 0), nullptr);
        const QPoint corner = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
        std::free(reply);
        return corner;
    }

private:
    xcb_connection_t *m_connection;
};

// A bound on waiting for an animation of a quarter of a second to show, not a measure of its speed.
constexpr int showBoundMs = 15000;
constexpr double duration = 0.25;

} // namespace

class TestWindowAnimation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!g_haveXServer)
            QSKIP("These tests need an X server (ctest gives them one of their own).");
    }

    void aWindowsOpacityReachesTheServerWithTheLastFrame()
    {
        XObserver x;
        QVERIFY(x.isConnected());
        QWidget window;
        window.setGeometry(100, 100, 200, 150);
        window.setWindowOpacity(0.0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto id = xcb_window_t(window.winId());
        QTRY_COMPARE_WITH_TIMEOUT(x.opacity(id), 0.0, showBoundMs);

        auto fade = VLBasicAnimation::animationWithProperty(
            VLAnimatableProperty::qtProperty(QStringLiteral("window.alphaValue"), "windowOpacity", 0.01));
        fade->setToValue(1.0);
        fade->setDuration(duration);
        bool finished = false;
        fade->setCompletionBlock([&finished](VLAnimation *, bool done) { finished = done; });
        VLAnimator::addAnimationForKey(&window, fade, QStringLiteral("fade"));
        QTRY_VERIFY_WITH_TIMEOUT(finished, showBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(x.opacity(id), 1.0, showBoundMs);
    }

    void aWindowsMoveReachesTheServerWithTheLastFrame()
    {
        XObserver x;
        QVERIFY(x.isConnected());
        QWidget window;
        window.setGeometry(100, 100, 200, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto id = xcb_window_t(window.winId());
        QTRY_COMPARE_WITH_TIMEOUT(x.position(id), QPoint(100, 100), showBoundMs);

        auto move = VLBasicAnimation::animationWithPropertyNamed(kVLWindowFrame);
        move->setToValue(QRectF(400, 300, 200, 150));
        move->setDuration(duration);
        bool finished = false;
        move->setCompletionBlock([&finished](VLAnimation *, bool done) { finished = done; });
        VLAnimator::addAnimationForKey(&window, move, QStringLiteral("move"));
        QTRY_VERIFY_WITH_TIMEOUT(finished, showBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(x.position(id), QPoint(400, 300), showBoundMs);
    }
};

int main(int argc, char **argv)
{
    // The X server is the one ctest gives the test; without one the tests skip.
    g_haveXServer = useOwnXServerWhenThereIsOne();
    QApplication application(argc, argv);
    TestWindowAnimation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowanimation.moc"
