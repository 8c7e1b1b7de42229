#include "ProgramTestSupport.h"
#include "ScreenTestSupport.h"

#include "controls/VLRoundedButton.h"
#include "engine/archive/VLArchiveWriter.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/channel/VLInstanceChannel.h"
#include "screens/VLDropViewController.h"
#include "screens/VLEncryptViewController.h"
#include "screens/VLEncryptingViewController.h"
#include "screens/VLStalledStop.h"
#include "tests/support/OwnXServer.h"
#include "tests/support/TestFuse.h"

#include "platform/dispatch/RepeatingTimer.h"

#include <QApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

bool g_haveXServer = false;

const char *const programRole = "VAULTINE_HUNG_MOUNT_PROGRAM";
const char *const sourceVariable = "VAULTINE_HUNG_MOUNT_SOURCE";
const char *const daemonVariable = "VAULTINE_HUNG_MOUNT_DAEMON";

// The shown top-level windows of a process, as an X client sees them on the test's own server.
QList<xcb_window_t> shownWindowsOf(qint64 pid)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    QList<xcb_window_t> windows;
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return windows;
    }
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_property_reply_t *owner = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = owner && xcb_get_property_value_length(owner) == 4
                              && *static_cast<const quint32 *>(xcb_get_property_value(owner)) == quint32(pid);
            std::free(owner);
            if (!ours)
                continue;
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                windows << children[i];
            std::free(attributes);
        }
        std::free(tree);
    }
    xcb_disconnect(connection);
    return windows;
}

// Whether a thread of this process waits in the kernel for the FUSE file system's answer.
bool aThreadWaitsOnTheMount()
{
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile channel(tasks.filePath(task) + u"/wchan"_s);
        if (channel.open(QIODevice::ReadOnly) && channel.readAll() == "request_wait_answer")
            return true;
    }
    return false;
}

} // namespace

// The second quit on a user-space mount that stopped answering, with the real program in a
// process of its own: the encryption's thread waits in a read of its source on the mount, in the
// kernel, where no signal reaches it. The process cannot end until the mount answers; its
// window must go all the same, a new launch must not hand itself over to it, and the next launch
// must empty its work folder.
class TestHungMountQuit : public QObject
{
    Q_OBJECT

    static void pressQuit(Program &program)
    {
        QTest::keyClick(program.window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    }

    // In the process the test started: encrypts the file on the mount, holds the mount at the
    // job's first read of it, Quit Anyway, waits past the stop's patience, and quits again.
    // Returning is a failure.
    static void playTheProgramOnAHungMount()
    {
        AnalyticsCollector analytics;
        // Later launches hand their files over here, as to the program.
        VLInstanceChannel channel;
        QVERIFY(channel.listen());
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        program.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.window));

        // The mount stops answering as the job first reads the file: that read, and every later
        // one, waits in the kernel.
        const pid_t daemon = pid_t(qEnvironmentVariableIntValue(daemonVariable));
        std::atomic<bool> held = false;
        VLArchiveWriter::setSourceReadHook([daemon, &held](const QString &, quint64) {
            if (held.exchange(true))
                return;
            ::kill(daemon, SIGUSR1);
            // The file system takes the signal before the read reaches it.
            std::this_thread::sleep_for(300ms);
        });
        program.delegate.applicationOpenFiles({qEnvironmentVariable(sourceVariable)});
        VLEncryptViewController *password = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (password = qobject_cast<VLEncryptViewController *>(program.navigation->topViewController().get())), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(program.window->focusWidget(), password->passwordField(), 30000);
        QTest::keyClicks(program.window->focusWidget(), u"pw"_s);
        QTest::keyClick(program.window->focusWidget(), Qt::Key_Return);
        VLEncryptingViewController *screen = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (screen = qobject_cast<VLEncryptingViewController *>(program.navigation->topViewController().get())),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT(held.load(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(aThreadWaitsOnTheMount(), 10000);
        const QPointer<QLabel> status = screen->statusTextField();
        const QPointer<VLRoundedButton> stop = screen->stopButton();

        platform::ManualTimers timers;
        VLAlertHandler::setNextAnswer(VLAlert::defaultReturn); // "Quit Anyway"
        pressQuit(program);
        QTRY_VERIFY(VLAlertHandler::lastAlert());
        QTRY_VERIFY(!stop->isEnabled());
        timers.advance(VLStalledStop::patience);
        QCOMPARE(status->text(), VLStalledStop::waitingText());
        std::puts("quitting");
        std::fflush(stdout);
        pressQuit(program);
        QFAIL("The second quit did not end the program.");
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        VLContentWindowController::setRootViewControllerFactory(
            [] { return VLViewControllerPtr(VLViewController::create<VLDropViewController>()); });
    }

    void cleanupTestCase() { VLContentWindowController::setRootViewControllerFactory({}); }

    void theSecondQuitLetsGoOfTheWindowAndTheWorkFolder_data()
    {
        QTest::addColumn<bool>("settingsOnTheMount");
        // The mount's reads never return; its status calls still do.
        QTest::newRow("reads hang") << false;
        // The home is on the mount: the settings file's status hangs too.
        QTest::newRow("reads and status hang, the settings on the mount") << true;
    }

    void theSecondQuitLetsGoOfTheWindowAndTheWorkFolder()
    {
        QFETCH(bool, settingsOnTheMount);
        if (qEnvironmentVariableIsSet(programRole)) {
            playTheProgramOnAHungMount();
            return;
        }
        QTemporaryDir root;
        const QString backing = root.filePath(u"backing"_s);
        const QString mount = root.filePath(u"mount"_s);
        QByteArray block(4 << 20, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        QVERIFY(writeFile(backing + u"/Scans/tax-return.pdf"_s, block));
        QVERIFY(QDir().mkpath(backing + u"/config"_s));
        // Reads served straight from the file system, never from the page cache: a reader that
        // waits for one cannot be killed, as on a hard-mounted share.
        QStringList options{u"--direct-io"_s, u"--hold-reads"_s};
        if (settingsOnTheMount)
            options << u"--hold-status"_s;
        TestFuse fuse(backing, mount, options);
        if (!fuse.isMounted())
            QSKIP(qPrintable(fuse.reason()));

        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(programRole), u"1"_s);
        environment.insert(QString::fromLatin1(sourceVariable), mount + u"/Scans/tax-return.pdf"_s);
        environment.insert(QString::fromLatin1(daemonVariable), QString::number(fuse.daemonPid()));
        if (settingsOnTheMount)
            environment.insert(u"XDG_CONFIG_HOME"_s, mount + u"/config"_s);
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(), {u"theSecondQuitLetsGoOfTheWindowAndTheWorkFolder:"_s
                                                                + QString::fromUtf8(QTest::currentDataTag())});
        QVERIFY(program.waitForStarted());
        const auto end = qScopeGuard([&program, &fuse] {
            // The mount answers again: the hung read returns and the process can end.
            fuse.release();
            if (!program.waitForFinished(30000))
                program.kill();
        });
        QByteArray output;
        const bool quitting = QTest::qWaitFor(
            [&] {
                output += program.readAll();
                return output.contains("quitting\n") || program.state() == QProcess::NotRunning;
            },
            120000);
        QVERIFY2(quitting && output.contains("quitting\n"), output.constData());
        QVERIFY(!QTest::currentTestFailed());

        // The window goes at once, whatever the hung thread waits on.
        if (g_haveXServer) {
            const bool gone = QTest::qWaitFor([&program] { return shownWindowsOf(program.processId()).isEmpty(); },
                                              5000);
            output += program.readAll();
            QVERIFY2(gone, output.constData());
        }
        // The hung process is still there, and still holds the file it reads on the mount.
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(workFolders().size(), 1);
        // A launch finds nobody to hand its files to, at once, and starts on its own.
        QCOMPARE(VLInstanceChannel::sendToRunningInstance(VLInstanceChannel::Kind::OpenFiles, {u"/tmp/x"_s}),
                 VLInstanceChannel::HandOver::NoInstance);

        // The next launch starts and empties the work folder the hung process made.
        Program next;
        QTRY_VERIFY_WITH_TIMEOUT(workFolders().isEmpty(), 10000);
    }
};

int main(int argc, char **argv)
{
    g_haveXServer = useOwnXServerWhenThereIsOne();
    QApplication application(argc, argv);
    TestHungMountQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hungmountquit.moc"
