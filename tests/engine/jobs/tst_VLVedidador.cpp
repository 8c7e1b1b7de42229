#include "JobRecorder.h"

#include "engine/archive/VLArchiveWriter.h"
#include "engine/archive/VLEncryptedArchive.h"
#include "engine/archive/VLItemRefusal.h"
#include "engine/files/VLFileImageComposer.h"
#include "engine/files/VLTempCleaner.h"
#include "engine/metadata/VLPNGRepresentation.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/Library.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/files/FolderListingHook.h"
#include "platform/files/FolderLock.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RefusedItems.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/UnprivilegedScope.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using Kind = JobRecorder::Kind;
using namespace JobFixtures;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString bundleDomain = QString::fromLatin1(platform::bundle::identifier);

// Opens a written container for reading, or fails the test.
std::unique_ptr<VLEncryptedArchive> openContainer(const QString &path, const QString &password)
{
    auto archive = std::make_unique<VLEncryptedArchive>();
    archive->setPassword(password);
    archive->openArchive(path);
    return archive->isOpened() ? std::move(archive) : nullptr;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList recordPaths(const VLEncryptedArchive &archive)
{
    QStringList paths;
    for (const auto &record : archive.fileRecords())
        paths << record->path();
    paths.sort();
    return paths;
}

// The job failed with the refusal of one item (error 101), named by its path and its reason.
void verifyRefused(const JobRecorder &recorder, const QString &path, VLItemRefusal::Reason reason)
{
    QVERIFY(!recorder.has(Kind::Finished));
    QCOMPARE(recorder.events().last().kind, Kind::Failed);
    const VLError error = recorder.events().last().error;
    QCOMPARE(error.domain(), bundleDomain);
    QCOMPARE(error.code(), 101);
    const auto item = error.userInfo().value(QStringLiteral("item")).value<VLEncryptedArchiveItemPtr>();
    QVERIFY(item);
    QCOMPARE(item->path(), path);
    const VLError cause = error.userInfo().value(QStringLiteral("underlying_error")).value<VLError>();
    QCOMPARE(VLItemRefusal::reasonOf(cause), reason);
}

} // namespace

class tst_VLVedidador : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void outputNames_data();
    void outputNames();
    void aJobNeedsSources();
    void singleFileEndToEnd();
    void severalSourcesKeepTheirLayout();
    void previews_data();
    void previews();
    void estimateArrivesOnTheGuiThreadOnceASecond();
    void cancelDuringTheWalk_data();
    void cancelDuringTheWalk();
    void cancelDuringSaving();
    void aCancelReachesTheSavingWorkersAtOnce();
    void unreadableFileEndsWith1003();
    void sourceThatCannotBeWalkedFails();
    void itemsThatCannotBeAddedAreNamed_data();
    void anotherVolumeInsideIsRefusedNotEntered();
    void itemsThatCannotBeAddedAreNamed();
    void sourcesNamedNotUtf8AreNamedWithThatReason_data();
    void sourcesNamedNotUtf8AreNamedWithThatReason();
    void entriesGoneOnceListedAreLeftOut_data();
    void entriesGoneOnceListedAreLeftOut();
    void containerErrorIsPassedOnWithItsItem();
    void aGivenLinkIsStoredAsWhatItLeadsTo_data();
    void aGivenLinkIsStoredAsWhatItLeadsTo();
    void anUnreadableFileBehindAGivenLinkIsNamedThroughIt();
    void aGivenLinkThatLeadsNowhereIsRefused_data();
    void aGivenLinkThatLeadsNowhereIsRefused();
    void longNamesAreShortenedForTheContainer_data();
    void longNamesAreShortenedForTheContainer();
    void aFileWithTheLongestNameIsEncryptedWhole();
    void aFileGoneBeforeItsContentIsLeftOut_data();
    void aFileGoneBeforeItsContentIsLeftOut();
    void aFolderRenamedOverAndOverIsStoredWholeOrNamed();
    void missingWorkFolderFailsAtOnce();
    void workFolderThatCannotBeLockedStillServes();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    // Runs a job to its end and gives back its recorder.
    std::shared_ptr<VLVedidador> run(const QList<QUrl> &sources, JobRecorder &recorder,
                                     const QString &password = QStringLiteral("secret"), const QString &hint = {});

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_VLVedidador::initTestCase()
{
    platform::setApplicationIdentity();
}

void tst_VLVedidador::init()
{
    QDir(platform::libraryPath() + QStringLiteral("/Temp")).removeRecursively();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

std::shared_ptr<VLVedidador> tst_VLVedidador::run(const QList<QUrl> &sources, JobRecorder &recorder,
                                                  const QString &password, const QString &hint)
{
    auto job = VLVedidador::vedidadorWithSourceURLs(sources);
    if (!job)
        return nullptr;
    job->setDelegate(&recorder);
    job->encryptWithPasswordHint(password, hint);
    QElapsedTimer clock;
    clock.start();
    while (!recorder.ended() && clock.elapsed() < 60000)
        QTest::qWait(10);
    job->waitUntilStopped(10s);
    return job;
}

void tst_VLVedidador::outputNames_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("name");
    QTest::newRow("file") << QStringList{QStringLiteral("/d/report.pdf")} << "report.vault";
    QTest::newRow("folder") << QStringList{QStringLiteral("/d/Photos")} << "Photos.vault";
    QTest::newRow("only the last extension goes") << QStringList{QStringLiteral("/d/data.tar.gz")} << "data.tar.vault";
    QTest::newRow("a container") << QStringList{QStringLiteral("/d/old.vault")} << "old.vault";
    QTest::newRow("two") << QStringList{QStringLiteral("/d/a"), QStringLiteral("/e/b")} << "Encrypted Archive.vault";
}

void tst_VLVedidador::outputNames()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, name);
    QList<QUrl> urls;
    for (const QString &source : std::as_const(sources))
        urls << QUrl::fromLocalFile(source);
    QCOMPARE(VLVedidador::outputNameForSourceURLs(urls), name);
}

void tst_VLVedidador::aJobNeedsSources()
{
    QVERIFY(!VLVedidador::vedidadorWithSourceURLs({}));
    auto job = VLVedidador::vedidadorWithSourceURLs({url(QStringLiteral("x"))});
    QVERIFY(job);
    QVERIFY(!job->isCancelled());
    QVERIFY(!job->isRunning());
    QVERIFY(job->waitUntilStopped(0ms));
    QCOMPARE(job->archive()->delegate(), job.get());
}

void tst_VLVedidador::singleFileEndToEnd()
{
    const QByteArray content = noise(300 * 1024, 1);
    QVERIFY(writeFile(path(QStringLiteral("docs/report.pdf")), content));
    JobRecorder recorder;
    auto job = run({url(QStringLiteral("docs/report.pdf"))}, recorder, QStringLiteral("secret"),
                   QStringLiteral("the usual"));
    QVERIFY(job);

    const auto events = recorder.events();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first().kind, Kind::Started);
    QCOMPARE(events.last().kind, Kind::Finished);
    QVERIFY(!recorder.has(Kind::Failed));
    float last = -1;
    for (const auto &event : events) {
        if (event.kind == Kind::Estimation) {
            QVERIFY(event.onGuiThread);
            continue;
        }
        QVERIFY(!event.onGuiThread);
        if (event.kind == Kind::Progress) {
            QVERIFY(event.progress >= last);
            QVERIFY(event.progress <= 100);
            last = event.progress;
        }
    }
    QCOMPARE(last, 100.0f);
    QCOMPARE(recorder.eventsOf(Kind::Finished).size(), 1);

    // The result lies in a fresh work folder of its own, private to the user.
    const QUrl result = recorder.eventsOf(Kind::Finished).first().url;
    QCOMPARE(result, job->destinationURL());
    const QFileInfo container(result.toLocalFile());
    QCOMPARE(container.fileName(), QStringLiteral("report.vault"));
    QCOMPARE(container.dir().absolutePath().section(u'/', 0, -2), platform::libraryFolder(QStringLiteral("Temp")));
    QCOMPARE(QFileInfo(container.path()).permissions() & 0x0077, QFileDevice::Permissions());
    QVERIFY(!job->isRunning());
    QVERIFY(!job->chronometer()->isMeasuring());

    const auto archive = openContainer(container.filePath(), QStringLiteral("secret"));
    QVERIFY(archive);
    QCOMPARE(recordPaths(*archive), QStringList{QStringLiteral("/report.pdf")});
    QCOMPARE(archive->passwordHint(), QStringLiteral("the usual"));
    QVERIFY(!archive->preview()); // a type icon only
    QVERIFY(!openContainer(container.filePath(), QStringLiteral("wrong")));
}

void tst_VLVedidador::severalSourcesKeepTheirLayout()
{
    QVERIFY(writeFile(path(QStringLiteral("A/B/x.txt")), "x"));
    QVERIFY(writeFile(path(QStringLiteral("A/B/z.txt")), "z"));
    QVERIFY(writeFile(path(QStringLiteral("A/C/y.txt")), "y"));
    JobRecorder recorder;
    auto job = run(
        {url(QStringLiteral("A/B/x.txt")), url(QStringLiteral("A/C/y.txt")), url(QStringLiteral("A/B/z.txt"))},
        recorder);
    QVERIFY(recorder.has(Kind::Finished));
    QCOMPARE(QFileInfo(job->destinationURL().toLocalFile()).fileName(), QStringLiteral("Encrypted Archive.vault"));

    const auto archive = openContainer(job->destinationURL().toLocalFile(), QStringLiteral("secret"));
    QVERIFY(archive);
    QCOMPARE(recordPaths(*archive),
             (QStringList{QStringLiteral("/B"), QStringLiteral("/B/x.txt"), QStringLiteral("/B/z.txt"),
                          QStringLiteral("/C"), QStringLiteral("/C/y.txt")}));
    // A folder shared by two sources enters once.
    QCOMPARE(archive->childRecordsAtPath(QStringLiteral("/")).size(), 2);
    QVERIFY(!archive->preview()); // several items never get one
}

void tst_VLVedidador::previews_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected"); // "none", "thumbnail", "icon" or "vault"
    QTest::newRow("a plain folder") << "Photos"
                                    << "none";
    QTest::newRow("an image") << "picture.png"
                              << "thumbnail";
    QTest::newRow("an application bundle") << "Tool.app"
                                           << "icon";
    QTest::newRow("a container") << "old.vault"
                                 << "vault";
}

void tst_VLVedidador::previews()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    if (expected == u"vault" && !QFile::exists(VLFileImageComposer::vaultImageResource))
        QSKIP("built without the application's resources");
    QVERIFY(writeFile(path(QStringLiteral("Photos/one.txt")), "1"));
    QVERIFY(writeFile(path(QStringLiteral("Tool.app/Contents/Info.plist")), "<plist/>"));
    QVERIFY(writeFile(path(QStringLiteral("old.vault")), noise(100, 3)));
    QImage picture(64, 48, QImage::Format_ARGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(path(QStringLiteral("picture.png"))));

    JobRecorder recorder;
    auto job = run({url(source)}, recorder);
    QVERIFY(recorder.has(Kind::Finished));
    const auto archive = openContainer(job->destinationURL().toLocalFile(), QStringLiteral("secret"));
    QVERIFY(archive);
    const std::optional<QByteArray> preview = archive->preview();
    if (expected == u"none") {
        QVERIFY(!preview);
        return;
    }
    QVERIFY(preview);
    const QImage image = QImage::fromData(*preview, "PNG");
    QCOMPARE(image.size(), QSize(256, 256));
    if (expected == u"thumbnail")
        QCOMPARE(image.pixelColor(128, 128), QColor(Qt::darkGreen));
    if (expected == u"vault") {
        const QImage vault = VLFileImageComposer::composeImageFromURLsWithImageSize({url(source)}, QSize(128, 128));
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), vault.convertToFormat(QImage::Format_ARGB32));
    }
}

void tst_VLVedidador::estimateArrivesOnTheGuiThreadOnceASecond()
{
    QVERIFY(writeFile(path(QStringLiteral("big.bin")), noise(2 * 1024 * 1024, 7)));
    platform::ManualTimers timers;
    // The save is held in its first read of the file until the test lets it go, so that the
    // seconds counted are the test's own, however busy the machine.
    HeldWorkers reads;
    VLArchiveWriter::setSourceReadHook([&reads](const QString &, quint64) { reads.stopHere(); });
    const auto clearHook = qScopeGuard([&reads] {
        reads.letGo();
        VLArchiveWriter::setSourceReadHook({});
    });

    JobRecorder recorder;
    auto job = VLVedidador::vedidadorWithSourceURLs({url(QStringLiteral("big.bin"))});
    QVERIFY(job);
    job->setDelegate(&recorder);
    job->encryptWithPasswordHint(QStringLiteral("secret"), {});
    QVERIFY(reads.waitUntilHeld(20s));
    QTRY_VERIFY(timers.activeTimers() > 0);
    QVERIFY(recorder.has(Kind::Started));
    const auto estimates = [&recorder] { return recorder.eventsOf(Kind::Estimation); };

    // Nothing before a whole second of saving; then one estimate a second, on the GUI thread.
    timers.advance(999ms);
    QVERIFY(estimates().isEmpty());
    timers.advance(1ms);
    QCOMPARE(estimates().size(), 1);
    timers.advance(999ms);
    QCOMPARE(estimates().size(), 1);
    timers.advance(1ms);
    QCOMPARE(estimates().size(), 2);
    timers.advance(3000ms);
    QCOMPARE(estimates().size(), 5);
    for (const auto &estimate : estimates()) {
        QVERIFY(estimate.onGuiThread);
        QVERIFY2(estimate.text.startsWith(QStringLiteral("About ")), qPrintable(estimate.text));
    }

    // Once saving has ended, no estimate follows.
    reads.letGo();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ended(), 60000);
    QVERIFY(recorder.has(Kind::Finished));
    QVERIFY(job->waitUntilStopped(10s));
    const qsizetype atTheEnd = estimates().size();
    timers.advance(5000ms);
    QCOMPARE(estimates().size(), atTheEnd);
}

// The walk is held as it is about to list a folder, cancelled there and let go: the cancel lands
// at that point of the walk however fast the machine is.
void tst_VLVedidador::cancelDuringTheWalk_data()
{
    QTest::addColumn<bool>("whileAdding");
    QTest::newRow("at once, while the tree is checked") << false;
    QTest::newRow("while items are added") << true;
}

void tst_VLVedidador::cancelDuringTheWalk()
{
    QFETCH(bool, whileAdding);
    for (int folder = 0; folder < 30; ++folder) {
        for (int file = 0; file < 100; ++file)
            QVERIFY(writeFile(path(QStringLiteral("tree/%1/%2.txt").arg(folder).arg(file)), "content"));
    }
    // The walk gives a folder's entries in the order the system lists them: held as it lists the
    // folder halfway down for adding, it has added the folders before that one and its entry.
    QStringList folders;
    QDirIterator listed(path(QStringLiteral("tree")), QDir::Dirs | QDir::NoDotAndDotDot);
    while (listed.hasNext())
        folders << listed.next().mid(m_dir->path().size());
    QCOMPARE(folders.size(), 30);
    const QString heldFolder = whileAdding ? folders.at(14) : QStringLiteral("/tree");
    QStringList addedBeforeTheHold;
    if (whileAdding) {
        addedBeforeTheHold << QStringLiteral("/tree");
        for (const QString &folder : folders.mid(0, 14)) {
            addedBeforeTheHold << folder;
            for (int file = 0; file < 100; ++file)
                addedBeforeTheHold << folder + QStringLiteral("/%1.txt").arg(file);
        }
        addedBeforeTheHold << heldFolder;
        addedBeforeTheHold.sort();
    }

    JobRecorder recorder;
    auto job = VLVedidador::vedidadorWithSourceURLs({url(QStringLiteral("tree")), url(QStringLiteral("tree/0/0.txt"))});
    job->setDelegate(&recorder);
    // Folders listed on workers, never on the walking thread, whatever the machine's cores: the
    // walk goes on up to the held folder.
    job->archive()->setWorkerCount(4);
    const VLEncryptedArchive *archive = job->archive();

    const QByteArray held = QFile::encodeName(m_dir->path() + heldFolder);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    platform::setFolderListingHook([&](const QByteArray &native, platform::FolderListingStep step) {
        if (step != platform::FolderListingStep::Opening || native != held)
            return;
        // Nothing is added while the tree is checked; the tree's own entry is in before any
        // folder is listed for adding.
        if (archive->fileRecords().isEmpty() == whileAdding)
            return;
        std::unique_lock lock(mutex);
        if (holding)
            return;
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const auto release = [&] {
        {
            const std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };
    const auto restore = qScopeGuard([&] {
        release();
        platform::setFolderListingHook({});
    });

    job->encryptWithPasswordHint(QStringLiteral("secret"), {});
    {
        std::unique_lock lock(mutex);
        QVERIFY(changed.wait_for(lock, 20s, [&] { return holding; }));
    }
    // Then the walk waits for the held folder's content, having given its entry.
    if (whileAdding)
        QTRY_VERIFY_WITH_TIMEOUT(archive->recordAtPath(heldFolder), 20000);
    job->cancel();
    release();
    QVERIFY(job->isCancelled());
    QVERIFY(job->waitUntilStopped(10s));
    QVERIFY(!job->isRunning());
    QVERIFY(archive->fileRecords().size() < 3000);
    // Stopped at the next entry it gave: the held folder's first, which is not added.
    QCOMPARE(recordPaths(*archive), addedBeforeTheHold);
    QTest::qWait(300);
    QCOMPARE(recorder.count(), 0);
    QVERIFY(!QFileInfo::exists(job->destinationURL().toLocalFile()));
    // The work folder stays for the owner to empty.
    QVERIFY(QFileInfo(job->destinationURL().toLocalFile()).dir().exists());
}

void tst_VLVedidador::cancelDuringSaving()
{
    QVERIFY(writeFile(path(QStringLiteral("big.bin")), noise(2 * 1024 * 1024, 9)));
    JobRecorder recorder;
    recorder.onProgress = [](float) { QThread::msleep(20); };
    auto job = VLVedidador::vedidadorWithSourceURLs({url(QStringLiteral("big.bin"))});
    job->setDelegate(&recorder);
    job->encryptWithPasswordHint(QStringLiteral("secret"), {});
    QTRY_VERIFY_WITH_TIMEOUT(recorder.eventsOf(Kind::Progress).size() >= 5, 20000);
    job->cancel();
    const int seen = recorder.count();
    QVERIFY(job->waitUntilStopped(10s));
    QVERIFY(!job->chronometer()->isMeasuring());
    QTest::qWait(1300);
    // Not a single callback after cancel: no progress, no cancel error, no estimate.
    QCOMPARE(recorder.count(), seen);
    QVERIFY(!recorder.ended());
    QVERIFY(recorder.eventsOf(Kind::Progress).last().progress < 100);

    // Once the worker has stopped, emptying the work folders leaves nothing behind for good.
    VLTempCleaner::sharedInstance().sync_clean();
    QTest::qWait(200);
    QVERIFY(QDir(VLTempCleaner::workFolderArea()).isEmpty());
}

// The workers that stream large files into the container hear of a cancel at once, not only
// the saving thread at its next progress report: held in their reads and then let go, each reads
// at most the piece it had in hand, where each would otherwise read the rest of its file.
void tst_VLVedidador::aCancelReachesTheSavingWorkersAtOnce()
{
    QList<QUrl> sources;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("large-%1.bin").arg(i);
        QVERIFY(writeFile(path(name), noise(8 * 1024 * 1024, 40 + i)));
        sources << url(name);
    }

    HeldWorkers pieces;
    JobRecorder recorder;
    auto job = VLVedidador::vedidadorWithSourceURLs(sources);
    job->setDelegate(&recorder);
    // Uncompressed, each file is read a piece at a time by the worker that streams it.
    job->archive()->setCompressFiles(false);
    job->archive()->setReadPieceHook([&pieces](const VLEncryptedArchiveItemPtr &, quint64) { pieces.stopHere(); });
    job->encryptWithPasswordHint(QStringLiteral("secret"), {});
    QVERIFY(pieces.waitUntilHeld(20s));
    job->cancel();
    pieces.letGo();
    QVERIFY(job->waitUntilStopped(20s));
    QVERIFY(!recorder.ended());
    // A worker may finish the piece it was reading when the cancel came, and no more.
    QVERIFY2(pieces.passedAfter() <= int(sources.size()), qPrintable(QString::number(pieces.passedAfter())));
}

void tst_VLVedidador::unreadableFileEndsWith1003()
{
    QVERIFY(writeFile(path(QStringLiteral("Folder/open.txt")), "open"));
    QVERIFY(writeFile(path(QStringLiteral("Folder/deep/er/locked.txt")), "locked"));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("Folder/deep/er/locked.txt")), QFileDevice::WriteOwner));
    JobRecorder recorder;
    std::shared_ptr<VLVedidador> job;
    {
        UnprivilegedScope scope({m_dir->path(), platform::libraryPath()});
        if (!scope.isEffective())
            QSKIP("cannot step down from the superuser");
        job = run({url(QStringLiteral("Folder"))}, recorder);
    }
    const auto events = recorder.events();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().kind, Kind::Failed);
    QCOMPARE(events.first().error.domain(), bundleDomain);
    QCOMPARE(events.first().error.code(), 1003);
    const auto item = events.first().error.userInfo().value(QStringLiteral("item")).value<VLEncryptedArchiveItemPtr>();
    QVERIFY(item);
    QCOMPARE(item->path(), path(QStringLiteral("Folder/deep/er/locked.txt")));
    QVERIFY(!QFileInfo::exists(job->destinationURL().toLocalFile()));
}

void tst_VLVedidador::sourceThatCannotBeWalkedFails()
{
    // Nothing of such a source could enter the container: the job fails instead of saving the
    // other sources as if they were all.
    QVERIFY(writeFile(path(QStringLiteral("fine.txt")), "fine"));
    JobRecorder recorder;
    auto job = run({url(QStringLiteral("fine.txt")), QUrl(QStringLiteral("https://example.org/remote.txt"))}, recorder);
    const auto events = recorder.events();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().kind, Kind::Failed);
    QCOMPARE(events.first().error.domain(), bundleDomain);
    QCOMPARE(events.first().error.code(), 1003);
    QVERIFY(!QFileInfo::exists(job->destinationURL().toLocalFile()));
}

void tst_VLVedidador::itemsThatCannotBeAddedAreNamed_data()
{
    using Item = RefusedItems::Kind;
    using Reason = VLItemRefusal::Reason;
    const QString archiveDomain = QStringLiteral("VLEncryptedArchiveErrorDomain");
    QTest::addColumn<Item>("kind");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<int>("reason"); // 0: the system's error
    // A container holds only files, folders and links, and its names are UTF-8: the job fails
    // naming the item and why, before anything is saved.
    QTest::newRow("socket") << Item::Socket << bundleDomain << qint64(101) << int(Reason::Socket);
    QTest::newRow("named pipe") << Item::Pipe << bundleDomain << qint64(101) << int(Reason::Pipe);
    QTest::newRow("device") << Item::Device << bundleDomain << qint64(101) << int(Reason::Device);
    QTest::newRow("name not UTF-8") << Item::NameNotUtf8 << bundleDomain << qint64(101) << int(Reason::NameNotUtf8);
    QTest::newRow("link target not UTF-8")
        << Item::LinkTargetNotUtf8 << bundleDomain << qint64(101) << int(Reason::LinkTargetNotUtf8);
    QTest::newRow("path too long") << Item::PathTooLong << bundleDomain << qint64(101) << int(Reason::PathTooLong);
    // Its date would come back as the time of the restore.
    QTest::newRow("date before 1970") << Item::DateBefore1970 << bundleDomain << qint64(101)
                                      << int(Reason::DateBefore1970);
    // Attributes are read as the item's section is written.
    QTest::newRow("attribute name not UTF-8")
        << Item::AttributeNameNotUtf8 << archiveDomain << qint64(1004) << int(Reason::AttributeNameNotUtf8);
    QTest::newRow("unreadable folder") << Item::UnreadableFolder << bundleDomain << qint64(1003) << 0;
    // The walk stays on one disk: what is mounted inside would be stored as an empty folder.
    QTest::newRow("another disk") << Item::OtherDisk << bundleDomain << qint64(101) << int(Reason::OnAnotherDisk);
    QTest::newRow("a folder bound from the same disk")
        << Item::BoundFolder << bundleDomain << qint64(101) << int(Reason::OnAnotherDisk);
}

void tst_VLVedidador::itemsThatCannotBeAddedAreNamed()
{
    QFETCH(RefusedItems::Kind, kind);
    QFETCH(QString, domain);
    QFETCH(qint64, code);
    QFETCH(int, reason);
    const QString folder = path(QStringLiteral("Folder"));
    QVERIFY(QDir().mkpath(folder));
    const RefusedItems::Made made = RefusedItems::make(kind, folder);
    if (made.skip)
        QSKIP(made.skip);
    JobRecorder recorder;
    std::shared_ptr<VLVedidador> job;
    {
        std::optional<UnprivilegedScope> scope;
        if (kind == RefusedItems::Kind::UnreadableFolder) {
            // Only permissions that bind make the folder unreadable.
            scope.emplace(QStringList{m_dir->path(), platform::libraryPath()});
            if (!scope->isEffective())
                QSKIP("cannot step down from the superuser");
        }
        job = run({url(QStringLiteral("Folder"))}, recorder);
    }
    if (kind == RefusedItems::Kind::PathTooLong)
        RefusedItems::removeTree(folder);

    const auto events = recorder.events();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.last().kind, Kind::Failed);
    QVERIFY(!events.last().onGuiThread);
    QVERIFY(!recorder.has(Kind::Finished));
    const VLError error = events.last().error;
    QCOMPARE(error.domain(), domain);
    QCOMPARE(error.code(), code);
    const auto item = error.userInfo().value(QStringLiteral("item")).value<VLEncryptedArchiveItemPtr>();
    QVERIFY(item);
    QCOMPARE(item->realPath().isEmpty() ? item->path() : item->realPath(), made.named);
    const VLError cause = error.userInfo().value(QStringLiteral("underlying_error")).value<VLError>();
    if (reason != 0)
        QCOMPARE(VLItemRefusal::reasonOf(cause), std::optional(VLItemRefusal::Reason(reason)));
    else if (code != 1003 || cause) // the readability check names the item without a cause
        QCOMPARE(cause.domain(), VLError::posixDomain);
    QVERIFY(!QFileInfo::exists(job->destinationURL().toLocalFile()));
}

void tst_VLVedidador::anotherVolumeInsideIsRefusedNotEntered()
{
    // Another volume mounted inside the tree is named, not stored as an empty folder; the check
    // that every item can be read does not enter it either, so what lies there is not what is
    // reported.
    QVERIFY(writeFile(path(QStringLiteral("Folder/a.txt")), "a"));
    const QString mounted = path(QStringLiteral("Folder/Mounted"));
    SmallTmpfs volume(mounted, 1 << 20);
    if (!volume.isMounted())
        QSKIP(qPrintable(volume.reason()));
    const QString locked = mounted + QStringLiteral("/locked.txt");
    QVERIFY(writeFile(locked, "locked"));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    JobRecorder recorder;
    std::shared_ptr<VLVedidador> job;
    {
        UnprivilegedScope scope({m_dir->path(), platform::libraryPath()}, {locked});
        if (!scope.isEffective())
            QSKIP("cannot step down from the superuser");
        job = run({url(QStringLiteral("Folder"))}, recorder);
    }
    verifyRefused(recorder, mounted, VLItemRefusal::Reason::OnAnotherDisk);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!QFileInfo::exists(job->destinationURL().toLocalFile()));
}

void tst_VLVedidador::sourcesNamedNotUtf8AreNamedWithThatReason_data()
{
    QTest::addColumn<QByteArray>("folder"); // made first, when given; paths below the test's folder
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("named");
    // The program has the path only as decoded text, which names nothing on disk: the item is
    // named with the reason, not as one it has no permission for.
    QTest::newRow("its own name") << QByteArray() << QByteArray("caf\xe9.txt") << QByteArray("caf\xe9.txt")
                                  << QByteArray("caf\xe9.txt");
    QTest::newRow("a folder's on its way") << QByteArray("Caf\xe9s") << QByteArray("Caf\xe9s/menu.txt")
                                           << QByteArray("Caf\xe9s/menu.txt") << QByteArray("Caf\xe9s");
    QTest::newRow("a folder so named") << QByteArray("Caf\xe9s") << QByteArray("Caf\xe9s/menu.txt")
                                       << QByteArray("Caf\xe9s") << QByteArray("Caf\xe9s");
}

void tst_VLVedidador::sourcesNamedNotUtf8AreNamedWithThatReason()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, named);
    const QByteArray base = QFile::encodeName(m_dir->path()) + '/';
    // Names that are not UTF-8 are beyond QDir's removal.
    const QByteArray top = base + file.split('/').first();
    const auto removeItems = qScopeGuard([&top] { RefusedItems::removeTree(AT_FDCWD, top.constData()); });
    if (!folder.isEmpty() && ::mkdir(QByteArray(base + folder).constData(), 0755) != 0)
        QSKIP("the file system refuses a name that is not UTF-8");
    const int fd = ::open(QByteArray(base + file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        QSKIP("the file system refuses a name that is not UTF-8");
    ::close(fd);
    const QString decoded = QFile::decodeName(base + source);
    QVERIFY(!QFileInfo::exists(decoded));

    JobRecorder recorder;
    auto job = run({QUrl::fromLocalFile(decoded)}, recorder);
    verifyRefused(recorder, QFile::decodeName(base + named), VLItemRefusal::Reason::NameNotUtf8);
}

void tst_VLVedidador::entriesGoneOnceListedAreLeftOut_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("examined"); // gone only once its own status was read
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("logged"); // lines that say it was left out
    const QStringList plain{QStringLiteral("/Folder"), QStringLiteral("/Folder/a.txt")};
    // Both walks, the check's and the one that adds the tree, meet it listed and gone.
    QTest::newRow("a file") << false << false << plain << 2;
    QTest::newRow("a folder with content") << true << false << plain << 2;
    // The walk that adds the tree took the folder as it was, and finds nothing in it.
    QTest::newRow("a folder gone before it is listed")
        << true << true
        << QStringList{QStringLiteral("/Folder"), QStringLiteral("/Folder/.swap"), QStringLiteral("/Folder/a.txt")}
        << 1;
}

void tst_VLVedidador::entriesGoneOnceListedAreLeftOut()
{
    // An editor's swap file or folder appears as each walk opens the folder, and is gone by the
    // time the walk reads its status or lists it.
    QFETCH(bool, folder);
    QFETCH(bool, examined);
    QFETCH(QStringList, stored);
    QFETCH(int, logged);
    QVERIFY(writeFile(path(QStringLiteral("Folder/a.txt")), "a"));
    const QByteArray listed = QFile::encodeName(path(QStringLiteral("Folder")));
    const QString swap = path(examined ? QStringLiteral("Folder/.swap") : QStringLiteral("Folder/.a.txt.swp"));
    platform::setFolderListingHook([&](const QByteArray &native, platform::FolderListingStep step) {
        const bool opening = step == platform::FolderListingStep::Opening;
        if (native == listed && opening) {
            if (folder)
                QDir().mkpath(swap + QStringLiteral("/inner"));
            else
                writeFile(swap, "swap");
        }
        const bool goes = examined ? native == QFile::encodeName(swap) && opening : native == listed && !opening;
        if (goes) {
            if (folder)
                QDir(swap).removeRecursively();
            else
                QFile::remove(swap);
        }
    });
    const auto restore = qScopeGuard([] { platform::setFolderListingHook({}); });
    const LogCapture log;
    JobRecorder recorder;
    auto job = run({url(QStringLiteral("Folder"))}, recorder);
    platform::setFolderListingHook({});
    QVERIFY(!recorder.has(Kind::Failed));
    QCOMPARE(recorder.events().last().kind, Kind::Finished);
    const auto archive = openContainer(job->destinationURL().toLocalFile(), QStringLiteral("secret"));
    QVERIFY(archive);
    QCOMPARE(recordPaths(*archive), stored);
    QCOMPARE(log.lines().filter(u"[Encrypt]: left out"_qs).filter(swap).size(), logged);
}

void tst_VLVedidador::aGivenLinkIsStoredAsWhatItLeadsTo_data()
{
    QTest::addColumn<QString>("link");        // below Home
    QTest::addColumn<QString>("destination"); // relative to Home
    QTest::addColumn<bool>("absolute");       // the link holds the destination's absolute path
    QTest::addColumn<QStringList>("records");
    const QStringList folder{u"/Documents"_s, u"/Documents/a.txt"_s, u"/Documents/sub"_s, u"/Documents/sub/b.txt"_s,
                             u"/Documents/sub/inner"_s};
    // A Documents folder kept on another disk, linked from the home folder: the folder is what
    // the user means, as the file manager shows it.
    QTest::newRow("to a folder, absolute") << u"Documents"_s << u"../Elsewhere/Real Docs"_s << true << folder;
    QTest::newRow("to a folder, relative") << u"Documents"_s << u"../Elsewhere/Real Docs"_s << false << folder;
    QTest::newRow("to a folder, through another link") << u"Documents"_s << u"Alias"_s << false << folder;
    QTest::newRow("to a file, absolute") << u"notes.txt"_s << u"../Elsewhere/real.txt"_s << true
                                         << QStringList{u"/notes.txt"_s};
    QTest::newRow("to a file, relative") << u"notes.txt"_s << u"../Elsewhere/real.txt"_s << false
                                         << QStringList{u"/notes.txt"_s};
}

void tst_VLVedidador::aGivenLinkIsStoredAsWhatItLeadsTo()
{
    QFETCH(QString, link);
    QFETCH(QString, destination);
    QFETCH(bool, absolute);
    QFETCH(QStringList, records);
    QVERIFY(writeFile(path(u"Elsewhere/Real Docs/a.txt"_s), "a"));
    QVERIFY(writeFile(path(u"Elsewhere/Real Docs/sub/b.txt"_s), noise(70000, 5)));
    QVERIFY(QFile::link(u"../a.txt"_s, path(u"Elsewhere/Real Docs/sub/inner"_s)));
    QVERIFY(writeFile(path(u"Elsewhere/real.txt"_s), "the real notes"));
    QVERIFY(QDir().mkpath(path(u"Home"_s)));
    QVERIFY(QFile::link(u"../Elsewhere/Real Docs"_s, path(u"Home/Alias"_s)));
    const QString linked = absolute ? QDir::cleanPath(path(u"Home/"_s + destination)) : destination;
    QVERIFY(QFile::link(linked, path(u"Home/"_s + link)));
    const QString item = QFileInfo(path(u"Home/"_s + link)).canonicalFilePath();
    QVERIFY(!item.isEmpty());

    JobRecorder recorder;
    auto job = run({url(u"Home/"_s + link)}, recorder);
    QVERIFY(recorder.has(Kind::Finished));
    QCOMPARE(QFileInfo(job->destinationURL().toLocalFile()).completeBaseName(), QFileInfo(link).completeBaseName());
    const auto archive = openContainer(job->destinationURL().toLocalFile(), u"secret"_s);
    QVERIFY(archive);
    QCOMPARE(recordPaths(*archive), records);

    // Restored, the link's name holds what it led to; a link inside stays a link.
    QTemporaryDir out;
    archive->extractAllItems(out.path());
    const QFileInfo restored(out.filePath(link));
    QVERIFY(restored.exists());
    QVERIFY(!restored.isSymLink());
    if (QFileInfo(item).isDir()) {
        QVERIFY(restored.isDir());
        QDirIterator original(item, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                              QDirIterator::Subdirectories);
        while (original.hasNext()) {
            const QString entry = original.next();
            const QFileInfo copy(restored.filePath() + entry.mid(item.size()));
            QVERIFY2(copy.exists() || copy.isSymLink(), qPrintable(copy.filePath()));
            QCOMPARE(copy.isSymLink(), QFileInfo(entry).isSymLink());
            if (QFileInfo(entry).isSymLink())
                QCOMPARE(copy.symLinkTarget(), restored.filePath() + u"/a.txt"_s);
            else if (QFileInfo(entry).isFile())
                QCOMPARE(readFile(copy.filePath()), readFile(entry));
        }
    } else {
        QVERIFY(restored.isFile());
        QCOMPARE(readFile(restored.filePath()), QByteArray("the real notes"));
    }
}

void tst_VLVedidador::anUnreadableFileBehindAGivenLinkIsNamedThroughIt()
{
    // What a given link leads to is checked before anything is saved, as a folder given itself.
    QVERIFY(writeFile(path(u"Elsewhere/Real Docs/open.txt"_s), "open"));
    QVERIFY(writeFile(path(u"Elsewhere/Real Docs/deep/locked.txt"_s), "locked"));
    QVERIFY(QFile::setPermissions(path(u"Elsewhere/Real Docs/deep/locked.txt"_s), QFileDevice::WriteOwner));
    QVERIFY(QDir().mkpath(path(u"Home"_s)));
    QVERIFY(QFile::link(u"../Elsewhere/Real Docs"_s, path(u"Home/Documents"_s)));
    JobRecorder recorder;
    std::shared_ptr<VLVedidador> job;
    {
        UnprivilegedScope scope({m_dir->path(), platform::libraryPath()});
        if (!scope.isEffective())
            QSKIP("cannot step down from the superuser");
        job = run({url(u"Home/Documents"_s)}, recorder);
    }
    const auto events = recorder.events();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().kind, Kind::Failed);
    QCOMPARE(events.first().error.code(), 1003);
    const auto item = events.first().error.userInfo().value(u"item"_s).value<VLEncryptedArchiveItemPtr>();
    QVERIFY(item);
    QCOMPARE(item->path(), path(u"Home/Documents/deep/locked.txt"_s));
    QVERIFY(!QFileInfo::exists(job->destinationURL().toLocalFile()));
}

void tst_VLVedidador::aGivenLinkThatLeadsNowhereIsRefused_data()
{
    QTest::addColumn<QString>("destination");
    QTest::newRow("to nothing") << u"../Elsewhere/gone"_s;
    QTest::newRow("to nothing, absolute") << path(u"Elsewhere/gone"_s);
    QTest::newRow("round in a circle") << u"Given"_s;
    QTest::newRow("into a file as if a folder") << u"../Elsewhere/real.txt/inside"_s;
}

void tst_VLVedidador::aGivenLinkThatLeadsNowhereIsRefused()
{
    QFETCH(QString, destination);
    QVERIFY(writeFile(path(u"Elsewhere/real.txt"_s), "real"));
    QVERIFY(QDir().mkpath(path(u"Home"_s)));
    QVERIFY(QFile::link(destination, path(u"Home/Given"_s)));
    JobRecorder recorder;
    auto job = run({url(u"Home/Given"_s)}, recorder);
    verifyRefused(recorder, path(u"Home/Given"_s), VLItemRefusal::Reason::LinkToNothing);
    QVERIFY(!QFileInfo::exists(job->destinationURL().toLocalFile()));
}

void tst_VLVedidador::longNamesAreShortenedForTheContainer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit"); // bytes of the longest name
    QTest::addColumn<QString>("container");
    const QString e = u"\u00e9"_s;
    QTest::newRow("255 bytes of two-byte letters") << e.repeated(127) + u'x' << 255 << e.repeated(124) + u".vault"_s;
    QTest::newRow("one that fits as it is") << e.repeated(124) + u".txt"_s << 255 << e.repeated(124) + u".vault"_s;
    // A letter and its combining accent stay together, so do the halves of a pair.
    QTest::newRow("combining accents") << u'a' + u"e\u0301"_s.repeated(100) << 255
                                       << u'a' + u"e\u0301"_s.repeated(82) + u".vault"_s;
    QTest::newRow("characters beyond 16 bits")
        << u"\U0001F511"_s.repeated(70) + u".txt"_s << 255 << u"\U0001F511"_s.repeated(62) + u".vault"_s;
    QTest::newRow("a smaller limit") << u"quarterly report.pdf"_s << 16 << u"quarterly.vault"_s;
}

void tst_VLVedidador::longNamesAreShortenedForTheContainer()
{
    QFETCH(QString, name);
    QFETCH(int, limit);
    QFETCH(QString, container);
    const QString made = VLVedidador::outputNameForSourceURLs({QUrl::fromLocalFile(u"/d/"_s + name)}, limit);
    QCOMPARE(made, container);
    QVERIFY(made.toUtf8().size() <= limit);
}

void tst_VLVedidador::aFileWithTheLongestNameIsEncryptedWhole()
{
    // 255 bytes, the most a name may have here: the container's own name must be shorter.
    const QString name = u"\u00e9"_s.repeated(127) + u'x';
    QCOMPARE(name.toUtf8().size(), 255);
    const QByteArray content = noise(5000, 9);
    if (!writeFile(path(name), content))
        QSKIP("the file system takes no name of 255 bytes");
    JobRecorder recorder;
    auto job = run({url(name)}, recorder);
    QVERIFY(recorder.has(Kind::Finished));
    const QString container = job->destinationURL().toLocalFile();
    QVERIFY(QFileInfo::exists(container));
    QVERIFY(QFileInfo(container).fileName().toUtf8().size() <= 255);
    QVERIFY(QFileInfo(container).fileName().endsWith(u".vault"_s));
    QVERIFY(name.startsWith(QFileInfo(container).completeBaseName()));

    const auto archive = openContainer(container, u"secret"_s);
    QVERIFY(archive);
    QCOMPARE(recordPaths(*archive), QStringList{u'/' + name});
    QTemporaryDir out;
    archive->extractAllItems(out.path());
    QCOMPARE(readFile(out.filePath(name)), content);
}

void tst_VLVedidador::containerErrorIsPassedOnWithItsItem()
{
    // The source becomes a pipe once saving has begun: the container cannot read it as a file.
    QVERIFY(writeFile(path(QStringLiteral("docs/a.txt")), "a"));
    QVERIFY(writeFile(path(QStringLiteral("docs/b.txt")), "b"));
    JobRecorder recorder;
    recorder.onStarted = [this] {
        QFile::remove(path(QStringLiteral("docs/b.txt")));
        ::mkfifo(QFile::encodeName(path(QStringLiteral("docs/b.txt"))).constData(), 0600);
    };
    auto job = run({url(QStringLiteral("docs/a.txt")), url(QStringLiteral("docs/b.txt"))}, recorder);
    const auto events = recorder.events();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first().kind, Kind::Started);
    QCOMPARE(events.last().kind, Kind::Failed);
    QVERIFY(!recorder.has(Kind::Finished));
    const VLError error = events.last().error;
    QCOMPARE(error.domain(), QStringLiteral("VLEncryptedArchiveErrorDomain"));
    QCOMPARE(error.code(), 1002);
    const auto item = error.userInfo().value(QStringLiteral("item")).value<VLEncryptedArchiveItemPtr>();
    QVERIFY(item);
    QCOMPARE(item->path(), QStringLiteral("/b.txt"));
    const VLError cause = error.userInfo().value(QStringLiteral("underlying_error")).value<VLError>();
    QCOMPARE(VLItemRefusal::reasonOf(cause), VLItemRefusal::Reason::Pipe);
    QVERIFY(!events.last().onGuiThread);
    QVERIFY(!job->chronometer()->isMeasuring());
}

void tst_VLVedidador::aFileGoneBeforeItsContentIsLeftOut_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("renamedTo"); // where it goes instead of being deleted, inside the tree
    QTest::newRow("deleted, made whole") << qsizetype(5000) << QString();
    QTest::newRow("deleted, streamed on a worker") << qsizetype(2 << 20) << QString();
    QTest::newRow("deleted, streamed at its turn") << qsizetype(33 << 20) << QString();
    QTest::newRow("renamed in its folder") << qsizetype(5000) << QStringLiteral("docs/kept.tmp");
    QTest::newRow("its folder renamed") << qsizetype(5000) << QStringLiteral("papers");
}

void tst_VLVedidador::aFileGoneBeforeItsContentIsLeftOut()
{
    // A running program's temporary file, deleted once the walk made its record and before
    // saving reads it, is left out: the container is whole and lists exactly the other files.
    // One only renamed is still there: it is not taken for gone.
    QFETCH(qsizetype, size);
    QFETCH(QString, renamedTo);
    QVERIFY(writeFile(path(QStringLiteral("Tree/docs/a.txt")), "a"));
    QVERIFY(writeFile(path(QStringLiteral("Tree/docs/gone.tmp")), QByteArray(size, 'g')));
    QVERIFY(writeFile(path(QStringLiteral("Tree/docs/z.txt")), noise(70000, 3)));
    const QString gone = path(QStringLiteral("Tree/docs/gone.tmp"));
    bool changed = false;
    JobRecorder recorder;
    recorder.onStarted = [&] {
        if (renamedTo.isEmpty())
            changed = QFile::remove(gone);
        else if (renamedTo.startsWith(u"docs/"))
            changed = QFile::rename(gone, path(u"Tree/"_qs + renamedTo));
        else
            changed = QDir().rename(path(QStringLiteral("Tree/docs")), path(u"Tree/"_qs + renamedTo));
    };
    const LogCapture log;
    auto job = run({url(QStringLiteral("Tree"))}, recorder);
    QVERIFY(changed);
    if (!renamedTo.isEmpty()) {
        QVERIFY(!recorder.has(Kind::Finished));
        QCOMPARE(recorder.events().last().kind, Kind::Failed);
        const VLError error = recorder.events().last().error;
        QCOMPARE(error.code(), 1002);
        const auto item = error.userInfo().value(QStringLiteral("item")).value<VLEncryptedArchiveItemPtr>();
        QVERIFY(item);
        // Renamed itself, it is the one named; its folder renamed, any of the folder's files may be.
        if (renamedTo.startsWith(u"docs/"))
            QCOMPARE(item->path(), QStringLiteral("/Tree/docs/gone.tmp"));
        else
            QVERIFY2(item->path().startsWith(u"/Tree/docs/"_qs), qPrintable(item->path()));
        const VLError cause = error.userInfo().value(QStringLiteral("underlying_error")).value<VLError>();
        QCOMPARE(VLItemRefusal::reasonOf(cause), VLItemRefusal::Reason::ChangedWhileRead);
        QVERIFY(!QFileInfo::exists(job->destinationURL().toLocalFile()));
        QVERIFY(log.lines().filter(u"left out"_qs).isEmpty());
        return;
    }
    QVERIFY(!recorder.has(Kind::Failed));
    QCOMPARE(recorder.events().last().kind, Kind::Finished);
    const auto archive = openContainer(job->destinationURL().toLocalFile(), QStringLiteral("secret"));
    QVERIFY(archive);
    QCOMPARE(recordPaths(*archive),
             (QStringList{u"/Tree"_qs, u"/Tree/docs"_qs, u"/Tree/docs/a.txt"_qs, u"/Tree/docs/z.txt"_qs}));
    // Every section the directory lists is there and whole.
    const QString out = path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    struct Errors final : VLEncryptedArchiveDelegate
    {
        Callbacks answeredCallbacks() const override { return Callback::OperationError; }
        void encryptedArchiveOperationError(VLEncryptedArchive *, const QVariantMap &) override { ++count; }
        int count = 0;
    } extraction;
    archive->setDelegate(&extraction);
    archive->extractAllItems(out);
    QCOMPARE(extraction.count, 0);
    QFile extracted(out + u"/Tree/docs/z.txt"_qs);
    QVERIFY(extracted.open(QIODevice::ReadOnly));
    QCOMPARE(extracted.readAll(), noise(70000, 3));
    QCOMPARE(log.lines().filter(u"[Encrypt]: left out"_qs).filter(gone).size(), 1);
}

void tst_VLVedidador::aFolderRenamedOverAndOverIsStoredWholeOrNamed()
{
    // A sync client renames a folder of the tree back and forth while it is encrypted, run after
    // run: every file exists all the while, under one name or the other. A run either stores every
    // file or fails naming an item that changed while it was read; none succeeds without some.
    QVERIFY(QDir().mkpath(path(QStringLiteral("Tree/A"))));
    for (int i = 0; i < 50; ++i)
        QVERIFY(writeFile(path(QStringLiteral("Tree/A/a%1.txt").arg(i)), QByteArray::number(i)));
    for (int i = 0; i < 300; ++i)
        QVERIFY(writeFile(path(QStringLiteral("Tree/o%1/f%2.txt").arg(i % 6).arg(i)), QByteArray::number(i)));
    const QByteArray a = QFile::encodeName(path(QStringLiteral("Tree/A")));
    const QByteArray b = QFile::encodeName(path(QStringLiteral("Tree/B")));
    std::atomic<bool> renaming = true;
    std::thread renamer([&] {
        // At times in a burst, at times with pauses, so that runs meet the folder both as it
        // changes and as it rests.
        for (int round = 0; renaming; ++round) {
            ::rename(a.constData(), b.constData());
            ::rename(b.constData(), a.constData());
            if (round % 256 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 == 0 ? 10 : 1));
        }
    });
    const auto stopRenaming = qScopeGuard([&] {
        renaming = false;
        renamer.join();
    });
    int whole = 0;
    int failed = 0;
    for (int run = 0; run < 40; ++run) {
        JobRecorder recorder;
        auto job = this->run({url(QStringLiteral("Tree"))}, recorder);
        QVERIFY(recorder.ended());
        if (recorder.has(Kind::Failed)) {
            const VLError error = recorder.events().last().error;
            const auto item = error.userInfo().value(QStringLiteral("item")).value<VLEncryptedArchiveItemPtr>();
            QVERIFY(item);
            QVERIFY2(item->path().contains(u"/Tree/"_qs), qPrintable(item->path()));
            const VLError cause = error.userInfo().value(QStringLiteral("underlying_error")).value<VLError>();
            QVERIFY2(VLItemRefusal::reasonOf(cause) == VLItemRefusal::Reason::ChangedWhileRead,
                     qPrintable(QString::number(error.code()) + u' ' + cause.description()));
            ++failed;
            continue;
        }
        const auto archive = openContainer(job->destinationURL().toLocalFile(), QStringLiteral("secret"));
        QVERIFY(archive);
        QStringList files;
        for (const auto &record : archive->fileRecords()) {
            if (record->fileType() == platform::FileType::Regular)
                files << record->path();
        }
        QVERIFY2(files.size() == 350, qPrintable(recordPaths(*archive).join(u' ')));
        ++whole;
        QFile::remove(job->destinationURL().toLocalFile());
    }
    qInfo("%d runs stored every file, %d failed naming a changed item", whole, failed);
}

void tst_VLVedidador::missingWorkFolderFailsAtOnce()
{
    const QString temp = platform::libraryPath() + QStringLiteral("/Temp");
    QVERIFY(QDir(temp).removeRecursively());
    QVERIFY(writeFile(temp, "in the way"));
    QVERIFY(writeFile(path(QStringLiteral("a.txt")), "a"));

    JobRecorder recorder;
    auto job = VLVedidador::vedidadorWithSourceURLs({url(QStringLiteral("a.txt"))});
    job->setDelegate(&recorder);
    job->encryptWithPasswordHint(QStringLiteral("secret"), {});
    const auto events = recorder.events(); // before any event loop turn
    QFile::remove(temp);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().kind, Kind::Failed);
    QVERIFY(events.first().onGuiThread);
    QCOMPARE(events.first().error.domain(), bundleDomain);
    QCOMPARE(events.first().error.code(), 101);
    QVERIFY(!job->isRunning());
}

// Work folders on a file system that cannot lock (NFS without its lock service): the lock fails
// with ENOLCK. The job goes on with its folder unheld, and the container holds the source alone.
void tst_VLVedidador::workFolderThatCannotBeLockedStillServes()
{
    platform::FolderLock::setLockCallForTesting([](int) {
        errno = ENOLCK;
        return -1;
    });
    const auto restore = qScopeGuard([] { platform::FolderLock::setLockCallForTesting(nullptr); });
    QVERIFY(writeFile(path(QStringLiteral("a.txt")), "a"));
    JobRecorder recorder;
    auto job = run({url(QStringLiteral("a.txt"))}, recorder, QStringLiteral("secret"), {});
    QVERIFY(job);
    QVERIFY(!recorder.has(Kind::Failed));
    QCOMPARE(recorder.eventsOf(Kind::Finished).size(), 1);
    const auto archive = openContainer(recorder.eventsOf(Kind::Finished).first().url.toLocalFile(),
                                       QStringLiteral("secret"));
    QVERIFY(archive);
    QCOMPARE(recordPaths(*archive), QStringList{QStringLiteral("/a.txt")});
}

QTEST_MAIN(tst_VLVedidador)
#include "tst_VLVedidador.moc"
