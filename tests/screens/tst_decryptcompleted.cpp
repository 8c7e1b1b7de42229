/*
 * Tests the screen shown after a decryption: its title for each kind of item, the checkmark
 * animation stepped by the flow window's clock, the shape and tint of its buttons, and what
 * Return, Escape, the reveal button and a focused button do. OpenedURLs takes over file: URLs from
 * QDesktopServices, so an open is recorded instead of launched. RecordingFileManager stands on the
 * session bus as the FileManager1 service to record reveal requests. FlowAnalytics collects the
 * analytics hits, which tests compare in order.
 */
#include "controls/VLRoundedButton.h"
#include "platform/desktop/FileManager.h"
#include "screens/decrypt/VLDecryptCompletedCheckmarkView.h"
#include "screens/decrypt/VLDecryptCompletedViewController.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/screens/FlowTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>

using namespace Qt::StringLiterals;

// A file manager on the session bus that records what it was asked to show.
class RecordingFileManager final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry per ShowItems call, holding that call's URIs.
    QList<QStringList> shown;

public slots:
    // Exported as a scriptable slot, so a ShowItems call on the bus with a URI list and a startup
    // id lands here; the startup id is ignored.
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        shown << uris;
    }
};

// Records the links and files the desktop was asked to open.
class OpenedURLs final : public QObject
{
    Q_OBJECT

public:
    // Claims the file scheme for the object's lifetime, so every file: URL the screen opens
    // reaches open(); the destructor gives it back so later tests never call a destroyed handler.
    OpenedURLs() { QDesktopServices::setUrlHandler(u"file"_s, this, "open"); }
    ~OpenedURLs() override { QDesktopServices::unsetUrlHandler(u"file"_s); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestDecryptCompleted : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once under m_dir; m_dir is also the folder that the reveal fallback is expected to
    // open.
    QString m_file;
    QString m_folder;

private slots:
    void initTestCase()
    {
        m_folder = m_dir.filePath(u"Photos"_s);
        QVERIFY(QDir().mkpath(m_folder));
        m_file = m_dir.filePath(u"notes.txt"_s);
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }

    void titleNamesTheKindOfItem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("file") << m_file << u"File Decrypted and Saved!"_s;
        QTest::newRow("folder") << m_folder << u"Folder Decrypted and Saved!"_s;
        // A path that does not exist is still titled as a file.
        QTest::newRow("gone") << m_dir.filePath(u"gone"_s) << u"File Decrypted and Saved!"_s;
    }

    void titleNamesTheKindOfItem()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        FlowWindow window;
        auto screen = VLViewController::create<VLDecryptCompletedViewController>(QUrl::fromLocalFile(path), true);
        window.push(screen);
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        QVERIFY(completed);
        QCOMPARE(qobject_cast<QLabel *>(completed->titleLabel())->text(), title);
        QVERIFY(completed->openButton()->isVisible());
    }

    void checkmarkDrawsItselfAfterAppearing()
    {
        FlowWindow window;
        auto screen = VLViewController::create<VLDecryptCompletedViewController>(QUrl::fromLocalFile(m_file), true);
        auto *completed = static_cast<VLDecryptCompletedViewController *>(screen.get());
        // view() builds the view without pushing the screen, so the state before it appears can be
        // checked.
        completed->view();
        VLDecryptCompletedCheckmarkView *checkmark = completed->checkmarkView();
        // Nothing shows before the animation: no ring, a transparent check at double size.
        QCOMPARE(checkmark->progress(), 0.0);
        QCOMPARE(checkmark->checkmarkLayer()->opacity(), 0.0);
        QCOMPARE(checkmark->checkmarkLayer()->scale(), 2.0);

        // Pushing with no transition and processing events makes the screen appear; from here the
        // animation moves with window.clock().
        window.navigation()->pushViewControllerAnimated(screen, false);
        QCoreApplication::processEvents();
        // After 0.15 s the ring is partly drawn and the check is still invisible.
        window.clock().advance(0.15, 9);
        QVERIFY(checkmark->progress() > 0.2 && checkmark->progress() < 0.9);
        QCOMPARE(checkmark->checkmarkLayer()->opacity(), 0.0);
        window.clock().advance(0.2, 12); // 0.35 s: the ring is whole, the check fades in
        QCOMPARE(checkmark->progress(), 1.0);
        QVERIFY(checkmark->checkmarkLayer()->opacity() > 0.0);
        QCOMPARE(checkmark->checkmarkLayer()->scale(), 2.0);
        // After 0.75 s in all, the check is fully opaque and back at normal size.
        window.clock().advance(0.4, 24);
        QCOMPARE(checkmark->checkmarkLayer()->opacity(), 1.0);
        QCOMPARE(checkmark->checkmarkLayer()->scale(), 1.0);
        // The ring is drawn: the grabbed view is no longer empty.
        const QImage drawn = checkmark->grab().toImage();
        bool painted = false;
        // Both loops stop at the first pixel with any alpha.
        for (int y = 0; y < drawn.height() && !painted; ++y)
            for (int x = 0; x < drawn.width() && !painted; ++x)
                painted = qAlpha(drawn.pixel(x, y)) > 0;
        QVERIFY(painted);
    }

    void lostItemHidesOpenAndShowsItsFolder()
    {
        FlowAnalytics analytics;
        OpenedURLs opened;
        FlowWindow window;
        const QUrl folder = QUrl::fromLocalFile(m_folder);
        // With false as the second argument the open button is hidden, yet the title still names a
        // folder.
        window.push(VLViewController::create<VLDecryptCompletedViewController>(folder, false));
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        QVERIFY(completed);
        QVERIFY(completed->openButton()->isHidden());
        QCOMPARE(qobject_cast<QLabel *>(completed->titleLabel())->text(), u"Folder Decrypted and Saved!"_s);
        // Return still opens: the folder, in the file manager.
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Return);
        QCOMPARE(opened.urls, QList<QUrl>{folder});
        // Only the view hit is recorded: Return adds no hit of its own.
        QTRY_COMPARE(analytics.hits(), QStringList{u"view:Decryption Success"_s});
    }

    // The flow's buttons are the tinted, rounded buttons of the companion windows; Start Over
    // keeps a square edge against the window's side and rounds the other.
    void buttonsAreRoundedAndTinted()
    {
        FlowWindow window;
        window.push(VLViewController::create<VLDecryptCompletedViewController>(QUrl::fromLocalFile(m_file), true));
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        // Renders a button alone onto a transparent image, so a corner pixel's alpha is 0 where
        // the button is rounded and above 0 where it is square.
        const auto drawn = [](QWidget *button) {
            QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const QImage startOver = drawn(completed->startOverButton());
        const int right = startOver.width() - 1;
        const int bottom = startOver.height() - 1;
        QCOMPARE(qAlpha(startOver.pixel(right, 0)), 0);
        QCOMPARE(qAlpha(startOver.pixel(right, bottom)), 0);
        QVERIFY(qAlpha(startOver.pixel(0, 0)) > 0);
        QVERIFY(qAlpha(startOver.pixel(0, bottom)) > 0);

        const QImage open = drawn(completed->openButton());
        QCOMPARE(qAlpha(open.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(open.pixel(open.width() - 1, 0)), 0);
        // The main action carries the tint, not the palette's grey.
        const QColor middle = open.pixelColor(4 + open.height() / 2, open.height() / 2);
        QVERIFY2(middle.blue() > 200 && middle.red() < 120, qPrintable(middle.name()));
    }

    void lostItemWithoutAPlaceOffersNoFolder()
    {
        OpenedURLs opened;
        FlowWindow window;
        // An empty URL leaves no place to show: open and reveal are hidden and a label appears
        // instead.
        window.push(VLViewController::create<VLDecryptCompletedViewController>(QUrl(), false));
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        QVERIFY(completed);
        QCOMPARE(qobject_cast<QLabel *>(completed->titleLabel())->text(), u"Decrypted and Moved Out!"_s);
        QVERIFY(completed->openButton()->isHidden());
        QVERIFY(completed->revealButton()->isHidden());
        QVERIFY(completed->unknownPlaceLabel()->isVisible());
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Return);
        // Lets any queued open run before checking that Return opened nothing.
        QCoreApplication::processEvents();
        QVERIFY(opened.urls.isEmpty());
    }

    void startOverLeavesTheFlow()
    {
        FlowAnalytics analytics;
        FlowWindow window;
        window.push(VLViewController::create<VLDecryptCompletedViewController>(QUrl::fromLocalFile(m_file), true));
        // The flow's root and this screen; Escape means Start Over, which pops back to the root
        // once the transition settles.
        QCOMPARE(window.navigation()->viewControllers().size(), 2);
        QTest::keyClick(window.window()->windowHandle(), Qt::Key_Escape);
        window.settle();
        QCOMPARE(window.navigation()->viewControllers().size(), 1);
        QTRY_COMPARE(analytics.hits(),
                     (QStringList{u"view:Decryption Success"_s, u"Workflow/Start Over/After Decryption Save"_s}));
    }

    void revealAsksTheFileManagerOnTheSessionBus()
    {
        // A separate named connection that can claim the service name and be dropped at the end.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"file-manager"_s);
        QVERIFY2(bus.isConnected(), "run under dbus-run-session");
        RecordingFileManager fileManager;
        QVERIFY(bus.registerObject(u"/org/freedesktop/FileManager1"_s, &fileManager,
                                   QDBusConnection::ExportScriptableSlots));
        // With this name claimed, reveal reaches fileManager instead of the fallback.
        QVERIFY(bus.registerService(u"org.freedesktop.FileManager1"_s));

        FlowAnalytics analytics;
        OpenedURLs opened;
        FlowWindow window;
        window.push(VLViewController::create<VLDecryptCompletedViewController>(QUrl::fromLocalFile(m_file), true));
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        QCOMPARE(completed->revealButton()->title(), u"Show in File Manager"_s);
        QTest::mouseClick(completed->revealButton(), Qt::LeftButton);
        QTRY_COMPARE(fileManager.shown.size(), 1);
        QCOMPARE(fileManager.shown.first(), QStringList{QUrl::fromLocalFile(m_file).toString()});
        // The bus took the reveal, so nothing was opened through QDesktopServices.
        QVERIFY(opened.urls.isEmpty());
        QTRY_COMPARE(analytics.hits(), (QStringList{u"view:Decryption Success"_s, u"Workflow/Reveal in Finder"_s}));

        // Releasing the name and disconnecting leaves no file manager on the bus for later tests
        // such as revealWithoutFileManagerOpensTheFolder.
        bus.unregisterService(u"org.freedesktop.FileManager1"_s);
        bus.unregisterObject(u"/org/freedesktop/FileManager1"_s);
        QDBusConnection::disconnectFromBus(u"file-manager"_s);
    }

    void revealWithoutFileManagerOpensTheFolder()
    {
        OpenedURLs opened;
        FlowWindow window;
        window.push(VLViewController::create<VLDecryptCompletedViewController>(QUrl::fromLocalFile(m_file), true));
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        QTest::mouseClick(completed->revealButton(), Qt::LeftButton);
        // With no FileManager1 on the bus, reveal opens the folder that holds the file.
        QTRY_COMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
    }

    // With a button focused (its ring shows), Return and Enter press that button; the screen's
    // own Return (open) is for when no button has the focus, as on a lost item's screen.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Three buttons times two keys make six rows, named like "openButton, Return"; the key is
        // kept as an int for its column.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            for (const char *button : {"openButton", "revealButton", "startOverButton"})
                QTest::addRow("%s, %s", button, key == Qt::Key_Return ? "Return" : "Enter")
                    << QString::fromLatin1(button) << int(key);
        }
    }

    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        // Full keyboard access lets Tab move focus onto buttons, so tabTo can reach each of them.
        FullKeyboardAccess keyboardAccess(true);
        OpenedURLs opened;
        FlowWindow window;
        window.push(VLViewController::create<VLDecryptCompletedViewController>(QUrl::fromLocalFile(m_file), true));
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        QWidget *focused = button == u"openButton"     ? static_cast<QWidget *>(completed->openButton())
                           : button == u"revealButton" ? completed->revealButton()
                                                       : completed->startOverButton();
        QVERIFY(tabTo(window.window(), focused));
        pressKeyInWindow(window.window(), Qt::Key(key));
        // Lets the key press and any transition finish before the results are checked.
        window.settle(1.0);
        if (button == u"openButton")
            QTRY_COMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(m_file)});
        else if (button == u"revealButton") // no file manager on the bus: its folder opens
            QTRY_COMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
        else
            QCOMPARE(window.navigation()->viewControllers().size(), 1);
        // Start Over must also open nothing.
        if (button == u"startOverButton")
            QVERIFY(opened.urls.isEmpty());
    }
};

QTEST_MAIN(TestDecryptCompleted)
#include "tst_decryptcompleted.moc"
