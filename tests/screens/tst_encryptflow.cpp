#include "ProgramTestSupport.h"
#include "ScreenTestSupport.h"

#include "app/VLAppDelegate.h"
#include "controls/VLRoundedButton.h"
#include "controls/VLStartOverButton.h"
#include "controls/VLTextField.h"
#include "engine/files/KXAdditions.h"
#include "engine/jobs/VLDezerider.h"
#include "platform/dispatch/Dispatch.h"
#include "screens/VLDropViewController.h"
#include "screens/VLEncryptViewController.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLEncryptedViewController.h"
#include "screens/VLEncryptingViewController.h"
#include "screens/VLShareButton.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLSavePanel.h"
#include "windowing/windows/VLTerminatorProxy.h"
#include "windowing/windows/VLWindow.h"

#include "tests/screens/HeldCopies.h"
#include "tests/support/SmallTmpfs.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>

#include <atomic>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A folder as a sorted list of relative paths with their contents (folders marked "/").
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree.insert(relative + u'/', {});
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                tree.insert(relative, file.readAll());
        }
    }
    return tree;
}

// Restores a container with the engine's decryption job, waiting for its end.
class Restorer final : public VLDezeriderDelegate
{
public:
    QUrl restore(const QUrl &container, const QString &password)
    {
        auto job = VLDezerider::dezeriderWithArchiveURL(container);
        job->setDelegate(this);
        job->decryptWithPassword(password);
        if (!QTest::qWaitFor([this] { return m_ended.load(); }, 30000))
            return {};
        job->setDelegate(nullptr);
        m_hint = job->hint();
        return m_result;
    }
    QString hint() const { return m_hint; }

    void dezeriderDidFinishedWithResultURL(VLDezerider *, const QUrl &url) override
    {
        m_result = url;
        m_ended = true;
    }
    void dezeriderDidFailedWithError(VLDezerider *, const VLError &) override { m_ended = true; }

private:
    std::atomic<bool> m_ended = false;
    QUrl m_result;
    QString m_hint;
};

// Another launch of the real program that cannot hand over to the running one (it has a runtime
// folder of its own) and shares its Library: it starts as an instance of its own.
class SecondInstance final
{
public:
    explicit SecondInstance(const QString &library)
    {
        const QString data = m_root.filePath(u"data/nimbrel"_s);
        QDir().mkpath(data);
        QFile::link(library, data + u"/Vaultine"_s);
        QDir(m_root.path()).mkpath(u"runtime"_s);
        QFile::setPermissions(m_root.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSettings settings(m_root.filePath(u"config/nimbrel/Vaultine.conf"_s), QSettings::IniFormat);
        settings.setValue(u"NBPrivacyPolicyAccepted"_s, true);
        settings.setValue(u"kVLEmailSubscriberHasSkippedSubscription"_s, true);
    }

    ~SecondInstance() { stop(); }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_root.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_root.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_root.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--no-sandbox --disable-gpu"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QStringLiteral(VAULTINE_EXECUTABLE));
        m_process.start();
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QTemporaryDir m_root;
    QProcess m_process;
};

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

} // namespace

// The encrypt flow as a user meets it: the program's main window, files arriving through the
// program's entry, typed keys, and the real job on the real clock.
class TestEncryptFlow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AnalyticsCollector> m_analytics;

    QString sourceFolder() const { return m_dir.filePath(u"Holiday"_s); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(sourceFolder() + u"/notes.txt"_s, "Day one: rain.\n"));
        QVERIFY(writeFile(sourceFolder() + u"/photos/beach.raw"_s, QByteArray(300000, 'b')));
        QVERIFY(writeFile(sourceFolder() + u"/photos/empty.txt"_s, QByteArray()));
        QVERIFY(QDir(sourceFolder()).mkpath(u"plans/later"_s));
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 64; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            QVERIFY(writeFile(m_dir.filePath(u"Archive/part-%1.bin"_s.arg(i)), block));
        }
        VLContentWindowController::setRootViewControllerFactory(
            [] { return VLViewControllerPtr(VLViewController::create<VLDropViewController>()); });
    }

    void init() { m_analytics = std::make_unique<AnalyticsCollector>(); }

    void cleanup()
    {
        m_analytics.reset();
        VLTempCleaner::sharedInstance().sync_clean();
    }

    void cleanupTestCase() { VLContentWindowController::setRootViewControllerFactory({}); }

    void aFolderBecomesAContainerThatRestoresToTheSameTree()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLAppDelegate &delegate = program.delegate;
        VLWindow *window = program.window;
        VLNavigationController *navigation = program.navigation;

        delegate.applicationOpenFiles({sourceFolder()});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"correct horse"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(window->focusWidget(), password->passwordHintField());
        QTest::keyClicks(window->focusWidget(), u"the stable"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);

        QTRY_VERIFY(qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get()));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get()),
                                 30000);
        auto *result = qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get());
        const QUrl container = result->encryptedFileURL();
        QCOMPARE(QFileInfo(container.toLocalFile()).fileName(), u"Holiday.vault"_s);

        Restorer restorer;
        const QUrl restored = restorer.restore(container, u"correct horse"_s);
        QVERIFY(restored.isValid());
        QCOMPARE(restorer.hint(), u"the stable"_s);
        QCOMPARE(QFileInfo(restored.toLocalFile()).fileName(), u"Holiday"_s);
        QCOMPARE(treeOf(restored.toLocalFile()), treeOf(sourceFolder()));
        QTRY_VERIFY(
            m_analytics->events().contains(eventHit(u"Workflow"_s, u"Encryption Successful"_s, u"Hint Included"_s)));
    }

    // Once the user is done with the container (discarded it, or saved it and left its screen),
    // its work folder goes while the program runs on, the copy a Save As left there too;
    // another job's work folder stays as it was.
    void aContainerThatIsDoneWithLeavesItsWorkFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Start Over, Don't Save") << u"discard"_s;
        QTest::newRow("Start Over, Save") << u"save"_s;
        QTest::newRow("Save As, then Start Over") << u"save as"_s;
    }

    void aContainerThatIsDoneWithLeavesItsWorkFolder()
    {
        QFETCH(QString, how);
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLWindow *window = program.window;
        VLNavigationController *navigation = program.navigation;
        const QString otherJob = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QVERIFY(writeFile(otherJob + u"/Other.vault"_s, "another job's container"));

        program.delegate.applicationOpenFiles({sourceFolder()});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"pw"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get()),
                                 30000);
        auto *result = qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get());
        const QString container = result->encryptedFileURL().toLocalFile();
        const QString workFolder = QFileInfo(container).path();
        const QByteArray digest = digestOf(container);
        QVERIFY(!digest.isEmpty());
        QTRY_VERIFY(navigation->canNavigate());

        const QString saved = m_dir.filePath(u"Saved/Holiday copy"_s);
        QVERIFY(QDir().mkpath(QFileInfo(saved).path()));
        const auto removeSaved = qScopeGuard([&saved] { QFile::remove(saved + u".vault"_s); });
        VLAlertHandler::clearLastAlert();
        if (how == u"save as") {
            VLSavePanel::setNextFileName(saved);
            QTest::mouseClick(result->encryptedView()->saveAsButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(result->hasSavedFiles(), 10000);
            // A copy: the container waits in its work folder while its screen stays.
            QCOMPARE(digestOf(container), digest);
        } else {
            VLAlertHandler::setNextAnswer(how == u"save" ? VLAlert::defaultReturn : VLAlert::alternateReturn);
            if (how == u"save")
                VLSavePanel::setNextFileName(saved);
        }
        QTest::mouseClick(result->encryptedView()->startOverButton(), Qt::LeftButton);
        if (how != u"save as")
            QTRY_COMPARE(VLAlertHandler::lastAlert()->informativeText(),
                         u"This file will be lost if you start over before saving it to a location."_s);
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, 10000);

        QTRY_VERIFY(!QFileInfo::exists(workFolder));
        QCOMPARE(workFolders(), QStringList{QFileInfo(otherJob).fileName()});
        QFile other(otherJob + u"/Other.vault"_s);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("another job's container"));
        if (how == u"discard")
            QVERIFY(!QFileInfo::exists(saved + u".vault"_s));
        else
            QCOMPARE(digestOf(saved + u".vault"_s), digest);
    }

    // A Save As still copying the container when the user discards it: the screen waits for the
    // copy to stop before it goes, and only then does the work folder go.
    void aContainerBeingCopiedStaysUntilTheCopyHasStopped()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLWindow *window = program.window;
        VLNavigationController *navigation = program.navigation;
        program.delegate.handleFinderServiceFiles({m_dir.filePath(u"Archive"_s)});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"pw"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get()),
                                 60000);
        auto *result = qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get());
        const QString container = result->encryptedFileURL().toLocalFile();
        const QString workFolder = QFileInfo(container).path();
        const QByteArray digest = digestOf(container);
        QTRY_VERIFY(navigation->canNavigate());

        HeldCopies copies(4 * 1024 * 1024);
        const QString saved = m_dir.filePath(u"Held/Archive copy"_s);
        QVERIFY(QDir().mkpath(QFileInfo(saved).path()));
        VLSavePanel::setNextFileName(saved);
        QTest::mouseClick(result->encryptedView()->saveAsButton(), Qt::LeftButton);
        QTRY_VERIFY(copies.holding());
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::alternateReturn);
        QTest::mouseClick(result->encryptedView()->startOverButton(), Qt::LeftButton);
        QTRY_VERIFY(VLAlertHandler::lastAlert());
        // Queued behind the answer: while the copy holds, the screen and its work folder stay.
        bool heldMeanwhile = false;
        QMetaObject::invokeMethod(
            qApp, [&] { heldMeanwhile = copies.holding(); }, Qt::QueuedConnection);
        QTRY_VERIFY(heldMeanwhile);
        QCOMPARE(navigation->topViewController().get(), result);
        QCOMPARE(digestOf(container), digest);

        copies.open();
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, 20000);
        QTRY_VERIFY(!QFileInfo::exists(workFolder));
        QVERIFY(!QFileInfo::exists(saved + u".vault"_s)); // the stopped copy took what it wrote
    }

    // A container handed to the mail program is attached when the message goes, which may be long
    // after its screen has gone: its work folder waits for the quit.
    void aContainerSentByEmailKeepsItsWorkFolder()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLWindow *window = program.window;
        VLNavigationController *navigation = program.navigation;
        program.delegate.applicationOpenFiles({sourceFolder()});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"pw"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get()),
                                 30000);
        const QPointer<VLEncryptedViewController> result = qobject_cast<VLEncryptedViewController *>(
            navigation->topViewController().get());
        const QString container = result->encryptedFileURL().toLocalFile();
        const QByteArray digest = digestOf(container);
        QTRY_VERIFY(navigation->canNavigate());

        // A mail program that takes the message and reads its attachment later.
        const QString bin = m_dir.filePath(u"bin"_s);
        const QString record = m_dir.filePath(u"xdg-email.args"_s);
        QVERIFY(writeFile(bin + u"/xdg-email"_s, "#!/bin/sh\necho \"$@\" > \"" + QFile::encodeName(record) + "\"\n"));
        QVERIFY(QFile::setPermissions(bin + u"/xdg-email"_s,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
        result->shareFile(result->shareButton());
        QAction *email = nullptr;
        for (QAction *item : result->shareMenu()->actions()) {
            if (item->text() == u"Email")
                email = item;
        }
        QVERIFY(email);
        email->trigger();
        QTRY_VERIFY(QFileInfo::exists(record));

        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::alternateReturn);
        QTest::mouseClick(result->encryptedView()->startOverButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, 10000);
        QTRY_VERIFY(!result);
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        QCOMPARE(digestOf(container), digest);
    }

    // Encrypting onto a full disk says so: not a damaged container, not the sources.
    void aFullDiskIsReportedAsAFullDisk()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLWindow *window = program.window;
        VLNavigationController *navigation = program.navigation;
        const QString source = m_dir.filePath(u"Big/data.bin"_s);
        QByteArray random(2 << 20, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        QVERIFY(writeFile(source, random));
        const QByteArray sourceDigest = digestOf(source);

        SmallTmpfs disk(VLTempCleaner::workFolderArea(), 512 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.reason()));
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(1);
        program.delegate.applicationOpenFiles({source});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"pw"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(VLAlertHandler::lastAlert().has_value(), 30000);
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(), u"There is not enough free space on the disk."_s);
        QVERIFY2(alert.informativeText().contains(u"work folders"_s), qPrintable(alert.informativeText()));
        // No partial container stays, and the source is as it was.
        QDirIterator containers(VLTempCleaner::workFolderArea(), {u"*.vault"_s}, QDir::Files,
                                QDirIterator::Subdirectories);
        QVERIFY(!containers.hasNext());
        QCOMPARE(digestOf(source), sourceDigest);
        QTRY_VERIFY(!qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get()));
    }

    // A folder holding an item a container cannot hold: the alert names the item and why.
    void anItemThatCannotBeStoredIsNamed()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLWindow *window = program.window;
        VLNavigationController *navigation = program.navigation;
        QVERIFY(writeFile(m_dir.filePath(u"Mixed/a.txt"_s), "a"));
        const QString pipe = m_dir.filePath(u"Mixed/pipe"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(1);
        program.delegate.applicationOpenFiles({m_dir.filePath(u"Mixed"_s)});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"pw"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(VLAlertHandler::lastAlert().has_value(), 30000);
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(), u"The .vault file cannot be created."_s);
        QCOMPARE(alert.informativeText(),
                 u"\"%1\" is a pipe. A .vault file holds only files, folders and links."_s.arg(pipe));
        QTRY_VERIFY(!qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get()));
    }

    // A second launch of the program empties the work folders at its start, but not the ones
    // this instance uses: neither while its job writes the container nor while the container
    // waits unsaved on the result screen.
    void aSecondLaunchLeavesTheRunningInstancesWork()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLWindow *window = program.window;
        VLNavigationController *navigation = program.navigation;
        const QString area = VLTempCleaner::workFolderArea();
        const QString library = QFileInfo(area).path();
        // What a run that ended abruptly left: every launch's clean takes it, the last of the area.
        const QString leftOver = area + u"/zz-left-by-a-crash"_s;

        program.delegate.handleFinderServiceFiles({m_dir.filePath(u"Archive"_s)});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"pw"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!workFolders().isEmpty());
        const QString ours = area + u'/' + workFolders().first();
        QVERIFY(writeFile(leftOver + u"/secret.txt"_s, "left"));

        SecondInstance whileWriting(library);
        whileWriting.start();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftOver), 60000);
        QVERIFY(QFileInfo::exists(ours));
        QVERIFY(whileWriting.isRunning());
        whileWriting.stop();

        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get()),
                                 60000);
        auto *result = qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get());
        const QString container = result->encryptedFileURL().toLocalFile();
        QVERIFY(container.startsWith(ours + u'/'));
        const QByteArray digest = digestOf(container);
        QVERIFY(!digest.isEmpty());

        QVERIFY(writeFile(leftOver + u"/secret.txt"_s, "left"));
        SecondInstance whileHolding(library);
        whileHolding.start();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftOver), 60000);
        QCOMPARE(digestOf(container), digest);
        QCOMPARE(workFolders(), QStringList{QFileInfo(ours).fileName()});
    }

    void stoppingARunningJobLeavesNoWorkFolder()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLAppDelegate &delegate = program.delegate;
        VLWindow *window = program.window;
        VLNavigationController *navigation = program.navigation;

        delegate.handleFinderServiceFiles({m_dir.filePath(u"Archive"_s)});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"pw"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get()));
        auto *progress = qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get());
        QTRY_VERIFY(progress->vedidador()->isRunning() || !workFolders().isEmpty());

        QTRY_VERIFY(window->focusWidget());
        QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
        // The screen goes back once its job has stopped.
        const QPointer<VLEncryptingViewController> stopping(progress);
        QTRY_VERIFY(!stopping || !stopping->vedidador()->isRunning());
        QTRY_COMPARE(navigation->topViewController().get(), password);
        QTRY_VERIFY(workFolders().isEmpty());
        QVERIFY(!m_analytics->events().contains(
            eventHit(u"Workflow"_s, u"Encryption Successful"_s, u"Hint Not Included"_s)));
    }
};

QTEST_MAIN(TestEncryptFlow)
#include "tst_encryptflow.moc"
