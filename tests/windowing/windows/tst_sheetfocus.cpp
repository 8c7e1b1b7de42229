// An alert sheet keeps the keyboard while it is open, even after a click on the window behind it.
// On a real X server the pointer and the keyboard are the server's own (XTest through xdotool)
// and the server decides which window a key goes to. Without one, the offscreen platform stands
// in for a compositor that gives the focus to the surface clicked: the click is a platform mouse
// event, the activation the platform's, and each key goes to the window that has the focus.
#include "tests/support/OwnXServer.h"
#include "windowing/windows/VLAlert.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLContentWindowController.h"
#include "windowing/windows/VLErrorsHandler.h"
#include "windowing/windows/VLSheetRegistry.h"
#include "windowing/windows/VLWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

bool g_haveXServer = false;

// Where the main window lies (no window manager moves it).
const QPoint kMainWindowPosition(100, 80);

// Runs xdotool with the arguments; true when it ran and succeeded.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_s, arguments) == 0;
}

// Everything the server has sent so far has been handled.
void syncWithServer()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    QCoreApplication::processEvents();
}

// A left click where the window system puts it: on the server's pointer, or as the platform's
// own mouse events on the window under the point.
bool clickAt(QWidget *window, const QPoint &global)
{
    if (g_haveXServer) {
        const bool clicked = xdotool(
            {u"mousemove"_s, QString::number(global.x()), QString::number(global.y()), u"click"_s, u"1"_s});
        syncWithServer();
        return clicked;
    }
    QWindow *handle = window->windowHandle();
    const QPoint local = handle->mapFromGlobal(global);
    qt_handleMouseEvent(handle, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, 1000);
    qt_handleMouseEvent(handle, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {}, 1030);
    // The compositor makes the surface clicked the active one.
    handle->requestActivate();
    QCoreApplication::processEvents();
    return true;
}

// A key pressed and released on the keyboard: it goes to the window that has the focus.
bool pressKey(const QString &key)
{
    if (g_haveXServer) {
        const bool pressed = xdotool({u"key"_s, key});
        syncWithServer();
        return pressed;
    }
    static const QHash<QString, Qt::Key> keys{{u"Escape"_s, Qt::Key_Escape},
                                              {u"Tab"_s, Qt::Key_Tab},
                                              {u"space"_s, Qt::Key_Space},
                                              {u"Return"_s, Qt::Key_Return}};
    QWindow *focus = QGuiApplication::focusWindow();
    if (!focus)
        return false;
    QTest::keyClick(focus, keys.value(key), {});
    QCoreApplication::processEvents();
    return true;
}

} // namespace

class TestSheetFocus : public QObject
{
    Q_OBJECT

    std::unique_ptr<VLContentWindowController> m_controller;

    VLWindow *window() const { return m_controller->window(); }

    // Shows the real main window at its place, active, as the user left it.
    bool showMainWindow()
    {
        m_controller = std::make_unique<VLContentWindowController>();
        m_controller->showWindow();
        window()->move(kMainWindowPosition);
        if (!QTest::qWaitForWindowExposed(window()))
            return false;
        window()->activateWindow();
        VLAlertHandler::setMainWindow(window());
        return QTest::qWaitForWindowActive(window());
    }

    // A click of the server's pointer on the main window, below the sheet that hangs from its top.
    bool clickMainWindowBehindTheSheet(QMessageBox *sheet)
    {
        const QRect frame = window()->geometry();
        const QPoint at(frame.left() + 20, frame.bottom() - 20);
        if (sheet->frameGeometry().contains(at))
            return false;
        return clickAt(window(), at);
    }

private slots:
    void initTestCase()
    {
        if (g_haveXServer && QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            QSKIP("xdotool is not installed: nothing can press the X server's keys");
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void cleanup()
    {
        m_controller.reset();
        VLAlertHandler::setMainWindow(nullptr);
    }

    // After a click on the main window behind the sheet, Escape cancels the sheet, Tab moves
    // between its buttons and Space presses the focused one, Return the default one.
    void theSheetKeepsTheKeyboardAfterAClickBehindIt_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("movesFocus");
        QTest::newRow("Escape") << QStringList{u"Escape"_s} << false;
        QTest::newRow("Tab, Space") << QStringList{u"Tab"_s, u"space"_s} << true;
        QTest::newRow("Return") << QStringList{u"Return"_s} << false;
    }

    void theSheetKeepsTheKeyboardAfterAClickBehindIt()
    {
        QFETCH(QStringList, keys);
        QFETCH(bool, movesFocus);
        QVERIFY(showMainWindow());

        std::optional<int> answer;
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            window(), VLErrorsHandler::unsavedItemAlertBeforeStartingOver(u"Report.vault"_s),
            [&answer](int code) { answer = code; });
        QMessageBox *sheet = VLAlertHandler::currentAlert(window());
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QAbstractButton *defaultButton = qobject_cast<QAbstractButton *>(sheet->focusWidget());
        QVERIFY(defaultButton);
        QCOMPARE(defaultButton->text(), u"Save"_s);

        QVERIFY(clickMainWindowBehindTheSheet(sheet));
        QTRY_VERIFY(sheet->isActiveWindow());

        // The answer each button gives, as the alert defines it.
        const QHash<QString, int> codes{{u"Save"_s, VLAlert::defaultReturn},
                                        {u"Don't Save"_s, VLAlert::alternateReturn},
                                        {u"Cancel"_s, VLAlert::otherReturn}};
        int expected = keys.first() == u"Escape" ? VLAlert::otherReturn : VLAlert::defaultReturn;
        for (const QString &key : keys) {
            if (key == u"space") {
                auto *focused = qobject_cast<QAbstractButton *>(sheet->focusWidget());
                QVERIFY(focused);
                expected = codes.value(focused->text(), 99);
            }
            QVERIFY(pressKey(key));
            if (key == u"Tab" && movesFocus)
                QTRY_VERIFY(sheet->focusWidget() != defaultButton);
        }
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, expected);
        if (movesFocus)
            QVERIFY(expected != VLAlert::defaultReturn);
        QTRY_VERIFY(!VLSheetRegistry::instance().isSheetOpen(window()));
    }
};

int main(int argc, char **argv)
{
    // On the X server that ctest gives the test, when there is one; offscreen otherwise.
    g_haveXServer = useOwnXServerWhenThereIsOne();
    QApplication application(argc, argv);
    TestSheetFocus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sheetfocus.moc"
