/*
 * Drives the real program's main window through the encrypt flow: files reach the program through
 * its app delegate, keys go to whichever widget has focus, and each step waits for the navigation
 * controller's top screen to change. Results are checked by decrypting the container with Restorer
 * and comparing folder trees with treeOf. Other tests check the work folders, the copies shared
 * with a mail program and the alerts shown. initTestCase builds the Holiday and Archive fixtures
 * under m_dir and sets the first screen of every window. Between tests, cleanup restores PATH,
 * empties the work folders and removes the shared-copies area, so each test starts with none.
 */
#include "ProgramTestSupport.h"
#include "ScreenTestSupport.h"

#include "app/VLAppDelegate.h"
#include "controls/VLLayer.h"
#include "controls/VLRoundedButton.h"
#include "controls/VLStartOverButton.h"
#include "controls/VLTextField.h"
#include "controls/VLTextFieldLayer.h"
#include "engine/files/KXAdditions.h"
#include "engine/files/VLFileNamer.h"
#include "engine/files/VLSharedCopies.h"
#include "engine/jobs/VLDezerider.h"
#include "platform/core/SystemInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/files/FolderLock.h"
#include "platform/spelling/SpellChecker.h"
#include "screens/VLDropViewController.h"
#include "screens/VLEncryptViewController.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLEncryptedViewController.h"
#include "screens/VLEncryptingViewController.h"
#include "screens/VLShareButton.h"
#include "screens/decrypt/VLArchiveOpener.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLSavePanel.h"
#include "windowing/windows/VLTerminatorProxy.h"
#include "windowing/windows/VLWindow.h"

#include "tests/controls/ControlTestSupport.h"
#include "tests/screens/HeldCopies.h"
#include "tests/support/RefusedItems.h"
#include "tests/support/SmallTmpfs.h"

#include <QAction>
#include <QClipboard>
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A folder as a sorted list of relative paths with their contents (folders marked "/").
QMap<QString, QByteArray> treeOf(const QString &root)
{
    // Keys are paths relative to root, and QMap keeps them sorted, so two trees compare equal
    // whatever order the iterator visits entries in.
    QMap<QString, QByteArray> tree;
    // Hidden makes dot-files count, NoDotAndDotDot keeps out the folder itself and its parent, and
    // Subdirectories recurses to every depth.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // A folder is stored with a trailing slash and no content, so an empty folder such as
        // "plans/later/" still shows, and an empty file such as "photos/empty.txt" stays distinct
        // from it.
        if (it.fileInfo().isDir()) {
            tree.insert(relative + u'/', {});
        } else {
            QFile file(path);
            // A file that cannot be opened is left out of the map rather than failing here, so it
            // shows up as a difference when two trees are compared.
            if (file.open(QIODevice::ReadOnly))
                tree.insert(relative, file.readAll());
        }
    }
    // The map is empty when root does not exist or holds nothing.
    return tree;
}

// Restores a container with the engine's decryption job, waiting for its end.
class Restorer final : public VLDezeriderDelegate
{
public:
    // Starts the engine's decryption job with this object as its delegate, then runs the event
    // loop for up to 30 s until either callback sets m_ended. On a timeout or a failure callback
    // it returns an empty, invalid QUrl, which the callers' isValid checks catch.
    QUrl restore(const QUrl &container, const QString &password)
    {
        auto job = VLDezerider::dezeriderWithArchiveURL(container);
        job->setDelegate(this);
        job->decryptWithPassword(password);
        // qWaitFor processes events while it polls, so callbacks the job delivers through the
        // event loop can arrive during the wait.
        if (!QTest::qWaitFor([this] { return m_ended.load(); }, 30000))
            return {};
        // The delegate is cleared once the wait is over, so the job no longer calls back into this
        // object.
        job->setDelegate(nullptr);
        // The hint is read from the job after it has ended and is kept for hint().
        m_hint = job->hint();
        return m_result;
    }
    QString hint() const { return m_hint; }

    // The URL is stored before the flag is set, because restore reads m_result as soon as it sees
    // m_ended.
    void dezeriderDidFinishedWithResultURL(VLDezerider *, const QUrl &url) override
    {
        m_result = url;
        m_ended = true;
    }
    // A failure only ends the wait. m_result stays empty, so restore returns an invalid URL.
    void dezeriderDidFailedWithError(VLDezerider *, const VLError &) override { m_ended = true; }

private:
    // Atomic, so the wait loop sees the change whichever thread the job calls back on.
    std::atomic<bool> m_ended = false;
    QUrl m_result;
    QString m_hint;
};

// Another launch of the real program that cannot hand over to the running one (it has a runtime
// folder of its own) and shares its Library: it starts as an instance of its own.
class SecondInstance final
{
public:
    // Builds the instance's own XDG tree in m_root. The data folder gets a symlink to the given
    // Library, so both instances use the same work-folder area. The runtime folder is created
    // empty, and the config file is written with two keys preset.
    explicit SecondInstance(const QString &library)
    {
        const QString data = m_root.filePath(u"data/nimbrel"_s);
        QDir().mkpath(data);
        // The Library is linked rather than copied, so a clean-up done by the second instance acts
        // on the running instance's real folders.
        QFile::link(library, data + u"/Vaultine"_s);
        QDir(m_root.path()).mkpath(u"runtime"_s);
        // Owner-only permissions, mode 0700, which the XDG base directory specification asks of
        // XDG_RUNTIME_DIR.
        QFile::setPermissions(m_root.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSettings settings(m_root.filePath(u"config/nimbrel/Vaultine.conf"_s), QSettings::IniFormat);
        settings.setValue(u"NBPrivacyPolicyAccepted"_s, true);
        settings.setValue(u"kVLEmailSubscriberHasSkippedSubscription"_s, true);
    }

    // Kills the process when the object goes, so a test that fails early does not leave a second
    // program running.
    ~SecondInstance() { stop(); }

    // Takes the system environment and points the XDG data, config and runtime variables into
    // m_root. It uses the offscreen platform so no display is needed and passes Chromium flags for
    // a headless web engine. The executable path is the one given at build time.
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

    // Kills the process rather than asking it to quit, then waits up to 10 s. When the process has
    // already stopped, nothing is done, so an explicit stop followed by the destructor's stop is
    // harmless.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    // The destructor's stop runs before the members are destroyed, so the process is dead before
    // its temporary root is removed.
    QTemporaryDir m_root;
    QProcess m_process;
};

// Waits until the field's spelling checks have come back and been applied.
bool spellingSettled(VLTextField *field)
{
    // Polls for up to 10 s and returns false on a timeout; callers wrap it in QVERIFY.
    return QTest::qWaitFor([field] { return !field->isSpellCheckPending(); }, 10000);
}

// Right-clicks a character of a field with real mouse events; the menu that opens.
QMenu *rightClickCharacter(VLTextField *field, qsizetype index)
{
    // The renderer gives the character's rect in text-layer coordinates. Adding the frame origins
    // of the text layer and of its superlayer moves it into field coordinates. For example, a
    // center of (12,8), a text layer at (4,2) and a superlayer at (6,3) give (22,13).
    const QRectF rect = field->renderer().firstRectForCharacterRange({index, 1});
    const QPointF inField = rect.center() + field->textLayer()->superlayer()->frame().topLeft()
                            + field->textLayer()->frame().topLeft();
    QWidget *window = field->window();
    // The click goes to the window handle at the mapped point, so the field is reached through
    // ordinary hit testing.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, field->mapTo(window, inField.toPoint()));
    // May be null when no menu opened; callers check it.
    return field->contextMenu();
}

// Clicks the center of the first action whose text equals title exactly. Returns false when no
// action matches, and then nothing is clicked.
bool chooseMenuItem(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

// Items dropped themselves whose path the program has only decoded.
constexpr int droppedNamedNotUtf8 = -1;
// Negative values keep these apart from the RefusedItems kinds, which the data rows pass as
// non-negative ints. With this kind the file's name is plain but its folder's is not, and the
// alert names that folder.
constexpr int droppedInFolderNamedNotUtf8 = -2;
// A link dropped itself that leads to no item.
constexpr int droppedLinkToNothing = -3;

// Returns an empty array when the file cannot be opened or read. Tests check !digest.isEmpty()
// first, because two empty digests would otherwise compare equal.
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
    // Created in init and reset in cleanup, so each test sees only the analytics events of its own
    // run.
    std::unique_ptr<AnalyticsCollector> m_analytics;

    // The fixture folder written in initTestCase.
    QString sourceFolder() const { return m_dir.filePath(u"Holiday"_s); }

    // Types the password, with real keys, on the password screen that the files handed to the
    // program lead to; false when that screen or its field's focus does not come.
    static bool typePassword(Program &program)
    {
        // The first wait keeps the cast pointer from the last poll. The second waits for focus
        // because keys sent before focus lands on the password field would go to another widget.
        // Both waits use qWaitFor's default timeout.
        VLEncryptViewController *password = nullptr;
        if (!QTest::qWaitFor([&] {
                return (password = qobject_cast<VLEncryptViewController *>(
                            program.navigation->topViewController().get()))
                       != nullptr;
            }))
            return false;
        if (!QTest::qWaitFor([&] { return program.window->focusWidget() == password->passwordField(); }))
            return false;
        // Each call looks up the focus widget again, so keys follow the focus wherever it is at
        // that moment.
        QTest::keyClicks(program.window->focusWidget(), u"pw"_s);
        QTest::keyClick(program.window->focusWidget(), Qt::Key_Return);
        return true;
    }

    // The same, then waits for the encrypted result screen; null when it does not come.
    static VLEncryptedViewController *typePasswordAndWaitForTheContainer(Program &program, int timeoutMs)
    {
        if (!typePassword(program))
            return nullptr;
        // Re-read on every poll, because the progress screen is pushed before the result screen.
        const auto top = [&program] { return program.navigation->topViewController().get(); };
        VLEncryptedViewController *result = nullptr;
        // Callers pick the timeout: 30 s for the small Holiday folder, 60 s for the 64 MiB
        // Archive.
        const bool shown = QTest::qWaitFor(
            [&] { return (result = qobject_cast<VLEncryptedViewController *>(top())) != nullptr; }, timeoutMs);
        return shown ? result : nullptr;
    }

    // A stand-in xdg-email first on PATH, as a mail program that takes the message and reads its
    // attachments later; records its arguments, NUL-separated. Answers the record's path.
    QString installEmailStandIn()
    {
        // Writes a shell script named xdg-email into m_dir/bin. It prints each argument with a NUL
        // after it into record.part and then renames that file to record, so the record appears
        // whole once it exists. Each call numbers its record with ++m_emailRuns, so the first call
        // gives xdg-email-1.args and the next xdg-email-2.args. Returns an empty string when the
        // script cannot be written or made executable.
        const QString bin = m_dir.filePath(u"bin"_s);
        const QString record = m_dir.filePath(u"xdg-email-%1.args"_s.arg(++m_emailRuns));
        if (!writeFile(bin + u"/xdg-email"_s, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + QFile::encodeName(record)
                                                  + ".part\"\nmv \"" + QFile::encodeName(record) + ".part\" \""
                                                  + QFile::encodeName(record) + "\"\n")
            || !QFile::setPermissions(bin + u"/xdg-email"_s,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return {};
        // PATH is built from m_path, the value saved when the object was made, not from the
        // current PATH, so repeated calls do not stack bin folders. cleanup puts m_path back.
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
        return record;
    }
    // Counts over the whole test run and is never reset, so record names stay distinct across
    // tests too.
    int m_emailRuns = 0;
    // PATH as it was when the test object was built.
    QByteArray m_path = qgetenv("PATH");

    // The paths the message was given to attach.
    static QStringList attachmentsIn(const QString &record)
    {
        // Returns an empty list when the record is missing. Arguments are split on NUL with empty
        // parts skipped, and the one after each "--attach" is taken. For example,
        // ["--subject","x","--attach","/s/Holiday.vault"] gives ["/s/Holiday.vault"].
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QStringList arguments = QString::fromUtf8(file.readAll()).split(u'\0', Qt::SkipEmptyParts);
        QStringList attached;
        // The bound i + 1 < size leaves out a final "--attach" that has no value after it.
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments.at(i) == u"--attach")
                attached << arguments.at(i + 1);
        }
        return attached;
    }

    // Opens the share menu with the share button and clicks its e-mail item.
    static bool chooseEmail(VLEncryptedViewController *result)
    {
        // Returns false when the menu does not become visible within qWaitFor's default timeout,
        // or when it has no "Email" item.
        QTest::mouseClick(result->shareButton(), Qt::LeftButton);
        if (!QTest::qWaitFor([result] { return result->shareMenu() && result->shareMenu()->isVisible(); }))
            return false;
        return chooseMenuItem(result->shareMenu(), u"Email"_s);
    }

    static QStringList shares()
    {
        // Names directly inside the shared-copies area, hidden ones included. A missing area gives
        // an empty list.
        return QDir(VLSharedCopies::area()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        // Test mode sends standard paths to test locations, away from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // Keeps the application alive when a test's Program window closes.
        QApplication::setQuitOnLastWindowClosed(false);
        // The hints are checked against English, whatever language the machine's user prefers.
        platform::setPreferredLanguagesOverride(QStringList{u"en-US"_s});
        QVERIFY(m_dir.isValid());
        // Holiday gets a text file, a 300000-byte file, an empty file and the empty nested folder
        // plans/later, so restored trees are checked for sizes, empty files and empty folders.
        QVERIFY(writeFile(sourceFolder() + u"/notes.txt"_s, "Day one: rain.\n"));
        QVERIFY(writeFile(sourceFolder() + u"/photos/beach.raw"_s, QByteArray(300000, 'b')));
        QVERIFY(writeFile(sourceFolder() + u"/photos/empty.txt"_s, QByteArray()));
        QVERIFY(QDir(sourceFolder()).mkpath(u"plans/later"_s));
        // Archive gets 64 files of 1 MiB (1 << 20 bytes) each, 64 MiB in all, so its job runs long
        // enough to be caught while running.
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 64; ++i) {
            // size / 4 gives 262144 quint32 values, which cover all 1048576 bytes. The block is
            // refilled for each file, so the parts differ from each other.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            QVERIFY(writeFile(m_dir.filePath(u"Archive/part-%1.bin"_s.arg(i)), block));
        }
        // Every Program's window built from here on starts with the drop screen.
        VLContentWindowController::setRootViewControllerFactory(
            [] { return VLViewControllerPtr(VLViewController::create<VLDropViewController>()); });
    }

    // A fresh collector for each test.
    void init() { m_analytics = std::make_unique<AnalyticsCollector>(); }

    // The work folders are emptied synchronously and the shared area removed, so the next test's
    // counts of work folders and shares start from zero.
    void cleanup()
    {
        m_analytics.reset();
        qputenv("PATH", m_path);
        VLTempCleaner::sharedInstance().sync_clean();
        QDir(VLSharedCopies::area()).removeRecursively();
    }

    // Clears the factory set in initTestCase once all tests have run.
    void cleanupTestCase() { VLContentWindowController::setRootViewControllerFactory({}); }

    // A Documents folder kept elsewhere and linked from the home folder: the folder is what the
    // user gives, its size shows, and it is what the container holds, under the link's name.
    void aGivenLinkToAFolderIsEncryptedAsTheFolder()
    {
        // The link is named Documents and points to Holiday. The scope guard removes it even when
        // a check returns early.
        const QString link = m_dir.filePath(u"Documents"_s);
        QVERIFY(QFile::link(sourceFolder(), link));
        const auto removeLink = qScopeGuard([&link] { QFile::remove(link); });
        // The expected size is computed from the real folder, not the link, and must be a non-zero
        // KB figure, so a size measured on the link itself would not match.
        const QString folderSize = VLFileNamer::sizeForURLs({QUrl::fromLocalFile(sourceFolder())});
        QVERIFY(folderSize.contains(u"KB"_s) && !folderSize.startsWith(u"Zero"_s));

        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLNavigationController *navigation = program.navigation;
        program.delegate.applicationOpenFiles({link});
        // QTRY_ macros poll with their default timeout until the password screen is on top.
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QCOMPARE(password->titleLabel()->text(), u"Documents"_s);
        QTRY_COMPARE(password->sizeLabel()->text(), folderSize);

        auto *result = typePasswordAndWaitForTheContainer(program, 30000);
        QVERIFY(result);
        const QUrl container = result->encryptedFileURL();
        // The container is named after the link, not after the folder it leads to.
        QCOMPARE(QFileInfo(container.toLocalFile()).fileName(), u"Documents.vault"_s);
        Restorer restorer;
        const QUrl restored = restorer.restore(container, u"pw"_s);
        QVERIFY(restored.isValid());
        QCOMPARE(QFileInfo(restored.toLocalFile()).fileName(), u"Documents"_s);
        // The restored item is a real folder holding the tree, not a link.
        QVERIFY(!QFileInfo(restored.toLocalFile()).isSymLink());
        QCOMPARE(treeOf(restored.toLocalFile()), treeOf(sourceFolder()));
    }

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
        // Focus must reach the password field before keys are sent; Tab then moves it to the hint
        // field.
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"correct horse"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(window->focusWidget(), password->passwordHintField());
        QTest::keyClicks(window->focusWidget(), u"the stable"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);

        // The progress screen is checked on the way, then the result screen is awaited for up to
        // 30 s.
        QTRY_VERIFY(qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get()));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get()),
                                 30000);
        auto *result = qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get());
        const QUrl container = result->encryptedFileURL();
        QCOMPARE(QFileInfo(container.toLocalFile()).fileName(), u"Holiday.vault"_s);

        Restorer restorer;
        const QUrl restored = restorer.restore(container, u"correct horse"_s);
        QVERIFY(restored.isValid());
        // The hint typed in the second field is read back from the decrypted container.
        QCOMPARE(restorer.hint(), u"the stable"_s);
        QCOMPARE(QFileInfo(restored.toLocalFile()).fileName(), u"Holiday"_s);
        QCOMPARE(treeOf(restored.toLocalFile()), treeOf(sourceFolder()));
        // Polled, because the analytics event may be recorded after the result screen shows.
        QTRY_VERIFY(
            m_analytics->events().contains(eventHit(u"Workflow"_s, u"Encryption Successful"_s, u"Hint Included"_s)));
    }

    // The hint is stored as the user typed or pasted it, in whatever language and script: the
    // spelling check marks what it does not know but changes only plain slips of typing, and a
    // change back is kept.
    void theHintIsStoredAsEntered_data()
    {
        // The columns are the text entered, whether it arrives by paste, the word offered by a
        // "Change Back" item (empty when there is none) and the text the container must hold.
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("changeBack");
        QTest::addColumn<QString>("stored");

        const QString latin = u"na\u00efve \u65e5\u672c\u8a9e G\u00e4rtner \u00ef \u00e9 \u00f1 \u00df \u03a9 "
                              u"cr\u00e8me br\u00fbl\u00e9e Stra\u00dfe"_s;
        const QString names = u"Gabriella Jonn Bj\u00f6rk Zo\u00eb Fran\u00e7oise M\u00fcller \u0141\u00f3d\u017a "
                              u"S\u00e3o Paulo"_s;
        const QString scripts = u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u043a\u043e\u0442 "
                                u"\u05e2\u05d1\u05e8\u05d9\u05ea \u0627\u0644\u0628\u064a\u062a "
                                u"\u0928\u092e\u0938\u094d\u0924\u0947 \u0e20\u0e32\u0e29\u0e32 "
                                u"\ud55c\uad6d\uc5b4 \u3072\u3089\u304c\u306a \u4e2d\u6587"_s;
        // In every row the stored text equals the entered text, except the slip row, where "teh"
        // is corrected to "the" as the space after it is typed.
        QTest::newRow("typed, accented and other letters") << latin << false << QString() << latin;
        QTest::newRow("pasted, accented and other letters") << latin << true << QString() << latin;
        QTest::newRow("typed, names") << names << false << QString() << names;
        QTest::newRow("pasted, names") << names << true << QString() << names;
        QTest::newRow("typed, other scripts") << scripts << false << QString() << scripts;
        // Only the pasted row adds a character outside the Basic Multilingual Plane, a surrogate
        // pair in QString.
        QTest::newRow("pasted, other scripts")
            << scripts + u" \U0001F511"_s << true << QString() << scripts + u" \U0001F511"_s;
        QTest::newRow("typed, a slip") << u"cr\u00e8me teh cat"_s << false << QString() << u"cr\u00e8me the cat"_s;
        // "recieve" is corrected at the space, then changed back from the menu, so the text is
        // stored as typed.
        QTest::newRow("typed, a slip changed back") << u"recieve it"_s << false << u"recieve"_s << u"recieve it"_s;
    }

    void theHintIsStoredAsEntered()
    {
        QFETCH(QString, entered);
        QFETCH(bool, pasted);
        QFETCH(QString, changeBack);
        QFETCH(QString, stored);
        platform::SpellChecker &checker = platform::SpellChecker::shared();
        // The language override from initTestCase shows here as en_US.
        QCOMPARE(checker.language(), u"en_US"_s);
        // Automatic correction is turned on so that slips are corrected while typing.
        checker.setAutomaticSpellingCorrectionEnabled(true);

        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLWindow *window = program.window;
        VLNavigationController *navigation = program.navigation;
        program.delegate.applicationOpenFiles({sourceFolder()});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"correct horse"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        VLTextField *hint = password->passwordHintField();
        QTRY_COMPARE(window->focusWidget(), hint);

        if (pasted) {
            QGuiApplication::clipboard()->setText(entered);
            // Ctrl+V goes straight to the hint field, which already has focus.
            QTest::keyClick(hint, Qt::Key_V, Qt::ControlModifier);
            QVERIFY(spellingSettled(hint));
        } else if (changeBack.isEmpty()) {
            // Typing goes through typeAsAPerson, which is given spellingSettled to wait on.
            QVERIFY(typeAsAPerson(hint, entered, [hint] { return spellingSettled(hint); }));
        } else {
            // The slip is corrected as the space after it is typed, then changed back from the
            // field's menu before typing goes on.
            const qsizetype at = entered.indexOf(u' ') + 1;
            QVERIFY(typeAsAPerson(hint, entered.left(at), [hint] { return spellingSettled(hint); }));
            // Confirms the correction happened before it is undone.
            QVERIFY(hint->text() != entered.left(at));
            // Index 1 lies inside the first word, the corrected one.
            QMenu *menu = rightClickCharacter(hint, 1);
            QVERIFY(menu);
            // For the row above, the title sought is Change Back to "recieve".
            QVERIFY(chooseMenuItem(menu, u"Change Back to \"%1\""_s.arg(changeBack)));
            QCOMPARE(hint->text(), entered.left(at));
            QVERIFY(spellingSettled(hint));
            QVERIFY(typeAsAPerson(hint, entered.mid(at), [hint] { return spellingSettled(hint); }));
        }
        // The text is checked in the field before Return and again in the container, so a failing
        // row shows which of the two changed it.
        QCOMPARE(hint->text(), stored);
        QTest::keyClick(hint, Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get()),
                                 30000);
        auto *result = qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get());
        // The hint is read from the container file itself, without the password.
        const VLArchiveOpener container(result->encryptedFileURL().toLocalFile());
        // Compared as UTF-8 bytes.
        QCOMPARE(container.hint().toUtf8(), stored.toUtf8());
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

    // otherJob is made by the same unique-folder call the engine uses and holds a file, so the
    // test can show that only this container's work folder is removed.
    void aContainerThatIsDoneWithLeavesItsWorkFolder()
    {
        QFETCH(QString, how);
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLNavigationController *navigation = program.navigation;
        const QString otherJob = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QVERIFY(writeFile(otherJob + u"/Other.vault"_s, "another job's container"));

        program.delegate.applicationOpenFiles({sourceFolder()});
        auto *result = typePasswordAndWaitForTheContainer(program, 30000);
        QVERIFY(result);
        const QString container = result->encryptedFileURL().toLocalFile();
        // The work folder is the container's parent.
        const QString workFolder = QFileInfo(container).path();
        const QByteArray digest = digestOf(container);
        QVERIFY(!digest.isEmpty());
        // Waits until navigation reports it can navigate before anything is clicked on the result
        // screen.
        QTRY_VERIFY(navigation->canNavigate());

        // The name has no extension; the checks below expect the saved file at saved + ".vault".
        const QString saved = m_dir.filePath(u"Saved/Holiday copy"_s);
        QVERIFY(QDir().mkpath(QFileInfo(saved).path()));
        const auto removeSaved = qScopeGuard([&saved] { QFile::remove(saved + u".vault"_s); });
        // Cleared so that lastAlert reflects only this test's Start Over alert.
        VLAlertHandler::clearLastAlert();
        if (how == u"save as") {
            VLSavePanel::setNextFileName(saved);
            QTest::mouseClick(result->encryptedView()->saveAsButton(), Qt::LeftButton);
            // The container's unchanged digest afterwards shows the Save As copied the file rather
            // than moving it.
            QTRY_VERIFY_WITH_TIMEOUT(result->hasSavedFiles(), 10000);
            // A copy: the container waits in its work folder while its screen stays.
            QCOMPARE(digestOf(container), digest);
        } else {
            // The Start Over alert is answered in advance: defaultReturn saves, through a save
            // panel whose name is also preset, and alternateReturn does not save.
            VLAlertHandler::setNextAnswer(how == u"save" ? VLAlert::defaultReturn : VLAlert::alternateReturn);
            if (how == u"save")
                VLSavePanel::setNextFileName(saved);
        }
        QTest::mouseClick(result->encryptedView()->startOverButton(), Qt::LeftButton);
        // After a Save As no alert is expected, so the alert text is checked only on the other two
        // paths.
        if (how != u"save as")
            QTRY_COMPARE(VLAlertHandler::lastAlert()->informativeText(),
                         u"This file will be lost if you start over before saving it to a location."_s);
        // One view controller left means the flow is back at the drop screen.
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, 10000);

        QTRY_VERIFY(!QFileInfo::exists(workFolder));
        // Only the other job's folder is left in the work-folder area.
        QCOMPARE(workFolders(), QStringList{QFileInfo(otherJob).fileName()});
        QFile other(otherJob + u"/Other.vault"_s);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("another job's container"));
        // Discarding leaves no saved file; both save paths leave one whose bytes match the
        // container.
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
        VLNavigationController *navigation = program.navigation;
        // The 64 MiB Archive arrives through the service entry, so it gets a 60 s timeout.
        program.delegate.handleFinderServiceFiles({m_dir.filePath(u"Archive"_s)});
        auto *result = typePasswordAndWaitForTheContainer(program, 60000);
        QVERIFY(result);
        const QString container = result->encryptedFileURL().toLocalFile();
        const QString workFolder = QFileInfo(container).path();
        const QByteArray digest = digestOf(container);
        QTRY_VERIFY(navigation->canNavigate());

        HeldCopies copies(4 * 1024 * 1024);
        const QString saved = m_dir.filePath(u"Held/Archive copy"_s);
        QVERIFY(QDir().mkpath(QFileInfo(saved).path()));
        VLSavePanel::setNextFileName(saved);
        QTest::mouseClick(result->encryptedView()->saveAsButton(), Qt::LeftButton);
        // The Save As copy must be held before Start Over is clicked, so the discard happens while
        // the copy is still running.
        QTRY_VERIFY(copies.holding());
        VLAlertHandler::clearLastAlert();
        // alternateReturn answers the alert with Don't Save.
        VLAlertHandler::setNextAnswer(VLAlert::alternateReturn);
        QTest::mouseClick(result->encryptedView()->startOverButton(), Qt::LeftButton);
        QTRY_VERIFY(VLAlertHandler::lastAlert());
        // Queued behind the answer: while the copy holds, the screen and its work folder stay.
        bool heldMeanwhile = false;
        // The queued call runs after the events already waiting, the handling of the alert's
        // answer among them, so heldMeanwhile shows whether the copy was still held once that
        // answer had been handled.
        QMetaObject::invokeMethod(
            qApp, [&] { heldMeanwhile = copies.holding(); }, Qt::QueuedConnection);
        QTRY_VERIFY(heldMeanwhile);
        // The result screen is still on top and the container is unchanged while the copy is held.
        QCOMPARE(navigation->topViewController().get(), result);
        QCOMPARE(digestOf(container), digest);

        // open releases the copy; the screen then goes within 20 s and after it the work folder.
        copies.open();
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, 20000);
        QTRY_VERIFY(!QFileInfo::exists(workFolder));
        QVERIFY(!QFileInfo::exists(saved + u".vault"_s)); // the stopped copy took what it wrote
    }

    // A container whose URI a file manager took from a drag is copied by it, maybe long after the
    // screen has gone: its work folder waits for the quit.
    void aContainerAnotherProgramMayStillReadKeepsItsWorkFolder()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLNavigationController *navigation = program.navigation;
        program.delegate.applicationOpenFiles({sourceFolder()});
        // A QPointer becomes null when the controller is deleted, which the check after Start Over
        // relies on.
        const QPointer<VLEncryptedViewController> result = typePasswordAndWaitForTheContainer(program, 30000);
        QVERIFY(result);
        const QString container = result->encryptedFileURL().toLocalFile();
        const QByteArray digest = digestOf(container);
        QTRY_VERIFY(navigation->canNavigate());

        // The drag ends as a file manager that took the URI ends it: a copy, at no place this
        // program knows.
        result->dragSourceViewDidFinishWithURLOperation(result->dragSourceView(), std::nullopt, VLDragOperationCopy);

        // The drag has ended as a copy with no destination URL, so the container may still be read
        // later; then Start Over is answered with Don't Save.
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::alternateReturn);
        QTest::mouseClick(result->encryptedView()->startOverButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, 10000);
        QTRY_VERIFY(!result);
        // Waits for the background queue to finish, so any removal scheduled there has already run
        // before the container's digest is taken.
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        QCOMPARE(digestOf(container), digest);
    }

    // A mail program keeps the path of an attachment and reads it when the message is saved or
    // sent, maybe after this program has quit: the message gets a copy of the container that
    // neither the quit's clean-up nor the screen's end empties, named as the container is.
    void anEmailedContainerOutlivesItsWorkFolder_data()
    {
        // True leaves through Ctrl+Q; false through Start Over.
        QTest::addColumn<bool>("quits");
        QTest::newRow("Quit, Don't Save") << true;
        QTest::newRow("Start Over, Don't Save") << false;
    }

    void anEmailedContainerOutlivesItsWorkFolder()
    {
        QFETCH(bool, quits);
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLNavigationController *navigation = program.navigation;
        program.delegate.applicationOpenFiles({sourceFolder()});
        const QPointer<VLEncryptedViewController> result = typePasswordAndWaitForTheContainer(program, 30000);
        QVERIFY(result);
        const QString container = result->encryptedFileURL().toLocalFile();
        const QString workFolder = QFileInfo(container).path();
        const QByteArray digest = digestOf(container);
        QVERIFY(!digest.isEmpty());
        QTRY_VERIFY(navigation->canNavigate());

        // The record must appear, hold exactly one attachment named like the container and carry
        // the container's bytes before anything is left.
        const QString record = installEmailStandIn();
        QVERIFY(!record.isEmpty());
        QVERIFY(chooseEmail(result));
        QTRY_VERIFY(QFileInfo::exists(record));
        const QStringList attached = attachmentsIn(record);
        QCOMPARE(attached.size(), 1);
        const QString attachment = attached.first();
        QCOMPARE(QFileInfo(attachment).fileName(), u"Holiday.vault"_s);
        QCOMPARE(digestOf(attachment), digest);

        // The exit handler is replaced by a counter, so Ctrl+Q does not end the test process. The
        // scope guard puts back an exit through QCoreApplication::exit(0), clears the terminator
        // and resets the state, whatever the outcome.
        VLTerminatorProxy *proxy = VLTerminatorProxy::sharedInstance();
        int exits = 0;
        proxy->setExitHandler([&exits] { ++exits; });
        const auto restoreProxy = qScopeGuard([proxy] {
            proxy->setExitHandler([] { QCoreApplication::exit(0); });
            proxy->setTerminator(nullptr);
            proxy->setState(VLTerminatorProxy::VLTerminationStateUndetermined);
        });
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::alternateReturn); // Don't Save
        if (quits) {
            // Ctrl+Q goes to the window handle like a real key press; the exit handler must run
            // exactly once within 20 s.
            QTest::keyClick(program.window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
            QTRY_COMPARE_WITH_TIMEOUT(exits, 1, 20000);
        } else {
            QTest::mouseClick(result->encryptedView()->startOverButton(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, 10000);
            QTRY_VERIFY(!result);
        }
        // Both paths pass through the Don't Save alert.
        QVERIFY(VLAlertHandler::lastAlert());
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        // The message's copy stays whole, in a share folder of its own; the container's work
        // folder has gone.
        QCOMPARE(digestOf(attachment), digest);
        // The attachment lies at area/<share folder>/Holiday.vault, so its grandparent is the
        // shared-copies area.
        QCOMPARE(QFileInfo(QFileInfo(attachment).path()).path(), VLSharedCopies::area());
        QVERIFY(!QFileInfo::exists(workFolder));
    }

    // Two messages with containers of the same name each keep their own copy.
    void twoSharesOfTheSameNameKeepTheirOwnCopies()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        program.delegate.applicationOpenFiles({sourceFolder()});
        // A raw pointer is enough here because the result screen stays for the whole test.
        VLEncryptedViewController *result = typePasswordAndWaitForTheContainer(program, 30000);
        QVERIFY(result);
        QTRY_VERIFY(program.navigation->canNavigate());
        const QByteArray digest = digestOf(result->encryptedFileURL().toLocalFile());

        QStringList attached;
        // Each message gets a freshly numbered record, so the two messages' arguments are read
        // from separate files.
        for (int message = 0; message < 2; ++message) {
            const QString record = installEmailStandIn();
            QVERIFY(chooseEmail(result));
            QTRY_VERIFY(QFileInfo::exists(record));
            attached << attachmentsIn(record);
        }
        QCOMPARE(attached.size(), 2);
        // The two paths differ while both carry the container's name and bytes, and two share
        // folders exist.
        QVERIFY(attached.first() != attached.last());
        for (const QString &attachment : std::as_const(attached)) {
            QCOMPARE(QFileInfo(attachment).fileName(), u"Holiday.vault"_s);
            QCOMPARE(digestOf(attachment), digest);
        }
        QCOMPARE(shares().size(), 2);
    }

    // A copy to attach that the disk cannot take: the alert names the container and says why, no
    // message opens, and nothing of the copy stays.
    void anAttachmentTheDiskCannotTakeIsNamed()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        const QString source = m_dir.filePath(u"Large/measurements.bin"_s);
        // 2 << 20 is 2097152 random bytes, so the container cannot fit on the 512 KiB disk mounted
        // below.
        QByteArray random(2 << 20, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        QVERIFY(writeFile(source, random));
        program.delegate.applicationOpenFiles({source});
        VLEncryptedViewController *result = typePasswordAndWaitForTheContainer(program, 30000);
        QVERIFY(result);
        QTRY_VERIFY(program.navigation->canNavigate());
        const QString container = result->encryptedFileURL().toLocalFile();
        const QByteArray digest = digestOf(container);

        // The small disk is mounted over the shared-copies area only after the container exists,
        // so the encryption itself runs on the real disk.
        SmallTmpfs disk(VLSharedCopies::area(), 512 * 1024);
        // The test is skipped, with the reason given, when the mount cannot be made.
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.reason()));
        const QString record = installEmailStandIn();
        VLAlertHandler::clearLastAlert();
        // defaultReturn answers the disk alert.
        VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
        QVERIFY(chooseEmail(result));
        QTRY_VERIFY_WITH_TIMEOUT(VLAlertHandler::lastAlert().has_value(), 20000);
        const VLAlert alert = *VLAlertHandler::lastAlert();
        // The message names the container, in curly quotes, not the source file.
        QCOMPARE(alert.messageText(), u"\u201cmeasurements.vault\u201d cannot be attached to a message."_s);
        // QVERIFY2 prints the actual text when the check fails.
        QVERIFY2(alert.informativeText().startsWith(u"There is not enough free space on the disk"_s),
                 qPrintable(alert.informativeText()));
        // Waits for the background queue, then processes events so that work posted back to the
        // main thread also runs before the shares are counted.
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        QCoreApplication::processEvents();
        QTRY_COMPARE(shares(), QStringList());
        // No record means the mail command never ran.
        QVERIFY(!QFileInfo::exists(record));
        QCOMPARE(digestOf(container), digest);
        // The result screen is still on top.
        QCOMPARE(program.navigation->topViewController().get(), result);
    }

    // A launch removes the copies handed to mail programs more than a week ago, and keeps the
    // younger ones.
    void aLaunchRemovesOnlyOldSharedCopies()
    {
        // A share folder and how many days before now its times are set.
        struct Share
        {
            QString folder;
            int daysOld;
        };
        const QString area = VLSharedCopies::area();
        // Three share folder names whose times are set to 8, 6 and 0 days before now.
        const QString old = u"0000000B-0000-4000-8000-000000000008"_s;
        const QString young = u"0000000B-0000-4000-8000-000000000006"_s;
        const QString fresh = u"0000000B-0000-4000-8000-000000000000"_s;
        const QList<Share> made{{area + u'/' + old, 8}, {area + u'/' + young, 6}, {area + u'/' + fresh, 0}};
        for (const Share &share : made) {
            // The file is written before the folder's times are set, because writing into the
            // folder would update its modification time again.
            QVERIFY(writeFile(share.folder + u"/Holiday.vault"_s, "a container"));
            // Days become seconds: 8 days is 8 * 24 * 3600 = 691200 s before now.
            const qint64 when = QDateTime::currentSecsSinceEpoch() - qint64(share.daysOld) * 24 * 3600;
            const struct timespec times[2] = {{when, 0}, {when, 0}};
            // Sets both the access and modification times of the folder itself; flag 0 follows
            // links.
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(share.folder).constData(), times, 0) == 0);
        }

        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        // entryList sorts by name, which gives this order.
        QCOMPARE(shares(), (QStringList{fresh, young}));
        QFile copy(area + u'/' + young + u"/Holiday.vault"_s);
        // The younger copy keeps its content.
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("a container"));
    }

    // Encrypting onto a full disk says so: not a damaged container, not the sources.
    void aFullDiskIsReportedAsAFullDisk()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLNavigationController *navigation = program.navigation;
        const QString source = m_dir.filePath(u"Big/data.bin"_s);
        QByteArray random(2 << 20, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        QVERIFY(writeFile(source, random));
        const QByteArray sourceDigest = digestOf(source);

        // A 512 KiB disk over the work-folder area cannot take a container of the 2 MiB source.
        SmallTmpfs disk(VLTempCleaner::workFolderArea(), 512 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.reason()));
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(1);
        program.delegate.applicationOpenFiles({source});
        QVERIFY(typePassword(program));

        QTRY_VERIFY_WITH_TIMEOUT(VLAlertHandler::lastAlert().has_value(), 30000);
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(), u"There is not enough free space on the disk."_s);
        QVERIFY2(alert.informativeText().contains(u"work folders"_s), qPrintable(alert.informativeText()));
        // No partial container stays, and the source is as it was.
        QDirIterator containers(VLTempCleaner::workFolderArea(), {u"*.vault"_s}, QDir::Files,
                                QDirIterator::Subdirectories);
        QVERIFY(!containers.hasNext());
        QCOMPARE(digestOf(source), sourceDigest);
        // The flow leaves the progress screen once the alert is answered.
        QTRY_VERIFY(!qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get()));
    }

    // An item a container cannot hold, inside a dropped folder or dropped itself: the alert
    // names the item and why.
    void anItemThatCannotBeStoredIsNamed_data()
    {
        // Non-negative values are RefusedItems::Kind values cast to int; negative values are the
        // constants above.
        QTest::addColumn<int>("kind"); // a RefusedItems kind inside a dropped folder, or a dropped name below
        QTest::addColumn<QString>("reason");
        const QString holds = u"A .vault file holds only files, folders and links."_s;
        // Each reason has a %1 that is filled with the path of the item named.
        QTest::newRow("a pipe") << int(RefusedItems::Kind::Pipe) << u"\"%1\" is a pipe. "_s + holds;
        const QString mounted =
            u"\"%1\" is a mounted folder: it shows another disk, or a folder from elsewhere. A "
            u"mounted folder is not encrypted with the folder that holds it: encrypt it on its own."_s;
        QTest::newRow("a folder on another disk") << int(RefusedItems::Kind::OtherDisk) << mounted;
        QTest::newRow("a folder bound from the same disk") << int(RefusedItems::Kind::BoundFolder) << mounted;
        QTest::newRow("a dropped link to nothing")
            << droppedLinkToNothing
            << u"\"%1\" is a link to an item that is not there, so there is nothing to encrypt. Encrypt the item "
               u"itself, or correct the link and try again."_s;
        // The program has such a path only decoded, which names nothing on disk: not a matter of
        // permissions.
        const QString notUtf8 = u"\"%1\" cannot be stored: its name is not valid UTF-8. Rename it and try again."_s;
        QTest::newRow("a dropped file named not UTF-8") << droppedNamedNotUtf8 << notUtf8;
        QTest::newRow("a dropped file in a folder named not UTF-8") << droppedInFolderNamedNotUtf8 << notUtf8;
    }
    void anItemThatCannotBeStoredIsNamed()
    {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        // One folder per data row, named after the row's tag and kept as bytes because the names
        // made inside it may not be UTF-8.
        const QByteArray folder = QFile::encodeName(
            m_dir.filePath(u"Mixed-%1"_s.arg(QString::fromLatin1(QTest::currentDataTag()))));
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        // Names that are not UTF-8 are beyond QDir's removal.
        const auto removeFolder = qScopeGuard([&folder] { RefusedItems::removeTree(AT_FDCWD, folder.constData()); });
        QString dropped = QFile::decodeName(folder);
        QString named;
        RefusedItems::Made made;
        if (kind >= 0) {
            // Makes an item of the given kind inside the folder, which is then the item dropped;
            // the test is skipped with the reason make gives when it cannot.
            made = RefusedItems::make(RefusedItems::Kind(kind), dropped);
            if (made.skip)
                QSKIP(made.skip);
            named = made.named;
        } else if (kind == droppedLinkToNothing) {
            // A link named Gone to the relative target "missing", which does not exist; the link
            // is both what is dropped and what is named.
            dropped = named = QFile::decodeName(folder + "/Gone");
            QVERIFY(QFile::link(u"missing"_s, dropped));
        } else {
            // With -1 the file itself has a name that is not UTF-8. With -2 a subfolder has such a
            // name and holds menu.txt.
            const QByteArray inside = kind == droppedNamedNotUtf8 ? folder : folder + "/Caf\xe9s";
            const QByteArray file = inside + (kind == droppedNamedNotUtf8 ? "/caf\xe9.txt" : "/menu.txt");
            // The subfolder is made only for -2; the test is skipped when the file system refuses
            // its name.
            if (inside != folder && ::mkdir(inside.constData(), 0755) != 0)
                QSKIP("the file system refuses a name that is not UTF-8");
            // O_EXCL fails on an existing file; the new file is closed at once and stays empty.
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                QSKIP("the file system refuses a name that is not UTF-8");
            ::close(fd);
            dropped = QFile::decodeName(file);
            // With -1 the file is named, with -2 the folder holding it.
            named = QFile::decodeName(kind == droppedNamedNotUtf8 ? file : inside);
        }

        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLNavigationController *navigation = program.navigation;
        VLAlertHandler::clearLastAlert();
        // The alert is answered in advance.
        VLAlertHandler::setNextAnswer(1);
        program.delegate.applicationOpenFiles({dropped});
        QVERIFY(typePassword(program));

        QTRY_VERIFY_WITH_TIMEOUT(VLAlertHandler::lastAlert().has_value(), 30000);
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(), u"The .vault file cannot be created."_s);
        // The informative text must equal the row's reason with the path filled in.
        QCOMPARE(alert.informativeText(), reason.arg(named));
        QTRY_VERIFY(!qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get()));
        // The failed job's work folder goes too, so that none is left for the tests after.
        QTRY_VERIFY2((VLTempCleaner::sharedInstance().sync_clean(), workFolders().isEmpty()),
                     qPrintable(workFolders().join(u", "_s)));
    }

    // A second launch of the program empties the work folders at its start, but not the ones
    // this instance uses: neither while its job writes the container nor while the container
    // waits unsaved on the result screen.
    void aSecondLaunchLeavesTheRunningInstancesWork()
    {
        Program program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window));
        VLNavigationController *navigation = program.navigation;
        // The Library is the parent of the work-folder area; SecondInstance links it into its own
        // data folder.
        const QString area = VLTempCleaner::workFolderArea();
        const QString library = QFileInfo(area).path();
        // What a run that ended abruptly left (a work folder with its lock file, nobody holding
        // it): every launch's clean takes it, the last of the area.
        const QString leftOver = area + u"/FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"_s;
        // A lambda, so the same left-over folder can be made again before the second launch.
        const auto leaveAWorkFolder = [&leftOver] {
            return writeFile(leftOver + u'/' + platform::FolderLock::lockFileName, {})
                   && writeFile(leftOver + u"/secret.txt"_s, "left");
        };

        program.delegate.handleFinderServiceFiles({m_dir.filePath(u"Archive"_s)});
        QVERIFY(typePassword(program));
        // Waits for the job's work folder to appear.
        QTRY_VERIFY(!workFolders().isEmpty());
        // Read before the left-over folder is made, so first() is this job's folder.
        const QString ours = area + u'/' + workFolders().first();
        QVERIFY(leaveAWorkFolder());

        SecondInstance whileWriting(library);
        whileWriting.start();
        // The second instance's start-up clean removes the left-over within 60 s, while this job's
        // folder stays and the instance is still running, not handed over.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftOver), 60000);
        QVERIFY(QFileInfo::exists(ours));
        QVERIFY(whileWriting.isRunning());
        // Stopped before the result is awaited, so the next launch starts fresh.
        whileWriting.stop();

        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get()),
                                 60000);
        auto *result = qobject_cast<VLEncryptedViewController *>(navigation->topViewController().get());
        const QString container = result->encryptedFileURL().toLocalFile();
        // The container lies inside the folder that survived the first launch.
        QVERIFY(container.startsWith(ours + u'/'));
        const QByteArray digest = digestOf(container);
        QVERIFY(!digest.isEmpty());

        QVERIFY(leaveAWorkFolder());
        SecondInstance whileHolding(library);
        whileHolding.start();
        // A second launch while the unsaved container waits on the result screen: the left-over
        // goes, while the container keeps its bytes and its folder is the only one left.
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

        // The 64 MiB Archive keeps the job running long enough to be stopped.
        delegate.handleFinderServiceFiles({m_dir.filePath(u"Archive"_s)});
        QTRY_VERIFY(qobject_cast<VLEncryptViewController *>(navigation->topViewController().get()));
        auto *password = qobject_cast<VLEncryptViewController *>(navigation->topViewController().get());
        QTRY_COMPARE(window->focusWidget(), password->passwordField());
        QTest::keyClicks(window->focusWidget(), u"pw"_s);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get()));
        auto *progress = qobject_cast<VLEncryptingViewController *>(navigation->topViewController().get());
        // Waits until the job is running or has made its work folder, so the Escape reaches a job
        // that has started.
        QTRY_VERIFY(progress->vedidador()->isRunning() || !workFolders().isEmpty());

        QTRY_VERIFY(window->focusWidget());
        // Escape goes to whichever widget has focus on the progress screen.
        QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
        // The screen goes back once its job has stopped.
        const QPointer<VLEncryptingViewController> stopping(progress);
        // A QPointer, since the progress screen may already be deleted; either it is gone or its
        // job has stopped.
        QTRY_VERIFY(!stopping || !stopping->vedidador()->isRunning());
        // The same password screen object is back on top.
        QTRY_COMPARE(navigation->topViewController().get(), password);
        QTRY_VERIFY(workFolders().isEmpty());
        // No success event with the hintless label may be recorded for a stopped job.
        QVERIFY(!m_analytics->events().contains(
            eventHit(u"Workflow"_s, u"Encryption Successful"_s, u"Hint Not Included"_s)));
    }
};

// QTEST_MAIN creates the application and runs each private slot, with init and cleanup around
// every test; the moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestEncryptFlow)
#include "tst_encryptflow.moc"
