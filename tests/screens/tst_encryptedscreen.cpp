/*
 * Tests for the screen shown after encryption, which holds one container file built from the
 * source files. Each test gets its own work folder containing Report.vault (5000 bytes of 'c'), a
 * separate empty destination folder, a defaults file, a tracker whose hits go to a local HTTP
 * server, and a window on which the screen is pushed and left for one second of the manual clock.
 * The tests drive renaming, saving a copy, replacing an existing file, starting over, quitting,
 * dragging out, copies stopped midway, the share menu and the screen's keys. They check files on
 * disk, alerts, panels and the recorded hits. The save panel and alerts are preset through static
 * setters. cleanup tears down in dependency order and waits for background copies to finish.
 */
#include "companion/SWAnalyticsTracker.h"
#include "companion/VLABTester.h"
#include "controls/VLDragSourceView.h"
#include "controls/VLRenamingTextField.h"
#include "controls/VLRoundedButton.h"
#include "controls/VLStartOverButton.h"
#include "controls/VLTextField.h"
#include "engine/files/KXAdditions.h"
#include "engine/files/VLFileNamer.h"
#include "engine/files/VLSharedCopies.h"
#include "platform/animation/VLAnimationClock.h"
#include "platform/core/AppKitVersion.h"
#include "platform/desktop/Sound.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/settings/Defaults.h"
#include "platform/spelling/SpellChecker.h"
#include "platform/view/ViewFrame.h"
#include "screens/KXSharingServicePickerMenu.h"
#include "screens/VLEncryptProgressImageView.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLEncryptedViewController.h"
#include "screens/VLLayoutConstraint.h"
#include "screens/VLPreviewWindow.h"
#include "screens/VLSaveToFileSharingService.h"
#include "screens/VLShareButton.h"
#include "tests/companion/LocalHttpServer.h"
#include "tests/companion/TestEnvironment.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/screens/HeldCopies.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLContentWindowController.h"
#include "windowing/windows/VLErrorsHandler.h"
#include "windowing/windows/VLSavePanel.h"
#include "windowing/windows/VLSheetRegistry.h"
#include "windowing/windows/VLTerminatorProxy.h"
#include "windowing/windows/VLWindow.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/PutBackFault.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

#include <cerrno>

#include <thread>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// True when no thread of the background queue is running. Copies run there, so waiting on this
// means no copy is still writing or reporting.
bool backgroundQueueIdle()
{
    return platform::globalQueue(platform::QueuePriority::Background).activeThreadCount() == 0;
}

} // namespace

class TestEncryptedScreen : public QObject
{
    Q_OBJECT

private:
    // The temporary folder lives for the whole test case. Every per-test folder, script and
    // defaults file is created inside it.
    QTemporaryDir m_dir;
    // m_work holds the container and is new for each test. m_elsewhere is where saves go, and
    // tests expect it empty unless a save finished.
    QString m_work;
    QString m_elsewhere;
    // m_container is the container's URL at the start of each test. Renames and moves change the
    // screen's own URL, not this one.
    QUrl m_container;
    QList<QUrl> m_sources;
    std::unique_ptr<VLManualClock> m_clock;
    std::unique_ptr<VLContentWindowController> m_windowController;
    QSharedPointer<VLEncryptedViewController> m_screen;
    std::unique_ptr<platform::Defaults> m_defaults;
    std::unique_ptr<VLABTester> m_tester;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<SWAnalyticsTracker> m_tracker;
    // Each sound the screen plays, with its volume, in order. The list is cleared in init.
    QList<QPair<QString, double>> m_sounds;

    VLNavigationController *navigation() const { return m_windowController->navigationController(); }

    // The step count is one per sixtieth of a second plus one. For example, 1.0 s runs 61 steps
    // and 0.02 s runs 2.
    void advance(double seconds) { m_clock->advance(seconds, int(seconds * 60) + 1); }

    // Creates missing parent folders first, so a path under a folder not yet made can be written.
    void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    // The event hits the server received, as "action/label".
    QStringList events() const
    {
        QStringList seen;
        // Reads every request the server got. Only hits of type event count, each giving its
        // action and label joined by a slash, for example "Share File/Email".
        for (const LocalHttpServer::Request &request : m_server->requests()) {
            const QUrlQuery query(QString::fromLatin1(request.query));
            if (query.queryItemValue(QStringLiteral("t")) == u"event")
                seen << query.queryItemValue(QStringLiteral("ea"), QUrl::FullyDecoded) + u'/'
                            + query.queryItemValue(QStringLiteral("el"), QUrl::FullyDecoded);
        }
        return seen;
    }
    // Screen-view hits, in the order received, as the name given in cd.
    QStringList views() const
    {
        QStringList seen;
        for (const LocalHttpServer::Request &request : m_server->requests()) {
            const QUrlQuery query(QString::fromLatin1(request.query));
            if (query.queryItemValue(QStringLiteral("t")) == u"appview")
                seen << query.queryItemValue(QStringLiteral("cd"), QUrl::FullyDecoded);
        }
        return seen;
    }

    // Clicks at the centre, where the control surely receives the press.
    void press(QWidget *control) { QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center()); }

    // A control as the window shows it, over the screen's own background.
    QImage grabFromWindow(QWidget *control) const
    {
        QWidget *window = m_windowController->window();
        // Grabs the window's pixels under the control, so a transparent background shows what is
        // really behind it. RGB32 drops alpha, so the colour comparisons see opaque pixels.
        return window->grab(QRect(control->mapTo(window, QPoint(0, 0)), control->size()))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Counts pixels whose red, green and blue differences add up to 30 or less. For example,
    // (210,205,200) against (200,200,200) gives 10+5+0 = 15, which counts.
    static int pixelsNear(const QImage &image, const QColor &color)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green())
                             + std::abs(c.blue() - color.blue())
                         <= 30;
            }
        }
        return count;
    }

    // Keeps a picture, outside the test's folder, for a failure's message.
    static QString saved(const QImage &image, const QString &name)
    {
        // The picture goes to the system temporary folder, so it outlives m_dir's removal and its
        // path can be shown in the message.
        const QString file = QDir::temp().filePath(u"tst_encryptedscreen-"_s + name + u".png"_s);
        image.save(file);
        return file;
    }

    // Escape goes to the encrypted view, where it starts over, as the start-over tests show.
    void escape() { QTest::keyClick(m_screen->encryptedView(), Qt::Key_Escape); }

    bool isOnTop() const { return navigation()->topViewController() == m_screen; }

    // A stand-in xdg-email first on PATH that records its arguments; answers the record's path.
    QString installEmailStandIn()
    {
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString record = m_dir.filePath(QStringLiteral("xdg-email-%1.args").arg(++m_emailRuns));
        QFile script(bin + QStringLiteral("/xdg-email"));
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        script.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + QFile::encodeName(record) + ".part\"\nmv \""
                     + QFile::encodeName(record) + ".part\" \"" + QFile::encodeName(record) + "\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        return record;
    }
    // m_emailRuns and m_settingsRuns count across the whole test case; init does not reset them,
    // so file names never repeat.
    int m_emailRuns = 0;
    int m_settingsRuns = 0;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Closing the test windows in cleanup must not end the application before later tests run.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        // The static counter gives each test, and each data row, its own folders and defaults
        // file, so what one test left cannot meet the next.
        static int run = 0;
        ++run;
        m_work = m_dir.filePath(QStringLiteral("work%1").arg(run));
        m_elsewhere = m_dir.filePath(QStringLiteral("elsewhere%1").arg(run));
        QDir().mkpath(m_elsewhere);
        // Writing the container also creates the work folder.
        writeFile(m_work + QStringLiteral("/Report.vault"), QByteArray(5000, 'c'));
        m_container = QUrl::fromLocalFile(m_work + QStringLiteral("/Report.vault"));
        m_sources = {QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Tax return.pdf")))};
        writeFile(m_sources.first().toLocalFile(), "pdf");

        m_sounds.clear();
        // Sounds are recorded instead of played, so showsTheContainerAndArrives can compare them.
        platform::setSoundHandler([this](const QString &name, double volume) { m_sounds << qMakePair(name, volume); });
        m_defaults = std::make_unique<platform::Defaults>(m_dir.filePath(QStringLiteral("defaults-%1.ini").arg(run)));
        m_tester = std::make_unique<VLABTester>(*m_defaults);
        m_server = std::make_unique<LocalHttpServer>();
        SWAnalyticsTracker::Configuration configuration;
        // The tracker posts to the local server, which events() and views() read back. Its
        // defaults and A/B tester are passed as raw pointers, so cleanup resets them only after
        // the tracker.
        configuration.collectEndpoint = m_server->url(QStringLiteral("/collect"));
        configuration.defaults = m_defaults.get();
        configuration.abTester = m_tester.get();
        configuration.environment = testEnvironment();
        m_tracker = std::make_unique<SWAnalyticsTracker>(configuration);
        m_tracker->setEnabled(true);

        // The shared proxy is process-wide, so its state and hook are reset before each test.
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        proxy->setState(VLTerminatorProxy::VLTerminationStateUndetermined);
        proxy->setPreTerminationHook({});

        // The manual clock starts at 1000 rather than 0.
        m_clock = std::make_unique<VLManualClock>(1000.0);
        m_windowController = std::make_unique<VLContentWindowController>();
        m_windowController->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_windowController->window()));
        // Alerts without an explicit parent are shown on this window, where the tests look for
        // them.
        VLAlertHandler::setMainWindow(m_windowController->window());
        VLAlertHandler::clearLastAlert();
        // Both the last alert and the last proposed save name are global, so they are cleared for
        // each test's own checks.
        VLSavePanel::clearLastProposedName();

        m_screen = VLViewController::create<VLEncryptedViewController>(m_container, m_sources);
        m_screen->setAnalyticsTracker(m_tracker.get());
        // Pushed with animation, like a real arrival, so the screen's arrival sound and icon slide
        // run.
        navigation()->pushViewControllerAnimated(m_screen, true);
        // The transition is over; the icon has slid into place, the first wiggle is still ahead.
        advance(1.0);
        QVERIFY(isOnTop());
        m_windowController->window()->activateWindow();
        // The screen's keys reach it only through focus on its view.
        m_screen->encryptedView()->setFocus();
    }

    // Teardown order: close the preview, release the screen and then the window, and wait until no
    // background copy runs. Then deliver what the copies queued, and only after that release the
    // tracker, server, tester, defaults and clock, clear the hooks, and remove the shared copies
    // made for e-mail.
    void cleanup()
    {
        VLPreviewWindow::closeSharedPreviewWindow();
        m_screen.reset();
        m_windowController.reset();
        // Waiting on the queue lets a copy stopped midway finish removing its partial file before
        // the folders and objects go.
        QTRY_VERIFY(backgroundQueueIdle());
        QCoreApplication::processEvents();
        VLTerminatorProxy::sharedInstance()->setTerminator(nullptr);
        m_tracker.reset();
        m_server.reset();
        m_tester.reset();
        m_defaults.reset();
        m_clock.reset();
        platform::setSoundHandler({});
        KXAdditions::setCopyChunkHook({});
        QDir(VLSharedCopies::area()).removeRecursively();
    }

    void showsTheContainerAndArrives()
    {
        // The label shows the name without its extension.
        QCOMPARE(m_screen->fileNameField()->stringValue(), QStringLiteral("Report"));
        // The size text is filled in asynchronously, hence the retry.
        QTRY_COMPARE(m_screen->sizeField()->text(), VLFileNamer::sizeForURLs({m_container}));
        QCOMPARE(m_screen->dragSourceView()->draggingURL(), m_container);
        QCOMPARE(m_screen->dragSourceView()->dragOperation(), VLDragOperationCopy);
        QCOMPARE(m_screen->nonanimatableViews(),
                 (QList<QWidget *>{m_screen->iconView(), m_screen->fileNameField(), m_screen->titleView()}));
        QCOMPARE(m_screen->overlayFrame(), QRectF(0, 450, -1, 26));
        // Exactly one sound, the arrival's, at volume 0.6.
        QCOMPARE(m_sounds, (QList<QPair<QString, double>>{{QStringLiteral("FinalSound"), 0.6}}));
        // The icon has slid into its resting place.
        QCOMPARE(m_screen->topSpaceConstraint()->constant(), VLEncryptedView::restingIconTop);
        // The icon's top is checked at 60 above the resting constant.
        QCOMPARE(vlFrame(m_screen->iconView()).top(), VLEncryptedView::restingIconTop - 60.0);
        QTRY_COMPARE(views(), QStringList{QStringLiteral("Encryption Complete")});
    }

    // The wiggle's turns really turn the icon as drawn.
    void wiggleTurnsTheIcon()
    {
        // Captures the icon at rest, then mid-wiggle and after the wiggle. It checks that a real
        // rotation changes both the frame and the drawn pixels, and that everything returns
        // exactly to rest.
        VLEncryptProgressImageView *icon = m_screen->iconView();
        const QRectF resting = vlFrame(icon);
        const QImage still = icon->grab().toImage();
        // The first wiggle begins 1 s after the slide (0.3 s + 0.25 s after arrival); the push
        // above took 1 s of it. The second of its five 0.14 s steps turns by 10 degrees.
        advance(0.3 + 0.25 + 1.0 - 1.0 + 0.14 + 0.07);
        QVERIFY2(icon->frameCenterRotation() > 3.0, qPrintable(QString::number(icon->frameCenterRotation())));
        const QImage grown = icon->grab().toImage();
        // A turned icon needs a larger frame, so the mid-wiggle picture is scaled back to the
        // resting size before the pixels are compared.
        QVERIFY(vlFrame(icon).width() > resting.width());
        QImage turned = grown.scaled(still.size());
        QVERIFY(turned != still);
        // After the wiggle the icon stands straight in its place again.
        advance(1.0);
        QCOMPARE(icon->frameCenterRotation(), 0.0);
        QCOMPARE(vlFrame(icon), resting);
        QCOMPARE(icon->grab().toImage(), still);
    }

    // A new name moves the file. The same name is a no-op. The name of an existing container is
    // refused with an alert that names it, and the label returns to "Report".
    void rename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<bool>("alert");
        QTest::newRow("new name") << QStringLiteral("Taxes 2024") << true << false;
        QTest::newRow("same name") << QStringLiteral("Report") << false << false;
        QTest::newRow("name of another file") << QStringLiteral("Other") << false << true;
    }

    void rename()
    {
        QFETCH(QString, name);
        QFETCH(bool, moves);
        QFETCH(bool, alert);
        // A second container sits beside the first, so the third row collides with it.
        writeFile(m_work + QStringLiteral("/Other.vault"), "another container");
        // Through the field: select it, Return to edit, type, Return to commit.
        VLRenamingTextField *field = m_screen->fileNameField();
        field->setFocus();
        // Return on the selected label opens the editor; a second Return commits.
        QTest::keyClick(field, Qt::Key_Return);
        VLTextField *editor = field->managedTextField();
        QVERIFY(editor->isVisible());
        // Select all, so the typed name replaces the old one rather than being added to it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        // For the same-name row, name is "Report", so this one expression covers all three rows.
        QCOMPARE(field->stringValue(), moves || !alert ? name : QStringLiteral("Report"));
        const QString renamed = m_work + u'/' + name + QStringLiteral(".vault");
        if (moves) {
            QCOMPARE(m_screen->encryptedFileURL(), QUrl::fromLocalFile(renamed));
            QVERIFY(!QFileInfo::exists(m_container.toLocalFile()));
            QCOMPARE(m_screen->dragSourceView()->draggingURL(), QUrl::fromLocalFile(renamed));
        } else {
            QCOMPARE(m_screen->encryptedFileURL(), m_container);
            QVERIFY(QFileInfo::exists(m_container.toLocalFile()));
            QCOMPARE(m_screen->dragSourceView()->draggingURL(), m_container);
        }
        // The other file is never touched.
        QFile other(m_work + QStringLiteral("/Other.vault"));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("another container"));
        QCOMPARE(VLAlertHandler::lastAlert().has_value(), alert);
        if (alert)
            QVERIFY(VLAlertHandler::lastAlert()->messageText().contains(QStringLiteral("Other.vault")));
        // A rename moves the container in place; only a copy elsewhere counts as saved.
        QVERIFY(!m_screen->hasSavedFiles()); // a rename is not a save
    }

    // A new name is kept exactly as typed, whatever its language or script: a file name is not
    // prose, so the field neither corrects nor marks its words, not even a plain slip of typing.
    void aNameIsRenamedExactlyAsTyped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("German umlauts and an accent") << u"Übergröße Ärger é"_s;
        QTest::newRow("English slips") << u"teh recieve occured alot report"_s;
        QTest::newRow("a slip before a space") << u"wiht teh"_s;
        QTest::newRow("Greek") << u"Ελληνικά αρχεία"_s;
        QTest::newRow("Cyrillic") << u"Отчёт за год"_s;
        QTest::newRow("Chinese and Japanese") << u"报告 ひらがな 日本語"_s;
        QTest::newRow("Korean") << u"한국어 보고서"_s;
        QTest::newRow("mixed") << u"naïve crème teh Straße Ω"_s;
    }

    // Turns on automatic correction with the checker set to en_US, so any correction would show.
    // The name is then typed key by key through the window, letting each spelling check finish
    // before the next key. The text, the marks, the file on disk and the alert are checked
    // afterwards.
    void aNameIsRenamedExactlyAsTyped()
    {
        QFETCH(QString, name);
        platform::SpellChecker &checker = platform::SpellChecker::shared();
        QCOMPARE(checker.language(), u"en_US"_s);
        checker.setAutomaticSpellingCorrectionEnabled(true);
        QWidget *window = m_windowController->window();

        // Select the label, Return to edit, replace the name, Return to commit, all by keys the
        // window hands on; every check the typing starts is let finish before the next key.
        VLRenamingTextField *field = m_screen->fileNameField();
        field->setFocus();
        pressKeyInWindow(window, Qt::Key_Return);
        VLTextField *editor = field->managedTextField();
        QCOMPARE(window->focusWidget(), editor);
        pressKeyInWindow(window, Qt::Key_A, Qt::ControlModifier);
        // Waits until the editor has no spelling check pending. It is used between keys and once
        // at the end.
        const auto settled = [editor] { return QTest::qWaitFor([editor] { return !editor->isSpellCheckPending(); }); };
        QVERIFY(typeAsAPerson(editor, name, settled));
        QVERIFY(settled());
        QCOMPARE(editor->text(), name);
        // No word is marked either.
        QVERIFY(editor->spellCheckResults().isEmpty());
        pressKeyInWindow(window, Qt::Key_Return);

        QCOMPARE(field->stringValue(), name);
        // The work folder holds exactly one file, the renamed container.
        QCOMPARE(QDir(m_work).entryList(QDir::Files), QStringList{name + u".vault"_s});
        QCOMPARE(m_screen->encryptedFileURL(), QUrl::fromLocalFile(m_work + u'/' + name + u".vault"_s));
        QVERIFY(!VLAlertHandler::lastAlert());
    }

    // With a button focused (its ring shows), Return and Enter press that button; the screen's
    // own Return (the share menu) is for when no button has the focus.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Builds eight rows: each of the three buttons and the no-button case, once for Return and
        // once for Enter. The key is stored as an int.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            const char *keyName = key == Qt::Key_Return ? "Return" : "Enter";
            for (const char *button : {"saveAsButton", "startOverButton", "shareButton"})
                QTest::addRow("%s, %s", button, keyName) << QString::fromLatin1(button) << int(key);
            QTest::addRow("no button, %s", keyName) << QString() << int(key);
        }
    }

    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        // Full keyboard access lets Tab reach the buttons.
        FullKeyboardAccess keyboardAccess(true);
        QWidget *window = m_windowController->window();
        VLEncryptedView *view = m_screen->encryptedView();
        auto *focused = button.isEmpty() ? nullptr : view->findChild<VLRoundedButton *>(button);
        QVERIFY(button.isEmpty() || focused);
        if (focused) {
            QVERIFY(tabTo(window, focused));
            QVERIFY(focused->hasFocus());
        } else {
            // With no button chosen, focus must stay on the screen's own view.
            QCOMPARE(window->focusWidget(), view);
        }
        // The panel or question the button opens is cancelled.
        if (button == u"saveAsButton")
            VLSavePanel::setNextFileName(QString());
        if (button == u"startOverButton")
            VLAlertHandler::setNextAnswer(VLAlert::otherReturn);
        pressKeyInWindow(window, Qt::Key(key));
        QCoreApplication::processEvents();

        // Only the share button and the unfocused screen open the share menu; the other buttons
        // open their own panel or question.
        const bool shares = button.isEmpty() || button == u"shareButton";
        QTRY_COMPARE(m_screen->shareMenu() && m_screen->shareMenu()->isVisible(), shares);
        if (shares)
            m_screen->shareMenu()->close();
        QCOMPARE(VLSavePanel::lastProposedName().has_value(), button == u"saveAsButton");
        QCOMPARE(VLAlertHandler::lastAlert().has_value(), button == u"startOverButton");
        if (VLAlertHandler::lastAlert())
            QCOMPARE(VLAlertHandler::lastAlert()->messageText(), u"Are you sure you want to start over?"_s);
        // The cancelled panel or question must be closed, and the screen must not have left.
        QTRY_VERIFY(!VLSheetRegistry::instance().isSheetOpen(window));
        QVERIFY(isOnTop());
    }

    // While the name is edited it is drawn as the label draws it, light on the dark screen: the
    // text, the caret and the text under the selection.
    void theNameBeingEditedIsDrawnLikeTheLabel()
    {
        // Checks that the label is drawn light, and that the editor opened from it draws its typed
        // text and its selected text in that same colour, with no black pixels at all.
        VLRenamingTextField *field = m_screen->fileNameField();
        const QColor label = field->palette().color(field->foregroundRole());
        // Lightness above 180 makes the label colour clearly light, so a default dark text colour
        // could not pass the checks below.
        QVERIFY(label.lightness() > 180);
        // The label's own picture holds its colour.
        QVERIFY(pixelsNear(grabFromWindow(field), label) > 20);

        PlatformMouse mouse{field};
        // A single click selects the label and a double click opens the editor, delivered as the
        // platform would deliver them.
        mouse.clicks(field->rect().center(), 1);
        mouse.clicks(field->rect().center(), 2);
        VLTextField *editor = field->managedTextField();
        QTRY_VERIFY(editor->isVisible() && editor->hasFocus());
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, u" 2024"_s);
        QCOMPARE(editor->text(), u"Report 2024"_s);
        QCoreApplication::processEvents();
        const QImage typed = grabFromWindow(editor);
        // On failure, the message gives the path of the saved picture.
        QVERIFY2(pixelsNear(typed, label) > 20, qPrintable(saved(typed, u"typed"_s)));
        // Zero pixels within 30 of black: no dark text and no dark caret.
        QCOMPARE(pixelsNear(typed, Qt::black), 0);
        QCOMPARE(editor->textColor(), label);

        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        // The selection covers the whole text, so the next picture shows selected text only.
        QCOMPARE(editor->renderer().selectedRange().length, editor->text().size());
        QCoreApplication::processEvents();
        const QImage selected = grabFromWindow(editor);
        QVERIFY2(pixelsNear(selected, label) > 20, qPrintable(saved(selected, u"selected"_s)));
        QCOMPARE(pixelsNear(selected, Qt::black), 0);
        // Escape leaves editing and shows the label again.
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(field->isVisible());
    }

    // One alert per Return, however long it stays open: the field's late report of the end of
    // editing comes while the alert is the active window, and must not try the name again.
    void aRefusedRenameIsReportedOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused name") << QStringLiteral("a:b") << QStringLiteral("The name “a:b” can't be used.");
        QTest::newRow("name of another file") << QStringLiteral("Other") << QStringLiteral("Other.vault");
    }

    // Commits a refused name once and keeps the alert open past the time the field reports the end
    // of editing. It checks that the same alert stays, that no second alert follows, that nothing
    // on disk changed, and that the next edit starts from the real name.
    void aRefusedRenameIsReportedOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        writeFile(m_work + QStringLiteral("/Other.vault"), "another container");
        QWidget *window = m_windowController->window();
        VLRenamingTextField *field = m_screen->fileNameField();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        VLTextField *editor = field->managedTextField();
        QVERIFY(editor->isVisible());
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(VLAlertHandler::currentAlert(window));
        QMessageBox *alert = VLAlertHandler::currentAlert(window);
        QVERIFY(alert->text().contains(message));
        // Waits until the alert is the active window, so the field's end-of-editing report arrives
        // while it has focus.
        QTRY_VERIFY(alert->isActiveWindow());
        // The alert stays open well past the field's late report.
        advance(1.5);
        QCoreApplication::processEvents();
        QCOMPARE(VLAlertHandler::currentAlert(window), alert);
        QTest::keyClick(alert, Qt::Key_Return);
        QTRY_VERIFY(VLAlertHandler::currentAlert(window) != alert);
        advance(1.0);
        QCoreApplication::processEvents();
        // After closing, another second passes with no new sheet: the name was not tried again.
        QVERIFY(!VLAlertHandler::isSheetOpen(window));
        // The label shows the name the container has, which has not changed.
        QCOMPARE(field->stringValue(), QStringLiteral("Report"));
        QCOMPARE(m_screen->encryptedFileURL(), m_container);
        QVERIFY(QFileInfo::exists(m_container.toLocalFile()));
        QFile other(m_work + QStringLiteral("/Other.vault"));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("another container"));
        // The next Return edits the real name.
        window->activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("Report"));
    }

    // Renames first through the field's delegate call, so the container's name and the proposed
    // name differ. It then checks that Save As proposes the sources' title, not the container's
    // name.
    void saveAsCopiesAndProposesTheSourcesTitle()
    {
        m_screen->renamingTextFieldDidRename(m_screen->fileNameField(), QStringLiteral("Renamed"));
        QCOMPARE(m_screen->encryptedFileURL(), QUrl::fromLocalFile(m_work + QStringLiteral("/Renamed.vault")));
        const QString destination = m_elsewhere + QStringLiteral("/Copy");
        // A name without an extension; the saved file gets .vault added.
        VLSavePanel::setNextFileName(destination);
        press(m_screen->encryptedView()->saveAsButton());
        QTRY_VERIFY(m_screen->hasSavedFiles());
        QCOMPARE(VLSavePanel::lastProposedName(), VLFileNamer::titleForURLs(m_sources) + QStringLiteral(".vault"));
        QVERIFY(QFileInfo::exists(destination + QStringLiteral(".vault")));
        // Save As copies, so the container stays where it is.
        QVERIFY(QFileInfo::exists(m_screen->encryptedFileURL().toLocalFile())); // the container stays
        // Saved: starting over asks nothing.
        escape();
        QVERIFY(!VLAlertHandler::lastAlert());
        // After a save, starting over asks no question; two seconds finish the transition away.
        advance(2.0);
        QVERIFY(!isOnTop());
        QTRY_VERIFY(events().contains(QStringLiteral("Start Over/After Encryption Save")));
    }

    // Every save of the screen goes through the real panel here: "v1.2" is written as
    // "v1.2.vault", and the existing file of that name is replaced only once the user says so.
    void aSaveAsksBeforeReplacing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("save as") << QStringLiteral("save as");
        QTest::newRow("start over, save") << QStringLiteral("start over");
        QTest::newRow("quit, save") << QStringLiteral("quit");
        QTest::newRow("save to file") << QStringLiteral("save to file");
    }

    // No name is preset here, so the real dialog appears. Each row reaches it by a different path.
    // The name "v1.2" is typed over a file "v1.2.vault". Cancelling the question keeps the panel
    // and the old file, and Replace writes the container over it.
    void aSaveAsksBeforeReplacing()
    {
        QFETCH(QString, path);
        const QString existing = m_elsewhere + QStringLiteral("/v1.2.vault");
        writeFile(existing, "the old file");
        QWidget *window = m_windowController->window();
        // A local proxy whose terminator is the screen; its exit handler only counts exits.
        VLTerminatorProxy proxy;
        int exits = 0;
        proxy.setExitHandler([&exits] { ++exits; });
        proxy.setTerminator(m_screen.data());
        if (path == u"save as") {
            press(m_screen->encryptedView()->saveAsButton());
        } else if (path == u"start over") {
            // The default answer of the start-over and quit questions is the one that leads to the
            // save panel.
            VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
            press(m_screen->encryptedView()->startOverButton());
        } else if (path == u"quit") {
            VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
            proxy.terminate();
        } else {
            m_screen->shareFile(m_screen->shareButton());
            // "Save to File…" is the second-to-last menu entry.
            QAction *save = m_screen->shareMenu()->actions().value(m_screen->shareMenu()->actions().size() - 2);
            save->trigger();
            m_screen->shareMenu()->close();
        }
        // The panel is registered as the window's current sheet, and it opens asynchronously.
        QTRY_VERIFY(qobject_cast<QFileDialog *>(VLSheetRegistry::instance().currentSheet(window)));
        // Held weakly: a panel that closed without asking is gone at once.
        QPointer<QFileDialog> panel = qobject_cast<QFileDialog *>(VLSheetRegistry::instance().currentSheet(window));
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // The panel is pointed at the folder that holds the old file, so the typed name collides
        // with it.
        panel->setDirectory(m_elsewhere);
        auto *nameField = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameField);
        nameField->setFocus();
        nameField->selectAll();
        QTest::keyClicks(nameField, QStringLiteral("v1.2"));

        // Cancel in the question: the panel stays, the file is as it was.
        QTest::keyClick(nameField, Qt::Key_Return);
        QTRY_VERIFY(panel && VLAlertHandler::currentAlert(panel));
        QMessageBox *question = VLAlertHandler::currentAlert(panel);
        // The question names the file with the extension added, which shows "v1.2" was not taken
        // as having one.
        QCOMPARE(question->text(), QStringLiteral("“v1.2.vault” already exists. Do you want to replace it?"));
        QTRY_VERIFY(question->isActiveWindow());
        QTest::keyClick(question, Qt::Key_Escape);
        QTRY_VERIFY(panel && !VLAlertHandler::currentAlert(panel));
        QCoreApplication::processEvents();
        // The panel is guarded, so a panel that closed after cancellation fails here instead of
        // crashing.
        QVERIFY(panel && panel->isVisible());
        QFile old(existing);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the old file"));
        old.close();
        QVERIFY(!m_screen->hasSavedFiles());

        // Replace: the container takes the file's place.
        QTest::keyClick(nameField, Qt::Key_Return);
        QTRY_VERIFY(VLAlertHandler::currentAlert(panel));
        question = VLAlertHandler::currentAlert(panel);
        QTRY_VERIFY(question->isActiveWindow());
        const auto buttons = question->buttons();
        const auto replace = std::find_if(buttons.begin(), buttons.end(),
                                          [](QAbstractButton *b) { return b->text() == u"Replace"; });
        QVERIFY(replace != buttons.end());
        QTest::mouseClick(*replace, Qt::LeftButton);
        QTRY_VERIFY(m_screen->hasSavedFiles());
        QVERIFY(old.open(QIODevice::ReadOnly));
        // The old file now holds the container's 5000 bytes, and nothing else is left in the
        // folder.
        QCOMPARE(old.readAll(), QByteArray(5000, 'c'));
        QCOMPARE(QDir(m_elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("v1.2.vault")});
        if (path == u"quit")
            QTRY_COMPARE(exits, 1);
    }

    // A Save As over an existing file that fails, or that the user or the screen stops, never
    // touched the old file: the copy was written under a temporary name, which goes, and the old
    // file is whole under its name all along (not one rename of it is tried).
    void aSaveOverAnOldFileThatFailsOrStopsLeavesItWhole_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the copy fails") << u"fails"_s;
        QTest::newRow("Cancel in the progress window") << u"Cancel button"_s;
        QTest::newRow("start over meanwhile") << u"start over"_s;
    }

    // Makes the container 16 MiB. The three rows then either cap file size at 1 MiB so the copy
    // really fails, cancel the copy from the progress sheet, or start over (without saving) while
    // the copy is held. In every row the old Copy.vault must keep its contents, no rename of it
    // may be recorded, and the hidden partial file must be gone.
    void aSaveOverAnOldFileThatFailsOrStopsLeavesItWhole()
    {
        QFETCH(QString, how);
        constexpr qint64 mebibyte = 1024 * 1024;
        const bool fails = how == u"fails";
        const QString old = m_elsewhere + u"/Copy.vault"_s;
        writeFile(old, "the old file");
        writeFile(m_container.toLocalFile(), QByteArray(16 * mebibyte, 'x'));
        // Records any rename of the old file. The final check expects none.
        const PutBackFault putBack(old, true);
        // A real failure: files may not grow past 1 MiB.
        const FileSizeLimit limit(mebibyte, fails);
        // The cap must really be in force, or the fails row would test nothing.
        QVERIFY(!fails || limit.isSet());
        std::optional<HeldCopies> copies;
        // Copies are held after 4 MiB, until open() lets them go on.
        if (!fails)
            copies.emplace(4 * mebibyte);
        QWidget *window = m_windowController->window();
        VLSavePanel::setNextFileName(m_elsewhere + u"/Copy"_s);
        press(m_screen->encryptedView()->saveAsButton());
        if (!fails) {
            QTRY_VERIFY(copies->holding());
            // Meanwhile the old file is whole under its name, the copy under a temporary one.
            QFile held(old);
            QVERIFY(held.open(QIODevice::ReadOnly));
            QCOMPARE(held.readAll(), QByteArray("the old file"));
            // While the copy is held, exactly one hidden partial file exists beside the untouched
            // old file.
            QCOMPARE(QDir(m_elsewhere).entryList({u".vaultine-partial-*"_s}, QDir::Files | QDir::Hidden).size(), 1);
            if (how == u"Cancel button") {
                QTRY_VERIFY(VLSheetRegistry::instance().currentSheet(window));
                QWidget *sheet = VLSheetRegistry::instance().currentSheet(window);
                // The progress window is the sheet, and its cancel button stops the copy.
                QCOMPARE(sheet->objectName(), u"VLTransportWindowController"_s);
                press(sheet->findChild<QPushButton *>(u"cancelButton"_s));
            } else {
                VLAlertHandler::setNextAnswer(VLAlert::alternateReturn); // don't save
                escape();
            }
            // Lets the held copy go on, so it can notice it was stopped and clean up.
            copies->open();
        }
        if (fails) {
            QTRY_VERIFY(VLAlertHandler::currentAlert(window));
            QMessageBox *alert = VLAlertHandler::currentAlert(window);
            // The alert is the one for a file grown too large (EFBIG).
            QCOMPARE(alert->text(), VLErrorsHandler::alertForError(VLError::posix(EFBIG), {}).messageText());
            // The old file was never moved, so the alert says nothing about putting it back.
            QVERIFY2(!alert->informativeText().contains(u"put back"_s), qPrintable(alert->informativeText()));
            QTRY_VERIFY(alert->isActiveWindow());
            QTest::keyClick(alert, Qt::Key_Return);
            QTRY_VERIFY(!VLAlertHandler::currentAlert(window));
        }
        QTRY_COMPARE(QDir(m_elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden, QDir::Name),
                     QStringList{u"Copy.vault"_s});
        QFile kept(old);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the old file"));
        QCOMPARE(putBack.renames(), QStringList());
        QVERIFY(!m_screen->hasSavedFiles());
        // Starting over waited for the copy; only now does the screen leave.
        if (how == u"start over") {
            advance(2.0);
            QTRY_VERIFY(!isOnTop());
        }
        QVERIFY(QFileInfo::exists(m_container.toLocalFile()));
    }

    // An empty name cancels the panel: nothing is saved and the destination stays empty.
    void cancelledSaveAsChangesNothing()
    {
        VLSavePanel::setNextFileName(QString());
        press(m_screen->encryptedView()->saveAsButton());
        // A short real wait gives any copy a chance to start, should one wrongly begin.
        QTest::qWait(50);
        QVERIFY(!m_screen->hasSavedFiles());
        QCOMPARE(QDir(m_elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // Answers: 0 starts over without saving, -1 cancels, and 1 saves through the panel first.
    // Saving from this question moves the container rather than copying it, and only a finished
    // save lets the screen leave.
    void startOver_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saveTo"); // empty: the panel is cancelled
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("event");
        QTest::newRow("don't save") << 0 << QString() << true << false << QStringLiteral("Start Over/After Encryption");
        QTest::newRow("cancel") << -1 << QString() << false << false << QString();
        QTest::newRow("save, cancelled panel") << 1 << QString() << false << false << QString();
        QTest::newRow("save") << 1 << QStringLiteral("Kept.vault") << true << true
                              << QStringLiteral("Start Over/After Encryption Save");
    }

    void startOver()
    {
        QFETCH(int, answer);
        QFETCH(QString, saveTo);
        QFETCH(bool, leaves);
        QFETCH(bool, moved);
        QFETCH(QString, event);
        // Both the answer and, for 1, the panel's name are preset, so the press runs to the end
        // without waiting.
        VLAlertHandler::setNextAnswer(answer);
        if (answer == 1)
            VLSavePanel::setNextFileName(saveTo.isEmpty() ? QString() : m_elsewhere + u'/' + saveTo);
        press(m_screen->encryptedView()->startOverButton());
        QVERIFY(VLAlertHandler::lastAlert().has_value());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), QStringLiteral("Are you sure you want to start over?"));
        QTest::qWait(50);
        if (moved) {
            // The moved file appears under the chosen name, and then the screen counts as saved.
            QTRY_VERIFY(QFileInfo::exists(m_elsewhere + u'/' + saveTo));
            // The move's report reaches the screen, which starts over again, now saved.
            QTRY_VERIFY(m_screen->hasSavedFiles());
        }
        QTest::qWait(20);
        advance(2.0);
        QCOMPARE(!isOnTop(), leaves);
        // The container is gone only when it was moved.
        QCOMPARE(QFileInfo::exists(m_container.toLocalFile()), !moved);
        if (answer == 1)
            QCOMPARE(VLSavePanel::lastProposedName(), QStringLiteral("Report.vault"));
        if (!event.isEmpty())
            QTRY_VERIFY(events().contains(event));
        else
            QVERIFY(!events().join(u',').contains(QStringLiteral("Start Over")));
    }

    void quitGuard_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saveTo");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<bool>("asks");
        QTest::newRow("saved before") << true << 0 << QString() << true << false;
        QTest::newRow("don't save") << false << 0 << QString() << true << true;
        QTest::newRow("cancel") << false << -1 << QString() << false << true;
        QTest::newRow("save, cancelled panel") << false << 1 << QString() << false << true;
        QTest::newRow("save") << false << 1 << QStringLiteral("Kept.vault") << true << true;
    }

    // Quitting asks only when nothing was saved. "Don't save" and a finished save both exit, once;
    // cancel and a cancelled panel do not exit. A save from the quit question moves the container.
    void quitGuard()
    {
        QFETCH(bool, saved);
        QFETCH(int, answer);
        QFETCH(QString, saveTo);
        QFETCH(bool, quits);
        QFETCH(bool, asks);
        VLTerminatorProxy proxy;
        int exits = 0;
        proxy.setExitHandler([&exits] { ++exits; });
        proxy.setTerminator(m_screen.data());
        if (saved)
            m_screen->savedWithURL(QUrl());
        if (asks)
            VLAlertHandler::setNextAnswer(answer);
        if (asks && answer == 1)
            VLSavePanel::setNextFileName(saveTo.isEmpty() ? QString() : m_elsewhere + u'/' + saveTo);
        proxy.terminate();
        QCOMPARE(VLAlertHandler::lastAlert().has_value(), asks);
        if (asks)
            QCOMPARE(VLAlertHandler::lastAlert()->messageText(),
                     QStringLiteral("Do you want to save a copy of \"Report.vault\" before quitting?"));
        if (quits)
            QTRY_COMPARE(exits, 1);
        // A further 100 ms confirms that there is no late exit and no second exit.
        QTest::qWait(100);
        QCOMPARE(exits, quits ? 1 : 0);
        if (!saveTo.isEmpty()) {
            QVERIFY(QFileInfo::exists(m_elsewhere + u'/' + saveTo));
            QVERIFY(!QFileInfo::exists(m_container.toLocalFile()));
        }
    }

    // A drag that nobody takes leaves the container unsaved, and so does one whose copy another
    // program was to make from the file's URI (it may never happen); a drag whose copy this
    // program made where the target said saves it.
    void dragOut()
    {
        // The drag only starts from an active window.
        QVERIFY(QTest::qWaitForWindowActive(m_windowController->window()));
        VLDragSourceView *source = m_screen->dragSourceView();
        const QPoint icon = m_screen->iconView()->geometry().center();
        // On this headless platform a drag ends at once, as a cancelled one does.
        QTest::mousePress(source, Qt::LeftButton, {}, icon);
        QTest::mouseMove(source, icon + QPoint(0, 40));
        QTest::mouseMove(source, icon + QPoint(0, 80));
        QTest::mouseRelease(source, Qt::LeftButton, {}, icon + QPoint(0, 80));
        QTRY_VERIFY(events().contains(QStringLiteral("Share File/Drag and Drop")));
        QVERIFY(!m_screen->hasSavedFiles());
        // -1 cancels the start-over question, so the screen stays.
        VLAlertHandler::setNextAnswer(-1);
        escape();
        QVERIFY(VLAlertHandler::lastAlert().has_value());
        QTest::qWait(20);
        QVERIFY(isOnTop());

        // The file manager took the URI: whether it copied the file is out of sight.
        VLAlertHandler::clearLastAlert();
        // A finished copy with no destination URL: the target took the file's URI, and the copy is
        // not counted.
        m_screen->dragSourceViewDidFinishWithURLOperation(source, std::nullopt, VLDragOperationCopy);
        QVERIFY(!m_screen->hasSavedFiles());
        VLAlertHandler::setNextAnswer(-1);
        escape();
        QVERIFY(VLAlertHandler::lastAlert().has_value());
        QTest::qWait(20);
        QVERIFY(isOnTop());

        // The copy was this program's own, and it ended whole in that folder.
        VLAlertHandler::clearLastAlert();
        // A destination folder means this program made the copy there, and that counts as saved.
        m_screen->dragSourceViewDidFinishWithURLOperation(source, QUrl::fromLocalFile(m_elsewhere),
                                                          VLDragOperationCopy);
        QVERIFY(m_screen->hasSavedFiles());
        escape();
        // After that save, starting over asks nothing.
        QVERIFY(!VLAlertHandler::lastAlert().has_value());
        advance(2.0);
        QVERIFY(!isOnTop());
    }

    // Starting over while a copy runs stops the copy and waits for it: nothing of the copy
    // remains and the screen hears nothing more.
    void startingOverStopsARunningTransfer()
    {
        // 24 MiB, copied with a 30 ms pause per chunk, so the copy is surely still running when
        // Escape comes.
        writeFile(m_container.toLocalFile(), QByteArray(24 * 1024 * 1024, 'x'));
        std::atomic<int> chunks{0};
        KXAdditions::setCopyChunkHook([&chunks](const QString &, quint64) {
            ++chunks;
            std::this_thread::sleep_for(30ms);
        });
        const QString destination = m_elsewhere + QStringLiteral("/Slow.vault");
        VLSavePanel::setNextFileName(destination);
        press(m_screen->encryptedView()->saveAsButton());
        // Waits for at least two chunks, so the copy is under way.
        QTRY_VERIFY(chunks.load() >= 2);
        // 0 answers "don't save", so the screen leaves once the copy has stopped.
        VLAlertHandler::setNextAnswer(0);
        escape();
        // Either the screen has left, or the stack is down to one screen.
        QTRY_VERIFY(!isOnTop() || navigation()->viewControllers().size() == 1);
        // The wait is over before the screen leaves: nothing of the copy is left.
        QVERIFY(!QFileInfo::exists(destination));
        QTRY_VERIFY(backgroundQueueIdle());
        QVERIFY(!m_screen->hasSavedFiles());
        // Another 100 ms shows no late report from the stopped copy marks the screen saved.
        QTest::qWait(100);
        QVERIFY(!m_screen->hasSavedFiles());
        QVERIFY(QFileInfo::exists(m_container.toLocalFile()));
    }

    // Leaving while a Save As copy is held midway stops the copy and goes on only once it has
    // stopped and removed what it wrote, the window answering meanwhile: the quit's clean-up never
    // runs under the copy, and the screen stays until then. Asked to leave again while it waits,
    // the screen waits for the same copy, the quit going first; a Save As begun meanwhile is
    // stopped and waited for as well.
    void leavingWaitsForAHeldTransfer_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("saveAsMeanwhile");
        const QString quit = QStringLiteral("quit");
        const QString startOver = QStringLiteral("start over");
        QTest::newRow("quit, don't save") << QStringList{quit} << false << false;
        QTest::newRow("quit, saved before") << QStringList{quit} << true << false;
        QTest::newRow("start over, don't save") << QStringList{startOver} << false << false;
        QTest::newRow("start over, saved before") << QStringList{startOver} << true << false;
        QTest::newRow("start over, then quit") << QStringList{startOver, quit} << false << false;
        QTest::newRow("quit, then start over") << QStringList{quit, startOver} << false << false;
        QTest::newRow("saved, start over, then quit") << QStringList{startOver, quit} << true << false;
        QTest::newRow("quit, save as meanwhile") << QStringList{quit} << false << true;
        QTest::newRow("start over, save as meanwhile") << QStringList{startOver} << true << true;
    }

    // Holds a Save As copy after 4 MiB, then quits and/or starts over in the row's order. It
    // checks that the window keeps answering while the screen stays and no exit happens. Only
    // after open() does it check for one exit (with clean-up after the copy) or for the root on
    // top, with the destination folder empty. In the meanwhile rows, a second Save As starts while
    // the first copy is held.
    void leavingWaitsForAHeldTransfer()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, saved);
        QFETCH(bool, saveAsMeanwhile);
        const bool quits = steps.contains(u"quit"_s);
        const bool startsOver = steps.contains(u"start over"_s);
        constexpr qint64 mebibyte = 1024 * 1024;
        writeFile(m_container.toLocalFile(), QByteArray(16 * mebibyte, 'x'));
        HeldCopies copies(4 * mebibyte);
        VLTerminatorProxy proxy;
        int exits = 0;
        proxy.setExitHandler([&exits] { ++exits; });
        bool cleanUpAfterTheCopy = false;
        // Runs before the exit. It records whether the copy was already released and the
        // destination already emptied, then lets termination go on.
        proxy.setPreTerminationHook([&] {
            cleanUpAfterTheCopy = !copies.holding()
                                  && QDir(m_elsewhere).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
            return true;
        });
        proxy.setTerminator(m_screen.data());
        // The saved-before rows ask no question; the others answer "don't save" to each.
        if (saved)
            m_screen->savedWithURL(QUrl());
        VLSavePanel::setNextFileName(m_elsewhere + QStringLiteral("/Copy"));
        press(m_screen->encryptedView()->saveAsButton());
        QTRY_VERIFY(copies.holding());

        for (const QString &step : std::as_const(steps)) {
            if (!saved)
                VLAlertHandler::setNextAnswer(VLAlert::alternateReturn);
            if (step == u"quit")
                proxy.terminate();
            else
                escape();
        }
        // Queued behind the answers: it runs while the copy is held only if nothing holds the
        // interface thread.
        bool answeredWhileHeld = false;
        bool leftWhileHeld = false;
        // Queued behind the leave requests, this runs only if the interface thread is free while
        // the copy is held.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                answeredWhileHeld = copies.holding();
                leftWhileHeld = exits > 0 || !isOnTop();
            },
            Qt::QueuedConnection);
        QTRY_VERIFY(answeredWhileHeld);
        // Nothing may have left yet: no exit, and the screen still on top.
        QVERIFY(!leftWhileHeld);
        QCOMPARE(VLAlertHandler::lastAlert().has_value(), !saved);
        QVERIFY(isOnTop());
        QCOMPARE(exits, 0);
        if (saveAsMeanwhile) {
            VLSavePanel::setNextFileName(m_elsewhere + QStringLiteral("/Again"));
            const int chunks = copies.chunks();
            press(m_screen->encryptedView()->saveAsButton());
            // The first copy is still held: these chunks are the new copy's.
            QTRY_VERIFY(copies.chunks() > chunks + 1);
            QVERIFY(copies.holding());
        }

        // Releases the held copies; every leave request then finishes.
        copies.open();
        if (quits) {
            QTRY_COMPARE(exits, 1);
            QVERIFY(cleanUpAfterTheCopy);
        }
        if (startsOver) {
            QTRY_VERIFY(!isOnTop());
            advance(2.0);
            QCOMPARE(navigation()->topViewController(), navigation()->rootViewController());
        }
        QTest::qWait(50);
        QCOMPARE(exits, quits ? 1 : 0);
        QCOMPARE(isOnTop(), !startsOver);
        // Neither copy left anything in the destination, and the container is still in place.
        QCOMPARE(QDir(m_elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
        QVERIFY(QFileInfo::exists(m_container.toLocalFile()));
    }

    // The menu lists what this desktop offers: e-mail where xdg-email is installed, saving to a
    // file, and "More..." on current systems.
    void shareMenuEntries_data()
    {
        QTest::addColumn<bool>("emailInstalled");
        QTest::addColumn<double>("appKit");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("e-mail") << true << platform::appKitVersionModern
                                << QStringList{u"Email"_qs, u"Save to File…"_qs, u"More..."_qs};
        QTest::newRow("no mail program") << false << platform::appKitVersionModern
                                         << QStringList{u"Save to File…"_qs, u"More..."_qs};
        QTest::newRow("older system") << true << platform::appKitVersionLegacy
                                      << QStringList{u"Email"_qs, u"Save to File…"_qs};
    }

    // Presets whether the e-mail program is on PATH and which version the platform reports, then
    // lists the menu. Each entry must carry a service.
    void shareMenuEntries()
    {
        QFETCH(bool, emailInstalled);
        QFETCH(double, appKit);
        QFETCH(QStringList, titles);
        const QByteArray path = qgetenv("PATH");
        const QString record = installEmailStandIn();
        if (!emailInstalled)
            qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("empty-bin"))));
        platform::setAppKitVersionNumberForTesting(appKit);
        press(m_screen->shareButton());
        QTRY_VERIFY(m_screen->shareMenu() && m_screen->shareMenu()->isVisible());
        QStringList shown;
        for (QAction *item : m_screen->shareMenu()->actions()) {
            shown << item->text();
            QVERIFY(KXSharingServicePickerMenu::serviceOfMenuItem(item));
        }
        m_screen->shareMenu()->close();
        // The version and PATH are restored before the comparison, which returns on failure.
        platform::setAppKitVersionNumberForTesting(platform::appKitVersionModern);
        qputenv("PATH", path);
        QCOMPARE(shown, titles);
    }

    // E-mail opens a message with the invitation and the container attached.
    void shareByEmail()
    {
        const QByteArray path = qgetenv("PATH");
        // The guard restores PATH however the test ends, even when a check returns early.
        const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
        const QString record = installEmailStandIn();
        m_screen->shareFile(m_screen->shareButton());
        QAction *email = nullptr;
        for (QAction *item : m_screen->shareMenu()->actions()) {
            if (item->text() == u"Email")
                email = item;
        }
        QVERIFY(email);
        email->trigger();
        QTRY_VERIFY(QFileInfo::exists(record));
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The script wrote each argument followed by a NUL, so splitting on NUL gives the
        // arguments back.
        const QStringList arguments = QString::fromUtf8(file.readAll()).split(u'\0', Qt::SkipEmptyParts);
        // The message takes a copy of its own, named as the container, outside the work folders.
        const QString attached = arguments.value(3);
        QCOMPARE(arguments, (QStringList{u"--body"_qs, VLEncryptedViewController::sharingSnippetText(), u"--attach"_qs,
                                         attached}));
        QCOMPARE(QFileInfo(attached).fileName(), u"Report.vault"_s);
        // The attachment lies one folder below the shared copies area, which cleanup removes.
        QCOMPARE(QFileInfo(QFileInfo(attached).path()).path(), VLSharedCopies::area());
        QFile copy(attached);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The attachment holds the container's bytes.
        QCOMPARE(copy.readAll(), QByteArray(5000, 'c'));
        QVERIFY(VLEncryptedViewController::sharingSnippetText().startsWith(
            QStringLiteral("I\u2019ve shared a file with you via Vaultine. It\u2019s been securely encrypted")));
        QTRY_VERIFY(events().contains(QStringLiteral("Share File/Email")));
        // An e-mail attachment is not a save.
        QVERIFY(!m_screen->hasSavedFiles());
    }

    // Saving to a file copies the container through the save panel and counts as saved.
    void shareBySavingToFile()
    {
        m_screen->shareFile(m_screen->shareButton());
        // "Save to File…" is the second-to-last entry.
        QAction *save = m_screen->shareMenu()->actions().value(m_screen->shareMenu()->actions().size() - 2);
        QVERIFY(qobject_cast<VLSaveToFileSharingService *>(KXSharingServicePickerMenu::serviceOfMenuItem(save)));
        VLSavePanel::setNextFileName(m_elsewhere + QStringLiteral("/Shared"));
        save->trigger();
        QTRY_VERIFY(m_screen->hasSavedFiles());
        QVERIFY(QFileInfo::exists(m_elsewhere + QStringLiteral("/Shared.vault")));
        // Sharing to a file copies, so the container stays.
        QVERIFY(QFileInfo::exists(m_container.toLocalFile()));
        QTRY_VERIFY(events().contains(QStringLiteral("Share File/Save to File…")));
    }

    // "More..." opens the desktop's settings of default programs; where none can be opened, the
    // window says so instead of closing the menu on nothing.
    void moreOpensTheSettingsOrSaysItCannot_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no settings program") << QString() << false;
        QTest::newRow("a settings program that does not start") << QStringLiteral("broken") << false;
        QTest::newRow("GNOME's settings") << QStringLiteral("gnome-control-center") << true;
        QTest::newRow("Plasma's settings") << QStringLiteral("systemsettings") << true;
    }

    // Builds a PATH of a single folder that holds nothing, a script whose interpreter does not
    // exist, or a working script under one of two settings program names. "More..." must either
    // start the program with that program's argument, or show a one-button alert on the window and
    // leave the screen in place.
    void moreOpensTheSettingsOrSaysItCannot()
    {
        QFETCH(QString, settings);
        QFETCH(bool, opens);
        // A PATH of one folder that holds the stand-in, or nothing.
        const QString bin = m_dir.filePath(QStringLiteral("settings-bin-%1").arg(++m_settingsRuns));
        QVERIFY(QDir().mkpath(bin));
        const QString record = bin + QStringLiteral("/started");
        if (!settings.isEmpty()) {
            const bool broken = settings == u"broken";
            // The broken row uses one of the program names that would work, so only its failure to
            // start makes the difference.
            QFile script(bin + (broken ? QStringLiteral("/gnome-control-center") : u'/' + settings));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // A program whose interpreter is missing cannot be started. The stand-in's record
            // appears whole (renamed into place), never empty as the redirection first makes it.
            const QByteArray recorded = QFile::encodeName(record);
            script.write(broken ? QByteArray("#!/nonexistent/interpreter\n")
                                : "#!/bin/sh\nprintf '%s' \"$*\" > \"" + recorded + ".part\" && /bin/mv \"" + recorded
                                      + ".part\" \"" + recorded + "\"\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });
        qputenv("PATH", QFile::encodeName(bin));

        m_screen->shareFile(m_screen->shareButton());
        QAction *more = m_screen->shareMenu()->actions().constLast();
        QCOMPARE(more->text(), QStringLiteral("More..."));
        more->trigger();
        QWidget *window = m_windowController->window();
        if (opens) {
            QTRY_VERIFY(QFileInfo::exists(record));
            QFile file(record);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(),
                     settings == u"systemsettings" ? QByteArray("kcm_componentchooser") : QByteArray("default-apps"));
            QVERIFY(!VLAlertHandler::lastAlert());
            QVERIFY(!VLAlertHandler::isSheetOpen(window));
            return;
        }
        QVERIFY(VLAlertHandler::lastAlert());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), QStringLiteral("No settings program could be opened."));
        QVERIFY(!VLAlertHandler::lastAlert()->informativeText().isEmpty());
        QTRY_VERIFY(VLAlertHandler::currentAlert(window) && VLAlertHandler::currentAlert(window)->isVisible());
        QMessageBox *box = VLAlertHandler::currentAlert(window);
        // The alert is a child of the window, with a single button to close it.
        QCOMPARE(box->parentWidget(), window);
        QCOMPARE(box->buttons().size(), 1);
        QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
        QTRY_VERIFY(!VLAlertHandler::isSheetOpen(window));
        QVERIFY(isOnTop());
    }

    // A printable key other than space beeps once and opens nothing. Space opens the menu without
    // a beep.
    void shareButtonKeys()
    {
        BeepCounter beeps;
        VLShareButton *button = m_screen->shareButton();
        button->insertText(QStringLiteral("a"));
        QCOMPARE(beeps.count, 1);
        QVERIFY(!m_screen->shareMenu());
        button->insertText(QStringLiteral(" "));
        QTRY_VERIFY(m_screen->shareMenu() && m_screen->shareMenu()->isVisible());
        QCOMPARE(beeps.count, 1);
        m_screen->shareMenu()->close();
    }

    void keys()
    {
        // Space toggles the preview; leaving the screen closes it.
        QTest::keyClick(m_screen->encryptedView(), Qt::Key_Space);
        QVERIFY(VLPreviewWindow::sharedPreviewWindowExists());
        VLPreviewWindow *preview = VLPreviewWindow::sharedPreviewWindow();
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->nameText(), QStringLiteral("Report.vault"));
        QTRY_COMPARE(preview->sizeText(), VLFileNamer::sizeForURLs({m_container}));
        m_screen->encryptedView()->setFocus();
        QTest::keyClick(m_screen->encryptedView(), Qt::Key_Space);
        QVERIFY(!preview->isVisible());
        m_screen->encryptedView()->setFocus();
        QTest::keyClick(m_screen->encryptedView(), Qt::Key_Space);
        QVERIFY(preview->isVisible());

        // Return opens the share menu.
        m_screen->encryptedView()->setFocus();
        QTest::keyClick(m_screen->encryptedView(), Qt::Key_Return);
        QTRY_VERIFY(m_screen->shareMenu() && m_screen->shareMenu()->isVisible());
        // The share button shows its shade while the menu is open, and the shade fades back to
        // zero after the menu closes.
        QVERIFY(m_screen->shareButton()->shadeLayer()->opacity() > 0.0);
        m_screen->shareMenu()->close();
        QTRY_COMPARE(m_screen->shareButton()->shadeLayer()->opacity(), 0.0);

        // Answers the start-over question with "don't save". Leaving the screen hides the preview.
        VLAlertHandler::setNextAnswer(0);
        m_screen->cancelOperation();
        QTest::qWait(20);
        QVERIFY(!preview->isVisible());
    }
};

// Builds main with an application object and runs every private slot, with init and cleanup around
// each test.
QTEST_MAIN(TestEncryptedScreen)
#include "tst_encryptedscreen.moc"
