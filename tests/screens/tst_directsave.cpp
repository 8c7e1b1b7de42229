// Drags out of the result screens onto a file manager's folder window that takes part in the X
// direct-save protocol, on a real X server: the pointer is the server's own (XTest through
// xdotool), the drag is Qt's, the target a separate X client.
#include "controls/VLDragSourceView.h"
#include "controls/VLProgressIndicator.h"
#include "controls/VLStartOverButton.h"
#include "engine/files/KXAdditions.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/core/Library.h"
#include "platform/dispatch/Dispatch.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLEncryptedViewController.h"
#include "screens/decrypt/VLDecryptCompletedViewController.h"
#include "screens/decrypt/VLDecryptedViewController.h"
#include "screens/decrypt/VLDecryptingViewController.h"
#include "tests/screens/FlowTestSupport.h"
#include "tests/screens/HeldCopies.h"
#include "tests/screens/XdsDropTarget.h"
#include "tests/support/OwnXServer.h"
#include "tests/support/SmallTmpfs.h"
#include "windowing/windows/VLAlert.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLTerminatorProxy.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

bool g_haveXServer = false;

// Where the main window and the target's window lie, side by side (no window manager moves them).
const QPoint kMainWindowPosition(420, 60);
const QRect kTargetGeometry(40, 60, 300, 300);

// Records the folders the desktop was asked to open.
class OpenedLinks final : public QObject
{
    Q_OBJECT

public:
    OpenedLinks() { QDesktopServices::setUrlHandler(u"file"_s, this, "open"); }
    ~OpenedLinks() override { QDesktopServices::unsetUrlHandler(u"file"_s); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

bool sameFileSystem(const QString &a, const QString &b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
           && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr qint64 kMebibyte = 1024 * 1024;

// Fills the file system of folder until it takes no more.
bool fillUp(const QString &folder)
{
    QFile filler(QDir(folder).filePath(u"filler"_s));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    return true;
}

// The original of a restored item moved to another file system, as its removal meets it: on
// which thread, and held there until the test lets it go (a gate nobody opens gives way after a
// while, so that a removal on a blocked interface thread still ends and the test fails).
class HeldOriginalRemoval final
{
public:
    HeldOriginalRemoval() : m_state(std::make_shared<State>())
    {
        VLDragSourceView::setOriginalRemovalHook([state = m_state](const QString &path) {
            {
                const std::lock_guard lock(state->mutex);
                state->path = path;
                state->onInterfaceThread = QThread::currentThread() == qApp->thread();
            }
            state->reached = true;
            (void)state->gate.waitFor(std::chrono::seconds(20));
        });
    }
    ~HeldOriginalRemoval()
    {
        open();
        VLDragSourceView::setOriginalRemovalHook({});
    }
    Q_DISABLE_COPY_MOVE(HeldOriginalRemoval)

    bool reached() const { return m_state->reached; }
    QString path() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->path;
    }
    bool onInterfaceThread() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->onInterfaceThread;
    }
    void open()
    {
        if (!m_state->opened.exchange(true))
            m_state->gate.signal();
    }

private:
    struct State
    {
        mutable std::mutex mutex;
        QString path;
        bool onInterfaceThread = false;
        std::atomic<bool> reached{false};
        std::atomic<bool> opened{false};
        platform::Semaphore gate;
    };
    std::shared_ptr<State> m_state;
};

// The ends of the drags of a drag source: where the item landed, and what the drop did.
class DragEnds final : public VLDragSourceViewDelegate
{
public:
    struct End
    {
        std::optional<QUrl> url;
        VLDragOperation operation = VLDragOperationNone;
    };
    QList<End> ends;

    Callbacks answeredDragSourceViewCallbacks() const override { return Callback::DidFinishWithURLOperation; }
    void dragSourceViewDidFinishWithURLOperation(VLDragSourceView *view, const std::optional<QUrl> &url,
                                                 VLDragOperation operation) override
    {
        Q_UNUSED(view)
        ends.append({url, operation});
    }
};

// The transfer window of the first transfer shown while it lives.
class TransferWindowWatch final : public QObject
{
public:
    TransferWindowWatch() { qApp->installEventFilter(this); }
    ~TransferWindowWatch() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(TransferWindowWatch)

    QPointer<QDialog> sheet;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (!sheet && event->type() == QEvent::Show && object->objectName() == u"VLTransportWindowController")
            sheet = qobject_cast<QDialog *>(object);
        return false;
    }
};

// A 6 MiB item in a work folder of its own and a folder to drop it in: for a restored item one on
// another file system (/dev/shm), so that the drop copies it. skipReason says why there is none.
struct LargeDragItem
{
    explicit LargeDragItem(bool restored)
        : item(work.filePath(restored ? QStringLiteral("big.bin") : QStringLiteral("big.vault")))
        , content(6 * kMebibyte, 'v')
    {
        written = writeTestFile(item, content);
        if (restored) {
            dropFolder = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/vaultine-drop-XXXXXX"));
            if (!dropFolder->isValid() || sameFileSystem(dropFolder->path(), item))
                skipReason = QStringLiteral("No second file system to drop on (/dev/shm)");
        } else {
            dropFolder = std::make_unique<QTemporaryDir>();
        }
        destination = QDir(dropFolder->path()).absoluteFilePath(QFileInfo(item).fileName());
    }

    QTemporaryDir work;
    QString item;
    QByteArray content;
    bool written = false;
    std::unique_ptr<QTemporaryDir> dropFolder;
    QString destination;
    QString skipReason;
};

// The result screen of an item: the decrypted one for a restored item, else the encrypted one.
VLViewControllerPtr resultScreenOf(const QString &item, bool restored)
{
    if (restored)
        return VLViewController::create<VLDecryptedViewController>(QUrl::fromLocalFile(item), QImage());
    return VLViewController::create<VLEncryptedViewController>(QUrl::fromLocalFile(item),
                                                               QList<QUrl>{QUrl::fromLocalFile(item)});
}

} // namespace

class TestDirectSave : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QUrl m_singleFile; // a container of the one file a.txt
    QUrl m_folder;     // a container of the folder Holiday

    bool settleUntil(FlowWindow &window, const std::function<bool()> &condition)
    {
        QElapsedTimer clock;
        clock.start();
        const auto reached = [&] { return condition() && window.navigation()->canNavigate(); };
        while (!reached() && clock.elapsed() < 30000) {
            window.clock().advance(1.0 / 60.0);
            QTest::qWait(2);
        }
        return reached();
    }

    VLDecryptedViewController *decrypt(FlowWindow &window, const QUrl &container)
    {
        window.navigation()->pushViewControllerAnimated(VLViewController::create<VLDecryptingViewController>(
                                                            QList<QUrl>{container}, QImage(), QImage(), u"right"_s),
                                                        true);
        if (!settleUntil(window, [&] { return window.topAs<VLDecryptedViewController>() != nullptr; }))
            return nullptr;
        window.settle(1.0); // the icon slides into place
        return window.topAs<VLDecryptedViewController>();
    }

    // An encrypted result screen for a container of `size` bytes in a work folder of its own.
    VLEncryptedViewController *showContainer(FlowWindow &window, const QString &container, qint64 size)
    {
        if (!writeTestFile(container, QByteArray(size, 'v')))
            return nullptr;
        window.push(VLViewController::create<VLEncryptedViewController>(QUrl::fromLocalFile(container),
                                                                        QList<QUrl>{QUrl::fromLocalFile(container)}));
        return window.topAs<VLEncryptedViewController>();
    }

    // The result is still unsaved: quitting asks the unsaved result's question and Cancel keeps
    // the program running and the container where it is; Start Over asks as well.
    void leavingStillAsks(FlowWindow &window, VLEncryptedViewController *screen, const QString &container)
    {
        QVERIFY(!screen->hasSavedFiles());
        VLTerminatorProxy proxy;
        int exits = 0;
        proxy.setExitHandler([&exits] { ++exits; });
        proxy.setTerminator(screen);
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::otherReturn);
        proxy.terminate();
        QVERIFY(VLAlertHandler::lastAlert());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(),
                 u"Do you want to save a copy of \"%1\" before quitting?"_s.arg(QFileInfo(container).fileName()));
        window.settle(0.5);
        QCOMPARE(exits, 0);
        QVERIFY(QFileInfo::exists(container));

        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::otherReturn);
        QWidget *startOver = screen->encryptedView()->startOverButton();
        QTest::mouseClick(startOver, Qt::LeftButton, {}, startOver->rect().center());
        QTRY_VERIFY(VLAlertHandler::lastAlert());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), u"Are you sure you want to start over?"_s);
        window.settle(0.5);
        QCOMPARE(window.top().get(), screen);
        QVERIFY(QFileInfo::exists(container));
    }

    // Where the X server has the window's top left corner.
    static QPoint serverPosition(QWidget *window)
    {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *connection = x11->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const auto cookie = xcb_translate_coordinates(connection, xcb_window_t(window->winId()), root, 0, 0);
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(connection, cookie, nullptr);
        const QPoint position = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
        std::free(reply);
        return position;
    }

    // Puts the main window beside the target's and waits until it stays there, so that the
    // server's pointer meets what the widgets' positions say.
    bool placeMainWindow(FlowWindow &window)
    {
        int steady = 0;
        for (int i = 0; i < 500 && steady < 10; ++i) {
            if (window.window()->pos() != kMainWindowPosition)
                window.window()->move(kMainWindowPosition);
            window.clock().advance(1.0 / 60.0);
            QTest::qWait(10);
            steady = serverPosition(window.window()) == kMainWindowPosition ? steady + 1 : 0;
        }
        return steady >= 10;
    }

    // Presses on the drag source's icon, drags onto the target and lets go once the target
    // takes the drop (or gives up when it never does); returns when the target has finished.
    bool dragOnto(FlowWindow &window, VLDragSourceView *source, XdsDropTarget &target)
    {
        if (!placeMainWindow(window))
            return false;
        const QPoint from = source->iconView()->mapToGlobal(source->iconView()->rect().center());
        const QPoint to = kTargetGeometry.center();
        const auto n = [](int value) { return QString::number(value); };
        // The pauses let the server's events come one by one, as a hand's do.
        QProcess gesture;
        gesture.start(u"xdotool"_s, {u"mousemove"_s,   n(from.x()),      n(from.y()), u"sleep"_s, u"0.2"_s,
                                     u"mousedown"_s,   u"1"_s,           u"sleep"_s,  u"0.2"_s,   u"mousemove"_s,
                                     n(from.x() + 20), n(from.y() + 20), u"sleep"_s,  u"0.3"_s,   u"mousemove"_s,
                                     n(to.x()),        n(to.y()),        u"sleep"_s,  u"0.3"_s,   u"mousemove"_s,
                                     n(to.x() + 5),    n(to.y() + 5)});
        // Lets go from inside the drag's own loop, where the test's code does not run, once the
        // pointer has come to rest over the target and the target takes the drop.
        QProcess letGo;
        bool released = false;
        QTimer release;
        connect(&release, &QTimer::timeout, &release, [&] {
            if (released || gesture.state() != QProcess::NotRunning || !target.accepting())
                return;
            released = true;
            letGo.start(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
        });
        release.start(20);
        const bool finished = settleUntil(window, [&] { return target.finished(); });
        release.stop();
        // No gesture outlives its test.
        gesture.waitForFinished();
        letGo.waitForFinished();
        if (!released)
            QProcess::execute(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
        if (!finished)
            qWarning() << "The drop did not finish; the target was offered" << target.outcome().offeredTypes;
        window.settle(0.5);
        return finished;
    }

private slots:
    void initTestCase()
    {
        if (!g_haveXServer)
            QSKIP("No X server to connect to (ctest gives the test one of its own): the direct-save protocol is X11's");
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            QSKIP("xdotool is not installed: nothing can move the X server's pointer");
        platform::setApplicationIdentity();
        QVERIFY(writeTestFile(m_dir.filePath(u"a.txt"_s), "alpha"));
        m_singleFile = makeContainer({QUrl::fromLocalFile(m_dir.filePath(u"a.txt"_s))},
                                     m_dir.filePath(u"single.vault"_s), u"right"_s);
        QVERIFY(writeTestFile(m_dir.filePath(u"Holiday/beach.txt"_s), "sand and sea"));
        QVERIFY(writeTestFile(m_dir.filePath(u"Holiday/notes/day1.txt"_s), "swim"));
        m_folder = makeContainer({QUrl::fromLocalFile(m_dir.filePath(u"Holiday"_s))}, m_dir.filePath(u"folder.vault"_s),
                                 u"right"_s);
        QVERIFY(m_singleFile.isValid() && m_folder.isValid());
    }

    void init() { VLTempCleaner::sharedInstance().sync_clean(); }

    // The target names its folder; the source moves the item there and the completed screen
    // shows that place, also when the folder lies on another file system (the item is copied,
    // then leaves the work folder).
    void theRestoredItemGoesWhereTheTargetSays_data()
    {
        QTest::addColumn<bool>("otherFileSystem");
        QTest::addColumn<bool>("folder");
        QTest::newRow("file, same file system") << false << false;
        QTest::newRow("folder, same file system") << false << true;
        QTest::newRow("file, another file system") << true << false;
        QTest::newRow("folder, another file system") << true << true;
    }

    void theRestoredItemGoesWhereTheTargetSays()
    {
        QFETCH(bool, otherFileSystem);
        QFETCH(bool, folder);
        FlowWindow window;
        VLDecryptedViewController *result = decrypt(window, folder ? m_folder : m_singleFile);
        QVERIFY(result);
        const QString item = result->decryptedItemURL().toLocalFile();
        const QString name = QFileInfo(item).fileName();
        const QStringList restored = folder ? treeListing(item) : QStringList();

        std::unique_ptr<QTemporaryDir> dropFolder;
        if (otherFileSystem) {
            dropFolder = std::make_unique<QTemporaryDir>(u"/dev/shm/vaultine-drop-XXXXXX"_s);
            if (!dropFolder->isValid() || sameFileSystem(dropFolder->path(), item))
                QSKIP("No second file system to drop on (/dev/shm)");
        } else {
            dropFolder = std::make_unique<QTemporaryDir>();
            if (!sameFileSystem(dropFolder->path(), item))
                QSKIP("The temporary folder lies on another file system than the work folders");
        }
        const QString destination = QDir(dropFolder->path()).absoluteFilePath(name);

        XdsDropTarget target(XdsDropTarget::Mode::DirectSave, dropFolder->path(), kTargetGeometry);
        QVERIFY(target.ready());
        QVERIFY(dragOnto(window, result->dragSourceView(), target));
        const XdsDropTarget::Outcome outcome = target.outcome();
        // Other targets keep the file's URI.
        QVERIFY(outcome.offeredTypes.contains(u"text/uri-list"_s));
        QVERIFY(outcome.offeredTypes.contains(u"XdndDirectSave0"_s));
        QCOMPARE(outcome.nameOnSource, name.toUtf8());
        QCOMPARE(outcome.sourceAnswer, QByteArray("S"));

        if (folder)
            QCOMPARE(treeListing(destination), restored);
        else
            QCOMPARE(contentOf(destination), QByteArray("alpha"));
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptCompletedViewController>() != nullptr; }));
        QVERIFY(!QFileInfo::exists(item));
        auto *completed = window.topAs<VLDecryptCompletedViewController>();
        QCOMPARE(completed->url(), QUrl::fromLocalFile(destination));
        QVERIFY(completed->success());
        QVERIFY(completed->unknownPlaceLabel()->isHidden());
        QVERIFY(!completed->revealButton()->isHidden());
        QVERIFY(completed->titleLabel()->property("text").toString().startsWith(folder ? u"Folder"_s : u"File"_s));
        OpenedLinks links;
        QTest::mouseClick(completed->revealButton(), Qt::LeftButton);
        QTRY_COMPARE(links.urls, QList<QUrl>{QUrl::fromLocalFile(dropFolder->path())});
    }

    // What the source cannot do stays undone and said: an item of the same name already in the
    // folder is never replaced ("E"), a place on another machine is left to the target ("F").
    // The result screen keeps the item, as nothing went anywhere; a save that failed says why.
    void aSaveTheSourceCannotMakeLeavesTheItem_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("an item of that name is there") << true << QByteArray() << QByteArray("E");
        QTest::newRow("a folder on another machine") << false << QByteArray("elsewhere.invalid") << QByteArray("F");
    }

    void aSaveTheSourceCannotMakeLeavesTheItem()
    {
        QFETCH(bool, existing);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, answer);
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
        FlowWindow window;
        VLDecryptedViewController *result = decrypt(window, m_singleFile);
        QVERIFY(result);
        const QString item = result->decryptedItemURL().toLocalFile();
        QTemporaryDir dropFolder;
        const QString destination = dropFolder.filePath(u"a.txt"_s);
        if (existing)
            QVERIFY(writeTestFile(destination, "older"));

        XdsDropTarget target(XdsDropTarget::Mode::DirectSave, dropFolder.path(), kTargetGeometry, host);
        QVERIFY(target.ready());
        QVERIFY(dragOnto(window, result->dragSourceView(), target));
        QCOMPARE(target.outcome().sourceAnswer, answer);
        window.settle(0.5);
        QCOMPARE(window.top().get(), result);
        QVERIFY(result->isUnsaved());
        QCOMPARE(contentOf(item), QByteArray("alpha"));
        QCOMPARE(QFileInfo::exists(destination), existing);
        if (existing)
            QCOMPARE(contentOf(destination), QByteArray("older"));
        const std::optional<VLAlert> alert = VLAlertHandler::lastAlert();
        QCOMPARE(alert.has_value(), answer == "E");
        if (alert)
            QVERIFY2(QString(alert->messageText() + alert->informativeText())
                         .contains(QString::fromLocal8Bit(strerror(EEXIST))),
                     qPrintable(alert->messageText() + u" / "_s + alert->informativeText()));
    }

    // A drop into a folder on a full disk: the copy fails, the target hears "E", the restored
    // item stays on the result screen and the alert says the disk is full.
    void aDropOntoAFullDiskSaysSo()
    {
        QTemporaryDir mountPoint;
        SmallTmpfs disk(mountPoint.path(), 64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.reason()));
        QVERIFY(fillUp(mountPoint.path()));

        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
        FlowWindow window;
        VLDecryptedViewController *result = decrypt(window, m_singleFile);
        QVERIFY(result);
        const QString item = result->decryptedItemURL().toLocalFile();
        if (sameFileSystem(mountPoint.path(), item))
            QSKIP("The small disk did not mount apart from the work folders");

        XdsDropTarget target(XdsDropTarget::Mode::DirectSave, mountPoint.path(), kTargetGeometry);
        QVERIFY(target.ready());
        QVERIFY(dragOnto(window, result->dragSourceView(), target));
        QCOMPARE(target.outcome().sourceAnswer, QByteArray("E"));
        window.settle(0.5);
        QCOMPARE(window.top().get(), result);
        QVERIFY(result->isUnsaved());
        QCOMPARE(contentOf(item), QByteArray("alpha"));
        QVERIFY(!QFileInfo::exists(QDir(mountPoint.path()).filePath(QFileInfo(item).fileName())));
        const std::optional<VLAlert> alert = VLAlertHandler::lastAlert();
        QVERIFY(alert);
        QVERIFY2(QString(alert->messageText() + alert->informativeText()).contains(u"not enough free space"_s),
                 qPrintable(alert->messageText() + u" / "_s + alert->informativeText()));
    }

    // A target without the protocol gets the file's URI as before, and nothing claims a place.
    void aPlainTargetGetsTheURIAndNoPlaceIsClaimed()
    {
        FlowWindow window;
        VLDecryptedViewController *result = decrypt(window, m_singleFile);
        QVERIFY(result);
        QTemporaryDir dropFolder;
        XdsDropTarget target(XdsDropTarget::Mode::UriList, dropFolder.path(), kTargetGeometry);
        QVERIFY(target.ready());
        QVERIFY(dragOnto(window, result->dragSourceView(), target));
        const XdsDropTarget::Outcome outcome = target.outcome();
        QVERIFY(outcome.sourceAnswer.isEmpty());
        QCOMPARE(QUrl::fromEncoded(outcome.droppedUris.trimmed()), result->decryptedItemURL());
        window.settle(0.5);
        QCOMPARE(window.top().get(), result);
        QVERIFY(QFileInfo::exists(result->decryptedItemURL().toLocalFile()));
        QVERIFY(QDir(dropFolder.path()).isEmpty());
    }

    // A copy the target asked for runs in the background as the other transfers do: the window
    // keeps answering while it runs, the transfer window shows its progress and its Stop, and the
    // target hears the answer only once the copy has ended. Stop leaves nothing at the drop
    // place and the item where it was; a copy run to its end is whole there.
    void aLongCopyRunsInTheBackgroundWithItsTransferWindow_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("stop");
        QTest::newRow("the container, stopped") << false << true;
        QTest::newRow("the container, to its end") << false << false;
        QTest::newRow("a restored item onto another file system, stopped") << true << true;
        QTest::newRow("a restored item onto another file system, to its end") << true << false;
    }

    void aLongCopyRunsInTheBackgroundWithItsTransferWindow()
    {
        QFETCH(bool, restored);
        QFETCH(bool, stop);
        VLAlertHandler::clearLastAlert();
        const LargeDragItem drag(restored);
        QVERIFY(drag.written);
        if (!drag.skipReason.isEmpty())
            QSKIP(qPrintable(drag.skipReason));
        const QString &item = drag.item;
        const QByteArray &content = drag.content;
        const std::unique_ptr<QTemporaryDir> &dropFolder = drag.dropFolder;
        const QString &destination = drag.destination;

        FlowWindow window;
        VLViewControllerPtr screen = resultScreenOf(item, restored);
        window.push(screen);
        auto *result = qobject_cast<VLResultViewController *>(screen.get());
        QVERIFY(result);

        XdsDropTarget target(XdsDropTarget::Mode::DirectSave, dropFolder->path(), kTargetGeometry);
        QVERIFY(target.ready());
        HeldCopies copies(4 * kMebibyte);
        TransferWindowWatch transferWindow;
        // Runs from the loops the drag runs, as any queued work of the interface would.
        bool answeredWhileHeld = false;
        bool targetWaitedForTheCopy = false;
        double progressShown = 0;
        bool stopOffered = false;
        QTimer probe;
        bool acted = false;
        connect(&probe, &QTimer::timeout, &probe, [&] {
            if (acted || !copies.holding())
                return;
            answeredWhileHeld = true;
            targetWaitedForTheCopy = target.outcome().sourceAnswer.isEmpty() && !target.finished();
            if (!transferWindow.sheet || !transferWindow.sheet->isVisible())
                return;
            auto *bar = transferWindow.sheet->findChild<VLProgressIndicator *>(u"progressIndicator"_s);
            auto *stopButton = transferWindow.sheet->findChild<QPushButton *>(u"cancelButton"_s);
            progressShown = bar ? bar->doubleValue() : 0;
            stopOffered = stopButton && stopButton->isVisible() && stopButton->isEnabled();
            if (progressShown < double(4 * kMebibyte))
                return;
            acted = true;
            if (stop && stopButton)
                QTest::mouseClick(stopButton, Qt::LeftButton);
            copies.open();
        });
        probe.start(10);
        QVERIFY(dragOnto(window, result->dragSourceView(), target));
        probe.stop();
        copies.open();

        QVERIFY(answeredWhileHeld);
        QVERIFY(targetWaitedForTheCopy);
        QCOMPARE(progressShown, double(4 * kMebibyte));
        QVERIFY(stopOffered);
        QTRY_VERIFY(transferWindow.sheet.isNull() || !transferWindow.sheet->isVisible());
        QCOMPARE(target.outcome().sourceAnswer, stop ? QByteArray("E") : QByteArray("S"));
        // The user's Stop needs no alert.
        QVERIFY(!VLAlertHandler::lastAlert());
        if (stop) {
            QVERIFY(QDir(dropFolder->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            QCOMPARE(contentOf(item), content);
            QCOMPARE(window.top().get(), screen.get());
            if (restored)
                QVERIFY(static_cast<VLDecryptedViewController *>(result)->isUnsaved());
            return;
        }
        QCOMPARE(contentOf(destination), content);
        if (restored) {
            // The original went once the copy was whole; the completed screen shows the place.
            QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptCompletedViewController>() != nullptr; }));
            QVERIFY(!QFileInfo::exists(item));
            QCOMPARE(window.topAs<VLDecryptCompletedViewController>()->url(), QUrl::fromLocalFile(destination));
        } else {
            QCOMPARE(contentOf(item), content);
            QTRY_VERIFY(static_cast<VLEncryptedViewController *>(result)->hasSavedFiles());
        }
    }

    // The container is copied where the target says; it stays in its work folder, and the
    // screen counts it as saved.
    void theContainerIsCopiedWhereTheTargetSays()
    {
        FlowWindow window;
        const QString container = m_dir.filePath(u"work/a.vault"_s);
        QVERIFY(QDir().mkpath(m_dir.filePath(u"work"_s)));
        QFile::remove(container);
        QVERIFY(QFile::copy(m_singleFile.toLocalFile(), container));
        auto screen = VLViewController::create<VLEncryptedViewController>(
            QUrl::fromLocalFile(container), QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath(u"a.txt"_s))});
        auto *encrypted = static_cast<VLEncryptedViewController *>(screen.get());
        window.push(screen);
        QVERIFY(!encrypted->hasSavedFiles());

        QTemporaryDir dropFolder;
        XdsDropTarget target(XdsDropTarget::Mode::DirectSave, dropFolder.path(), kTargetGeometry);
        QVERIFY(target.ready());
        QVERIFY(dragOnto(window, encrypted->dragSourceView(), target));
        QCOMPARE(target.outcome().nameOnSource, QByteArray("a.vault"));
        QCOMPARE(target.outcome().sourceAnswer, QByteArray("S"));
        QCOMPARE(contentOf(dropFolder.filePath(u"a.vault"_s)), contentOf(container));
        QVERIFY(QFileInfo::exists(container));
        QTRY_VERIFY(encrypted->hasSavedFiles());
    }

    // The drag source hears how the save the target asked for ended, not what the target said:
    // a copy that landed is a copy into the target's folder, also when the target stopped waiting
    // for it; one that failed is no drop at all.
    void theDragSourceHearsTheSavesOutcome_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("lands");
        QTest::newRow("the copy lands") << u"lands"_s << true;
        QTest::newRow("an item of that name is there") << u"existing"_s << false;
        QTest::newRow("the target stops waiting, then the copy lands") << u"given up"_s << true;
    }

    void theDragSourceHearsTheSavesOutcome()
    {
        QFETCH(QString, how);
        QFETCH(bool, lands);
        VLAlertHandler::clearLastAlert();
        QTemporaryDir work;
        const QString container = work.filePath(u"Report.vault"_s);
        FlowWindow window;
        VLEncryptedViewController *screen = showContainer(window, container, 6 * kMebibyte);
        QVERIFY(screen);
        // Without the screen's own copy the drag source copies the item itself.
        DragEnds drags;
        screen->dragSourceView()->setDelegate(&drags);
        QTemporaryDir dropFolder;
        const QString destination = dropFolder.filePath(u"Report.vault"_s);
        if (how == u"existing") {
            QVERIFY(writeTestFile(destination, "older"));
            VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
        }

        XdsDropTarget target(XdsDropTarget::Mode::DirectSave, dropFolder.path(), kTargetGeometry);
        QVERIFY(target.ready());
        std::optional<HeldCopies> copies;
        if (how == u"given up")
            copies.emplace(4 * kMebibyte);
        int beatsSinceTargetFinished = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, &probe, [&] {
            if (!copies || !copies->holding())
                return;
            target.stopWaiting();
            if (target.finished() && ++beatsSinceTargetFinished >= 30)
                copies->open();
        });
        probe.start(10);
        QVERIFY(dragOnto(window, screen->dragSourceView(), target));
        probe.stop();
        if (copies)
            copies->open();

        QCOMPARE(drags.ends.size(), 1);
        if (lands) {
            QCOMPARE(drags.ends.first().operation, VLDragOperationCopy);
            QCOMPARE(drags.ends.first().url, std::optional(QUrl::fromLocalFile(dropFolder.path())));
            QCOMPARE(contentOf(destination), contentOf(container));
        } else {
            QCOMPARE(target.outcome().sourceAnswer, QByteArray("E"));
            QCOMPARE(drags.ends.first().operation, VLDragOperationNone);
            QVERIFY(!drags.ends.first().url);
            QCOMPARE(contentOf(destination), QByteArray("older"));
        }
        QCOMPARE(target.gaveUp(), how == u"given up");
        screen->dragSourceView()->setDelegate(screen);
    }

    // A drag counts as a save only when the container is known to have arrived. A plain target
    // takes the file's URI and may never copy it (no space, an older file kept); a copy of this
    // program's own that fails or is stopped put nothing there, also when the target stopped
    // waiting for it meanwhile. Each leaves the container unsaved, and leaving still asks.
    void aDragOutThatDidNotLandLeavesTheResultUnsaved_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a plain target that never copies") << u"uri"_s;
        QTest::newRow("a direct save onto a full disk") << u"full disk"_s;
        QTest::newRow("a direct save stopped in the transfer window") << u"stopped"_s;
        QTest::newRow("a target that stops waiting, the copy then stopped") << u"given up"_s;
    }

    void aDragOutThatDidNotLandLeavesTheResultUnsaved()
    {
        QFETCH(QString, how);
        VLAlertHandler::clearLastAlert();
        QTemporaryDir dropFolder;
        QTemporaryDir mountPoint;
        std::unique_ptr<SmallTmpfs> disk;
        QString dropPath = dropFolder.path();
        if (how == u"full disk") {
            disk = std::make_unique<SmallTmpfs>(mountPoint.path(), 64 * 1024);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->reason()));
            QVERIFY(fillUp(mountPoint.path()));
            dropPath = mountPoint.path();
            // The failure's alert.
            VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
        }
        QTemporaryDir work;
        const QString container = work.filePath(u"Report.vault"_s);
        FlowWindow window;
        VLEncryptedViewController *screen = showContainer(window, container, 6 * kMebibyte);
        QVERIFY(screen);
        const QByteArray content = contentOf(container);

        XdsDropTarget target(how == u"uri" ? XdsDropTarget::Mode::UriList : XdsDropTarget::Mode::DirectSave, dropPath,
                             kTargetGeometry);
        QVERIFY(target.ready());
        const bool held = how == u"stopped" || how == u"given up";
        HeldCopies copies(held ? 4 * kMebibyte : std::numeric_limits<qint64>::max());
        TransferWindowWatch transferWindow;
        // Runs from the loops the drag runs. A target that stops waiting does so while the copy
        // holds; the screen then has a while to (wrongly) count the drag before Stop is pressed.
        bool countedWhileCopying = false;
        int beatsSinceTargetFinished = 0;
        bool stopped = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, &probe, [&] {
            if (!held || stopped || !copies.holding())
                return;
            countedWhileCopying = countedWhileCopying || screen->hasSavedFiles();
            if (how == u"given up") {
                target.stopWaiting();
                if (!target.finished() || ++beatsSinceTargetFinished < 30)
                    return;
            }
            auto *stopButton = transferWindow.sheet ? transferWindow.sheet->findChild<QPushButton *>(u"cancelButton"_s)
                                                    : nullptr;
            if (!stopButton || !stopButton->isVisible())
                return;
            stopped = true;
            QTest::mouseClick(stopButton, Qt::LeftButton);
            copies.open();
        });
        probe.start(10);
        QVERIFY(dragOnto(window, screen->dragSourceView(), target));
        probe.stop();
        copies.open();
        QTRY_VERIFY(transferWindow.sheet.isNull() || !transferWindow.sheet->isVisible());
        window.settle(0.5);

        const XdsDropTarget::Outcome outcome = target.outcome();
        if (how == u"uri") {
            QCOMPARE(QUrl::fromEncoded(outcome.droppedUris.trimmed()), QUrl::fromLocalFile(container));
        } else if (how == u"given up") {
            QVERIFY(stopped);
            QVERIFY(target.gaveUp());
        } else {
            QCOMPARE(outcome.sourceAnswer, QByteArray("E"));
            QCOMPARE(stopped, held);
        }
        if (how == u"full disk") {
            QTRY_VERIFY(VLAlertHandler::lastAlert());
            QVERIFY(VLAlertHandler::lastAlert()->informativeText().contains(u"not enough free space"_s)
                    || VLAlertHandler::lastAlert()->messageText().contains(u"not enough free space"_s));
        }
        QVERIFY(!countedWhileCopying);
        QVERIFY(!QFileInfo::exists(QDir(dropPath).filePath(u"Report.vault"_s)));
        QCOMPARE(contentOf(container), content);
        QCOMPARE(window.top().get(), screen);
        leavingStillAsks(window, screen, container);
    }

    // A target that stops waiting mid-copy does not end the save: the drag ends once the copy
    // has, the container counts as saved only then, and a restored item moved onto another file
    // system leaves its work folder and is found there.
    void aTargetThatStopsWaitingMidCopyStillGetsTheWholeSave_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("the container") << false;
        QTest::newRow("a restored item onto another file system") << true;
    }

    void aTargetThatStopsWaitingMidCopyStillGetsTheWholeSave()
    {
        QFETCH(bool, restored);
        const LargeDragItem drag(restored);
        QVERIFY(drag.written);
        if (!drag.skipReason.isEmpty())
            QSKIP(qPrintable(drag.skipReason));
        const QString &item = drag.item;
        const QByteArray &content = drag.content;
        const std::unique_ptr<QTemporaryDir> &dropFolder = drag.dropFolder;
        const QString &destination = drag.destination;

        FlowWindow window;
        VLViewControllerPtr screen = resultScreenOf(item, restored);
        window.push(screen);
        auto *result = qobject_cast<VLResultViewController *>(screen.get());
        QVERIFY(result);
        // What the screen shows of a save it has counted.
        const auto counted = [&] {
            return restored ? window.topAs<VLDecryptCompletedViewController>() != nullptr
                            : static_cast<VLEncryptedViewController *>(result)->hasSavedFiles();
        };

        XdsDropTarget target(XdsDropTarget::Mode::DirectSave, dropFolder->path(), kTargetGeometry);
        QVERIFY(target.ready());
        HeldCopies copies(4 * kMebibyte);
        bool countedWhileCopying = false;
        int beatsSinceTargetFinished = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, &probe, [&] {
            if (!copies.holding())
                return;
            countedWhileCopying = countedWhileCopying || counted();
            target.stopWaiting();
            if (target.finished() && ++beatsSinceTargetFinished >= 30)
                copies.open();
        });
        probe.start(10);
        QVERIFY(dragOnto(window, result->dragSourceView(), target));
        probe.stop();
        copies.open();

        QVERIFY(target.gaveUp());
        QVERIFY(beatsSinceTargetFinished >= 30);
        QVERIFY(!countedWhileCopying);
        QCOMPARE(contentOf(destination), content);
        QVERIFY(settleUntil(window, counted));
        if (restored) {
            QTRY_VERIFY(!QFileInfo::exists(item));
            QCOMPARE(window.topAs<VLDecryptCompletedViewController>()->url(), QUrl::fromLocalFile(destination));
            QVERIFY(window.topAs<VLDecryptCompletedViewController>()->success());
        } else {
            QCOMPARE(contentOf(item), content);
        }
    }

    // The original of a restored tree moved onto another file system goes on the background
    // queue once the copy is whole, while the window keeps answering; the result screen still
    // ends on the completed screen with the new place.
    void aMovedItemsOriginalGoesOffTheInterfaceThread()
    {
        FlowWindow window;
        VLDecryptedViewController *result = decrypt(window, m_folder);
        QVERIFY(result);
        const QString item = result->decryptedItemURL().toLocalFile();
        const QStringList restored = treeListing(item);
        QTemporaryDir dropFolder(u"/dev/shm/vaultine-drop-XXXXXX"_s);
        if (!dropFolder.isValid() || sameFileSystem(dropFolder.path(), item))
            QSKIP("No second file system to drop on (/dev/shm)");
        const QString destination = QDir(dropFolder.path()).absoluteFilePath(QFileInfo(item).fileName());

        HeldOriginalRemoval removal;
        XdsDropTarget target(XdsDropTarget::Mode::DirectSave, dropFolder.path(), kTargetGeometry);
        QVERIFY(target.ready());
        QVERIFY(dragOnto(window, result->dragSourceView(), target));
        QCOMPARE(target.outcome().sourceAnswer, QByteArray("S"));
        QVERIFY(settleUntil(window, [&] { return removal.reached(); }));
        QVERIFY(!removal.onInterfaceThread());
        QCOMPARE(removal.path(), item);
        // The removal holds; the window goes on answering, and the screen waits for the item to go.
        window.settle(0.5);
        QVERIFY(QFileInfo::exists(item));
        QCOMPARE(window.top().get(), result);
        QCOMPARE(treeListing(destination), restored);

        removal.open();
        QVERIFY(settleUntil(window, [&] { return window.topAs<VLDecryptCompletedViewController>() != nullptr; }));
        QVERIFY(!QFileInfo::exists(item));
        QCOMPARE(window.topAs<VLDecryptCompletedViewController>()->url(), QUrl::fromLocalFile(destination));
        QVERIFY(window.topAs<VLDecryptCompletedViewController>()->success());
    }
};

int main(int argc, char **argv)
{
    // The protocol is X11's: the tests run on the X server that ctest gives them, and skip
    // without one.
    g_haveXServer = useOwnXServerWhenThereIsOne();
    QApplication application(argc, argv);
    TestDirectSave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_directsave.moc"
