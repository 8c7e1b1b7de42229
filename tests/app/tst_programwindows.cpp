/*
 * Starts the program as an X client on the test's own X server and inspects its top-level windows
 * through a raw XCB connection. The checks are that each shown window carries the application icon
 * at every size it advertises and the class its desktop entry declares, and that the main window
 * has a fixed size and no maximise function. XDisplay finds the process's mapped root children by
 * their _NET_WM_PID and reads their properties; iconImages and sameImage turn those properties
 * into images and compare them with the rendered icon. main probes DISPLAY before anything else
 * and sets g_haveXServer, which initTestCase reads to skip the whole test when no server answers.
 */
#include "VaultineProgram.h"

#include "companion/VLApplicationIcon.h"

#include <QApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Set once by main before the tests run; false when DISPLAY is empty or the connection fails,
// which makes initTestCase skip every test.
bool g_haveXServer = false;

// The program's windows as an X client sees them, on the test's own X server (no window
// manager: top-level windows are children of the root).
class XDisplay final
{
public:
    // A null display name takes the server from DISPLAY; xcb_connect returns a connection object
    // even on failure, so isOpen checks its error state rather than a null pointer.
    XDisplay() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XDisplay() { xcb_disconnect(m_connection); }
    // A copy would disconnect the same connection twice, so the object alone owns it.
    Q_DISABLE_COPY_MOVE(XDisplay)

    bool isOpen() const { return !xcb_connection_has_error(m_connection); }

    xcb_atom_t atom(const char *name) const
    {
        // only_if_exists is 0, so the server creates the atom when no client has named it yet;
        // XCB_ATOM_NONE comes back only when the request itself fails.
        const auto cookie = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        // XCB allocates replies with malloc and they are freed here; free(nullptr) does nothing,
        // so the failure path needs no branch.
        std::free(reply);
        return atom;
    }

    QByteArray property(xcb_window_t window, const char *name) const
    {
        // Delete is 0, so reading leaves the property in place; the length counts 32-bit units, so
        // 64 Mi units allow up to 256 MiB, enough for a multi-size _NET_WM_ICON in one read.
        const auto cookie = xcb_get_property(m_connection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0,
                                             64 * 1024 * 1024);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        // An absent property and a failed request both give an empty array, which callers treat as
        // missing.
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    // Format-32 data comes back as native integers, so the bytes are copied straight into 32-bit
    // values; trailing bytes short of a whole value are dropped, e.g. 10 bytes give 2 values.
    QList<quint32> cardinals(xcb_window_t window, const char *name) const
    {
        const QByteArray bytes = property(window, name);
        QList<quint32> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.constData(), size_t(values.size()) * 4);
        return values;
    }

    // The shown top-level windows of the process.
    QList<xcb_window_t> shownWindowsOf(qint64 pid) const
    {
        // Only the first screen's root is searched.
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // The tree reply lists direct children of the root only, so nested windows are never
        // examined.
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
        QList<xcb_window_t> windows;
        if (!tree)
            return windows;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            // Windows without _NET_WM_PID, or owned by another process, are skipped; the pid is
            // compared as an unsigned 32-bit value because the property holds a CARDINAL.
            const QList<quint32> owner = cardinals(children[i], "_NET_WM_PID");
            if (owner.isEmpty() || owner.first() != quint32(pid))
                continue;
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            // Only viewable windows count: a created but unmapped or hidden window is left out,
            // and a failed attributes request counts as not shown.
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                windows << children[i];
            std::free(attributes);
        }
        std::free(tree);
        return windows;
    }

    QSize size(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(m_connection,
                                                                    xcb_get_geometry(m_connection, window), nullptr);
        // A failed request gives an invalid QSize (-1 × -1), so the size comparison in the test
        // fails rather than matching a zero size.
        const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
        std::free(geometry);
        return size;
    }

private:
    xcb_connection_t *m_connection;
};

// The images of a _NET_WM_ICON property: width, height, then width × height ARGB pixels, repeated.
QList<QImage> iconImages(const QList<quint32> &data)
{
    QList<QImage> images;
    // Example: data [2, 1, p0, p1, 16, 16, then 256 pixels] gives a 2×1 image with at going from 2
    // to 4, then a 16×16 image ending at 262, the list size; the next round stops because 264
    // exceeds 262.
    for (qsizetype at = 0; at + 2 <= data.size();) {
        const int width = int(data.at(at));
        const int height = int(data.at(at + 1));
        at += 2;
        // A zero or negative size, or a block running past the end, ends the parse and keeps the
        // images read so far instead of reading outside the list.
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > data.size())
            break;
        QImage image(width, height, QImage::Format_ARGB32);
        // Each value is one native 32-bit ARGB pixel, as Format_ARGB32 stores them, and its rows
        // have no padding, so one copy of width × height words fills the image.
        std::memcpy(image.bits(), data.constData() + at, size_t(width) * size_t(height) * 4);
        images << image;
        at += qsizetype(width) * height;
    }
    return images;
}

// Whether two renderings agree but for antialiasing noise.
bool sameImage(const QImage &shown, const QImage &expected)
{
    // A size mismatch fails before any pixel is read.
    if (shown.size() != expected.size())
        return false;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            // Each channel may differ by at most 8 of 255: red 200 against 208 passes, against 209
            // fails.
            if (std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8
                || std::abs(qBlue(a) - qBlue(b)) > 8 || std::abs(qAlpha(a) - qAlpha(b)) > 8)
                return false;
        }
    }
    return true;
}

QString startupWindowClass()
{
    // The entry is read from the source tree, not from an installed copy.
    QFile entry(QStringLiteral(VAULTINE_SOURCE_DIR "/app/desktop/com.nimbrel.Vaultine.desktop"));
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The pattern needs a newline on both sides, so a StartupWMClass line at the very start or
    // without a trailing newline is not found; a missing file or line gives an empty string, which
    // the test rejects.
    return QRegularExpression(QStringLiteral("\nStartupWMClass=([^\n]+)\n"))
        .match(QString::fromUtf8(entry.readAll()))
        .captured(1);
}

} // namespace

class TestProgramWindows : public QObject
{
    Q_OBJECT

private:
    // The child is made to use the xcb platform while this test process stays offscreen; process
    // is a reference so the caller gets the QProcess even when waitForStarted fails.
    void startOnTheXServer(Program &program, const QVariantMap &defaults, QProcess *&process)
    {
        program.setDefaults(defaults);
        program.setEnvironmentAdjustment(
            [](QProcessEnvironment &env) { env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); });
        process = program.start({});
        QVERIFY(process->waitForStarted());
    }

private slots:
    void initTestCase()
    {
        if (!g_haveXServer)
            QSKIP("no X server of the test's own (xvfb-run is not installed)");
    }

    // Task bars and title bars show the window's own icon and group the windows by their class:
    // every window the program shows carries the application's icon and the class its desktop
    // entry names.
    void everyWindowCarriesTheApplicationIcon_data()
    {
        // Each row gives the stored settings that lead the launch to one window and the log line
        // announcing it; the test waits for that line before looking at the server.
        QTest::addColumn<QVariantMap>("defaults");
        QTest::addColumn<QString>("shownLine");
        const QString accepted = QStringLiteral("NBPrivacyPolicyAccepted");
        QTest::newRow("consent window") << QVariantMap{} << u"[Launch]: showing the consent window"_s;
        QTest::newRow("tutorial") << QVariantMap{{accepted, true}} << u"[Launch]: showing the tutorial"_s;
        QTest::newRow("main window") << QVariantMap{{accepted, true},
                                                    {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}}
                                     << u"[Launch]: finished launching"_s;
    }

    void everyWindowCarriesTheApplicationIcon()
    {
        QFETCH(QVariantMap, defaults);
        QFETCH(QString, shownLine);
        QTemporaryDir root;
        Program program(root);
        QProcess *process = nullptr;
        startOnTheXServer(program, defaults, process);
        // The log line only says the launch reached this window; its mapping is then polled
        // separately for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(shownLine), 30000);
        XDisplay display;
        QVERIFY(display.isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!display.shownWindowsOf(process->processId()).isEmpty(), 10000);

        const QString windowClass = startupWindowClass();
        QVERIFY(!windowClass.isEmpty());
        for (xcb_window_t window : display.shownWindowsOf(process->processId())) {
            const QList<QImage> images = iconImages(display.cardinals(window, "_NET_WM_ICON"));
            QVERIFY2(!images.isEmpty(), "the window has no icon of its own");
            for (const QImage &image : images) {
                // The reference is rendered at each advertised size at device pixel ratio 1.0 and
                // converted to the non-premultiplied ARGB32 that iconImages produces, so pixel()
                // compares like with like.
                const QImage expected =
                    VLApplicationIcon::pixmap(image.size(), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
                QVERIFY2(
                    sameImage(image, expected),
                    qPrintable(u"the %1×%2 icon is not the application's"_s.arg(image.width()).arg(image.height())));
            }
            // WM_CLASS holds the instance name and the class name, each ending in NUL, so the
            // split gives both plus an empty tail; either one matching the desktop entry's class
            // passes.
            const QList<QByteArray> classes = display.property(window, "WM_CLASS").split('\0');
            QVERIFY2(classes.contains(windowClass.toUtf8()), display.property(window, "WM_CLASS").constData());
        }
    }

    // The main window tells the window manager that it has one size and no maximise button.
    void theMainWindowAsksForItsOwnSizeOnly()
    {
        QTemporaryDir root;
        Program program(root);
        QProcess *process = nullptr;
        startOnTheXServer(program,
                          {{QStringLiteral("NBPrivacyPolicyAccepted"), true},
                           {QStringLiteral("kVLEmailSubscriberHasSkippedSubscription"), true}},
                          process);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(u"[Launch]: finished launching"_s), 30000);
        XDisplay display;
        QVERIFY(display.isOpen());
        // Exactly one window must be shown, so any other window mapped next to the main window
        // fails the test.
        QTRY_COMPARE_WITH_TIMEOUT(display.shownWindowsOf(process->processId()).size(), 1, 10000);
        const xcb_window_t window = display.shownWindowsOf(process->processId()).first();

        // WM_NORMAL_HINTS: flags, x, y, width, height, minimum width and height, maximum ...
        const QList<quint32> hints = display.cardinals(window, "WM_NORMAL_HINTS");
        // At least nine values are needed to reach the maximum height at index 8.
        QVERIFY(hints.size() >= 9);
        // ICCCM's PMinSize and PMaxSize flag bits; without them a window manager disregards the
        // minimum and maximum fields.
        constexpr quint32 minimumSizeGiven = 1u << 4;
        constexpr quint32 maximumSizeGiven = 1u << 5;
        QVERIFY(hints.at(0) & minimumSizeGiven);
        QVERIFY(hints.at(0) & maximumSizeGiven);
        const QSize minimum(int(hints.at(5)), int(hints.at(6)));
        const QSize maximum(int(hints.at(7)), int(hints.at(8)));
        // Equal minimum and maximum fix the size; the mapped geometry must match it, the width is
        // pinned at 460 and the height only has a floor of 500.
        QCOMPARE(minimum, maximum);
        QCOMPARE(display.size(window), minimum);
        QCOMPARE(minimum.width(), 460);
        QVERIFY(minimum.height() >= 500);

        // _MOTIF_WM_HINTS: flags, functions, decorations ...
        const QList<quint32> motif = display.cardinals(window, "_MOTIF_WM_HINTS");
        QVERIFY(motif.size() >= 3);
        // Bit 0 of the flags says the functions field is meaningful; bit 4 of the functions and
        // bit 6 of the decorations are the maximise function and button, and both must be clear.
        constexpr quint32 functionsGiven = 1u << 0;
        constexpr quint32 maximiseFunction = 1u << 4;
        constexpr quint32 maximiseDecoration = 1u << 6;
        QVERIFY(motif.at(0) & functionsGiven);
        QVERIFY(!(motif.at(1) & maximiseFunction));
        QVERIFY(!(motif.at(2) & maximiseDecoration));
    }
};

// The probe uses raw XCB so it works whatever platform the test uses; qputenv must come before
// QApplication, which picks its platform plugin when it is constructed.
int main(int argc, char **argv)
{
    // The test itself draws off screen; the program it starts shows its windows on the X server.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        // The connection is only a probe, opened and closed at once.
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        g_haveXServer = !xcb_connection_has_error(connection);
        xcb_disconnect(connection);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestProgramWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programwindows.moc"
