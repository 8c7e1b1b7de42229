/*
 * Tests the transporter that carries a finished item to the place it is saved, through its four
 * entry points: plain move, plain copy, copy with progress, and transport. Each test checks what
 * the delegate hears and on which thread, what lands on disk, which alert the alert handler
 * records, and when the progress sheet shows. Hooks in KXAdditions slow down or break the copy.
 * SlowCopies delays each chunk and can hold the copy at a byte count until the test opens it.
 * SheetWatch records each progress sheet through an application-wide event filter, and
 * RecordingDelegate logs callbacks under a mutex. Cleanup waits for the background queue to go
 * idle before the main window is destroyed.
 */
#include "controls/VLProgressIndicator.h"
#include "engine/files/KXAdditions.h"
#include "engine/files/NBFileSizer.h"
#include "platform/dispatch/Dispatch.h"
#include "screens/VLTransporter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PutBackFault.h"
#include "tests/support/ReadFault.h"
#include "tests/support/UnprivilegedScope.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLErrorsHandler.h"
#include "windowing/windows/VLSheetRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Sources are whole multiples of this, so a gate at 4 MiB or a write limit at 3 MiB falls on a
// chunk boundary.
constexpr qint64 mebibyte = 1024 * 1024;

// Missing parent folders are made first, so a path such as "work/report.vault" can be written into
// a fresh temporary folder.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// An absent file reads as "<missing>" rather than as empty content, so a comparison tells a file
// that is gone from an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden entries are included, so the ".vaultine-partial-*" and ".vaultine-replaced-*" names are
// counted too. Sorting by name lets two listings be compared as lists.
QStringList listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Copies that take their time: every 1 MiB chunk waits, and with a gate the copy holds once it
// has copied `gateAt` bytes until the test opens the gate.
class SlowCopies final
{
public:
    // The state lives in a shared_ptr that the hook lambda also holds, so a copy thread still
    // inside the hook keeps it alive after this object has gone.
    explicit SlowCopies(std::chrono::milliseconds perChunk, quint64 gateAt = 0) : m_state(std::make_shared<State>())
    {
        m_state->perChunk = perChunk;
        m_state->gateAt = gateAt;
        // The state outlives this guard while a copy still runs through the hook.
        KXAdditions::setCopyChunkHook([state = m_state](const QString &, quint64 copied) {
            std::this_thread::sleep_for(state->perChunk);
            // Only the first report at or past gateAt is held, because held.exchange(true) returns
            // false just once. Later chunks and other copies pass with their delay only, and a
            // gateAt of 0 means no gate. With gateAt 4 MiB and 100 ms a chunk, the reports at 1, 2
            // and 3 MiB only sleep, and the one at 4 MiB sleeps, then holds.
            if (state->gateAt && copied >= state->gateAt && !state->held.exchange(true)) {
                // Signalled before blocking, so the main thread's waitUntilHeld learns of the hold
                // while the copy thread waits on the gate.
                state->reached.signal();
                state->gate.wait();
            }
        });
    }
    // The gate is opened before the hook is cleared, so a copy held at the gate is released rather
    // than left waiting once the test ends.
    ~SlowCopies()
    {
        open();
        KXAdditions::setCopyChunkHook({});
    }
    // Every instance installs and then clears the one global copy hook, so a copy of the guard
    // would clear it while the other still relies on it.
    Q_DISABLE_COPY_MOVE(SlowCopies)

    // True once a copy holds at the gate (the event loop keeps running meanwhile).
    bool waitUntilHeld()
    {
        // Polls with a short qWait rather than blocking on the semaphore, because the progress
        // sheet and main-thread callbacks need the event loop while the copy runs. The wait gives
        // up after 20 seconds.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            if (m_state->reached.tryWait())
                return true;
            QTest::qWait(10);
        }
        return false;
    }
    void open()
    {
        // The gate is signalled at most once, although both the test and the destructor call
        // open().
        if (!m_state->opened.exchange(true))
            m_state->gate.signal();
    }

private:
    // Shared between the guard and the copy thread; the flags are atomic because both threads read
    // and set them.
    struct State
    {
        // The sleep added to every chunk report.
        std::chrono::milliseconds perChunk{0};
        // The byte count at which the copy holds; 0 means it never holds.
        quint64 gateAt = 0;
        std::atomic<bool> held{false};
        std::atomic<bool> opened{false};
        // Signalled by the copy thread when it reaches the gate.
        platform::Semaphore reached;
        // Waited on by the copy thread, and signalled by open().
        platform::Semaphore gate;
    };
    std::shared_ptr<State> m_state;
};

// Sees every progress sheet that is shown, with the time since the watch began.
class SheetWatch final : public QObject
{
public:
    // The filter is installed on the application, so it sees the Show event of every sheet,
    // including those created after this point. The clock starts here unless restart() is called.
    SheetWatch()
    {
        m_clock.start();
        qApp->installEventFilter(this);
    }
    ~SheetWatch() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(SheetWatch)

    struct Shown
    {
        // Milliseconds from construction or the last restart() to the sheet's Show event.
        qint64 atMilliseconds = 0;
        // A guarded pointer, so a test can later tell whether the sheet has been destroyed.
        QPointer<QDialog> sheet;
        // The widget the sheet was shown on, compared against the window the transfer was given.
        QWidget *host = nullptr;
        // The progress bar's maximum when shown, or -1 when the sheet has no bar named
        // "progressIndicator".
        double maxValue = 0;
    };
    QList<Shown> shown;

    // Called just before a transfer starts, so atMilliseconds measures from that call.
    void restart() { m_clock.restart(); }

protected:
    // A sheet is matched by its object name and its QDialog type. The filter always returns false,
    // so the Show event goes on as usual.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->objectName() == u"VLTransportWindowController") {
            if (auto *sheet = qobject_cast<QDialog *>(object)) {
                auto *bar = sheet->findChild<VLProgressIndicator *>(u"progressIndicator"_qs);
                shown << Shown{m_clock.elapsed(), sheet, sheet->parentWidget(), bar ? bar->maxValue() : -1};
            }
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
};

// One delegate callback as it was heard.
struct Callback
{
    // "finished" or "failed".
    QString kind;
    // The URL the transporter reported: the landed item when finished, and the source in the
    // failures checked here.
    QUrl url;
    // The transporter's tag, read at the time of the callback.
    quint64 tag = 0;
    // Whether the callback ran on the main thread; plain transfers call from the background.
    bool onMain = false;
};

// Records every callback under a mutex, because plain transfers call from a background thread
// while the test reads on the main thread.
class RecordingDelegate final : public VLTransporterDelegate
{
public:
    void transporterDidFinishTransportationWithURL(VLTransporter *transporter, const QUrl &url) override
    {
        record(u"finished"_qs, transporter, url);
    }
    void transporterDidFailedTransportationWithURL(VLTransporter *transporter, const QUrl &url) override
    {
        record(u"failed"_qs, transporter, url);
    }

    // Returns a copy taken under the lock, so the caller can iterate while later callbacks are
    // still recorded.
    QList<Callback> calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    qsizetype count() const { return calls().size(); }

private:
    void record(const QString &kind, VLTransporter *transporter, const QUrl &url)
    {
        const std::lock_guard lock(m_mutex);
        m_calls << Callback{kind, url, transporter->tag(), platform::isMainThread()};
    }

    mutable std::mutex m_mutex;
    QList<Callback> m_calls;
};

// True when no thread of the background global queue is active. Tests wait for this, so no
// transfer is still running when their temporary folders and windows are removed.
bool backgroundQueueIdle()
{
    return platform::globalQueue(platform::QueuePriority::Background).activeThreadCount() == 0;
}

// A folder on another volume than the temporary folder, when this machine has one.
QString otherVolumeFolder()
{
    // Candidates are tried in order, and the first writable one whose mount root differs from that
    // of the temporary folder wins. An empty result makes acrossVolumes skip.
    const QStorageInfo temp(QDir::tempPath());
    for (const QString &candidate : {u"/dev/shm"_qs, u"/run/user"_qs}) {
        const QStorageInfo other(candidate);
        if (QFileInfo(candidate).isWritable() && other.isValid() && other.rootPath() != temp.rootPath())
            return candidate;
    }
    return {};
}

} // namespace

class TestTransporter : public QObject
{
    Q_OBJECT

private:
    // Given to the alert handler as the main window in init; sheets of transporters without a
    // window of their own are shown on it.
    std::unique_ptr<QWidget> m_mainWindow;

private slots:
    // A fresh window for each test, and the last alert cleared, so a test's check for no alert
    // sees only its own.
    void init()
    {
        m_mainWindow = std::make_unique<QWidget>();
        m_mainWindow->resize(600, 420);
        m_mainWindow->show();
        VLAlertHandler::setMainWindow(m_mainWindow.get());
        VLAlertHandler::clearLastAlert();
    }

    void cleanup()
    {
        // Waiting for the background queue first keeps a late transfer from reaching the alert
        // handler or this window after they are reset. processEvents then delivers any callbacks
        // still posted to the main thread.
        QTRY_VERIFY(backgroundQueueIdle());
        QCoreApplication::processEvents();
        VLAlertHandler::setMainWindow(nullptr);
        m_mainWindow.reset();
    }

    void plainTransfers_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<quint64>("tag");
        QTest::addColumn<QString>("landedName");
        // Without overwrite, a move onto a taken name lands beside it as "report 2.vault". With
        // overwrite, or into an empty folder, it lands under the name asked for.
        QTest::newRow("move beside an existing item") << false << false << true << quint64(88) << u"report 2.vault"_qs;
        QTest::newRow("copy over an existing item") << true << true << true << quint64(99) << u"report.vault"_qs;
        QTest::newRow("move into an empty folder") << false << true << false << quint64(7) << u"report.vault"_qs;
    }

    void plainTransfers()
    {
        QFETCH(bool, copy);
        QFETCH(bool, overwrite);
        QFETCH(bool, existing);
        QFETCH(quint64, tag);
        QFETCH(QString, landedName);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/work/report.vault"_qs;
        writeFile(source, "new");
        if (existing)
            writeFile(dir.path() + u"/out/report.vault"_qs, "old");
        // Runs after the optional write, so "out" exists in every row.
        QDir().mkpath(dir.path() + u"/out"_qs);
        SheetWatch sheets;
        RecordingDelegate delegate;
        {
            // The caller may let go of its transporter once the transfer runs.
            std::shared_ptr<VLTransporter> transporter = VLTransporter::create();
            transporter->setDelegate(&delegate);
            transporter->setTag(tag);
            if (copy)
                transporter->copyItemFromURLToURLOverwrite(
                    QUrl::fromLocalFile(source), QUrl::fromLocalFile(dir.path() + u"/out/report.vault"_qs), overwrite);
            else
                transporter->moveItemFromURLToURLOverwrite(
                    QUrl::fromLocalFile(source), QUrl::fromLocalFile(dir.path() + u"/out/report.vault"_qs), overwrite);
        }
        // The transporter's last reference was dropped at the end of the block above, yet exactly
        // one callback still comes.
        QTRY_COMPARE(delegate.count(), 1);
        const Callback call = delegate.calls().first();
        QCOMPARE(call.kind, u"finished"_qs);
        QCOMPARE(call.url, QUrl::fromLocalFile(dir.path() + u"/out/"_qs + landedName));
        QCOMPARE(call.tag, tag);
        QVERIFY(!call.onMain); // plain transfers report on their background thread
        QCOMPARE(readFile(dir.path() + u"/out/"_qs + landedName), QByteArray("new"));
        // When the new item went beside the old one, the old file keeps its content.
        if (existing && !overwrite)
            QCOMPARE(readFile(dir.path() + u"/out/report.vault"_qs), QByteArray("old"));
        // Only a copy leaves the source in place.
        QCOMPARE(QFileInfo::exists(source), copy);
        // Two entries when the new item was placed beside the old one, and one otherwise.
        QCOMPARE(listing(dir.path() + u"/out"_qs).size(), existing && !overwrite ? 2 : 1);
        QTRY_VERIFY(backgroundQueueIdle());
        // Plain transfers never show a progress sheet and raise no alert when they succeed.
        QCOMPARE(sheets.shown.size(), 0);
        QVERIFY(!VLAlertHandler::lastAlert());
    }

    void plainTransferFailure()
    {
        QTemporaryDir dir;
        // The source is never written, so the move fails.
        const QUrl source = QUrl::fromLocalFile(dir.path() + u"/work/gone.vault"_qs);
        const LogCapture log;
        // The alert that the failure raises gets its answer set beforehand.
        VLAlertHandler::setNextAnswer(1);
        RecordingDelegate delegate;
        const auto transporter = VLTransporter::create();
        transporter->setDelegate(&delegate);
        transporter->setTag(VLTransporter::quitTag);
        transporter->moveItemFromURLToURLOverwrite(source, QUrl::fromLocalFile(dir.path() + u"/out.vault"_qs), true);
        QTRY_COMPARE(delegate.count(), 1);
        QCOMPARE(delegate.calls().first().kind, u"failed"_qs);
        // A failure reports the source URL, not the destination.
        QCOMPARE(delegate.calls().first().url, source);
        // The tag travels with the failure too; quitTag is checked here as 99.
        QCOMPARE(delegate.calls().first().tag, quint64(99));
        // The error reaches the user as an alert, and the log.
        QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        QVERIFY(!VLAlertHandler::lastAlert()->messageText().isEmpty());
        const QStringList lines = log.lines();
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
            return line.startsWith(u"[Transporter]: transport error: "_qs);
        }));
    }

    // A save that the system fails (a stick pulled out, a share that went away) is told in the
    // save's words with the system's reason, never as a container message of the same number.
    void aSystemErrorOfASaveIsToldAsSuch_data()
    {
        QTest::addColumn<int>("systemError");
        // One row per error number, named by the number and the system's message for it.
        for (const int number : {ENOTCONN, ECONNRESET, ENETUNREACH, ENOBUFS, EISCONN, EBADF, EIO})
            QTest::addRow("%d %s", number, qPrintable(VLError::posix(number).systemMessage())) << number;
    }

    void aSystemErrorOfASaveIsToldAsSuch()
    {
        QFETCH(int, systemError);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/work/report.vault"_qs;
        // Three MiB, so the read fault at the first MiB hits in the middle of the copy.
        writeFile(source, QByteArray(3 * mebibyte, 'x'));
        QDir().mkpath(dir.path() + u"/out"_qs);
        VLAlertHandler::setNextAnswer(1);
        RecordingDelegate delegate;
        const auto transporter = VLTransporter::create();
        transporter->setDelegate(&delegate);
        {
            // Scoped to this block, so the fault is lifted before the alert is checked.
            const ReadFault fault(source, mebibyte, systemError);
            transporter->copyItemFromURLToURLOverwrite(QUrl::fromLocalFile(source),
                                                       QUrl::fromLocalFile(dir.path() + u"/out/report.vault"_qs), true);
            QTRY_COMPARE(delegate.count(), 1);
            // A count above zero shows that the failure came from the injected error and not from
            // something else.
            QVERIFY(fault.hits() > 0);
        }
        QCOMPARE(delegate.calls().first().kind, u"failed"_qs);
        QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(), u"The item could not be saved."_qs);
        // The system's reason sits between the save's own words, for example "Saving it there
        // failed: " + the message for EIO + ". Try again, or save it in another place."
        QCOMPARE(alert.informativeText(), u"Saving it there failed: "_qs + VLError::posix(systemError).systemMessage()
                                              + u". Try again, or save it in another place."_qs);
    }

    // Every replacing save of the transporter, plain or with progress: when part of the old item
    // cannot be removed after all (here its folder became read-only meanwhile), the save still
    // lands and the delegate hears so, and an alert says where the rest of the old item is.
    void replaceThatLeavesPartOfTheOldItemWarns_data()
    {
        QTest::addColumn<int>("call");
        // Rows 0 to 3 pick the entry point in the if chain below, in the same order.
        QTest::newRow("plain move") << 0;
        QTest::newRow("plain copy") << 1;
        QTest::newRow("copy with progress") << 2;
        QTest::newRow("move with progress") << 3;
    }

    void replaceThatLeavesPartOfTheOldItemWarns()
    {
        QFETCH(int, call);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/work/Photos"_qs;
        writeFile(source + u"/new.txt"_qs, "new");
        const QString out = dir.path() + u"/out"_qs;
        const QString old = out + u"/Photos"_qs;
        writeFile(old + u"/old.txt"_qs, "old");
        // Declared before the unprivileged scope, so it runs after that scope has ended and gives
        // "out" back its write permission, letting the temporary folder be removed.
        const auto openUp = qScopeGuard([&out] { ::chmod(QFile::encodeName(out).constData(), 0755); });
        UnprivilegedScope unprivileged({dir.path()});
        // The superuser ignores folder permissions, so the read-only folder below would not stop
        // any removal.
        if (!unprivileged.isEffective())
            QSKIP("cannot step down from the superuser");
        // The replaced-item hook takes write permission from "out" (0555), so after it runs no
        // entry in "out" can be removed or renamed.
        KXAdditions::setReplacedItemHook(
            [&out](const QString &) { ::chmod(QFile::encodeName(out).constData(), 0555); });
        const auto clearHook = qScopeGuard([] { KXAdditions::setReplacedItemHook({}); });
        VLAlertHandler::setNextAnswer(1);
        RecordingDelegate delegate;
        const auto transporter = VLTransporter::create();
        transporter->setDelegate(&delegate);
        const QUrl from = QUrl::fromLocalFile(source);
        const QUrl to = QUrl::fromLocalFile(old);
        if (call == 0)
            transporter->moveItemFromURLToURLOverwrite(from, to, true);
        else if (call == 1)
            transporter->copyItemFromURLToURLOverwrite(from, to, true);
        else if (call == 2)
            transporter->copyItemWithProgressFromURLToURLOverwrite(from, to, true);
        else
            transporter->transportItemFromURLToURLOverwrite(from, to, true);
        // The warning alert is what is waited for; by then the single callback has already come.
        QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        QCOMPARE(delegate.count(), 1);
        QCOMPARE(delegate.calls().first().kind, u"finished"_qs);
        QCOMPARE(delegate.calls().first().url, to);
        QCOMPARE(readFile(old + u"/new.txt"_qs), QByteArray("new"));
        // The old item could not be moved beside the new one either: it is still under the
        // hidden name it was set aside at, and the alert names that place.
        const QStringList left = QDir(out).entryList({u".vaultine-replaced-*"_qs},
                                                     QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Exactly one set-aside entry remains. Its name begins with a dot, so it sorts before
        // "Photos" in the listing.
        QCOMPARE(left.size(), 1);
        QCOMPARE(listing(out), (QStringList{left.first(), u"Photos"_qs}));
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(),
                 u"\u201cPhotos\u201d was replaced, but part of the old item could not be removed."_qs);
        QCOMPARE(alert.informativeText(), u"What is left of it is at \u201c"_qs + out + u'/' + left.first()
                                              + u"\u201d. Remove it yourself if you do not need it."_qs);
    }

    // A replacing save on a disk that cannot swap two folders has the old one step aside for the
    // rename that gives the new item its name; when that rename fails, the old item goes back, and
    // when its name cannot be had (taken meanwhile, or no rename works at all), the alert of the
    // failed save says where the old item is now.
    void aReplaceThatCannotPutTheOldItemBackSaysWhere_data()
    {
        QTest::addColumn<QString>("how");
        // With the name taken, the old item is put back at the next free name, "Photos 2";
        // otherwise it stays under its hidden set-aside name.
        QTest::addColumn<bool>("nameTaken"); // else every rename of the old item fails
        QTest::newRow("plain copy, no rename") << u"copy"_qs << false;
        QTest::newRow("copy with progress, its name taken") << u"progress"_qs << true;
        QTest::newRow("plain move, its name taken") << u"move"_qs << true;
        QTest::newRow("transport, no rename") << u"transport"_qs << false;
    }

    void aReplaceThatCannotPutTheOldItemBackSaysWhere()
    {
        QFETCH(QString, how);
        QFETCH(bool, nameTaken);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/work/Photos"_qs;
        // Six MiB, so the copy-with-progress and transport rows run long enough to be seen.
        writeFile(source + u"/big.vault"_qs, QByteArray(6 * mebibyte, 'x'));
        const QString out = dir.path() + u"/out"_qs;
        const QString old = out + u"/Photos"_qs;
        writeFile(old + u"/old.txt"_qs, "old");
        const PutBackFault putBack(old, nameTaken);
        // No swap of folders, and the rename of the new item into the name fails.
        KXAdditions::setNameTakingFaultHook(
            [](const QString &, const QString &, bool exchange) { return exchange ? EINVAL : EIO; });
        const auto clearHook = qScopeGuard([] { KXAdditions::setNameTakingFaultHook({}); });

        SheetWatch sheets;
        VLAlertHandler::setNextAnswer(1);
        RecordingDelegate delegate;
        const auto transporter = VLTransporter::create();
        transporter->setDelegate(&delegate);
        const QUrl from = QUrl::fromLocalFile(source);
        const QUrl to = QUrl::fromLocalFile(old);
        if (how == u"copy")
            transporter->copyItemFromURLToURLOverwrite(from, to, true);
        else if (how == u"progress")
            transporter->copyItemWithProgressFromURLToURLOverwrite(from, to, true);
        else if (how == u"move")
            transporter->moveItemFromURLToURLOverwrite(from, to, true);
        else
            transporter->transportItemFromURLToURLOverwrite(from, to, true);
        // The alert, the transporter's stop and an idle queue are each awaited; processEvents then
        // delivers callbacks posted to the main thread before they are counted.
        QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
        QTRY_VERIFY(!transporter->isRunning());
        QTRY_VERIFY(backgroundQueueIdle());
        QCoreApplication::processEvents();

        const QStringList hidden = QDir(out).entryList({u".vaultine-replaced-*"_qs},
                                                       QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // When the name was not taken and no hidden entry exists, value(0) gives an empty name, so
        // the read below returns "<missing>" and the comparison fails.
        const QString where = out + u'/' + (nameTaken ? u"Photos 2"_qs : hidden.value(0));
        QCOMPARE(readFile(where + u"/old.txt"_qs), QByteArray("old"));
        // The failure's own alert, with where the old item is.
        const VLAlert alert = *VLAlertHandler::lastAlert();
        // The expected texts come from the same error handler, for the EIO that the hook gives the
        // rename of the new item, with no extra context.
        const VLAlert failure = VLErrorsHandler::alertForError(VLError::posix(EIO), {});
        QCOMPARE(alert.messageText(), failure.messageText());
        QCOMPARE(alert.informativeText(),
                 failure.informativeText()
                     + u" The old \u201cPhotos\u201d could not be put back: it is now at \u201c"_qs + where
                     + u"\u201d."_qs);
        // The owner hears of the failure once.
        const QList<Callback> calls = delegate.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().kind, u"failed"_qs);
        // Nothing of the new item is left, nor anything the alert does not name; the source is whole.
        QStringList expected{QFileInfo(where).fileName()};
        if (nameTaken)
            expected.prepend(u"Photos"_qs);
        QCOMPARE(listing(out), expected);
        // The source is still whole after the failed replace.
        QCOMPARE(readFile(source + u"/big.vault"_qs), QByteArray(6 * mebibyte, 'x'));
    }

    void quickTransfersNeverShowTheSheet()
    {
        QTemporaryDir dir;
        SheetWatch sheets;
        RecordingDelegate delegate;

        // A copy that keeps the source, over before the quarter second.
        writeFile(dir.path() + u"/work/small.vault"_qs, QByteArray(4096, 's'));
        // The name is taken and overwrite is off, so the copy must land beside it.
        writeFile(dir.path() + u"/out/small.vault"_qs, "taken");
        const auto copier = VLTransporter::create();
        copier->setDelegate(&delegate);
        copier->copyItemWithProgressFromURLToURLOverwrite(QUrl::fromLocalFile(dir.path() + u"/work/small.vault"_qs),
                                                          QUrl::fromLocalFile(dir.path() + u"/out/small.vault"_qs),
                                                          false);
        QTRY_COMPARE(delegate.count(), 1);
        // Without overwriting, a free name beside the one that is taken.
        QCOMPARE(delegate.calls().at(0).url, QUrl::fromLocalFile(dir.path() + u"/out/small 2.vault"_qs));
        QCOMPARE(readFile(dir.path() + u"/out/small.vault"_qs), QByteArray("taken"));
        // Transfers with progress report on the main thread, unlike plain ones.
        QVERIFY(delegate.calls().at(0).onMain);
        QVERIFY(QFileInfo::exists(dir.path() + u"/work/small.vault"_qs));

        // A save on the same volume is a rename, however large the item and slow a copy would be.
        SlowCopies slow(200ms);
        writeFile(dir.path() + u"/work/big.vault"_qs, QByteArray(8 * mebibyte, 'b'));
        const auto mover = VLTransporter::create();
        // The check is made against a destination whose folder does not exist yet, and still finds
        // the same volume.
        QVERIFY(!VLTransporter::isDestinationOnAnotherVolume(QUrl::fromLocalFile(dir.path() + u"/work/big.vault"_qs),
                                                             QUrl::fromLocalFile(dir.path() + u"/new/out.vault"_qs)));
        mover->setDelegate(&delegate);
        // A copy at 200 ms a chunk would need about 1.6 s for these 8 MiB, past the quarter
        // second, so seeing no sheet shows the item was renamed.
        mover->transportItemFromURLToURLOverwrite(QUrl::fromLocalFile(dir.path() + u"/work/big.vault"_qs),
                                                  QUrl::fromLocalFile(dir.path() + u"/out/big.vault"_qs), false);
        QTRY_COMPARE(delegate.count(), 2);
        QCOMPARE(delegate.calls().at(1).kind, u"finished"_qs);
        QCOMPARE(delegate.calls().at(1).url, QUrl::fromLocalFile(dir.path() + u"/out/big.vault"_qs));
        // A transporter whose tag was never set reports 0.
        QCOMPARE(delegate.calls().at(1).tag, quint64(0));
        QVERIFY(delegate.calls().at(1).onMain);
        QVERIFY(!QFileInfo::exists(dir.path() + u"/work/big.vault"_qs));
        QCOMPARE(QFileInfo(dir.path() + u"/out/big.vault"_qs).size(), 8 * mebibyte);

        QTRY_VERIFY(backgroundQueueIdle());
        QCoreApplication::processEvents();
        QCOMPARE(sheets.shown.size(), 0);
    }

    void lastingTransferShowsTheSheet_data()
    {
        QTest::addColumn<bool>("ownWindow");
        QTest::newRow("on the main window") << false;
        QTest::newRow("on the transporter's window") << true;
    }

    void lastingTransferShowsTheSheet()
    {
        QFETCH(bool, ownWindow);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/work/big.vault"_qs;
        writeFile(source, QByteArray(6 * mebibyte, 'x'));
        QDir().mkpath(dir.path() + u"/out"_qs);
        QWidget otherWindow;
        otherWindow.resize(500, 400);
        otherWindow.show();
        // Without a window of its own, the sheet is expected on the main window given to the alert
        // handler.
        QWidget *host = ownWindow ? &otherWindow : m_mainWindow.get();

        // 100 ms a chunk: the report of the fourth chunk comes after the quarter second.
        SlowCopies slow(100ms, 4 * mebibyte);
        SheetWatch sheets;
        RecordingDelegate delegate;
        const auto transporter = VLTransporter::create();
        transporter->setDelegate(&delegate);
        // startOverTag is checked below as 88.
        transporter->setTag(VLTransporter::startOverTag);
        if (ownWindow)
            transporter->setWindow(&otherWindow);
        sheets.restart();
        transporter->copyItemWithProgressFromURLToURLOverwrite(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(dir.path() + u"/out/big.vault"_qs), false);
        // The copy is now held after its fourth chunk, so the sheet can be inspected while nothing
        // moves.
        QVERIFY(slow.waitUntilHeld());
        QTRY_COMPARE(sheets.shown.size(), 1);
        const SheetWatch::Shown shown = sheets.shown.first();
        // Four chunks at 100 ms each take about 400 ms before the hold, so a sheet shown earlier
        // than 250 ms would fail here.
        QVERIFY2(shown.atMilliseconds >= 250, qPrintable(QString::number(shown.atMilliseconds)));
        QCOMPARE(shown.host, host);
        QCOMPARE(VLSheetRegistry::instance().currentSheet(host), shown.sheet.data());
        // The bar's maximum is the item's size in bytes: 6 MiB here.
        QCOMPARE(shown.maxValue, double(NBFileSizer::itemSizeAtURL(QUrl::fromLocalFile(source))));
        QCOMPARE(shown.sheet->findChild<QLabel *>(u"sourceTextField"_qs)->text(), u"big.vault"_qs);
        // The destination label shows only the name of the folder the item goes into.
        QCOMPARE(shown.sheet->findChild<QLabel *>(u"destinationTextField"_qs)->text(), u"out"_qs);
        // The bytes of the report that went with the fourth chunk.
        auto *bar = shown.sheet->findChild<VLProgressIndicator *>(u"progressIndicator"_qs);
        // 4 MiB, the count the held report carried.
        QTRY_COMPARE(bar->doubleValue(), double(4 * mebibyte));
        QVERIFY(shown.sheet->findChild<QLabel *>(u"statusTextField"_qs)->text().endsWith(u"..."_qs));
        // No callback while the copy is held.
        QCOMPARE(delegate.count(), 0);

        slow.open();
        QTRY_COMPARE(delegate.count(), 1);
        const Callback call = delegate.calls().first();
        QCOMPARE(call.kind, u"finished"_qs);
        QCOMPARE(call.url, QUrl::fromLocalFile(dir.path() + u"/out/big.vault"_qs));
        QCOMPARE(call.tag, quint64(88));
        QVERIFY(call.onMain);
        // The sheet was ended before the delegate heard of the result.
        QVERIFY(!VLSheetRegistry::instance().isSheetOpen(host));
        // The sheet is deleted later than it is closed, so this waits.
        QTRY_VERIFY(shown.sheet.isNull());
        QCOMPARE(readFile(dir.path() + u"/out/big.vault"_qs), QByteArray(6 * mebibyte, 'x'));
        // A copy keeps its source.
        QVERIFY(QFileInfo::exists(source));
        QCOMPARE(sheets.shown.size(), 1);
    }

    void cancelRemovesOnlyWhatWasWritten_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("byWindow");
        // Each pair of rows cancels with the sheet's button or through the transporter, onto a
        // free name and onto a replace.
        QTest::newRow("free name, Cancel button") << false << true;
        QTest::newRow("replace, Cancel button") << true << true;
        QTest::newRow("free name, transporter cancelled") << false << false;
        QTest::newRow("replace, transporter cancelled") << true << false;
    }

    void cancelRemovesOnlyWhatWasWritten()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, byWindow);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/work/big.vault"_qs;
        writeFile(source, QByteArray(6 * mebibyte, 'x'));
        writeFile(dir.path() + u"/out/big.vault"_qs, "keep me");
        writeFile(dir.path() + u"/out/neighbour.txt"_qs, "neighbour");
        // The state of "out" before the transfer, which a cancelled transfer must leave exactly as
        // it was.
        const QStringList before = listing(dir.path() + u"/out"_qs);

        SlowCopies slow(100ms, 4 * mebibyte);
        SheetWatch sheets;
        RecordingDelegate delegate;
        const auto transporter = VLTransporter::create();
        transporter->setDelegate(&delegate);
        transporter->copyItemWithProgressFromURLToURLOverwrite(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(dir.path() + u"/out/big.vault"_qs), overwrite);
        QVERIFY(slow.waitUntilHeld());
        QTRY_COMPARE(sheets.shown.size(), 1);
        QPointer<QDialog> sheet = sheets.shown.first().sheet;
        // While it is written, the copy stands under a name that says what it is, never under the
        // one it is to take.
        QVERIFY(!QFileInfo::exists(dir.path() + u"/out/big 2.vault"_qs));
        QCOMPARE(readFile(dir.path() + u"/out/big.vault"_qs), QByteArray("keep me"));
        const QStringList partial =
            QDir(dir.path() + u"/out"_qs).entryList({u".vaultine-partial-*"_qs}, QDir::Files | QDir::Hidden);
        QCOMPARE(partial.size(), 1);
        // Exactly four chunks have been written at the hold, so the hidden partial file holds 4
        // MiB.
        QCOMPARE(QFileInfo(dir.path() + u"/out/"_qs + partial.first()).size(), 4 * mebibyte);
        if (byWindow)
            QTest::mouseClick(sheet->findChild<QPushButton *>(u"cancelButton"_qs), Qt::LeftButton);
        else
            transporter->cancel();
        QVERIFY(sheet && sheet->isVisible()); // until the transfer's next report
        // The copy then reaches its next report, where the cancel takes effect.
        slow.open();

        QTRY_VERIFY(sheet.isNull() || !sheet->isVisible());
        QTRY_VERIFY(backgroundQueueIdle());
        QCoreApplication::processEvents();
        // The sheet has been ended on the main window it was shown on.
        QVERIFY(!VLSheetRegistry::instance().isSheetOpen(m_mainWindow.get()));
        // The user's Cancel leaves the item where it was, and its owner hears of it once; a
        // transfer its owner cancelled reports nothing.
        if (byWindow) {
            QCOMPARE(delegate.count(), 1);
            QCOMPARE(delegate.calls().first().kind, u"failed"_qs);
            QCOMPARE(delegate.calls().first().url, QUrl::fromLocalFile(source));
        } else {
            QCOMPARE(delegate.count(), 0);
        }
        // The partial file is gone, no "big 2.vault" was made, and in the replace rows the old
        // file was never touched.
        QCOMPARE(listing(dir.path() + u"/out"_qs), before);
        QCOMPARE(readFile(dir.path() + u"/out/big.vault"_qs), QByteArray("keep me"));
        QCOMPARE(readFile(source), QByteArray(6 * mebibyte, 'x'));
        QVERIFY(!VLAlertHandler::lastAlert());
    }

    // Once its owner has cancelled, a transporter is silent on every path: plain or with
    // progress, failing or finishing.
    void noCallbackAfterCancel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("sourceExists");
        QTest::newRow("plain move that fails") << u"move"_qs << false;
        QTest::newRow("plain copy that fails") << u"copy"_qs << false;
        QTest::newRow("plain copy that finishes") << u"copy"_qs << true;
        QTest::newRow("copy with progress that fails") << u"progress"_qs << false;
        QTest::newRow("copy with progress that finishes") << u"progress"_qs << true;
    }

    void noCallbackAfterCancel()
    {
        QFETCH(QString, kind);
        QFETCH(bool, sourceExists);
        QTemporaryDir dir;
        const QUrl source = QUrl::fromLocalFile(dir.path() + u"/work/report.vault"_qs);
        // Rows without a source fail at once; rows with one would finish.
        if (sourceExists)
            writeFile(source.toLocalFile(), "report");
        QDir().mkpath(dir.path() + u"/out"_qs);
        const QUrl destination = QUrl::fromLocalFile(dir.path() + u"/out/report.vault"_qs);
        RecordingDelegate delegate;
        const auto transporter = VLTransporter::create();
        transporter->setDelegate(&delegate);
        // Cancelled before any transfer starts: the cancel also holds for transfers started
        // afterwards.
        transporter->cancel();
        if (kind == u"move")
            transporter->moveItemFromURLToURLOverwrite(source, destination, true);
        else if (kind == u"copy")
            transporter->copyItemFromURLToURLOverwrite(source, destination, true);
        else
            transporter->copyItemWithProgressFromURLToURLOverwrite(source, destination, true);
        // Waits for the transporter to stop, for the queue to go idle and for posted events, so a
        // late callback or alert would still be counted.
        QTRY_VERIFY(!transporter->isRunning());
        QTRY_VERIFY(backgroundQueueIdle());
        QCoreApplication::processEvents();
        QCOMPARE(delegate.count(), 0);
        QVERIFY(!VLAlertHandler::lastAlert());
    }

    // An owner that is about to empty the work folder cancels and waits on the main thread, which
    // the transfer's progress window also needs: the wait does that work itself, ends once the
    // transfer has stopped, and no callback follows.
    void cancelAndWaitOnTheMainThread_data()
    {
        QTest::addColumn<bool>("withProgress");
        QTest::newRow("copy with progress") << true;
        QTest::newRow("plain copy") << false;
    }

    void cancelAndWaitOnTheMainThread()
    {
        QFETCH(bool, withProgress);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/work/big.vault"_qs;
        // Twelve MiB at 40 ms a chunk take about half a second, so the copy is still running when
        // it is cancelled.
        writeFile(source, QByteArray(12 * mebibyte, 'x'));
        const QString destination = dir.path() + u"/out/big.vault"_qs;
        QDir().mkpath(dir.path() + u"/out"_qs);

        // Atomic because the hook runs on the copy thread while the main thread reads it.
        std::atomic<int> chunks{0};
        KXAdditions::setCopyChunkHook([&chunks](const QString &, quint64) {
            ++chunks;
            std::this_thread::sleep_for(40ms);
        });
        const auto hookGuard = qScopeGuard([] { KXAdditions::setCopyChunkHook({}); });
        SheetWatch sheets;
        RecordingDelegate delegate;
        const auto transporter = VLTransporter::create();
        transporter->setDelegate(&delegate);
        if (withProgress) {
            transporter->copyItemWithProgressFromURLToURLOverwrite(QUrl::fromLocalFile(source),
                                                                   QUrl::fromLocalFile(destination), true);
            QTRY_COMPARE(sheets.shown.size(), 1);
        } else {
            transporter->copyItemFromURLToURLOverwrite(QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination),
                                                       true);
        }
        // Two chunks done proves the copy is underway before the cancel.
        QTRY_VERIFY(chunks.load() >= 2);
        QVERIFY(transporter->isRunning());

        // The delegate is removed first, so nothing can reach it while the wait runs.
        transporter->setDelegate(nullptr);
        transporter->cancel();
        // No event loop runs here: the wait alone must see the transfer to its end.
        QVERIFY(transporter->waitUntilStopped(20s));
        QVERIFY(!transporter->isRunning());
        if (withProgress) {
            // A cancelled copy with progress leaves nothing under the destination's name.
            QVERIFY(!QFileInfo::exists(destination));
            QPointer<QDialog> sheet = sheets.shown.first().sheet;
            QVERIFY(sheet.isNull() || !sheet->isVisible());
        }
        QTRY_VERIFY(backgroundQueueIdle());
        QCoreApplication::processEvents();
        QCOMPARE(delegate.count(), 0);
        QVERIFY(!VLAlertHandler::lastAlert());
        QCOMPARE(readFile(source), QByteArray(12 * mebibyte, 'x'));
        // A transporter that ran nothing has nothing to wait for.
        QVERIFY(VLTransporter::create()->waitUntilStopped(0ms));
    }

    void acrossVolumes_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("moves with the sheet") << false;
        QTest::newRow("fails and keeps the source") << true;
    }

    void acrossVolumes()
    {
        QFETCH(bool, fails);
        const QString otherVolume = otherVolumeFolder();
        if (otherVolume.isEmpty())
            QSKIP("no second volume to write to");
        // The source lives on the other volume, so the transport must copy rather than rename.
        QTemporaryDir work(otherVolume + u"/tst_transporter-XXXXXX"_qs);
        QVERIFY(work.isValid());
        QTemporaryDir dir;
        const QString source = work.path() + u"/big.vault"_qs;
        writeFile(source, QByteArray(4 * mebibyte, 'v'));
        const QUrl destination = QUrl::fromLocalFile(dir.path() + u"/Saved/big.vault"_qs);
        QDir().mkpath(dir.path() + u"/Saved"_qs);
        // A precondition of this test, not the transporter's result.
        QVERIFY(VLTransporter::isDestinationOnAnotherVolume(QUrl::fromLocalFile(source), destination));

        const LogCapture log;
        // A target that takes no file past 3 MiB fails the copy at its fourth chunk, after the
        // report of the third one has shown the sheet.
        rlimit previous{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous) == 0);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (fails) {
            rlimit limited = previous;
            // The limit applies to the whole test process, so it is put back by the guard below in
            // every row.
            limited.rlim_cur = 3 * mebibyte;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
            VLAlertHandler::setNextAnswer(1);
        }
        const auto restoreLimit = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, oldHandler);
        });

        // At 150 ms a chunk the third report comes at about 450 ms, past the quarter second, so
        // the sheet shows in both rows.
        SlowCopies slow(150ms);
        SheetWatch sheets;
        RecordingDelegate delegate;
        const auto transporter = VLTransporter::create();
        transporter->setDelegate(&delegate);
        transporter->transportItemFromURLToURLOverwrite(QUrl::fromLocalFile(source), destination, false);
        QTRY_VERIFY(backgroundQueueIdle());
        QCoreApplication::processEvents();
        // Exactly one sheet in either row, and it is gone or hidden once the transfer ends.
        QCOMPARE(sheets.shown.size(), 1);
        QTRY_VERIFY(sheets.shown.first().sheet.isNull() || !sheets.shown.first().sheet->isVisible());

        if (fails) {
            QTRY_VERIFY(VLAlertHandler::lastAlert().has_value());
            QTRY_COMPARE(delegate.count(), 1);
            QCOMPARE(delegate.calls().first().kind, u"failed"_qs);
            // A failed transport reports the source, keeps it whole and leaves nothing partial in
            // "Saved".
            QCOMPARE(delegate.calls().first().url, QUrl::fromLocalFile(source));
            QCOMPARE(readFile(source), QByteArray(4 * mebibyte, 'v'));
            QCOMPARE(listing(dir.path() + u"/Saved"_qs), QStringList());
            const QStringList lines = log.lines();
            QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
                // A failure across volumes is logged as a move error.
                return line.startsWith(u"[Transporter]: move error: "_qs);
            }));
        } else {
            QTRY_COMPARE(delegate.count(), 1);
            QCOMPARE(delegate.calls().first().url, destination);
            QVERIFY(delegate.calls().first().onMain);
            // A successful transport removes the source once the copy has landed, as a move does.
            QVERIFY(!QFileInfo::exists(source));
            QCOMPARE(readFile(destination.toLocalFile()), QByteArray(4 * mebibyte, 'v'));
            QVERIFY(!VLAlertHandler::lastAlert());
        }
    }
};

QTEST_MAIN(TestTransporter)
#include "tst_transporter.moc"
