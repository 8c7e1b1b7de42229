#include "controls/VLDragSourceView.h"
#include "controls/VLRoundedButton.h"
#include "engine/access/VLDriveAccessController.h"
#include "engine/archive/VLArchiveBytes.h"
#include "engine/archive/VLArchiveReader.h"
#include "engine/archive/VLEncryptedArchive.h"
#include "engine/archive/VLEncryptedArchiveDirectoryLocator.h"
#include "engine/files/KXAdditions.h"
#include "engine/files/VLFileNamer.h"
#include "engine/files/VLPathComponents.h"
#include "engine/files/VLTempCleaner.h"
#include "engine/jobs/VLDezerider.h"
#include "platform/core/Library.h"
#include "platform/core/Sandbox.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/view/ViewFrame.h"
#include "screens/VLAnimationProgressMonitor.h"
#include "screens/VLEncryptProgressImageView.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLEncryptedViewController.h"
#include "screens/VLPreviewWindow.h"
#include "screens/decrypt/VLArchiveOpener.h"
#include "screens/decrypt/VLDecryptCompletedViewController.h"
#include "screens/decrypt/VLDecryptViewController.h"
#include "screens/decrypt/VLDecryptedViewController.h"
#include "screens/decrypt/VLDecryptingViewController.h"
#include "screens/decrypt/VLSpecialCaseViewController.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/screens/FlowTestSupport.h"
#include "tests/support/ReadFault.h"
#include "tests/support/ScarceResources.h"
#include "tests/support/UnprivilegedScope.h"
#include "windowing/windows/VLAccessPanel.h"
#include "windowing/windows/VLAlert.h"
#include "windowing/windows/VLSavePanel.h"
#include "windowing/windows/VLSheetRegistry.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThreadPool>

#include <atomic>
#include <cerrno>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString fixtures = QStringLiteral(VAULTINE_TEST_DATA_DIR "/jobs");

QString workFolderArea()
{
    return VLTempCleaner::workFolderArea();
}

bool workFoldersEmpty()
{
    return QDir(workFolderArea()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Records links the desktop was asked to open.
class OpenedLinks final : public QObject
{
    Q_OBJECT

public:
    OpenedLinks()
    {
        for (const QString &scheme : {u"http"_s, u"https"_s, u"file"_s})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedLinks() override
    {
        for (const QString &scheme : {u"http"_s, u"https"_s, u"file"_s})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

// A container as another writer may make it: its one item is enciphered without an HMAC check
// (the switch is off), yet its record keeps an HMAC value, the give-away mark. This writer leaves
// the value out when the check is off, so it is put into the plain directory afterwards.
QUrl makeMarkedContainer(const QString &source, const QString &target, const QString &password)
{
    using namespace VLArchiveBytes;
    {
        VLEncryptedArchive archive;
        archive.setEncryptDirectory(false);
        archive.setCalculateFilesHmac(false);
        archive.setCalculateDirectoryHmac(false);
        archive.setPassword(password);
        archive.addItemFromRoot(source);
        archive.save(target);
    }
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    const quint32 locatorLength = bytes.size() >= 4 ? getU32(bytes.constData() + bytes.size() - 4) : 0;
    VLEncryptedArchiveDirectoryLocator locator;
    if (locatorLength > quint32(bytes.size()) || !locator.load(bytes.right(locatorLength)))
        return {};
    const qsizetype position = qsizetype(locator.directoryPosition());
    const QByteArray record = bytes.mid(position, qsizetype(locator.directorySize()));
    if (record.size() < 8 || getU32(record.constData()) != tag("HDDR")
        || quint64(getU32(record.constData() + 4)) + 8 != quint64(record.size()))
        return {};
    QByteArray marked;
    putTag(marked, tag("HDDR"));
    putU32(marked, quint32(record.size() - 8 + 36));
    marked += record.mid(8);
    putTag(marked, tag("FHMC"));
    marked += VLDezerider::specialScenarioHmac;
    locator.setDirectorySize(quint64(marked.size()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(bytes.left(position) + marked + locator.save());
    return QUrl::fromLocalFile(target);
}

} // namespace

class TestDecryptScreens : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_source;   // a folder of two files
    QUrl m_withHint;    // its container, with a hint
    QUrl m_withoutHint; // its container, without one
    QUrl m_singleFile;  // a container of the one file a.txt
    QUrl m_application; // a container holding an application
    QUrl m_large;       // a container that takes a while to restore
    QUrl m_dotName;     // a container of the one file ".config"
    QUrl m_marked;      // a container of the give-away, giveaway.txt

    // Runs the real clock's queued work and the manual clock until the condition holds.
    bool settleUntil(FlowWindow &window, const std::function<bool()> &condition, int timeoutMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        // Also until the transition that shows a new screen has ended, as a user's next action
        // comes after it.
        const auto reached = [&] { return condition() && window.navigation()->canNavigate(); };
        while (!reached() && clock.elapsed() < timeoutMs) {
            window.clock().advance(1.0 / 60.0);
            QTest::qWait(2);
        }
        return reached();
    }

    VLDecryptViewController *showPasswordScreen(FlowWindow &window, const QUrl &container)
    {
        window.push(VLViewController::create<VLDecryptViewController>(QList<QUrl>{container}));
        return window.topAs<VLDecryptViewController>();
    }

    void typePassword(FlowWindow &window, VLDecryptViewController *screen, const QString &password)
    {
        screen->passwordTextField()->setFocus();
        screen->passwordTextField()->selectAll();
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Backspace);
        for (const QChar c : password)
            QTest::keyClick(window.window()->windowHandle(), c.toLatin1());
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Return);
    }

    // Pushes the progress screen for a container and returns once its job has started.
    VLDecryptingViewController *runDecryption(FlowWindow &window, const QUrl &container, const QString &password)
    {
        auto screen = VLViewController::create<VLDecryptingViewController>(QList<QUrl>{container}, QImage(), QImage(),
                                                                           password);
        auto *decrypting = static_cast<VLDecryptingViewController *>(screen.get());
        window.navigation()->pushViewControllerAnimated(screen, true);
        settleUntil(
            window,
            [decrypting] {
                return decrypting->dezerider()->isRunning() || decrypting->dezerider()->isCancelled()
                       || !decrypting->dezerider()->destinationURL().isEmpty();
            },
            5000);
        return decrypting;
    }

private slots:
    void initTestCase()
    {
        platform::setApplicationIdentity();
        m_source = m_dir.filePath(u"Holiday"_s);
        QVERIFY(writeTestFile(m_source + u"/beach.txt"_s, "sand and sea"));
        QVERIFY(writeTestFile(m_source + u"/notes/day1.txt"_s, "swim"));
        const QUrl source = QUrl::fromLocalFile(m_source);
        m_withHint = makeContainer({source}, m_dir.filePath(u"hinted.vault"_s), u"right"_s, u"the usual"_s);
        m_withoutHint = makeContainer({source}, m_dir.filePath(u"plain.vault"_s), u"right"_s);
        QVERIFY(writeTestFile(m_dir.filePath(u"a.txt"_s), "alpha"));
        m_singleFile = makeContainer({QUrl::fromLocalFile(m_dir.filePath(u"a.txt"_s))},
                                     m_dir.filePath(u"single.vault"_s), u"right"_s);
        QVERIFY(writeTestFile(m_dir.filePath(u"Tool.app/Contents/tool"_s), "binary"));
        m_application = makeContainer({QUrl::fromLocalFile(m_dir.filePath(u"Tool.app"_s))},
                                      m_dir.filePath(u"tool.vault"_s), u"right"_s);
        QByteArray noise(24 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 2654435761u) >> 13);
        QVERIFY(writeTestFile(m_dir.filePath(u"big.bin"_s), noise));
        m_large = makeContainer({QUrl::fromLocalFile(m_dir.filePath(u"big.bin"_s))}, m_dir.filePath(u"big.vault"_s),
                                u"right"_s);
        QVERIFY(writeTestFile(m_dir.filePath(u"dot/.config"_s), "hidden settings"));
        m_dotName = makeContainer({QUrl::fromLocalFile(m_dir.filePath(u"dot/.config"_s))},
                                  m_dir.filePath(u"dot.vault"_s), u"right"_s);
        QVERIFY(writeTestFile(m_dir.filePath(u"gift/giveaway.txt"_s), "A small gift."));
        m_marked = makeMarkedContainer(m_dir.filePath(u"gift/giveaway.txt"_s), m_dir.filePath(u"gift.vault"_s),
                                       u"right"_s);
        for (const QUrl &url : {m_withHint, m_withoutHint, m_singleFile, m_application, m_large, m_dotName, m_marked})
            QVERIFY(url.isValid());
    }

    void init()
    {
        VLTempCleaner::sharedInstance().sync_clean();
        VLAlertHandler::clearLastAlert();
        platform::setSandboxedForTesting(std::nullopt);
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        proxy->setState(VLTerminatorProxy::VLTerminationStateUndetermined);
        proxy->setTerminator(nullptr);
        proxy->setPreTerminationHook({});
        proxy->setExitHandler([] {});
    }

    void cleanup()
    {
        VLTerminatorProxy::sharedInstance()->setExitHandler([] {});
        VLAlertHandler::clearLastAlert();
    }

    // --- the password screen

    void passwordScreenShowsTheHintAndStartsTheDecryption_data()
    {
        QTest::addColumn<bool>("hinted");
        QTest::newRow("with a hint") << true;
        QTest::newRow("without a hint") << false;
    }

    void passwordScreenShowsTheHintAndStartsTheDecryption()
    {
        QFETCH(bool, hinted);
        FlowAnalytics analytics;
        FlowWindow window;
        VLDecryptViewController *screen = showPasswordScreen(window, hinted ? m_withHint : m_withoutHint);
        QVERIFY(screen);
        QCOMPARE(screen->passwordHintTextField()->text(), hinted ? u"Hint: the usual"_s : QString());
        QCOMPARE(screen->titleLabel()->text(), hinted ? u"hinted"_s : u"plain"_s);
        QVERIFY(!screen->sizeLabel()->text().isEmpty());
        QVERIFY(!screen->decryptButton()->isEnabled());
        QVERIFY(screen->passwordTextField()->isSecure());

        screen->passwordTextField()->setFocus();
        QTest::keyClick(window.window()->windowHandle(), 'r');
        QVERIFY(screen->decryptButton()->isEnabled());
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Backspace);
        QVERIFY(!screen->decryptButton()->isEnabled());

        typePassword(window, screen, u"right"_s);
        window.settle(0.5);
        QVERIFY(window.topAs<VLDecryptingViewController>());
        QTRY_COMPARE(
            analytics.hits().mid(0, 3),
            (QStringList{u"view:Decryption Password Entry"_s,
                         u"Workflow/Decryption Started/"_s + (hinted ? u"Hint Included"_s : u"Hint Not Included"_s),
                         u"Statistics/Decrypt File From/Mac"_s}));
    }

    // Under full keyboard access Tab passes every control of the screen once and comes back to
    // the password, the buttons laid out before it included.
    void tabPassesEveryControl()
    {
        FullKeyboardAccess keyboardAccess(true);
        FlowWindow window;
        VLDecryptViewController *screen = showPasswordScreen(window, m_singleFile);
        QVERIFY(screen);
        screen->passwordTextField()->setFocus();
        QTest::keyClick(window.window()->windowHandle(), 'r');
        const QList<QWidget *> cycle = tabCycle(window.window());
        QCOMPARE(cycle.last(), screen->passwordTextField());
        QVERIFY(cycle.contains(screen->startOverButton()));
        QVERIFY(cycle.contains(screen->decryptButton()));
        QCOMPARE(QSet<QWidget *>(cycle.begin(), cycle.end()).size(), cycle.size());
    }

    // With a button focused (its ring shows), Return and Enter press that button; each screen's
    // own Return (decrypt, save) is for when no button has the focus.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        const QList<QPair<const char *, const char *>> buttons{
            {"password", "startOverButton"}, {"password", "decryptButton"}, {"progress", "stopButton"},
            {"result", "saveButton"},        {"result", "startOverButton"}, {"result", "quickLookButton"}};
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            for (const auto &[screen, button] : buttons) {
                QTest::addRow("%s, %s, %s", screen, button, key == Qt::Key_Return ? "Return" : "Enter")
                    << QString::fromLatin1(screen) << QString::fromLatin1(button) << int(key);
            }
        }
    }

    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, screen);
        QFETCH(QString, button);
        QFETCH(int, key);
        FullKeyboardAccess keyboardAccess(true);
        FlowAnalytics analytics;
        FlowWindow window;
        QWidget *focused = nullptr;
        VLDezerider *job = nullptr;
        if (screen == u"password") {
            VLDecryptViewController *password = showPasswordScreen(window, m_singleFile);
            QVERIFY(password);
            password->passwordTextField()->setFocus();
            for (const char c : {'r', 'i', 'g', 'h', 't'})
                QTest::keyClick(window.window()->windowHandle(), c);
            focused = button == u"startOverButton" ? password->startOverButton() : password->decryptButton();
        } else if (screen == u"progress") {
            VLDecryptingViewController *progress = runDecryption(window, m_large, u"right"_s);
            job = progress->dezerider();
            focused = progress->stopButton();
        } else {
            runDecryption(window, m_singleFile, u"right"_s);
            QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
            auto *result = window.topAs<VLDecryptedViewController>();
            focused = button == u"saveButton"        ? static_cast<QWidget *>(result->saveButton())
                      : button == u"startOverButton" ? result->startOverButton()
                                                     : result->quickLookButton();
        }
        QVERIFY(tabTo(window.window(), focused));
        // The panel or question the button opens is cancelled.
        if (screen == u"result" && button == u"saveButton")
            VLSavePanel::setNextFileName(QString());
        if (screen == u"result" && button == u"startOverButton")
            VLAlertHandler::setNextAnswer(VLAlert::otherReturn);
        VLSavePanel::clearLastProposedName();
        VLAlertHandler::clearLastAlert();
        const VLViewController *before = window.top().get();
        pressKeyInWindow(window.window(), Qt::Key(key));
        window.settle(0.5);

        if (screen == u"password" && button == u"startOverButton") {
            QVERIFY(settleUntil(
                window, [&] { return window.navigation()->viewControllers().size() == 1; }, 3000));
        } else if (screen == u"password") {
            QVERIFY(window.top().get() != before);
            QVERIFY(!window.topAs<VLDecryptViewController>());
        } else if (screen == u"progress") {
            QVERIFY(job->isCancelled());
            QVERIFY(settleUntil(window, [&] { return window.navigation()->viewControllers().size() == 1; }));
        } else {
            QCOMPARE(window.top().get(), before);
            QCOMPARE(VLSavePanel::lastProposedName().has_value(), button == u"saveButton");
            QCOMPARE(VLAlertHandler::lastAlert().has_value(), button == u"startOverButton");
            if (VLAlertHandler::lastAlert())
                QCOMPARE(VLAlertHandler::lastAlert()->messageText(), u"Are you sure you want to start over?"_s);
            const bool previewed = VLPreviewWindow::sharedPreviewWindowExists()
                                   && VLPreviewWindow::sharedPreviewWindow()->isVisible();
            QCOMPARE(previewed, button == u"quickLookButton");
            VLPreviewWindow::closeSharedPreviewWindow();
            QTRY_VERIFY(!VLSheetRegistry::instance().isSheetOpen(window.window()));
        }
    }

    // The progress screen gives Stop no focus on arrival: the Return that decrypted, pressed again
    // or repeated, leaves the job running.
    void aReturnOnArrivalLeavesTheJobRunning()
    {
        FullKeyboardAccess keyboardAccess(true);
        FlowAnalytics analytics;
        FlowWindow window;
        VLDecryptingViewController *progress = runDecryption(window, m_large, u"right"_s);
        QVERIFY(progress);
        pressKeyInWindow(window.window(), Qt::Key_Return);
        window.settle(0.3);
        QVERIFY(!progress->dezerider()->isCancelled());
        QCOMPARE(window.top().get(), static_cast<const VLViewController *>(progress));
        pressKeyInWindow(window.window(), Qt::Key_Escape);
        QVERIFY(settleUntil(window, [&] { return window.navigation()->viewControllers().size() == 1; }));
    }

    void wrongPasswordShakesAndExtractsNothing()
    {
        FlowWindow window;
        VLDecryptViewController *screen = showPasswordScreen(window, m_withHint);
        QWidget *mainWindow = window.window();
        const QRectF home = vlFrame(mainWindow);

        typePassword(window, screen, u"wrong"_s);
        QCOMPARE(window.top().get(), screen);
        QVERIFY(VLAnimator::animationForKey(mainWindow, VLDecryptViewController::postShakeAnimationKey));
        // Selected for typing again, kept in the field.
        QCOMPARE(screen->passwordTextField()->text(), u"wrong"_s);
        QCOMPARE(screen->passwordTextField()->renderer().selectedString(), u"wrong"_s);
        QVERIFY(screen->passwordTextField()->hasFocus());

        QList<double> xs;
        for (int i = 0; i < 30; ++i) {
            window.clock().advance(1.0 / 60.0);
            xs << vlFrame(mainWindow).x() - home.x();
        }
        // Left by 7, right by 7, and home again.
        QVERIFY(*std::min_element(xs.begin(), xs.end()) <= -6.0);
        QVERIFY(*std::max_element(xs.begin(), xs.end()) >= 6.0);
        window.settle(0.5);
        QCOMPARE(vlFrame(mainWindow), home);
        QVERIFY(workFoldersEmpty());

        // A second wrong password during a shake starts none, and an empty one is checked too.
        typePassword(window, screen, u"wronger"_s);
        const auto running = VLAnimator::animationForKey(mainWindow, VLDecryptViewController::postShakeAnimationKey);
        window.clock().advance(0.05);
        screen->passwordTextField()->setText(QString());
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Return);
        QCOMPARE(VLAnimator::animationForKey(mainWindow, VLDecryptViewController::postShakeAnimationKey), running);
        window.settle(1.0);
        QCOMPARE(vlFrame(mainWindow), home);

        typePassword(window, screen, u"right"_s);
        window.settle(0.5);
        QVERIFY(window.topAs<VLDecryptingViewController>());
    }

    void startOverReleasesTheParkedOpen()
    {
        FlowAnalytics analytics;
        FlowWindow window;
        VLDecryptViewController *screen = showPasswordScreen(window, m_withoutHint);
        typePassword(window, screen, u"wrong"_s);
        QVERIFY(screen->opener()->isOpenParked());
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Escape);
        window.settle();
        QCOMPARE(window.navigation()->viewControllers().size(), 1);
        QTRY_COMPARE(VLArchiveOpener::runningBackgroundOpens(), 0);
        QTRY_COMPARE(analytics.hits(),
                     (QStringList{u"view:Decryption Password Entry"_s, u"Workflow/Start Over/Before Decryption"_s}));
    }

    void anApplicationAsksForTheHomeFolderOnlyInASandbox_data()
    {
        QTest::addColumn<bool>("sandboxed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("panelShown");
        QTest::newRow("outside a sandbox") << false << -2 << false;
        QTest::newRow("Decrypt Anyway") << true << 0 << false;
        QTest::newRow("Locate, panel cancelled") << true << 1 << true;
    }

    void anApplicationAsksForTheHomeFolderOnlyInASandbox()
    {
        QFETCH(bool, sandboxed);
        QFETCH(int, answer);
        QFETCH(bool, panelShown);
        QTemporaryDir library;
        platform::setSandboxedForTesting(sandboxed);
        VLDriveAccessController::sharedInstance().setRootURL({});
        bool panel = false;
        VLAccessPanel::setNextPanelAnswer([&panel](QFileDialog *dialog) {
            panel = true;
            dialog->reject();
        });
        if (answer != -2)
            VLAlertHandler::setNextAnswer(answer);
        FlowWindow window;
        VLDecryptViewController *screen = showPasswordScreen(window, m_application);
        typePassword(window, screen, u"right"_s);
        QVERIFY(settleUntil(
            window, [&] { return window.topAs<VLDecryptingViewController>() != nullptr; }, 5000));
        QCOMPARE(panel, panelShown);
        const std::optional<VLAlert> alert = VLAlertHandler::lastAlert();
        QCOMPARE(alert.has_value(), sandboxed);
        VLAccessPanel::setNextPanelAnswer({});
        platform::setSandboxedForTesting(std::nullopt);
    }

    // --- the progress screen

    void progressRunsToTheResultScreen_data()
    {
        QTest::addColumn<QUrl>("container");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hintLabel");
        QTest::newRow("one file") << m_singleFile << u"a"_s << u"Hint Not Included"_s;
        QTest::newRow("a folder") << m_withHint << u"Holiday"_s << u"Hint Included"_s;
        // A leading full stop is part of the name, not an extension's.
        QTest::newRow("a dot name") << m_dotName << u".config"_s << u"Hint Not Included"_s;
    }

    void progressRunsToTheResultScreen()
    {
        QFETCH(QUrl, container);
        QFETCH(QString, title);
        QFETCH(QString, hintLabel);
        FlowAnalytics analytics;
        FlowWindow window;
        VLDecryptingViewController *screen = runDecryption(window, container, u"right"_s);
        QVERIFY(screen);
        QCOMPARE(VLTerminatorProxy::sharedInstance()->terminator(), screen);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        QCOMPARE(screen->titleLabel()->text(), title);
        QVERIFY(!screen->stopButton()->isEnabled());
        auto *result = window.topAs<VLDecryptedViewController>();
        QCOMPARE(VLPathComponents::deletingPathExtension(result->decryptedItemURL().fileName()), title);
        QTRY_COMPARE(analytics.hits().mid(0, 2),
                     (QStringList{u"view:Decryption Progress"_s, u"Workflow/Decryption Successful/"_s + hintLabel}));
    }

    void remainingTimeShowsAfterThreeSeconds()
    {
        FlowWindow window;
        auto screen = VLViewController::create<VLDecryptingViewController>(QList<QUrl>{m_large}, QImage(), QImage(),
                                                                           u"right"_s);
        auto *decrypting = static_cast<VLDecryptingViewController *>(screen.get());
        decrypting->view();
        decrypting->progress().setJobStartTime(VLCryptingProgress::currentTime());
        decrypting->dezeriderDidUpdateEstimationTime(nullptr, u"About 5 seconds"_s);
        QTRY_COMPARE(decrypting->statusTextField()->text(), u"About 5 seconds"_s);
        QVERIFY(decrypting->statusTextField()->isHidden());
        decrypting->progress().setJobStartTime(VLCryptingProgress::currentTime() - 3.5);
        decrypting->dezeriderDidUpdateEstimationTime(nullptr, u"About 2 seconds"_s);
        QTRY_COMPARE(decrypting->statusTextField()->text(), u"About 2 seconds"_s);
        QVERIFY(!decrypting->statusTextField()->isHidden());
    }

    void theSpecialCaseOffersTheGiveAway()
    {
        OpenedLinks links;
        FlowAnalytics analytics;
        FlowWindow window;
        // A real decryption of the marked container leads here, not to the result screen.
        runDecryption(window, m_marked, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLSpecialCaseViewController>() != nullptr; }));
        auto *special = window.topAs<VLSpecialCaseViewController>();
        QCOMPARE(special->fileNameField()->text(), u"giveaway"_s);
        QFile restored(special->decryptedItemURL().toLocalFile());
        QVERIFY(restored.open(QIODevice::ReadOnly));
        QCOMPARE(restored.readAll(), QByteArray("A small gift."));
        // The item carries no drag: a press on it moves the window.
        QCOMPARE(special->dragSourceView()->dragOperation(), VLDragOperationNone);
        QVERIFY(special->dragSourceView()->mouseDownCanMoveWindow());
        QVERIFY(!VLTerminatorProxy::sharedInstance()->terminator());
        QTRY_VERIFY(analytics.hits().contains(u"Workflow/Decryption Successful/Hint Not Included"_s));
        const int hitsBefore = analytics.requestCount();
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Return);
        QTest::mouseClick(special->openButton(), Qt::LeftButton);
        QCOMPARE(links.urls.size(), 2);
        QVERIFY(links.urls.first().query().contains(u"giveaway"_s));
        QCOMPARE(links.urls.first(), links.urls.last());
        // Leaves without asking, although the item was never saved, and sends nothing; the
        // restored item's work folder goes with the screen, while the program runs on.
        const QString workFolder = QFileInfo(special->decryptedItemURL().toLocalFile()).path();
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Escape);
        window.settle();
        QCOMPARE(window.navigation()->viewControllers().size(), 1);
        QVERIFY(!VLAlertHandler::lastAlert());
        QTRY_VERIFY(!QFileInfo::exists(workFolder));
        QTest::qWait(200);
        QCOMPARE(analytics.requestCount(), hitsBefore);
    }

    void saveAsMovesTheItemAndCompletes_data()
    {
        QTest::addColumn<QUrl>("container");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("savedName");
        QTest::addColumn<QString>("proposed");
        // A folder has no extension: its name alone, and no restriction on the type.
        QTest::newRow("a folder") << m_withoutHint << m_source << u"Restored"_s << u"Holiday"_s;
        // The whole name, with no extension taken from it and no type restriction.
        QTest::newRow("a dot name") << m_dotName << m_dir.filePath(u"dot/.config"_s) << u".config"_s << u".config"_s;
    }

    // The marked container's item fails its check like any tampered one: it never restores.
    void aTamperedItemShowsOneAlert_data()
    {
        QTest::addColumn<QString>("container");
        QTest::newRow("tampered") << fixtures + u"/record-hmac-tampered.vault"_s;
        QTest::newRow("the give-away mark") << fixtures + u"/record-hmac-special.vault"_s;
    }

    void aTamperedItemShowsOneAlert()
    {
        QFETCH(QString, container);
        FlowWindow window;
        showPasswordScreen(window, QUrl::fromLocalFile(container));
        VLAlertHandler::setNextAnswer(1);
        runDecryption(window, QUrl::fromLocalFile(container), u"gift"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptViewController>() != nullptr; }));
        window.settle(1.0);
        // The second failure of the same job added no sheet of its own.
        QVERIFY(!VLAlertHandler::isSheetOpen(window.window()));
        QVERIFY(VLAlertHandler::lastAlert());
        // Nothing of what the failed job restored stays behind.
        QTRY_VERIFY(workFoldersEmpty());
    }

    // A container whose disk fails while it is read (the password check, the job's own opening, or
    // an item's content) is told as a disk that failed, with the system's reason, never as a
    // damaged file; nothing restored stays, and the container is never written.
    void aContainerThatCannotBeReadIsNotCalledDamaged_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("systemError");
        QTest::newRow("password check, EIO") << u"password check"_s << EIO;
        QTest::newRow("opening, ENOTCONN") << u"opening"_s << ENOTCONN;
        QTest::newRow("content, EIO") << u"content"_s << EIO;
        QTest::newRow("content, ESTALE") << u"content"_s << ESTALE;
    }

    void aContainerThatCannotBeReadIsNotCalledDamaged()
    {
        QFETCH(QString, where);
        QFETCH(int, systemError);
        const QString container = m_large.toLocalFile();
        QFile file(container);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        // The locator's length at the end, or the middle of the large item's content.
        const quint64 from = where == u"content" ? quint64(bytes.size()) / 2 : quint64(bytes.size()) - 8;
        FlowWindow window;
        VLAlertHandler::setNextAnswer(1);
        if (where == u"password check") {
            VLDecryptViewController *screen = showPasswordScreen(window, m_large);
            const ReadFault fault(container, from, systemError);
            typePassword(window, screen, u"right"_s);
            QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
            QVERIFY(fault.hits() > 0);
            QVERIFY(!window.topAs<VLDecryptingViewController>());
        } else {
            const ReadFault fault(container, from, systemError, from + 1);
            runDecryption(window, m_large, u"right"_s);
            QVERIFY(settleUntil(window, [&] { return VLAlertHandler::lastAlert().has_value(); }));
            QVERIFY(fault.hits() > 0);
        }
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(), u"\"big.vault\" could not be read from its disk."_s);
        QCOMPARE(alert.informativeText(), u"Reading it failed: "_s + VLError::posix(systemError).systemMessage()
                                              + u". The file itself may be undamaged: try again once its disk is "
                                                u"connected and working."_s);
        QTRY_VERIFY(workFoldersEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }

    // A system short of threads or memory (a task limit, an address-space limit): Return on the
    // password screen restores whole with the threads there are, or the job ends with an alert
    // that says what was short, what it restored goes, and the program goes on.
    void aSystemShortOfResourcesRestoresWholeOrSaysSo_data()
    {
        QTest::addColumn<int>("refusedThread"); // of each worker pool; -1: none; -2: the job's own
        QTest::addColumn<QString>("thrown");    // by the writes of the restored files, on the workers
        QTest::addColumn<QString>("reason");    // in the alert; none: the job ends whole
        QTest::newRow("the first worker thread refused") << 0 << QString() << QString();
        QTest::newRow("the third worker thread refused") << 2 << QString() << QString();
        QTest::newRow("memory refused") << -1 << u"memory"_s << u"Cannot allocate memory"_s;
        QTest::newRow("memory refused, no worker thread") << 0 << u"memory"_s << u"Cannot allocate memory"_s;
        QTest::newRow("a thread refused inside the job") << -1 << u"thread"_s << u"Resource temporarily unavailable"_s;
        QTest::newRow("the job's own thread refused") << -2 << QString() << u"Resource temporarily unavailable"_s;
    }

    void aSystemShortOfResourcesRestoresWholeOrSaysSo()
    {
        QFETCH(int, refusedThread);
        QFETCH(QString, thrown);
        QFETCH(QString, reason);
        // Enough files for every worker to restore some.
        const QString source = m_dir.filePath(u"Many"_s);
        if (!QFileInfo::exists(source)) {
            for (int i = 0; i < 60; ++i)
                QVERIFY(writeTestFile(source + u"/part-%1.txt"_s.arg(i), QByteArray(20000 + i, char('a' + i % 26))));
        }
        const QUrl container = makeContainer({QUrl::fromLocalFile(source)}, m_dir.filePath(u"many.vault"_s),
                                             u"right"_s);
        QVERIFY(container.isValid());

        const ScarceResources scarce(refusedThread);
        VLArchiveReader::setRestoreWriteHook([thrown](const QString &, quint64) { ScarceResources::shortage(thrown); });
        const auto restore = qScopeGuard([] { VLArchiveReader::setRestoreWriteHook({}); });

        FlowWindow window;
        VLDecryptViewController *password = showPasswordScreen(window, container);
        // Only a failure's alert takes the answer: one left over would answer a later test's.
        if (!reason.isEmpty())
            VLAlertHandler::setNextAnswer(VLAlert::firstButtonReturn);
        typePassword(window, password, u"right"_s);
        if (reason.isEmpty()) {
            QVERIFY(settleUntil(
                window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }, 120000));
            QVERIFY(!VLAlertHandler::lastAlert());
            const auto *result = window.topAs<VLDecryptedViewController>();
            QCOMPARE(treeListing(result->decryptedItemURL().toLocalFile()), treeListing(source));
            return;
        }
        QVERIFY(settleUntil(
            window, [&] { return window.topAs<VLDecryptViewController>() != nullptr; }, 120000));
        QVERIFY(VLAlertHandler::lastAlert());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), u"There are not enough system resources."_s);
        QVERIFY2(VLAlertHandler::lastAlert()->informativeText().contains(reason),
                 qPrintable(VLAlertHandler::lastAlert()->informativeText()));
        QTRY_VERIFY(workFoldersEmpty());
    }

    void stopEndsTheJobAndEmptiesTheWorkFolders()
    {
        FlowAnalytics analytics;
        FlowWindow window;
        VLDecryptingViewController *screen = runDecryption(window, m_large, u"right"_s);
        QVERIFY(screen->dezerider()->isRunning() || !workFoldersEmpty());
        QTest::mouseClick(screen->stopButton(), Qt::LeftButton);
        // The screen goes back once its job has stopped.
        QVERIFY(!screen->stopButton()->isEnabled());
        QTRY_VERIFY(!screen->dezerider()->isRunning());
        window.settle();
        QCOMPARE(window.navigation()->viewControllers().size(), 1);
        QTRY_VERIFY(workFoldersEmpty());
        QTRY_VERIFY(analytics.hits().contains(u"Workflow/Decryption Stopped"_s));
        QVERIFY(!analytics.hits().join(u',').contains(u"Decryption Successful"_s));
    }

    // The job has ended and the bar is still catching up (the clock stands still): Stop ends the
    // flow there, and nothing completes after it.
    void stopAfterTheJobEndedCompletesNothing_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Stop") << false;
        QTest::newRow("Escape") << true;
    }

    void stopAfterTheJobEndedCompletesNothing()
    {
        QFETCH(bool, byEscape);
        FlowAnalytics analytics;
        FlowWindow window;
        VLDecryptViewController *password = showPasswordScreen(window, m_singleFile);
        typePassword(window, password, u"right"_s);
        VLDecryptingViewController *screen = nullptr;
        QVERIFY(settleUntil(window, [&] { return (screen = window.topAs<VLDecryptingViewController>()) != nullptr; }));
        QTRY_VERIFY_WITH_TIMEOUT(screen->progress().monitor().procFinished(), 30000);
        QTRY_VERIFY(!screen->dezerider()->isRunning());
        QVERIFY(!screen->progress().monitor().animFinished());
        QVERIFY(!workFoldersEmpty());

        if (byEscape)
            QTest::keyClick(window.window()->windowHandle(), Qt::Key_Escape);
        else
            QTest::mouseClick(screen->stopButton(), Qt::LeftButton);
        // Long enough for the bar to reach its end had the flow gone on.
        QVERIFY(settleUntil(window, [&] { return window.top().get() == password; }));
        window.settle(5.0);
        QCOMPARE(window.top().get(), password);
        QTRY_VERIFY(workFoldersEmpty());
        QTRY_VERIFY(analytics.hits().contains(u"Workflow/Decryption Stopped"_s));
        QVERIFY(!analytics.hits().join(u',').contains(u"Decryption Successful"_s));
    }

    void quitWhileRunningStopsTheJobFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Quit Anyway") << 1;
        QTest::newRow("Cancel") << 0;
    }

    void quitWhileRunningStopsTheJobFirst()
    {
        QFETCH(int, answer);
        FlowWindow window;
        VLDecryptingViewController *screen = runDecryption(window, m_large, u"right"_s);
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        int exits = 0;
        bool runningAtExit = true;
        proxy->setExitHandler([&] {
            ++exits;
            runningAtExit = screen->dezerider()->isRunning();
        });
        VLAlertHandler::setNextAnswer(answer);
        proxy->terminate();
        QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        QTRY_COMPARE(exits, answer == 1 ? 1 : 0);
        if (answer == 1)
            QVERIFY(!runningAtExit);
        QCOMPARE(screen->dezerider()->isCancelled(), answer == 1);
        proxy->setExitHandler([] {});
    }

    // --- the result screen

    // A restored tree may be large: the screen comes at once and its size shows once the sizer
    // has measured it in the background, for either result screen.
    void theResultSizeArrivesFromTheBackground_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("a restored folder") << true;
        QTest::newRow("a container") << false;
    }

    void theResultSizeArrivesFromTheBackground()
    {
        QFETCH(bool, restored);
        QTemporaryDir work;
        const QString item = work.filePath(restored ? u"Holiday"_s : u"Holiday.vault"_s);
        if (restored) {
            for (int i = 0; i < 40; ++i)
                QVERIFY(writeTestFile(item + u"/day%1/notes.txt"_s.arg(i), QByteArray(3000 + i, 'n')));
        } else {
            QVERIFY(writeTestFile(item, QByteArray(70000, 'c')));
        }
        const QUrl url = QUrl::fromLocalFile(item);
        FlowWindow window;
        VLViewControllerPtr screen;
        if (restored)
            screen = VLViewController::create<VLDecryptedViewController>(url, QImage());
        else
            screen = VLViewController::create<VLEncryptedViewController>(url, QList<QUrl>{url});
        auto *result = qobject_cast<VLResultViewController *>(screen.get());
        QVERIFY(result);
        QVERIFY(screen->view());
        // Nothing has been measured on this thread: the answer comes through the event loop.
        QCOMPARE(result->sizeField()->text(), u"Calculating Size..."_s);
        window.push(screen);
        QTRY_COMPARE(result->sizeField()->text(), VLFileNamer::sizeForURLs({url}));
    }

    void saveAsMovesTheItemAndCompletes()
    {
        QFETCH(QUrl, container);
        QFETCH(QString, source);
        QFETCH(QString, savedName);
        QFETCH(QString, proposed);
        FlowAnalytics analytics;
        FlowWindow window;
        runDecryption(window, container, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        auto *result = window.topAs<VLDecryptedViewController>();
        QTemporaryDir target;
        const QString destination = target.filePath(savedName);
        VLSavePanel::setNextFileName(destination);
        QTest::mouseClick(result->saveButton(), Qt::LeftButton);
        QCOMPARE(VLSavePanel::lastProposedName(), proposed);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptCompletedViewController>() != nullptr; }));
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        QCOMPARE(completed->url(), QUrl::fromLocalFile(destination));
        QVERIFY(completed->success());
        if (QFileInfo(source).isDir()) {
            QCOMPARE(treeListing(destination), treeListing(source));
        } else {
            QFile saved(destination);
            QFile original(source);
            QVERIFY(saved.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), original.readAll());
        }
        QVERIFY(!QFileInfo::exists(result->decryptedItemURL().toLocalFile()));
        // The next panel opens where this one saved.
        QCOMPARE(VLSavePanel::initialFolder(), QDir(target.path()).absolutePath());
        QTRY_VERIFY(analytics.hits().contains(u"Workflow/Decrypt Save As.../Button Click"_s));
    }

    void aFailedSaveResumesTheRadar()
    {
        FlowWindow window;
        runDecryption(window, m_singleFile, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        auto *result = window.topAs<VLDecryptedViewController>();
        // A folder that cannot exist: its parent is a file.
        VLAlertHandler::setNextAnswer(1);
        VLSavePanel::setNextFileName(m_dir.filePath(u"a.txt/inside/a.txt"_s));
        result->saveAs();
        QCOMPARE(VLSavePanel::lastProposedName(), u"a.txt"_s);
        QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        QTRY_VERIFY(!result->radar()->pause());
        QVERIFY(result->isUnsaved());
        QCOMPARE(window.top().get(), result);
        // Still followed: a move out of the work folder completes the flow.
        QTemporaryDir elsewhere;
        const QString moved = elsewhere.filePath(u"a.txt"_s);
        QVERIFY(QFile::rename(result->decryptedItemURL().toLocalFile(), moved));
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptCompletedViewController>() != nullptr; }));
        QCOMPARE(window.topAs<VLDecryptCompletedViewController>()->url(), QUrl::fromLocalFile(moved));
    }

    // Through the real panel: "a.v2" is saved as "a.v2.txt", and the file of that name is
    // replaced only after the user says Replace.
    void saveAsAsksBeforeReplacing()
    {
        FlowWindow window;
        runDecryption(window, m_singleFile, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        auto *result = window.topAs<VLDecryptedViewController>();
        QTemporaryDir target;
        const QString existing = target.filePath(u"a.v2.txt"_s);
        QVERIFY(writeTestFile(existing, "the old file"));
        QTest::mouseClick(result->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<QFileDialog *>(VLSheetRegistry::instance().currentSheet(window.window())));
        // Held weakly: a panel that closed without asking is gone at once.
        QPointer<QFileDialog> panel = qobject_cast<QFileDialog *>(
            VLSheetRegistry::instance().currentSheet(window.window()));
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        panel->setDirectory(target.path());
        auto *nameField = panel->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(nameField);
        nameField->setFocus();
        nameField->selectAll();
        QTest::keyClicks(nameField, u"a.v2"_s);
        const auto readExisting = [&existing] {
            QFile file(existing);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };

        QTest::keyClick(nameField, Qt::Key_Return);
        QTRY_VERIFY(panel && VLAlertHandler::currentAlert(panel));
        QMessageBox *question = VLAlertHandler::currentAlert(panel);
        QCOMPARE(question->text(), u"“a.v2.txt” already exists. Do you want to replace it?"_s);
        QTRY_VERIFY(question->isActiveWindow());
        QTest::keyClick(question, Qt::Key_Escape);
        QTRY_VERIFY(panel && !VLAlertHandler::currentAlert(panel));
        window.settle(0.5);
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(readExisting(), QByteArray("the old file"));
        QCOMPARE(window.top().get(), result);

        QTest::keyClick(nameField, Qt::Key_Return);
        QTRY_VERIFY(panel && VLAlertHandler::currentAlert(panel));
        question = VLAlertHandler::currentAlert(panel);
        QTRY_VERIFY(question->isActiveWindow());
        QAbstractButton *replace = alertButtonTitled(question, u"Replace"_s);
        QVERIFY(replace);
        QTest::mouseClick(replace, Qt::LeftButton);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptCompletedViewController>() != nullptr; }));
        QCOMPARE(window.topAs<VLDecryptCompletedViewController>()->url(), QUrl::fromLocalFile(existing));
        QCOMPARE(readExisting(), QByteArray("alpha"));
    }

    // The old item holds a folder of another owner that the user cannot empty: the save is
    // refused before anything is touched, with an alert naming the item and what holds it.
    void aSaveOverAnItemThatCannotGoWholeIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs the superuser to leave a folder of another owner in the old item");
        FlowWindow window;
        runDecryption(window, m_withoutHint, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        auto *result = window.topAs<VLDecryptedViewController>();
        const QString restored = result->decryptedItemURL().toLocalFile();
        QTemporaryDir target;
        const QString old = target.filePath(u"Holiday"_s);
        const QString theirs = old + u"/theirs"_s;
        QVERIFY(writeTestFile(old + u"/beach.txt"_s, "old sand"));
        QVERIFY(writeTestFile(theirs + u"/letter.txt"_s, "old letter"));
        QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 0555) == 0);
        const QStringList oldListing = treeListing(old);
        const QStringList restoredListing = treeListing(restored);
        {
            // The user's data (with the work folders) and the target are theirs; the folder inside
            // the old item stays another owner's.
            UnprivilegedScope unprivileged(
                {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), target.path()}, {theirs});
            if (!unprivileged.isEffective())
                QSKIP("cannot step down from the superuser");
            VLAlertHandler::setNextAnswer(1);
            VLSavePanel::setNextFileName(old);
            QTest::mouseClick(result->saveButton(), Qt::LeftButton);
            QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        }
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(), u"\u201cHoliday\u201d cannot be replaced."_s);
        QVERIFY2(alert.informativeText().contains(u'\u201c' + theirs + u'\u201d'), qPrintable(alert.informativeText()));
        QVERIFY2(alert.informativeText().endsWith(u"Nothing has been changed."_s), qPrintable(alert.informativeText()));
        // Nothing touched: the old item whole, nothing beside it, the restored item still to save.
        QCOMPARE(treeListing(old), oldListing);
        QFile letter(theirs + u"/letter.txt"_s);
        QVERIFY(letter.open(QIODevice::ReadOnly));
        QCOMPARE(letter.readAll(), QByteArray("old letter"));
        QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Holiday"_s});
        QCOMPARE(treeListing(restored), restoredListing);
        QTRY_VERIFY(!result->radar()->pause());
        QVERIFY(result->isUnsaved());
        QCOMPARE(window.top().get(), result);
    }

    // The old item changed after it was checked and cannot all go: the save still completes, and
    // a warning on the window names the item and where what is left of the old one is.
    void aSaveThatLeavesPartOfTheOldItemSaysWhere()
    {
        if (::geteuid() != 0)
            QSKIP("needs the superuser to make a folder of another owner");
        FlowWindow window;
        runDecryption(window, m_withoutHint, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        auto *result = window.topAs<VLDecryptedViewController>();
        const QStringList restoredListing = treeListing(result->decryptedItemURL().toLocalFile());
        QTemporaryDir target;
        const QString old = target.filePath(u"Holiday"_s);
        QVERIFY(writeTestFile(old + u"/beach.txt"_s, "old sand"));
        // Another owner's folder that anyone may move, but only its owner may empty.
        const QString theirs = target.filePath(u"elsewhere/theirs"_s);
        QVERIFY(writeTestFile(theirs + u"/letter.txt"_s, "old letter"));
        QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 01777) == 0);
        std::atomic<int> movedIn{-1};
        KXAdditions::setReplacedItemHook([&](const QString &aside) {
            movedIn = ::rename(QFile::encodeName(theirs).constData(),
                               QFile::encodeName(aside + u"/theirs"_s).constData())
                              == 0
                          ? 0
                          : errno;
        });
        const auto clearHook = qScopeGuard([] { KXAdditions::setReplacedItemHook({}); });
        QMessageBox *warning = nullptr;
        {
            UnprivilegedScope unprivileged(
                {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), target.path()},
                {theirs, theirs + u"/letter.txt"_s});
            if (!unprivileged.isEffective())
                QSKIP("cannot step down from the superuser");
            VLSavePanel::setNextFileName(old);
            QTest::mouseClick(result->saveButton(), Qt::LeftButton);
            QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptCompletedViewController>() != nullptr; }));
            QTRY_VERIFY((warning = VLAlertHandler::currentAlert(window.window())) != nullptr);
        }
        QCOMPARE(movedIn.load(), 0);
        const QString leftover = target.filePath(u"Holiday 2"_s);
        QCOMPARE(warning->text(),
                 u"\u201cHoliday\u201d was replaced, but part of the old item could not be removed."_s);
        QCOMPARE(warning->informativeText(), u"What is left of it is at \u201c"_s + leftover
                                                 + u"\u201d. Remove it yourself if you do not need it."_s);
        // The save is whole; the leftover is where the warning says, nothing hidden beside it.
        QCOMPARE(window.topAs<VLDecryptCompletedViewController>()->url(), QUrl::fromLocalFile(old));
        QCOMPARE(treeListing(old), restoredListing);
        QFile letter(leftover + u"/theirs/letter.txt"_s);
        QVERIFY(letter.open(QIODevice::ReadOnly));
        QCOMPARE(letter.readAll(), QByteArray("old letter"));
        QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{u"Holiday"_s, u"Holiday 2"_s, u"elsewhere"_s}));
        QTRY_VERIFY(warning->isActiveWindow());
        QTest::keyClick(warning, Qt::Key_Return);
        QTRY_VERIFY(!VLAlertHandler::currentAlert(window.window()));
    }

    // A drop the file manager has taken: it moves the item after the drag has ended (on another
    // disk by copying it first), so the work folder stays even when the screen goes before the
    // item has; once the item has been seen going, the work folder goes with the screen.
    void aDraggedItemKeepsItsWorkFolderUntilItHasGone_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("dropped, then Don't Save before it has gone") << false;
        QTest::newRow("dropped and moved, then Start Over") << true;
    }

    void aDraggedItemKeepsItsWorkFolderUntilItHasGone()
    {
        QFETCH(bool, moved);
        FlowAnalytics analytics;
        FlowWindow window;
        runDecryption(window, m_singleFile, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        const QPointer<VLDecryptedViewController> result = window.topAs<VLDecryptedViewController>();
        const QString item = result->decryptedItemURL().toLocalFile();
        const QString workFolder = QFileInfo(item).path();
        result->dragSourceViewDidFinishWithURLOperation(result->dragSourceView(), std::nullopt, VLDragOperationMove);
        QTemporaryDir elsewhere;
        if (moved) {
            QVERIFY(QFile::rename(item, elsewhere.filePath(u"a.txt"_s)));
            QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptCompletedViewController>() != nullptr; }));
        } else {
            window.settle(0.3);
            QCOMPARE(window.top().get(), result.data());
            VLAlertHandler::setNextAnswer(VLAlert::alternateReturn);
        }
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Escape);
        QVERIFY(settleUntil(window, [&] { return window.navigation()->viewControllers().size() == 1 && !result; }));
        if (moved) {
            QTRY_VERIFY(!QFileInfo::exists(workFolder));
            return;
        }
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        QVERIFY(QFileInfo::exists(item));
        // The quit's clean takes it in the end.
        VLTempCleaner::sharedInstance().sync_clean();
        QVERIFY(workFoldersEmpty());
    }

    void aDragFollowsTheItem_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("renamed on its file system") << true;
        QTest::newRow("moved away without a trace") << false;
    }

    void aDragFollowsTheItem()
    {
        QFETCH(bool, renamed);
        FlowAnalytics analytics;
        FlowWindow window;
        runDecryption(window, m_singleFile, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        auto *result = window.topAs<VLDecryptedViewController>();
        const QString item = result->decryptedItemURL().toLocalFile();
        // A cancelled drag counts as nothing.
        result->dragSourceViewDidFinishWithURLOperation(result->dragSourceView(), std::nullopt, VLDragOperationNone);
        window.settle(0.3);
        QCOMPARE(window.top().get(), result);
        QVERIFY(result->isUnsaved());

        // The drop: the desktop does not say where it went.
        result->dragSourceViewDidFinishWithURLOperation(result->dragSourceView(), std::nullopt, VLDragOperationMove);
        QTemporaryDir elsewhere;
        const QString moved = elsewhere.filePath(u"a.txt"_s);
        if (renamed) {
            QVERIFY(QFile::rename(item, moved));
        } else {
            QVERIFY(QFile::copy(item, moved));
            QVERIFY(QFile::remove(item));
        }
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptCompletedViewController>() != nullptr; }));
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        QCOMPARE(completed->success(), renamed);
        QTRY_COMPARE(analytics.hits().count(u"Workflow/Decrypt Save As.../Drag and Drop"_s), 2);
        if (renamed) {
            QCOMPARE(completed->url(), QUrl::fromLocalFile(moved));
            QVERIFY(completed->unknownPlaceLabel()->isHidden());
            return;
        }
        // Nothing told where it went: no place is named, none is offered, and the screen says so.
        QCOMPARE(completed->url(), QUrl());
        QVERIFY(!completed->titleLabel()->property("text").toString().contains(u"Saved"_s));
        QVERIFY(completed->openButton()->isHidden());
        QVERIFY(completed->revealButton()->isHidden());
        QVERIFY(!completed->unknownPlaceLabel()->isHidden());
        OpenedLinks links;
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Return);
        completed->revealInFinder();
        QTest::qWait(100);
        QVERIFY(links.urls.isEmpty());
    }

    void startOverAsksAboutTheUnsavedItem_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("screensLeft");
        QTest::newRow("Don't Save") << 0 << u"Workflow/Start Over/After Decryption"_s << 1;
        QTest::newRow("Cancel") << -1 << QString() << 3;
        QTest::newRow("Save") << 1 << u"Workflow/Start Over/After Decryption Save"_s << 1;
    }

    void startOverAsksAboutTheUnsavedItem()
    {
        QFETCH(int, answer);
        QFETCH(QString, event);
        QFETCH(int, screensLeft);
        FlowAnalytics analytics;
        FlowWindow window;
        runDecryption(window, m_singleFile, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        auto *result = window.topAs<VLDecryptedViewController>();
        const QString item = result->decryptedItemURL().toLocalFile();
        QTemporaryDir target;
        const QString saved = target.filePath(u"kept.txt"_s);
        VLAlertHandler::setNextAnswer(answer);
        if (answer == 1)
            VLSavePanel::setNextFileName(saved);
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Escape);
        QVERIFY(settleUntil(
            window, [&] { return window.navigation()->viewControllers().size() == screensLeft; }, 3000));
        window.settle(0.5);
        QCOMPARE(window.navigation()->viewControllers().size(), screensLeft);
        QCOMPARE(QFileInfo::exists(saved), answer == 1);
        // Only Cancel keeps the item where it was: Save moved it, and Don't Save discarded it,
        // its work folder emptied once the screen has gone.
        QTRY_COMPARE(QFileInfo::exists(item), answer == -1);
        QTRY_COMPARE(QFileInfo::exists(QFileInfo(item).path()), answer == -1);
        if (!event.isEmpty())
            QTRY_VERIFY(analytics.hits().contains(event));
    }

    void quitAsksAboutTheUnsavedItem_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("panelAnswer"); // empty: the panel is cancelled
        QTest::addColumn<bool>("quits");
        QTest::newRow("Don't Save") << 0 << QString() << true;
        QTest::newRow("Save, then OK") << 1 << u"kept.txt"_s << true;
        QTest::newRow("Save, then Cancel") << 1 << QString() << false;
    }

    void quitAsksAboutTheUnsavedItem()
    {
        QFETCH(int, answer);
        QFETCH(QString, panelAnswer);
        QFETCH(bool, quits);
        FlowWindow window;
        runDecryption(window, m_singleFile, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        QTemporaryDir target;
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        int exits = 0;
        proxy->setExitHandler([&exits] { ++exits; });
        VLAlertHandler::setNextAnswer(answer);
        if (answer == 1)
            VLSavePanel::setNextFileName(panelAnswer.isEmpty() ? QString() : target.filePath(panelAnswer));
        proxy->terminate();
        QTest::qWait(300);
        QTRY_COMPARE(exits, quits ? 1 : 0);
        if (!panelAnswer.isEmpty())
            QVERIFY(QFileInfo::exists(target.filePath(panelAnswer)));
    }

    // The save the question offers ends on the quit machine that asked, not on another one: it
    // quits after the save, and after a cancelled panel it asks again at the next quit.
    void theQuitSaveAnswersTheQuitMachineThatAsked_data()
    {
        QTest::addColumn<QString>("panelAnswer"); // empty: the panel is cancelled
        QTest::newRow("Save, then OK") << u"kept.txt"_s;
        QTest::newRow("Save, then Cancel") << QString();
    }

    void theQuitSaveAnswersTheQuitMachineThatAsked()
    {
        QFETCH(QString, panelAnswer);
        FlowWindow window;
        runDecryption(window, m_singleFile, u"right"_s);
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }));
        auto *result = window.topAs<VLDecryptedViewController>();
        int sharedExits = 0;
        VLTerminatorProxy::sharedInstance()->setExitHandler([&sharedExits] { ++sharedExits; });
        VLTerminatorProxy asking;
        int exits = 0;
        asking.setExitHandler([&exits] { ++exits; });
        asking.setTerminator(result);
        QTemporaryDir target;
        VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
        VLSavePanel::setNextFileName(panelAnswer.isEmpty() ? QString() : target.filePath(panelAnswer));
        asking.terminate();
        QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        if (!panelAnswer.isEmpty()) {
            QTRY_COMPARE(exits, 1);
            QVERIFY(QFileInfo::exists(target.filePath(panelAnswer)));
        } else {
            QTest::qWait(300);
            QCOMPARE(exits, 0);
            VLAlertHandler::clearLastAlert();
            VLAlertHandler::setNextAnswer(VLAlert::otherReturn);
            asking.terminate();
            QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        }
        QCOMPARE(sharedExits, 0);
    }
};

QTEST_MAIN(TestDecryptScreens)
#include "tst_decryptscreens.moc"
