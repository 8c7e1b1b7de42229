#include "ProgramTestSupport.h"
#include "ScreenTestSupport.h"
#include "tests/screens/FlowTestSupport.h"

#include "controls/VLRoundedButton.h"
#include "engine/archive/VLArchiveOutput.h"
#include "engine/archive/VLArchiveReader.h"
#include "engine/archive/VLArchiveWriter.h"
#include "engine/jobs/VLDezerider.h"
#include "engine/jobs/VLVedidador.h"
#include "screens/VLDropViewController.h"
#include "screens/VLEncryptViewController.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLEncryptedViewController.h"
#include "screens/VLEncryptingViewController.h"
#include "screens/VLStalledStop.h"
#include "screens/decrypt/VLDecryptViewController.h"
#include "screens/decrypt/VLDecryptedViewController.h"
#include "screens/decrypt/VLDecryptingViewController.h"
#include "windowing/windows/VLSavePanel.h"
#include "windowing/windows/VLTerminatorProxy.h"

#include "platform/core/ImmediateExit.h"
#include "platform/dispatch/RepeatingTimer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Set in the process that a test starts of itself to play the program.
static const char *const programRole = "VAULTINE_QUIT_TEST_PROGRAM";

// Where a job's thread is held: every write into its work folder (the container it saves, the
// items it restores), or every read of what it works from (the source files it saves, the
// container it restores), waits until the test lets it go.
enum class Held { Writes, Reads };

class HeldJob final
{
public:
    explicit HeldJob(Held where = Held::Writes)
    {
        if (where == Held::Writes) {
            VLArchiveOutput::setWriteHook([this](const QString &, quint64) { hold(); });
            VLArchiveReader::setRestoreWriteHook([this](const QString &, quint64) { hold(); });
        } else {
            VLArchiveWriter::setSourceReadHook([this](const QString &, quint64) { hold(); });
            VLArchiveReader::setRestoreReadHook([this](const QString &, quint64) { hold(); });
        }
    }
    ~HeldJob()
    {
        release();
        VLArchiveOutput::setWriteHook({});
        VLArchiveReader::setRestoreWriteHook({});
        VLArchiveWriter::setSourceReadHook({});
        VLArchiveReader::setRestoreReadHook({});
    }
    Q_DISABLE_COPY_MOVE(HeldJob)

    // A thread of the job waits in one of its reads or writes.
    bool reached() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reached;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.wait(lock, [this] { return m_released; });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_released = false;
};

// Quitting from each screen that guards it, as a user meets it: the program with its quit
// clean-up, Ctrl+Q in the main window, the real jobs on the real clock. A question the user
// cancels keeps what it guards, and so does the next quit, which asks again.
class TestQuitFlows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QUrl m_smallContainer; // restores at once
    QUrl m_bulkContainer;  // restores for a while

    QString smallFolder() const { return m_dir.filePath(u"Small"_s); }
    QString bulkFolder() const { return m_dir.filePath(u"Bulk"_s); }

    static void pressQuit(Program &program)
    {
        QTest::keyClick(program.window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    }

    // Quits as a user does: Ctrl+Q, or the window's close button.
    static void askToQuit(Program &program, bool closeWindow)
    {
        if (closeWindow)
            program.window->close();
        else
            pressQuit(program);
    }

    // Shows the program's window and makes it the active one, as a window manager would.
    static bool showActive(Program &program)
    {
        if (!QTest::qWaitForWindowExposed(program.window))
            return false;
        program.window->activateWindow();
        return QTest::qWaitForWindowActive(program.window);
    }

    static void typeEncryptPassword(Program &program)
    {
        VLEncryptViewController *password = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (password = qobject_cast<VLEncryptViewController *>(program.navigation->topViewController().get())), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(program.window->focusWidget(), password->passwordField(), 30000);
        QTest::keyClicks(program.window->focusWidget(), u"pw"_s);
        QTest::keyClick(program.window->focusWidget(), Qt::Key_Return);
    }

    static void typeDecryptPassword(Program &program)
    {
        VLDecryptViewController *password = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (password = qobject_cast<VLDecryptViewController *>(program.navigation->topViewController().get())), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), password->passwordTextField(), 30000);
        for (const QChar c : u"pw"_s)
            QTest::keyClick(program.window->windowHandle(), c.toLatin1());
        QTest::keyClick(program.window->windowHandle(), Qt::Key_Return);
    }

    // In the process the test started: the program encrypts or decrypts, its job's thread is
    // held in a read or write that never returns, Quit Anyway stops it, the stop waits past its
    // patience, and a second quit must end the process. Returning is a failure.
    void playTheProgramWithAHangingJob(bool decrypt, Held where)
    {
        AnalyticsCollector analytics;
        Program program;
        QVERIFY(showActive(program));
        // Never let go: the job's thread hangs until the process ends.
        auto *held = new HeldJob(where);
        QPointer<QLabel> status;
        QPointer<VLRoundedButton> stop;
        if (decrypt) {
            program.delegate.applicationOpenFiles({m_bulkContainer.toLocalFile()});
            typeDecryptPassword(program);
            auto *screen = waitForTop<VLDecryptingViewController>(program);
            QVERIFY(screen);
            status = screen->statusTextField();
            stop = screen->stopButton();
        } else {
            program.delegate.applicationOpenFiles({bulkFolder()});
            typeEncryptPassword(program);
            auto *screen = waitForTop<VLEncryptingViewController>(program);
            QVERIFY(screen);
            status = screen->statusTextField();
            stop = screen->stopButton();
        }
        QTRY_VERIFY(held->reached());
        platform::ManualTimers timers;
        VLAlertHandler::setNextAnswer(VLAlert::defaultReturn); // "Quit Anyway"
        pressQuit(program);
        QTRY_VERIFY(VLAlertHandler::lastAlert());
        QTRY_VERIFY(!stop->isEnabled());
        timers.advance(VLStalledStop::patience);
        QCOMPARE(status->text(), VLStalledStop::waitingText());
        pressQuit(program);
        QFAIL("The second quit did not end the program.");
    }

    template <class Screen>
    static Screen *waitForTop(Program &program, int timeoutMs = 30000)
    {
        Screen *screen = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                screen = qobject_cast<Screen *>(program.navigation->topViewController().get());
                return screen && program.navigation->canNavigate();
            },
            timeoutMs);
        return shown ? screen : nullptr;
    }

    // A job on the bulk data, begun through the window, and its progress screen's parts.
    struct BulkJob
    {
        VLViewController *progress = nullptr; // null when the screen did not come
        VLRoundedButton *stop = nullptr;
        QPointer<QLabel> status;
        std::function<bool()> running;
        // The job's failure report, as one of its threads would send it while others still write.
        std::function<void()> fail;
    };

    BulkJob startBulkJob(Program &program, bool decrypt)
    {
        BulkJob job;
        const VLError failure(u"VLEncryptedArchiveErrorDomain"_s, 1009);
        if (decrypt) {
            program.delegate.applicationOpenFiles({m_bulkContainer.toLocalFile()});
            typeDecryptPassword(program);
            auto *screen = waitForTop<VLDecryptingViewController>(program);
            if (!screen)
                return job;
            job = {screen, screen->stopButton(), screen->statusTextField(),
                   [dezerider = screen->dezerider()] { return dezerider->isRunning(); },
                   [screen, failure] { screen->dezeriderDidFailedWithError(screen->dezerider(), failure); }};
        } else {
            program.delegate.applicationOpenFiles({bulkFolder()});
            typeEncryptPassword(program);
            auto *screen = waitForTop<VLEncryptingViewController>(program);
            if (!screen)
                return job;
            job = {screen, screen->stopButton(), screen->statusTextField(),
                   [vedidador = screen->vedidador()] { return vedidador->isRunning(); },
                   [screen, failure] { screen->vedidadorDidFailedWithError(screen->vedidador(), failure); }};
        }
        return job;
    }

    // Ends a bulk job as the user or the job does: "quit" answers the quit question with Quit
    // Anyway, "stop" presses Stop, anything else fails the job and answers its alert.
    static void endJob(Program &program, const BulkJob &job, const QString &how)
    {
        if (how == u"quit") {
            VLAlertHandler::setNextAnswer(VLAlert::defaultReturn); // "Quit Anyway"
            pressQuit(program);
            QTRY_VERIFY(VLAlertHandler::lastAlert());
        } else if (how == u"stop") {
            QTest::mouseClick(job.stop, Qt::LeftButton, {}, job.stop->rect().center());
        } else {
            VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
            std::thread(job.fail).join();
            QTRY_VERIFY(VLAlertHandler::lastAlert());
        }
    }

    // A job on the small data, begun through the window; it answers whether the job's threads
    // have ended within a bound (without running the event loop), and is empty when the progress
    // screen did not come.
    std::function<bool(std::chrono::milliseconds)> startSmallJob(Program &program, bool decrypt)
    {
        if (decrypt) {
            program.delegate.applicationOpenFiles({m_smallContainer.toLocalFile()});
            typeDecryptPassword(program);
            auto *screen = waitForTop<VLDecryptingViewController>(program);
            if (!screen)
                return {};
            return
                [job = screen->dezerider()](std::chrono::milliseconds bound) { return job->waitUntilStopped(bound); };
        }
        program.delegate.applicationOpenFiles({smallFolder()});
        typeEncryptPassword(program);
        auto *screen = waitForTop<VLEncryptingViewController>(program);
        if (!screen)
            return {};
        return [job = screen->vedidador()](std::chrono::milliseconds bound) { return job->waitUntilStopped(bound); };
    }

    // The question the window shows once a quit has asked one, or null.
    static QMessageBox *openQuestion(Program &program)
    {
        if (!QTest::qWaitFor([&program] { return VLAlertHandler::currentAlert(program.window) != nullptr; }))
            return nullptr;
        return VLAlertHandler::currentAlert(program.window);
    }

    // What the result screen on top holds; empty while no result screen is on top.
    static QString resultOnTop(Program &program)
    {
        VLViewController *top = program.navigation->topViewController().get();
        if (auto *encrypted = qobject_cast<VLEncryptedViewController *>(top))
            return encrypted->encryptedFileURL().toLocalFile();
        if (auto *decrypted = qobject_cast<VLDecryptedViewController *>(top))
            return decrypted->decryptedItemURL().toLocalFile();
        return {};
    }

    // How often the quit's clean-up has reported the quit.
    static qsizetype appQuits(const AnalyticsCollector &analytics)
    {
        return std::ranges::count_if(analytics.events(), [](const SentHit &hit) { return hit.action == u"App Quit"; });
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(smallFolder() + u"/notes.txt"_s, "Day one: rain.\n"));
        QVERIFY(writeFile(smallFolder() + u"/photos/beach.raw"_s, QByteArray(3000, 'b')));
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 64; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            QVERIFY(writeFile(bulkFolder() + u"/part-%1.bin"_s.arg(i), block));
        }
        m_smallContainer = makeContainer({QUrl::fromLocalFile(smallFolder())}, m_dir.filePath(u"small.vault"_s),
                                         u"pw"_s);
        m_bulkContainer = makeContainer({QUrl::fromLocalFile(bulkFolder())}, m_dir.filePath(u"bulk.vault"_s), u"pw"_s);
        QVERIFY(m_smallContainer.isValid());
        QVERIFY(m_bulkContainer.isValid());
        VLContentWindowController::setRootViewControllerFactory(
            [] { return VLViewControllerPtr(VLViewController::create<VLDropViewController>()); });
    }

    void init()
    {
        VLTempCleaner::sharedInstance().sync_clean();
        VLAlertHandler::clearLastAlert();
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        proxy->setTerminator(nullptr);
        proxy->setState(VLTerminatorProxy::VLTerminationStateUndetermined);
    }

    void cleanup()
    {
        VLTerminatorProxy::sharedInstance()->setExitHandler([] { QCoreApplication::exit(0); });
        VLTerminatorProxy::sharedInstance()->setImmediateExitHandler([] { platform::exitImmediately(0); });
        VLTempCleaner::sharedInstance().sync_clean();
    }

    void cleanupTestCase() { VLContentWindowController::setRootViewControllerFactory({}); }

    void aCancelledQuitKeepsTheWorkAndTheNextQuitAsksAgain_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("keep");       // the answer that keeps the work
        QTest::addColumn<int>("quit");       // the answer that quits
        QTest::addColumn<bool>("saveFails"); // Save: the panel's place cannot take the item
        const int cancel = VLAlert::otherReturn;
        const int save = VLAlert::defaultReturn;
        const int dontSave = VLAlert::alternateReturn;
        const int quitAnyway = VLAlert::defaultReturn;
        const int keepRunning = VLAlert::alternateReturn;
        QTest::newRow("encrypt progress: Cancel") << u"encrypting"_s << keepRunning << quitAnyway << false;
        QTest::newRow("encrypted result: Cancel") << u"encrypted"_s << cancel << dontSave << false;
        QTest::newRow("encrypted result: Save, panel cancelled") << u"encrypted"_s << save << dontSave << false;
        QTest::newRow("encrypted result: Save, the move fails") << u"encrypted"_s << save << dontSave << true;
        QTest::newRow("decrypt progress: Cancel") << u"decrypting"_s << keepRunning << quitAnyway << false;
        QTest::newRow("decrypted result: Cancel") << u"decrypted"_s << cancel << dontSave << false;
        QTest::newRow("decrypted result: Save, panel cancelled") << u"decrypted"_s << save << dontSave << false;
        QTest::newRow("decrypted result: Save, the move fails") << u"decrypted"_s << save << dontSave << true;
    }

    void aCancelledQuitKeepsTheWorkAndTheNextQuitAsksAgain()
    {
        QFETCH(QString, screen);
        QFETCH(int, keep);
        QFETCH(int, quit);
        QFETCH(bool, saveFails);
        AnalyticsCollector analytics;
        Program program;
        QVERIFY(showActive(program));

        // Brings the flow to the screen; `kept` tells whether what it guards is still there, and
        // `running` whether a job still works in the work folders.
        std::function<bool()> kept;
        std::function<bool()> running = [] { return false; };
        if (screen == u"encrypting") {
            program.delegate.applicationOpenFiles({bulkFolder()});
            typeEncryptPassword(program);
            auto *progress = waitForTop<VLEncryptingViewController>(program);
            QVERIFY(progress);
            VLVedidador *job = progress->vedidador();
            kept = [job] { return !job->isCancelled() && !workFolders().isEmpty(); };
            running = [job] { return job->isRunning(); };
        } else if (screen == u"encrypted") {
            program.delegate.applicationOpenFiles({smallFolder()});
            typeEncryptPassword(program);
            auto *result = waitForTop<VLEncryptedViewController>(program);
            QVERIFY(result);
            const QString container = result->encryptedFileURL().toLocalFile();
            kept = [container] { return QFileInfo::exists(container); };
        } else if (screen == u"decrypting") {
            program.delegate.applicationOpenFiles({m_bulkContainer.toLocalFile()});
            typeDecryptPassword(program);
            auto *progress = waitForTop<VLDecryptingViewController>(program);
            QVERIFY(progress);
            VLDezerider *job = progress->dezerider();
            kept = [job] { return !job->isCancelled() && !workFolders().isEmpty(); };
            running = [job] { return job->isRunning(); };
        } else {
            program.delegate.applicationOpenFiles({m_smallContainer.toLocalFile()});
            typeDecryptPassword(program);
            auto *result = waitForTop<VLDecryptedViewController>(program);
            QVERIFY(result);
            const QString item = result->decryptedItemURL().toLocalFile();
            kept = [item] { return QFileInfo::exists(item); };
        }
        QVERIFY(kept());

        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        int exits = 0;
        bool ranAtExit = false;
        proxy->setExitHandler([&] {
            ++exits;
            ranAtExit = running();
        });

        // Twice: the question, kept; the same question again, kept again.
        QString question;
        for (int round = 0; round < 2; ++round) {
            VLAlertHandler::clearLastAlert();
            VLAlertHandler::setNextAnswer(keep);
            if (saveFails) {
                // Below a plain file: the move fails, and its alert is answered too.
                VLSavePanel::setNextFileName(m_dir.filePath(u"Small/notes.txt/kept"_s));
                VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
            } else if (keep == VLAlert::defaultReturn) {
                VLSavePanel::setNextFileName(QString());
            }
            VLSavePanel::clearLastProposedName();
            pressQuit(program);
            QTRY_VERIFY(VLAlertHandler::lastAlert());
            if (saveFails) {
                // Only the question's Save opens this panel; the failed move's alert came last.
                QTRY_VERIFY(VLSavePanel::lastProposedName());
                QTRY_VERIFY(!VLAlertHandler::lastAlert()->messageText().contains(u"before quitting"_s));
            } else {
                if (round == 0)
                    question = VLAlertHandler::lastAlert()->messageText();
                QCOMPARE(VLAlertHandler::lastAlert()->messageText(), question);
            }
            QTRY_COMPARE(proxy->state(), qint64(VLTerminatorProxy::VLTerminationStateUndetermined));
            QCoreApplication::processEvents();
            QCOMPARE(exits, 0);
            QVERIFY(kept());
        }

        // The answer that quits: the job stops before the work folders are emptied.
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(quit);
        pressQuit(program);
        QTRY_COMPARE(exits, 1);
        if (!saveFails)
            QCOMPARE(VLAlertHandler::lastAlert()->messageText(), question);
        QVERIFY(!VLAlertHandler::isSheetOpen(program.window));
        QVERIFY(!ranAtExit);
        QVERIFY(workFolders().isEmpty());
    }

    // Stop and Quit Anyway while the job is held in a write: the window goes on answering and
    // shows that it stops, and the work folders are emptied (and the quit goes on) only once the
    // job has let go of them.
    // A quit's own clean-up empties the work folders too: the rows that stop or fail without a
    // quit show that the stop's clean-up does it.
    void stoppingWaitsForTheJobWithoutHoldingTheWindow_data()
    {
        QTest::addColumn<bool>("decrypt");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("quitMeanwhile"); // a further quit while the job stops
        for (const bool decrypt : {false, true}) {
            const QString flow = decrypt ? u"decrypt"_s : u"encrypt"_s;
            QTest::addRow("%s: Stop", qPrintable(flow)) << decrypt << u"stop"_s << false;
            QTest::addRow("%s: Stop, then a quit", qPrintable(flow)) << decrypt << u"stop"_s << true;
            QTest::addRow("%s: Quit Anyway", qPrintable(flow)) << decrypt << u"quit"_s << true;
            QTest::addRow("%s: a failure", qPrintable(flow)) << decrypt << u"failure"_s << false;
            QTest::addRow("%s: a failure, then a quit", qPrintable(flow)) << decrypt << u"failure"_s << true;
        }
    }

    void stoppingWaitsForTheJobWithoutHoldingTheWindow()
    {
        QFETCH(bool, decrypt);
        QFETCH(QString, how);
        QFETCH(bool, quitMeanwhile);
        const bool quit = how == u"quit";
        AnalyticsCollector analytics;
        Program program;
        QVERIFY(showActive(program));
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        HeldJob held;

        const BulkJob job = startBulkJob(program, decrypt);
        QVERIFY(job.progress);
        VLViewController *progress = job.progress;
        VLRoundedButton *stop = job.stop;
        const std::function<bool()> &running = job.running;
        const QPointer<VLViewController> guarded(progress);
        QTRY_VERIFY(held.reached());
        const QStringList folders = workFolders();
        QCOMPARE(folders.size(), 1);

        int exits = 0;
        bool ranAtExit = false;
        proxy->setExitHandler([&] {
            ++exits;
            ranAtExit = guarded && running();
        });
        // However slow the machine, the stop stays young here: a further quit waits for it.
        platform::ManualTimers stopPatience;
        endJob(program, job, how);
        if (QTest::currentTestFailed())
            return;
        if (how == u"failure")
            QCOMPARE(VLAlertHandler::lastAlert()->messageText(), u"File verification failed."_s);

        // The window answers while the job is still held, and shows that it is stopping.
        bool answered = false;
        QMetaObject::invokeMethod(
            program.window, [&answered] { answered = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(answered);
        QVERIFY(guarded);
        QVERIFY(running());
        QCOMPARE(program.navigation->topViewController().get(), progress);
        QVERIFY(!stop->isEnabled());
        // Nothing is pulled from under the job, and the quit waits for it.
        QCOMPARE(workFolders(), folders);
        QCOMPARE(exits, 0);
        if (quitMeanwhile) {
            // A further quit meanwhile asks nothing and quits no sooner.
            VLAlertHandler::clearLastAlert();
            pressQuit(program);
            QCoreApplication::processEvents();
            QCOMPARE(exits, 0);
            QVERIFY(!VLAlertHandler::lastAlert());
        }

        held.release();
        if (quitMeanwhile) {
            QTRY_COMPARE(exits, 1);
            QVERIFY(!ranAtExit);
            QTRY_VERIFY(workFolders().isEmpty());
        } else {
            // No quit comes to empty the work folders: the screen's own clean-up does, once
            // the job has stopped, and the screen goes.
            QTRY_VERIFY(program.navigation->topViewController().get() != progress);
            QTRY_VERIFY(workFolders().isEmpty());
            QCOMPARE(exits, 0);
        }
        if (!quit)
            QTRY_VERIFY(program.navigation->topViewController().get() != progress);
    }

    // The job's thread hangs for good in the file system (a write of its result, or a read of
    // what it works from, never returns): once the stop has waited a few seconds the screen says
    // that it waits for the disk, and a quit, or closing the window, then ends the program at
    // once, leaving the work folder to the next launch. A quit before that still waits for the job.
    void aStopThatHangsLetsTheNextQuitEndTheProgram_data()
    {
        QTest::addColumn<bool>("decrypt");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closeWindow");
        QTest::addColumn<Held>("where");
        for (const bool decrypt : {false, true}) {
            const QString flow = decrypt ? u"decrypt"_s : u"encrypt"_s;
            QTest::addRow("%s: Stop", qPrintable(flow)) << decrypt << u"stop"_s << false << Held::Writes;
            QTest::addRow("%s: Quit Anyway", qPrintable(flow)) << decrypt << u"quit"_s << false << Held::Writes;
            QTest::addRow("%s: a failure", qPrintable(flow)) << decrypt << u"failure"_s << false << Held::Writes;
            QTest::addRow("%s: Stop, the window closed", qPrintable(flow))
                << decrypt << u"stop"_s << true << Held::Writes;
            // Held in a read: of the container on a share that stopped answering, of a source
            // file on a hung mount.
            QTest::addRow("%s: Quit Anyway, held in a read", qPrintable(flow))
                << decrypt << u"quit"_s << false << Held::Reads;
            QTest::addRow("%s: Stop, the window closed, held in a read", qPrintable(flow))
                << decrypt << u"stop"_s << true << Held::Reads;
        }
    }

    void aStopThatHangsLetsTheNextQuitEndTheProgram()
    {
        QFETCH(bool, decrypt);
        QFETCH(QString, how);
        QFETCH(bool, closeWindow);
        QFETCH(Held, where);
        AnalyticsCollector analytics;
        Program program;
        QVERIFY(showActive(program));
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        HeldJob held(where);

        const BulkJob job = startBulkJob(program, decrypt);
        QVERIFY(job.progress);
        VLRoundedButton *stop = job.stop;
        const QPointer<QLabel> status = job.status;
        const std::function<bool()> &running = job.running;
        QTRY_VERIFY(held.reached());
        const QStringList folders = workFolders();
        QCOMPARE(folders.size(), 1);

        int exits = 0;
        int immediateExits = 0;
        proxy->setExitHandler([&exits] { ++exits; });
        proxy->setImmediateExitHandler([&immediateExits] { ++immediateExits; });
        // The stop's patience runs on these.
        platform::ManualTimers timers;
        endJob(program, job, how);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(!stop->isEnabled());

        // Young, the stop holds a quit.
        timers.advance(VLStalledStop::patience - 1ms);
        pressQuit(program);
        QCoreApplication::processEvents();
        QVERIFY(status->isHidden() || status->text() != VLStalledStop::waitingText());
        QCOMPARE(immediateExits, 0);
        QCOMPARE(exits, 0);

        timers.advance(1ms);
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), VLStalledStop::waitingText());
        QVERIFY(running());
        askToQuit(program, closeWindow);
        QCOMPARE(immediateExits, 1);
        // Nothing of the usual way out ran: the work folder stays for the next launch.
        QCOMPARE(exits, 0);
        QCOMPARE(workFolders(), folders);

        // The disk answers after all: the screen waits for its stop like any other, and the
        // held quit goes on.
        held.release();
        QTRY_VERIFY(!running());
        QTRY_VERIFY(!status || status->isHidden());
        QTRY_COMPARE(exits, 1);
        QTRY_VERIFY(workFolders().isEmpty());
        QCOMPARE(immediateExits, 1);
    }

    // The program's own way out, in a process of its own: the second quit ends it although a job's
    // thread is blocked for good, and the next launch leaves no work file.
    void theSecondQuitEndsTheProgramWhileItsJobHangs_data()
    {
        QTest::addColumn<bool>("decrypt");
        QTest::addColumn<Held>("where");
        QTest::newRow("encrypt, held in a write of the container") << false << Held::Writes;
        QTest::newRow("encrypt, held in a read of a source file") << false << Held::Reads;
        QTest::newRow("decrypt, held in a read of the container") << true << Held::Reads;
    }

    void theSecondQuitEndsTheProgramWhileItsJobHangs()
    {
        QFETCH(bool, decrypt);
        QFETCH(Held, where);
        if (qEnvironmentVariableIsSet(programRole)) {
            playTheProgramWithAHangingJob(decrypt, where);
            return;
        }
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(programRole), u"1"_s);
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(),
                      {u"theSecondQuitEndsTheProgramWhileItsJobHangs:"_s + QString::fromUtf8(QTest::currentDataTag())});
        QVERIFY(program.waitForStarted());
        const bool ended = program.waitForFinished(180000);
        const QByteArray output = program.readAll();
        if (!ended)
            program.kill();
        QVERIFY2(ended, output.constData());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, output.constData());
        // The log was written out on the way.
        QVERIFY2(output.contains("[Terminator]: the stopped job does not answer"), output.constData());
        // What it wrote stayed; the next launch empties it.
        QCOMPARE(workFolders().size(), 1);
        Program next;
        QTRY_VERIFY(workFolders().isEmpty());
    }

    // Ctrl+Q or the window's close button while the job runs, its question left open, and the job
    // finishes behind it: the question goes, and the quit goes on at the result screen, whose own
    // question is answered as any quit from there. The quit's clean-up runs once, at the end.
    void aQuitAskedDuringTheJobGoesOnAtTheResult_data()
    {
        QTest::addColumn<bool>("decrypt");
        QTest::addColumn<bool>("closeWindow");
        QTest::addColumn<QString>("answer"); // in the result screen's question
        for (const bool decrypt : {false, true}) {
            const char *flow = decrypt ? "decrypt" : "encrypt";
            QTest::addRow("%s: Ctrl+Q, Don't Save", flow) << decrypt << false << u"Don't Save"_s;
            QTest::addRow("%s: close button, Don't Save", flow) << decrypt << true << u"Don't Save"_s;
            QTest::addRow("%s: Ctrl+Q, Save", flow) << decrypt << false << u"Save"_s;
            QTest::addRow("%s: close button, Cancel", flow) << decrypt << true << u"Cancel"_s;
            QTest::addRow("%s: Ctrl+Q, Cancel", flow) << decrypt << false << u"Cancel"_s;
        }
    }

    void aQuitAskedDuringTheJobGoesOnAtTheResult()
    {
        QFETCH(bool, decrypt);
        QFETCH(bool, closeWindow);
        QFETCH(QString, answer);
        AnalyticsCollector analytics;
        Program program;
        QVERIFY(showActive(program));
        int exits = 0;
        VLTerminatorProxy::sharedInstance()->setExitHandler([&exits] { ++exits; });

        // The job is held until its question is open.
        HeldJob held;
        QVERIFY(startSmallJob(program, decrypt));
        QTRY_VERIFY(held.reached());
        askToQuit(program, closeWindow);
        const QPointer<QMessageBox> question = openQuestion(program);
        QVERIFY(question);
        QCOMPARE(question->text(), u"Are you sure you want to quit?"_s);
        held.release();

        // The job finishes on the real clock; the result screen comes, and its question takes the
        // place of the progress screen's.
        QString result;
        QTRY_VERIFY_WITH_TIMEOUT(!(result = resultOnTop(program)).isEmpty(), 30000);
        QTRY_VERIFY(question.isNull() || !question->isVisible());
        QMessageBox *saveQuestion = nullptr;
        QTRY_VERIFY((saveQuestion = VLAlertHandler::currentAlert(program.window)) && saveQuestion != question);
        QCOMPARE(saveQuestion->text(),
                 u"Do you want to save a copy of \"%1\" before quitting?"_s.arg(QFileInfo(result).fileName()));
        QCOMPARE(exits, 0);
        QCOMPARE(appQuits(analytics), 0);
        QVERIFY(QFileInfo::exists(result));

        QTemporaryDir saveDir;
        const QString saved = saveDir.filePath(QFileInfo(result).fileName());
        if (answer == u"Save")
            VLSavePanel::setNextFileName(saved);
        QAbstractButton *button = alertButtonTitled(saveQuestion, answer);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        if (answer == u"Cancel") {
            // The result stays, and the next quit asks it again.
            QTRY_VERIFY(!VLAlertHandler::isSheetOpen(program.window));
            QCoreApplication::processEvents();
            QCOMPARE(exits, 0);
            QCOMPARE(appQuits(analytics), 0);
            QVERIFY(QFileInfo::exists(result));
            // Nothing here gives the focus back to the window once a sheet has closed, as a
            // window manager would.
            program.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(program.window));
            pressQuit(program);
            QTRY_VERIFY((saveQuestion = VLAlertHandler::currentAlert(program.window)));
            QVERIFY(saveQuestion->text().endsWith(u"before quitting?"_s));
            QTest::mouseClick(alertButtonTitled(saveQuestion, u"Don't Save"_s), Qt::LeftButton);
        }
        QTRY_COMPARE(exits, 1);
        QCOMPARE(appQuits(analytics), 1);
        QVERIFY(!VLAlertHandler::isSheetOpen(program.window));
        if (answer == u"Save")
            QVERIFY(QFileInfo::exists(saved));
        QVERIFY(workFolders().isEmpty());
    }

    // The job fails behind the open question: the question goes, the failure's alert shows, and
    // once it has been answered and the job has let go of its work folder, the quit goes on.
    void aQuitAskedDuringAJobThatFailsGoesOnAfterTheFailure_data()
    {
        QTest::addColumn<bool>("decrypt");
        QTest::addColumn<bool>("closeWindow");
        for (const bool decrypt : {false, true}) {
            const char *flow = decrypt ? "decrypt" : "encrypt";
            QTest::addRow("%s: Ctrl+Q", flow) << decrypt << false;
            QTest::addRow("%s: close button", flow) << decrypt << true;
        }
    }

    void aQuitAskedDuringAJobThatFailsGoesOnAfterTheFailure()
    {
        QFETCH(bool, decrypt);
        QFETCH(bool, closeWindow);
        AnalyticsCollector analytics;
        Program program;
        QVERIFY(showActive(program));
        int exits = 0;
        VLTerminatorProxy::sharedInstance()->setExitHandler([&exits] { ++exits; });
        HeldJob held;

        const BulkJob job = startBulkJob(program, decrypt);
        QVERIFY(job.progress);
        QTRY_VERIFY(held.reached());
        askToQuit(program, closeWindow);
        const QPointer<QMessageBox> question = openQuestion(program);
        QVERIFY(question);

        // However slow the machine, the failed job's stop stays young here.
        platform::ManualTimers stopPatience;
        std::thread(job.fail).join();
        QTRY_VERIFY(question.isNull() || !question->isVisible());
        QMessageBox *failure = nullptr;
        QTRY_VERIFY((failure = VLAlertHandler::currentAlert(program.window)) && failure != question);
        QCOMPARE(failure->text(), u"File verification failed."_s);
        QVERIFY(failure->defaultButton());
        QTest::mouseClick(failure->defaultButton(), Qt::LeftButton);
        QTRY_VERIFY(!VLAlertHandler::isSheetOpen(program.window));
        // The job still holds its work folder: the quit waits for it.
        QCoreApplication::processEvents();
        QCOMPARE(exits, 0);
        QVERIFY(!workFolders().isEmpty());

        held.release();
        QTRY_COMPARE(exits, 1);
        QCOMPARE(appQuits(analytics), 1);
        QVERIFY(workFolders().isEmpty());
        QVERIFY(!VLAlertHandler::isSheetOpen(program.window));
    }

    // "Quit Anyway" pressed as the job ends, before the screen has heard of the end: the answer
    // is the user's, and it quits; no question about a result follows.
    void quitAnywayPressedAsTheJobEndsQuits_data()
    {
        QTest::addColumn<bool>("decrypt");
        QTest::addColumn<bool>("jobDone"); // its threads have ended; their report waits
        for (const bool decrypt : {false, true}) {
            const char *flow = decrypt ? "decrypt" : "encrypt";
            QTest::addRow("%s: as the job is let go", flow) << decrypt << false;
            QTest::addRow("%s: once the job has ended", flow) << decrypt << true;
        }
    }

    void quitAnywayPressedAsTheJobEndsQuits()
    {
        QFETCH(bool, decrypt);
        QFETCH(bool, jobDone);
        AnalyticsCollector analytics;
        Program program;
        QVERIFY(showActive(program));
        int exits = 0;
        VLTerminatorProxy::sharedInstance()->setExitHandler([&exits] { ++exits; });

        HeldJob held;
        const std::function<bool(std::chrono::milliseconds)> waitForJob = startSmallJob(program, decrypt);
        QVERIFY(waitForJob);
        QTRY_VERIFY(held.reached());
        pressQuit(program);
        const QPointer<QMessageBox> question = openQuestion(program);
        QVERIFY(question);
        QAbstractButton *quitAnyway = alertButtonTitled(question, u"Quit Anyway"_s);
        QVERIFY(quitAnyway);

        // Nothing of the event loop runs between the job's end and the click.
        held.release();
        if (jobDone)
            QVERIFY(waitForJob(30s));
        QTest::mouseClick(quitAnyway, Qt::LeftButton);
        QTRY_COMPARE(exits, 1);
        QCOMPARE(appQuits(analytics), 1);
        QVERIFY(workFolders().isEmpty());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), u"Are you sure you want to quit?"_s);
        QVERIFY(!VLAlertHandler::isSheetOpen(program.window));
    }
    // While the question is open, a further quit waits for its answer instead of passing it.
    void aQuitWhileTheQuestionIsOpenIsHeld()
    {
        AnalyticsCollector analytics;
        Program program;
        QVERIFY(showActive(program));
        program.delegate.applicationOpenFiles({smallFolder()});
        typeEncryptPassword(program);
        auto *result = waitForTop<VLEncryptedViewController>(program);
        QVERIFY(result);
        const QString container = result->encryptedFileURL().toLocalFile();
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        int exits = 0;
        proxy->setExitHandler([&exits] { ++exits; });

        // The question shows as a sheet; the window's quit item is the one way left to ask again.
        auto *quitItem = program.window->findChild<QAction *>(u"quitAction"_s);
        QVERIFY(quitItem);
        pressQuit(program);
        QTRY_VERIFY(VLAlertHandler::isSheetOpen(program.window));
        quitItem->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(exits, 0);
        QVERIFY(QFileInfo::exists(container));
        QMessageBox *question = VLAlertHandler::currentAlert(program.window);
        QVERIFY(question);
        QAbstractButton *cancel = alertButtonTitled(question, u"Cancel"_s);
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!VLAlertHandler::isSheetOpen(program.window));
        QCOMPARE(exits, 0);
        QVERIFY(QFileInfo::exists(container));
    }
};

QTEST_MAIN(TestQuitFlows)
#include "tst_quitflows.moc"
