#include "ProgramTestSupport.h"
#include "ScreenTestSupport.h"

#include "controls/VLRoundedButton.h"
#include "controls/VLStartOverButton.h"
#include "engine/files/VLTempCleaner.h"
#include "screens/VLDropViewController.h"
#include "screens/VLEncryptViewController.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLEncryptedViewController.h"
#include "screens/decrypt/VLDecryptCompletedViewController.h"
#include "screens/decrypt/VLDecryptViewController.h"
#include "screens/decrypt/VLDecryptedViewController.h"
#include "tests/screens/FlowTestSupport.h"
#include "windowing/windows/VLAlert.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLSheetRegistry.h"
#include "windowing/windows/VLTerminatorProxy.h"

#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Set in the process the trace test starts, which plays the program there.
constexpr char programRole[] = "VAULTINE_TEST_SAVE_PANEL_PROGRAM";
// The folder that process adds files from, and the two it saves into.
constexpr char openedFolderVariable[] = "VAULTINE_TEST_OPENED_FOLDER";
constexpr char firstFolderVariable[] = "VAULTINE_TEST_FIRST_FOLDER";
constexpr char secondFolderVariable[] = "VAULTINE_TEST_SECOND_FOLDER";

// The files below root, but for one, whose name or content holds the folder's name, as UTF-8 or
// as in a URL.
QStringList filesNaming(const QString &root, const QString &folder, const QString &except)
{
    const QString name = QFileInfo(folder).fileName();
    const QByteArray plain = name.toUtf8();
    const QByteArray encoded = QUrl::toPercentEncoding(name);
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == except)
            continue;
        if (path.contains(name)) {
            found << path;
            continue;
        }
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        if (content.contains(plain) || content.contains(encoded))
            found << path;
    }
    return found;
}

} // namespace

// The save panel as the result screens use it, in the program's window: the real panel, a name
// pasted into its field, Return, and the real transfers that follow.
class TestSavePanelFlows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QUrl m_container; // of the folder "Docs"

    QString sources() const { return m_dir.filePath(u"Sources"_s); }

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

    static bool typePassword(Program &program, QWidget *field)
    {
        // Nothing here hands the activation back to the window once a sheet has closed, as a
        // window manager would.
        program.window->activateWindow();
        if (!QTest::qWaitForWindowActive(program.window))
            return false;
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }))
            return false;
        for (const QChar c : u"pw"_s)
            QTest::keyClick(program.window->windowHandle(), c.toLatin1());
        QTest::keyClick(program.window->windowHandle(), Qt::Key_Return);
        return true;
    }

    // The encrypted result of the files, reached through the window; without files, of the
    // item the drop screen's open panel is given.
    static VLEncryptedViewController *encrypt(Program &program, const QStringList &paths,
                                              const QString &openedFolder = QString(),
                                              const QString &openedName = QString())
    {
        if (paths.isEmpty()) {
            // Return on the drop screen is its Add button.
            QTest::keyClick(program.window->focusWidget(), Qt::Key_Return);
            QFileDialog *panel = nullptr;
            if (!QTest::qWaitFor([&] {
                    panel = qobject_cast<QFileDialog *>(VLSheetRegistry::instance().currentSheet(program.window));
                    return panel && panel->isVisible();
                }))
                return nullptr;
            panel->setDirectory(openedFolder);
            QTest::keyClicks(nameField(panel), openedName);
            QTest::keyClick(nameField(panel), Qt::Key_Return);
        } else {
            program.delegate.applicationOpenFiles(paths);
        }
        auto *password = waitForTop<VLEncryptViewController>(program);
        if (!password || !typePassword(program, password->passwordField()))
            return nullptr;
        return waitForTop<VLEncryptedViewController>(program);
    }

    // The decrypted result of the container, reached through the window.
    static VLDecryptedViewController *decrypt(Program &program, const QString &container)
    {
        program.delegate.applicationOpenFiles({container});
        auto *password = waitForTop<VLDecryptViewController>(program);
        if (!password || !typePassword(program, password->passwordTextField()))
            return nullptr;
        return waitForTop<VLDecryptedViewController>(program);
    }

    // The result screen's Save As, as a click: the panel it opens, in the folder.
    static QFileDialog *openSaveAs(Program &program, QWidget *button, const QString &folder)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        return savePanel(program, folder);
    }

    // The save panel the window shows, in the folder; null when none comes.
    static QFileDialog *savePanel(Program &program, const QString &folder)
    {
        QFileDialog *panel = nullptr;
        if (!QTest::qWaitFor([&] {
                panel = qobject_cast<QFileDialog *>(VLSheetRegistry::instance().currentSheet(program.window));
                return panel && panel->isVisible();
            }))
            return nullptr;
        panel->setDirectory(folder);
        return panel;
    }

    static QLineEdit *nameField(QFileDialog *panel) { return panel->findChild<QLineEdit *>(u"fileNameEdit"_s); }

    // Pastes the name over the proposed one and presses Return, as a user does.
    static void pasteAndReturn(QFileDialog *panel, const QString &name)
    {
        QLineEdit *field = nameField(panel);
        QGuiApplication::clipboard()->setText(name);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The panel's alert, answered with OK; its text, empty when none came.
    static QString answerPanelAlert(const QPointer<QFileDialog> &panel)
    {
        QMessageBox *box = nullptr;
        if (!QTest::qWaitFor([&] { return panel && (box = VLAlertHandler::currentAlert(panel)) && box->isVisible(); }))
            return {};
        const QString text = box->text();
        QTest::mouseClick(alertButtonTitled(box, u"OK"_s), Qt::LeftButton);
        return text;
    }

    // Start Over asks whether to save first while nothing counts as saved; Cancel keeps the
    // screen. The question's text, empty when none came.
    static QString startOverQuestion(QWidget *startOver)
    {
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::otherReturn);
        QTest::mouseClick(startOver, Qt::LeftButton);
        if (!QTest::qWaitFor([] { return VLAlertHandler::lastAlert().has_value(); }, 3000))
            return {};
        QTest::qWait(0);
        return VLAlertHandler::lastAlert()->messageText();
    }

    // In the process the trace test started: files added with the open panel, two saves in two
    // folders in one run, then a quit.
    void playTwoSavesAndAQuit()
    {
        const QString opened = qEnvironmentVariable(openedFolderVariable);
        const QString first = qEnvironmentVariable(firstFolderVariable);
        const QString second = qEnvironmentVariable(secondFolderVariable);
        AnalyticsCollector analytics;
        bool exited = false;
        {
            Program program;
            QVERIFY(QTest::qWaitForWindowExposed(program.window));
            VLTerminatorProxy::sharedInstance()->setExitHandler([&exited] { exited = true; });

            // A folder added with the open panel, encrypted, and saved with Save As into the first
            // folder.
            QTRY_VERIFY(program.window->focusWidget());
            VLEncryptedViewController *encrypted = encrypt(program, {}, opened, u"Docs"_s);
            QVERIFY(encrypted);
            QFileDialog *panel = openSaveAs(program, encrypted->encryptedView()->saveAsButton(), first);
            QVERIFY(panel);
            QTest::keyClick(nameField(panel), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(encrypted->hasSavedFiles(), 20000);
            const QString container = first + u"/Docs.vault"_s;
            QTRY_VERIFY(QFileInfo::exists(container));
            QTRY_VERIFY(program.navigation->canNavigate());
            QTest::mouseClick(encrypted->encryptedView()->startOverButton(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(program.navigation->viewControllers().size(), 1, 10000);
            QTRY_VERIFY(program.navigation->canNavigate());

            // That container opened again, restored and saved into the second folder.
            VLDecryptedViewController *decrypted = decrypt(program, container);
            QVERIFY(decrypted);
            panel = openSaveAs(program, decrypted->saveButton(), second);
            QVERIFY(panel);
            QTest::keyClick(nameField(panel), Qt::Key_Return);
            QVERIFY(waitForTop<VLDecryptCompletedViewController>(program));
            QTRY_VERIFY(QFileInfo::exists(second + u"/Docs/notes.txt"_s));

            program.window->activateWindow();
            QTest::keyClick(program.window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(exited, 20000);
        }
        // As the program's main loop returns: everything it made goes, and the process ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(sources() + u"/Docs/notes.txt"_s, "Day one: rain.\n"));
        QVERIFY(writeFile(sources() + u"/Docs/plans/june.txt"_s, "June"));
        m_container = makeContainer({QUrl::fromLocalFile(sources() + u"/Docs"_s)}, m_dir.filePath(u"Docs.vault"_s),
                                    u"pw"_s);
        QVERIFY(m_container.isValid());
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

    void cleanup() { VLTempCleaner::sharedInstance().sync_clean(); }

    void cleanupTestCase() { VLContentWindowController::setRootViewControllerFactory({}); }

    // A pasted name with a NUL over an item of the user's: the system would cut it there and
    // write over that item unasked. The panel refuses it, and nothing is touched or saved.
    void aNameWithANulReplacesNothing_data()
    {
        QTest::addColumn<bool>("decryptFlow");
        QTest::addColumn<QString>("how");      // the panel is opened with
        QTest::addColumn<QString>("existing"); // a folder when it ends in "/"
        QTest::addColumn<QString>("pasted");
        const QString thesis = u"Thesis.odt"_s + QChar(0) + u" copy"_s;
        const QString docs = u"Docs"_s + QChar(0) + u" new"_s;
        QTest::newRow("encrypted result, Save As, over a file") << false << u"Save As"_s << u"Thesis.odt"_s << thesis;
        QTest::newRow("encrypted result, Save in the quit question, over a file")
            << false << u"Quit"_s << u"Thesis.odt"_s << thesis;
        QTest::newRow("decrypted result, Save As, over a folder") << true << u"Save As"_s << u"Docs/"_s << docs;
        QTest::newRow("decrypted result, Save in the Start Over question, over a folder")
            << true << u"Start Over"_s << u"Docs/"_s << docs;
    }

    void aNameWithANulReplacesNothing()
    {
        QFETCH(bool, decryptFlow);
        QFETCH(QString, how);
        QFETCH(QString, existing);
        QFETCH(QString, pasted);
        QTemporaryDir target;
        if (existing.endsWith(u'/'))
            QVERIFY(writeFile(target.filePath(existing + u"mine.txt"_s), "the user's own"));
        else
            QVERIFY(writeFile(target.filePath(existing), "the user's thesis"));
        const QStringList before = treeListing(target.path());

        AnalyticsCollector analytics;
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        bool exited = false;
        VLTerminatorProxy::sharedInstance()->setExitHandler([&exited] { exited = true; });
        const auto restoreExit = qScopeGuard(
            [] { VLTerminatorProxy::sharedInstance()->setExitHandler([] { QCoreApplication::exit(0); }); });
        QWidget *saveAs = nullptr;
        QWidget *startOver = nullptr;
        if (decryptFlow) {
            VLDecryptedViewController *result = decrypt(program, m_container.toLocalFile());
            QVERIFY(result);
            saveAs = result->saveButton();
            startOver = result->startOverButton();
        } else {
            VLEncryptedViewController *result = encrypt(program, {sources() + u"/Docs/notes.txt"_s});
            QVERIFY(result);
            saveAs = result->encryptedView()->saveAsButton();
            startOver = result->encryptedView()->startOverButton();
        }
        QPointer<QFileDialog> panel;
        if (how == u"Save As") {
            panel = openSaveAs(program, saveAs, target.path());
        } else {
            // The question before leaving, answered Save.
            VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
            if (how == u"Quit")
                QTest::keyClick(program.window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
            else
                QTest::mouseClick(startOver, Qt::LeftButton);
            panel = savePanel(program, target.path());
        }
        QVERIFY(panel);
        pasteAndReturn(panel, pasted);
        QCOMPARE(answerPanelAlert(panel),
                 u"The name “%1” can't be used."_s.arg(QString(pasted).replace(QChar(0), u'␀')));
        QTRY_VERIFY(panel && !VLAlertHandler::currentAlert(panel));
        QVERIFY(panel->isVisible());
        panel->reject();
        QTRY_VERIFY(!VLSheetRegistry::instance().isSheetOpen(program.window));

        QCoreApplication::processEvents();
        QCOMPARE(treeListing(target.path()), before);
        QVERIFY(!exited);
        QCOMPARE(startOverQuestion(startOver), u"Are you sure you want to start over?"_s);
    }

    // A save into the work area would count as kept, and the quit would then delete it with the
    // work folders: the panel refuses it, and the result stays unsaved.
    void aSaveIntoTheWorkAreaIsRefused_data()
    {
        QTest::addColumn<bool>("decryptFlow");
        QTest::newRow("encrypted result") << false;
        QTest::newRow("decrypted result") << true;
    }

    void aSaveIntoTheWorkAreaIsRefused()
    {
        QFETCH(bool, decryptFlow);
        AnalyticsCollector analytics;
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        QWidget *saveAs = nullptr;
        QWidget *startOver = nullptr;
        QString result;
        QString name;
        if (decryptFlow) {
            VLDecryptedViewController *screen = decrypt(program, m_container.toLocalFile());
            QVERIFY(screen);
            saveAs = screen->saveButton();
            startOver = screen->startOverButton();
            result = screen->decryptedItemURL().toLocalFile();
            name = u"Kept here"_s;
        } else {
            VLEncryptedViewController *screen = encrypt(program, {sources() + u"/Docs/notes.txt"_s});
            QVERIFY(screen);
            saveAs = screen->encryptedView()->saveAsButton();
            startOver = screen->encryptedView()->startOverButton();
            result = screen->encryptedFileURL().toLocalFile();
            name = u"Kept here.vault"_s;
        }
        const QStringList workBefore = treeListing(VLTempCleaner::workFolderArea());
        const QPointer<QFileDialog> panel = openSaveAs(program, saveAs, QFileInfo(result).path());
        QVERIFY(panel);
        pasteAndReturn(panel, u"Kept here"_s);
        QCOMPARE(answerPanelAlert(panel), u"“%1” can’t be saved in this folder."_s.arg(name));
        QTRY_VERIFY(panel && !VLAlertHandler::currentAlert(panel));
        QVERIFY(panel->isVisible());
        panel->reject();
        QTRY_VERIFY(!VLSheetRegistry::instance().isSheetOpen(program.window));

        QCoreApplication::processEvents();
        QCOMPARE(treeListing(VLTempCleaner::workFolderArea()), workBefore);
        QCOMPARE(startOverQuestion(startOver), u"Are you sure you want to start over?"_s);
    }

    // Files added with the open panel, two saves into two folders in one run, then a quit: no
    // file under the home names any of those folders, apart from the program's own log.
    void theProgramLeavesNoListOfTheSaveFolders()
    {
        if (qEnvironmentVariableIsSet(programRole)) {
            playTwoSavesAndAQuit();
            return;
        }
        QTemporaryDir home;
        QTemporaryDir saves;
        const QString opened = saves.filePath(u"Opened from here"_s);
        QVERIFY(writeFile(opened + u"/Docs/notes.txt"_s, "Day one: rain.\n"));
        QVERIFY(writeFile(opened + u"/Docs/plans/june.txt"_s, "June"));
        const QString first = saves.filePath(u"First save place"_s);
        const QString second = saves.filePath(u"Second save place"_s);
        QVERIFY(QDir().mkpath(first));
        QVERIFY(QDir().mkpath(second));
        QVERIFY(QDir(home.path()).mkpath(u"runtime"_s));
        QFile::setPermissions(home.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(programRole), u"1"_s);
        environment.insert(QString::fromLatin1(openedFolderVariable), opened);
        environment.insert(QString::fromLatin1(firstFolderVariable), first);
        environment.insert(QString::fromLatin1(secondFolderVariable), second);
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"runtime"_s));
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(), {u"theProgramLeavesNoListOfTheSaveFolders"_s});
        QVERIFY(program.waitForStarted());
        const bool ended = program.waitForFinished(180000);
        const QByteArray output = program.readAll();
        if (!ended)
            program.kill();
        QVERIFY2(ended, output.constData());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, output.constData());
        QVERIFY(QFileInfo::exists(first + u"/Docs.vault"_s));
        QVERIFY(QFileInfo::exists(second + u"/Docs/plans/june.txt"_s));

        QString log;
        QDirIterator logs(home.path(), {u"vaultine.log"_s}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (logs.hasNext())
            log = logs.next();
        for (const QString &folder : {opened, first, second})
            QCOMPARE(filesNaming(home.path(), folder, log), QStringList());
    }
};

QTEST_MAIN(TestSavePanelFlows)
#include "tst_savepanelflows.moc"
