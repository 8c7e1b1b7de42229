/*
 * Tests the decryption job end to end. Each test builds sources in a fresh temporary folder, turns
 * them into a container with the encrypting job, then runs a VLDezerider on it with a JobRecorder
 * as its delegate and checks the recorded events, the result's place under the library's Temp
 * folder, and the restored tree. The delegate is always set before decryptWithPassword, and the
 * test waits first for the recorder to end and then for the job to stop, so its worker is finished
 * before anything is inspected. Read and write hooks are static and are cleared by scope guards,
 * so a failing check cannot leave them armed for the next test.
 */
#include "JobRecorder.h"

#include "engine/archive/VLArchiveReader.h"
#include "engine/archive/VLEncryptedArchive.h"
#include "engine/archive/VLEncryptedArchiveConstants.h"
#include "engine/archive/VLReadFailure.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/Library.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/files/FolderLock.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/ReadFault.h"
#include "tests/support/TestFuse.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using Kind = JobRecorder::Kind;
using namespace JobFixtures;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Prebuilt containers that the tests open with the password "gift". VAULTINE_TEST_DATA_DIR is a
// string macro from the build, joined to the literal at compile time.
const QString fixtures = QStringLiteral(VAULTINE_TEST_DATA_DIR "/jobs");

// Polls every 10 ms through QTest::qWait, which also runs the event loop so callbacks queued for
// the main thread are delivered. It gives up after 60 s and returns whether the recorder ended, so
// false means a timeout, not a failure.
bool waitForEnd(const JobRecorder &recorder)
{
    QElapsedTimer clock;
    clock.start();
    while (!recorder.ended() && clock.elapsed() < 60000)
        QTest::qWait(10);
    return recorder.ended();
}

} // namespace

// Test class: the slots run in declaration order, each _data slot feeds the test of the same name,
// and m_dir is rebuilt before every test and every data row.
class tst_VLDezerider : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before everything else, ahead of init's first call into platform paths.
    void initTestCase();
    void init();
    void aJobNeedsAContainer();
    void restoresWhatWasEncrypted_data();
    void restoresWhatWasEncrypted();
    void theWorkFolderLockStaysOutOfTheResult_data();
    void theWorkFolderLockStaysOutOfTheResult();
    void overlappingSourcesRestoreOnce();
    void progressAndEstimate();
    void cancelDuringExtraction();
    void aCancelReachesTheWorkersAtOnce();
    void tamperedItemFailsTwice();
    void specialScenario_data();
    void specialScenario();
    void unopenableContainerFailsWith1201_data();
    void unopenableContainerFailsWith1201();
    void missingWorkFolderFailsAtOnce();
    void aContainerThatCannotBeReadFailsWithTheSystemError_data();
    void aContainerThatCannotBeReadFailsWithTheSystemError();
    void aContainerOnADiskThatFailsIsNotDamaged_data();
    void aContainerOnADiskThatFailsIsNotDamaged();

private:
    // Valid only after init has made m_dir; the name may hold subfolders, as in "in/Tree".
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    // Encrypts the sources and moves the container to `name` in the test folder.
    QUrl encrypt(const QList<QUrl> &sources, const QString &name, const QString &hint = {});
    // The default password matches the one encrypt always uses, so containers made here open
    // without naming it.
    std::shared_ptr<VLDezerider> decrypt(const QUrl &container, JobRecorder &recorder,
                                         const QString &password = QStringLiteral("secret"));

    // Replaced in each init; the old QTemporaryDir deletes its folder when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_VLDezerider::initTestCase()
{
    platform::setApplicationIdentity();
}

void tst_VLDezerider::init()
{
    // Work folders left by an earlier test, such as a cancelled one, would otherwise meet this
    // one. The result is ignored because the folder may not exist yet.
    QDir(platform::libraryPath() + QStringLiteral("/Temp")).removeRecursively();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Returns an empty QUrl on timeout, on failure, or when the move fails, so callers check isValid.
// The container is moved out of its work folder so that the next init's emptying of Temp does not
// delete it.
QUrl tst_VLDezerider::encrypt(const QList<QUrl> &sources, const QString &name, const QString &hint)
{
    JobRecorder recorder;
    auto job = VLVedidador::vedidadorWithSourceURLs(sources);
    job->setDelegate(&recorder);
    job->encryptWithPasswordHint(QStringLiteral("secret"), hint);
    if (!waitForEnd(recorder) || !recorder.has(Kind::Finished))
        return {};
    // Waits for the worker to stop before the rename, so nothing still holds or writes the
    // destination while it is moved.
    job->waitUntilStopped(10s);
    const QString target = path(name);
    if (!QFile::rename(job->destinationURL().toLocalFile(), target))
        return {};
    return QUrl::fromLocalFile(target);
}

std::shared_ptr<VLDezerider> tst_VLDezerider::decrypt(const QUrl &container, JobRecorder &recorder,
                                                      const QString &password)
{
    // The waitForEnd result is ignored on purpose: callers tell success, failure or timeout apart
    // from the recorder, and the job is returned either way.
    auto job = VLDezerider::dezeriderWithArchiveURL(container);
    job->setDelegate(&recorder);
    job->decryptWithPassword(password);
    waitForEnd(recorder);
    job->waitUntilStopped(10s);
    return job;
}

void tst_VLDezerider::aJobNeedsAContainer()
{
    // An empty URL gives no job. A URL to a file that does not exist still gives an idle job: not
    // cancelled, already stopped, and its archive has no delegate yet.
    QVERIFY(!VLDezerider::dezeriderWithArchiveURL(QUrl()));
    auto job = VLDezerider::dezeriderWithArchiveURL(url(QStringLiteral("a.vault")));
    QVERIFY(job);
    QVERIFY(!job->specialScenario());
    QVERIFY(!job->isCancelled());
    QVERIFY(job->waitUntilStopped(0ms));
    QVERIFY(!job->archive()->delegate());
}

void tst_VLDezerider::restoresWhatWasEncrypted_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("rootName");
    QTest::addColumn<QString>("result"); // the result's name inside the work folder
    // A single file or folder is restored under its own name. Two items come back inside a folder
    // named after the container without ".vault", so "Holiday.vault" gives "Holiday", while
    // rootName keeps the container's full name.
    QTest::newRow("one file") << QStringList{QStringLiteral("in/a.txt")} << "a.vault"
                              << "a.txt"
                              << "a.txt";
    QTest::newRow("one folder tree") << QStringList{QStringLiteral("in/Tree")} << "Tree.vault"
                                     << "Tree"
                                     << "Tree";
    QTest::newRow("two items") << QStringList{QStringLiteral("in/a.txt"), QStringLiteral("in/Tree")} << "Holiday.vault"
                               << "Holiday.vault"
                               << "Holiday";
}

void tst_VLDezerider::restoresWhatWasEncrypted()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, container);
    QFETCH(QString, rootName);
    QFETCH(QString, result);

    QVERIFY(writeFile(path(QStringLiteral("in/a.txt")), "alpha\n"));
    // A 700 KiB file of noise, plus the entries below: an empty file, an empty folder, a nested
    // file, an executable and a relative link. The tree comparison therefore covers each of these
    // kinds.
    QVERIFY(writeFile(path(QStringLiteral("in/Tree/big.bin")), noise(700 * 1024, 5)));
    QVERIFY(writeFile(path(QStringLiteral("in/Tree/empty.txt")), {}));
    QVERIFY(writeFile(path(QStringLiteral("in/Tree/sub/deeper/note.md")), "# note\n"));
    QVERIFY(writeFile(path(QStringLiteral("in/Tree/sub/run.sh")), "#!/bin/sh\necho hi\n"));
    // Mode 0750: owner read, write and run; group read and run; others nothing.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("in/Tree/sub/run.sh")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    QVERIFY(QDir().mkpath(path(QStringLiteral("in/Tree/empty folder"))));
    QVERIFY(QFile::link(QStringLiteral("sub/deeper/note.md"), path(QStringLiteral("in/Tree/link to note"))));

    QList<QUrl> urls;
    for (const QString &source : std::as_const(sources))
        urls << url(source);
    // The hint is stored in the container, and the decrypting job reads it back through hint().
    const QUrl archive = encrypt(urls, container, QStringLiteral("a hint"));
    QVERIFY(archive.isValid());

    JobRecorder recorder;
    auto job = decrypt(archive, recorder);
    QVERIFY(recorder.has(Kind::Finished));
    QVERIFY(!recorder.has(Kind::Failed));
    QCOMPARE(job->rootName(), rootName);
    QCOMPARE(job->hint(), QStringLiteral("a hint"));
    QVERIFY(!job->specialScenario());
    const QString destination = job->destinationURL().toLocalFile();
    QCOMPARE(recorder.eventsOf(Kind::Finished).first().url, job->destinationURL());
    QCOMPARE(QFileInfo(destination).fileName(), result);
    // The parent of the result is a work folder, and section(u'/', 0, -2) drops its last
    // component. For example, ".../Temp/w/a.txt" has the path ".../Temp/w", which gives
    // ".../Temp".
    QCOMPARE(QFileInfo(destination).path().section(u'/', 0, -2), platform::libraryFolder(QStringLiteral("Temp")));

    // The restored tree is the tree that was encrypted.
    if (sources.size() == 1) {
        const QString original = path(sources.first());
        if (QFileInfo(original).isDir())
            QCOMPARE(describeTree(destination), describeTree(original));
        else {
            // Beside the restored file the work folder holds its lock file alone.
            QStringList inWorkFolder = describeTree(QFileInfo(destination).path());
            QVERIFY(!inWorkFolder.isEmpty());
            // takeFirst expects the lock entry to be listed first. Its description begins with the
            // lock's name followed by " file ".
            QVERIFY(inWorkFolder.takeFirst().startsWith(u'/' + platform::FolderLock::lockFileName + u" file "));
            // The trailing space in the filter matches the "/a.txt" entry only, not a longer name
            // that begins with it.
            QCOMPARE(inWorkFolder, describeTree(QFileInfo(original).path()).filter(u"/a.txt "));
        }
    } else {
        // Both items came from "in", so the restored folder must list exactly what "in" lists.
        QCOMPARE(describeTree(destination), describeTree(path(QStringLiteral("in"))));
    }
}

// Items named as the work folder's lock file: the restore never writes over the lock, which
// still holds the folder, and the result holds the restored items alone.
void tst_VLDezerider::theWorkFolderLockStaysOutOfTheResult_data()
{
    // Rows: a file bearing the lock's name is placed in a subfolder named after the container
    // ("a"), not at the top of the work folder. A container bearing the lock's name gives a result
    // folder named lock.mid(1), the lock name without its first character. The last row combines
    // both cases.
    const QString lock = platform::FolderLock::lockFileName;
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("result"); // relative to the work folder
    QTest::newRow("one file") << QStringList{u"one/"_s + lock} << u"a.vault"_s << u"a/"_s + lock;
    QTest::newRow("one folder") << QStringList{u"in/Tree/"_s + lock} << u"Tree.vault"_s << u"Tree/"_s + lock;
    QTest::newRow("two items, the container's name")
        << QStringList{u"in/a.txt"_s, u"in/Tree"_s} << lock + u".vault"_s << lock.mid(1);
    QTest::newRow("one file, the container's name too")
        << QStringList{u"one/"_s + lock} << lock + u".vault"_s << lock.mid(1) + u'/' + lock;
}

void tst_VLDezerider::theWorkFolderLockStaysOutOfTheResult()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, container);
    QFETCH(QString, result);
    QVERIFY(writeFile(path(u"in/a.txt"_s), "alpha\n"));
    // The content is not empty, so a restore that wrote over the lock would make its size nonzero
    // below.
    QVERIFY(writeFile(path(u"one/"_s + platform::FolderLock::lockFileName), "restored, not a lock"));
    QVERIFY(writeFile(path(u"in/Tree/"_s + platform::FolderLock::lockFileName + u"/inner.txt"_s), "inner"));
    QList<QUrl> urls;
    for (const QString &source : std::as_const(sources))
        urls << url(source);
    const QUrl archive = encrypt(urls, container);
    QVERIFY(archive.isValid());

    JobRecorder recorder;
    auto job = decrypt(archive, recorder);
    QVERIFY(recorder.has(Kind::Finished));
    QVERIFY(!recorder.has(Kind::Failed));
    const QString destination = job->destinationURL().toLocalFile();
    // The work folder is derived from the destination by VLTempCleaner, and the destination must
    // sit exactly at the row's relative result inside it.
    const QString workFolder = VLTempCleaner::workFolderArea() + u'/' + VLTempCleaner::workFolderNameOf(destination);
    QCOMPARE(destination, workFolder + u'/' + result);

    // With two sources, both live in "in", so that folder is the original to compare against.
    const QString original = path(sources.size() == 1 ? sources.first() : u"in"_s);
    if (QFileInfo(original).isDir())
        QCOMPARE(describeTree(destination), describeTree(original));
    else
        QCOMPARE(describeTree(QFileInfo(destination).path()),
                 describeTree(QFileInfo(original).path()).filter(u'/' + QFileInfo(original).fileName() + u' '));
    // The lock file is where it was, empty, and still held by this instance.
    QCOMPARE(QFileInfo(workFolder + u'/' + platform::FolderLock::lockFileName).size(), 0);
    int error = 0;
    // A second hold on the same folder fails with EWOULDBLOCK, which shows the lock is still taken
    // after the restore.
    QVERIFY(!platform::FolderLock::tryHold(workFolder, &error).isHeld());
    QCOMPARE(error, EWOULDBLOCK);
}

void tst_VLDezerider::overlappingSourcesRestoreOnce()
{
    // A folder dropped together with items inside it, one of them twice: every item is stored
    // and restored once, and the folder stays the single result.
    QVERIFY(writeFile(path(QStringLiteral("in/Tree/sub/deeper/note.md")), "# note\n"));
    QVERIFY(writeFile(path(QStringLiteral("in/Tree/top.txt")), "top"));
    // note.md is given twice and also lies inside both Tree and sub, which tests that duplicate
    // and nested sources are stored once.
    const QList<QUrl> sources = {url(QStringLiteral("in/Tree")), url(QStringLiteral("in/Tree/sub/deeper/note.md")),
                                 url(QStringLiteral("in/Tree/sub/deeper/note.md")), url(QStringLiteral("in/Tree/sub"))};
    const QUrl archive = encrypt(sources, QStringLiteral("Overlap.vault"));
    QVERIFY(archive.isValid());

    // The container is read directly to list its records, and it is closed again before the job
    // opens it.
    VLEncryptedArchive reader;
    reader.setPassword(QStringLiteral("secret"));
    reader.openArchive(archive.toLocalFile());
    QVERIFY(reader.isOpened());
    QStringList paths;
    for (const auto &record : reader.fileRecords())
        paths << record->path();
    paths.sort();
    QCOMPARE(paths,
             (QStringList{QStringLiteral("/Tree"), QStringLiteral("/Tree/sub"), QStringLiteral("/Tree/sub/deeper"),
                          QStringLiteral("/Tree/sub/deeper/note.md"), QStringLiteral("/Tree/top.txt")}));
    // Only /Tree lies at the root: the nested sources merged into it rather than standing beside
    // it.
    QCOMPARE(reader.childRecordsAtPath(QStringLiteral("/")).size(), 1);
    reader.closeArchive();

    JobRecorder recorder;
    auto job = decrypt(archive, recorder);
    QVERIFY(recorder.has(Kind::Finished));
    QVERIFY(!recorder.has(Kind::Failed));
    QCOMPARE(job->rootName(), QStringLiteral("Tree"));
    QCOMPARE(describeTree(job->destinationURL().toLocalFile()), describeTree(path(QStringLiteral("in/Tree"))));
}

void tst_VLDezerider::progressAndEstimate()
{
    QVERIFY(writeFile(path(QStringLiteral("big.bin")), noise(2 * 1024 * 1024, 11)));
    const QUrl archive = encrypt({url(QStringLiteral("big.bin"))}, QStringLiteral("big.vault"));
    QVERIFY(archive.isValid());

    JobRecorder recorder;
    // Runs on the thread that reports progress; each 30 ms pause stretches the restore to at least
    // 2 s, so several once-a-second estimates arrive.
    recorder.onProgress = [](float) { QThread::msleep(30); };
    auto job = decrypt(archive, recorder);
    QVERIFY(recorder.has(Kind::Finished));

    const auto events = recorder.events();
    QCOMPARE(events.first().kind, Kind::Started);
    QCOMPARE(events.first().url, archive);
    QCOMPARE(events.last().kind, Kind::Finished);
    float last = -1;
    int estimates = 0;
    for (const auto &event : events) {
        if (event.kind == Kind::Estimation) {
            // Estimates arrive on the GUI thread; every other event comes from the worker.
            QVERIFY(event.onGuiThread);
            QVERIFY(event.text.startsWith(QStringLiteral("About ")));
            ++estimates;
            continue;
        }
        QVERIFY(!event.onGuiThread);
        if (event.kind == Kind::Progress) {
            QVERIFY(event.progress >= last);
            last = event.progress;
        }
    }
    QCOMPARE(last, 100.0f);
    // Whole seconds between the first and last events; estimates may differ from this by one. For
    // example, a 3 s run allows 2 to 4 estimates.
    const qint64 seconds = (events.last().atMs - events.first().atMs) / 1000;
    QVERIFY2(seconds >= 2, qPrintable(QString::number(seconds)));
    QVERIFY2(estimates >= seconds - 1 && estimates <= seconds + 1, qPrintable(QString::number(estimates)));
    QCOMPARE(QFile(job->destinationURL().toLocalFile()).size(), qint64(2 * 1024 * 1024));
}

void tst_VLDezerider::cancelDuringExtraction()
{
    QVERIFY(writeFile(path(QStringLiteral("big.bin")), noise(2 * 1024 * 1024, 13)));
    const QUrl archive = encrypt({url(QStringLiteral("big.bin"))}, QStringLiteral("big.vault"));
    QVERIFY(archive.isValid());

    // Manual timers: the estimate's timer moves only when the test advances it, so the advance
    // below shows that none fires after the cancel.
    platform::ManualTimers time; // the job's remaining-time estimate follows it
    JobRecorder recorder;
    recorder.onProgress = [](float) { QThread::msleep(10); };
    auto job = VLDezerider::dezeriderWithArchiveURL(archive);
    job->setDelegate(&recorder);
    job->decryptWithPassword(QStringLiteral("secret"));
    // Waiting for five progress events makes the cancel land in the middle of extraction; the
    // limit is 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.eventsOf(Kind::Progress).size() >= 5, 20000);
    job->cancel();
    // A snapshot of the count taken right after cancel; any later callback would raise it.
    const int seen = recorder.count();
    QVERIFY(job->waitUntilStopped(10s));
    QVERIFY(!job->isRunning());
    // The wait delivers anything already queued, and the 3 s advance would fire a pending
    // estimate. The count must not move, and no Finished or Failed event may arrive.
    QTest::qWait(100); // anything already queued for the main thread
    time.advance(3s);
    QCOMPARE(recorder.count(), seen);
    QVERIFY(!recorder.ended());
    QVERIFY(!job->chronometer()->isMeasuring());

    // Once the worker has stopped, emptying the work folders leaves nothing behind for good.
    VLTempCleaner::sharedInstance().sync_clean();
    QTest::qWait(200);
    QVERIFY(QDir(VLTempCleaner::workFolderArea()).isEmpty());
}

// The workers restoring large files hear of a cancel at once, not when the extraction's own
// thread next looks: once the held writes are let go, each worker writes at most the piece it
// already had in hand.
void tst_VLDezerider::aCancelReachesTheWorkersAtOnce()
{
    QList<QUrl> sources;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("big-%1.bin").arg(i);
        // Four 4 MiB files, each with its own seed, so that each one is restored by a worker
        // writing in pieces.
        QVERIFY(writeFile(path(name), noise(4 * 1024 * 1024, 20 + i)));
        sources << url(name);
    }
    const QUrl archive = encrypt(sources, QStringLiteral("bigs.vault"));
    QVERIFY(archive.isValid());

    HeldWorkers writes;
    // The hook is static and runs on each restoring worker at every write; stopHere blocks that
    // worker there. The guard lets the workers go before it clears the hook, so none stays blocked
    // if a check returns early.
    VLArchiveReader::setRestoreWriteHook([&writes](const QString &, quint64) { writes.stopHere(); });
    const auto clearHook = qScopeGuard([&writes] {
        writes.letGo();
        VLArchiveReader::setRestoreWriteHook({});
    });

    JobRecorder recorder;
    auto job = VLDezerider::dezeriderWithArchiveURL(archive);
    job->setDelegate(&recorder);
    job->decryptWithPassword(QStringLiteral("secret"));
    // At least one worker is blocked in a write before the cancel, so the cancel arrives while
    // restoring is in progress.
    QVERIFY(writes.waitUntilHeld(20s));
    job->cancel();
    writes.letGo();
    QVERIFY(job->waitUntilStopped(10s));
    // passedAfter counts writes that went through after letGo; at most one per file, the piece
    // each worker already had in hand.
    QVERIFY2(writes.passedAfter() <= int(sources.size()), qPrintable(QString::number(writes.passedAfter())));
}

void tst_VLDezerider::tamperedItemFailsTwice()
{
    JobRecorder recorder;
    auto job = decrypt(QUrl::fromLocalFile(fixtures + QStringLiteral("/record-hmac-tampered.vault")), recorder,
                       QStringLiteral("gift"));
    // Gives any late callback time to arrive before the events are counted.
    QTest::qWait(200);
    QList<JobRecorder::Event> events;
    for (const auto &event : recorder.events()) {
        if (event.kind != Kind::Progress)
            events.append(event);
    }
    // With progress left out, the events must be exactly Started and then two Failed: first code
    // 1009 with no userInfo, then code 1207 naming /giveaway.txt.
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(0).kind, Kind::Started);
    QCOMPARE(events.at(1).kind, Kind::Failed);
    QCOMPARE(events.at(1).error.domain(), VLEncryptedArchiveConstants::errorDomain);
    QCOMPARE(events.at(1).error.code(), 1009);
    QVERIFY(events.at(1).error.userInfo().isEmpty());
    QCOMPARE(events.at(2).kind, Kind::Failed);
    QCOMPARE(events.at(2).error.code(), 1207);
    const auto item = events.at(2).error.userInfo().value(QStringLiteral("item")).value<VLEncryptedArchiveItemPtr>();
    QVERIFY(item);
    QCOMPARE(item->path(), QStringLiteral("/giveaway.txt"));
    QVERIFY(!job->specialScenario());
    // The hint can be read even though the restore failed.
    QCOMPARE(job->hint(), QStringLiteral("what it is"));
    QVERIFY(!job->chronometer()->isMeasuring());
}

void tst_VLDezerider::specialScenario_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<bool>("special");
    // Both fixtures hold giveaway.txt, but only the first sets specialScenario.
    QTest::newRow("the marked item") << fixtures + QStringLiteral("/record-hmac-special.vault") << true;
    QTest::newRow("another HMAC") << fixtures + QStringLiteral("/record-hmac-tampered.vault") << false;
}

void tst_VLDezerider::specialScenario()
{
    QFETCH(QString, container);
    QFETCH(bool, special);
    JobRecorder recorder;
    auto job = decrypt(QUrl::fromLocalFile(container), recorder, QStringLiteral("gift"));
    QCOMPARE(job->specialScenario(), special);
    QCOMPARE(job->rootName(), QStringLiteral("giveaway.txt"));
}

void tst_VLDezerider::unopenableContainerFailsWith1201_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << fixtures + QStringLiteral("/record-hmac-special.vault") << "wrong";
    // The path resolves to the jobs folder itself, a directory rather than a container file.
    QTest::newRow("not a container") << QStringLiteral(VAULTINE_TEST_DATA_DIR "/jobs/../jobs") << "gift";
    QTest::newRow("missing") << fixtures + QStringLiteral("/missing.vault") << "gift";
}

void tst_VLDezerider::unopenableContainerFailsWith1201()
{
    QFETCH(QString, container);
    QFETCH(QString, password);
    JobRecorder recorder;
    auto job = decrypt(QUrl::fromLocalFile(container), recorder, password);
    const auto events = recorder.events();
    // Exactly two events: opening fails before any progress, with code 1201.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).kind, Kind::Started);
    QCOMPARE(events.at(1).kind, Kind::Failed);
    QCOMPARE(events.at(1).error.code(), 1201);
    QVERIFY(!job->specialScenario());
}

void tst_VLDezerider::missingWorkFolderFailsAtOnce()
{
    const QString temp = platform::libraryPath() + QStringLiteral("/Temp");
    // A regular file takes the place of the Temp folder, so no work folder can be made under it.
    QVERIFY(QDir(temp).removeRecursively());
    QVERIFY(writeFile(temp, "in the way"));
    JobRecorder recorder;
    auto job = VLDezerider::dezeriderWithArchiveURL(
        QUrl::fromLocalFile(fixtures + QStringLiteral("/record-hmac-special.vault")));
    job->setDelegate(&recorder);
    job->decryptWithPassword(QStringLiteral("gift"));
    // Read before any turn of the event loop: the failure must already be there, delivered on the
    // GUI thread with no Started event before it.
    const auto events = recorder.events();
    // Removed before the checks, so that a failing check, which returns early, does not leave the
    // file in the way of later tests.
    QFile::remove(temp);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().kind, Kind::Failed);
    QVERIFY(events.first().onGuiThread);
    QCOMPARE(events.first().error.domain(), QString::fromLatin1(platform::bundle::identifier));
    QCOMPARE(events.first().error.code(), 0);
    QVERIFY(!job->isRunning());
}

void tst_VLDezerider::aContainerThatCannotBeReadFailsWithTheSystemError_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<qint64>("code");
    // The job opens on its own, with no one to hear the opening's failure: its "not opened" says it.
    QTest::newRow("opening, EIO") << "locator" << EIO << qint64(1201);
    QTest::newRow("opening, ESTALE") << "locator" << ESTALE << qint64(1201);
    QTest::newRow("content, ENOTCONN") << "content" << ENOTCONN << qint64(1207);
    QTest::newRow("content, ECONNABORTED") << "content" << ECONNABORTED << qint64(1207);
}

void tst_VLDezerider::aContainerThatCannotBeReadFailsWithTheSystemError()
{
    QFETCH(QString, where);
    QFETCH(int, systemError);
    QFETCH(qint64, code);
    QVERIFY(writeFile(path(QStringLiteral("in/big.bin")), noise(2 * 1024 * 1024, 9)));
    const QUrl container = encrypt({url(QStringLiteral("in/big.bin"))}, QStringLiteral("big.vault"));
    QVERIFY(container.isValid());
    // The container's bytes, kept to show afterwards that the job only read it.
    const QByteArray bytes = [&] {
        QFile file(container.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(bytes.size() > 8);
    quint64 from = 0;
    if (where == u"locator") {
        // Faults the final 8 bytes, which the rows marked "locator" expect to be read while the
        // container opens. For example, a 2,100,000-byte container gives from = 2,099,992.
        from = quint64(bytes.size()) - 8;
    } else {
        VLEncryptedArchive archive;
        archive.setPassword(QStringLiteral("secret"));
        archive.openArchive(container.toLocalFile());
        QVERIFY(archive.isOpened());
        // One MiB past big.bin's local header, which lands inside its stored content, so the
        // container opens and the failure comes during the restore.
        from = archive.recordAtPath(QStringLiteral("/big.bin"))->localHeaderPosition() + 1024 * 1024;
    }

    JobRecorder recorder;
    std::shared_ptr<VLDezerider> job;
    {
        // Only a read of the one byte at from fails, with systemError; the scope limits the fault
        // to this decrypt, and hits() > 0 proves the job really read there.
        const ReadFault fault(container.toLocalFile(), from, systemError, from + 1);
        QVERIFY(fault.isArmed());
        job = decrypt(container, recorder);
        QVERIFY(fault.hits() > 0);
    }
    QVERIFY(!recorder.has(Kind::Finished));
    const QList<JobRecorder::Event> failures = recorder.eventsOf(Kind::Failed);
    QCOMPARE(failures.size(), 1);
    const VLError error = failures.first().error;
    QCOMPARE(error.domain(), VLEncryptedArchiveConstants::errorDomain);
    QCOMPARE(error.code(), code);
    // The posix error from the fault is carried inside the job's error, not replaced by a generic
    // one.
    QCOMPARE(VLReadFailure::systemErrorOf(error), VLError::posix(systemError));
    // The container is only read.
    QFile file(container.toLocalFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

// The same on a real file system: one whose reads fail past an offset, and one that goes away
// while an item is restored, as a share whose connection drops.
void tst_VLDezerider::aContainerOnADiskThatFailsIsNotDamaged_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<qint64>("code");
    QTest::newRow("reads fail past the middle") << false << EIO << qint64(1201);
    QTest::newRow("dropped during an item") << true << ENOTCONN << qint64(1207);
}

void tst_VLDezerider::aContainerOnADiskThatFailsIsNotDamaged()
{
    QFETCH(bool, dropped);
    QFETCH(int, systemError);
    QFETCH(qint64, code);
    QVERIFY(writeFile(path(QStringLiteral("in/big.bin")), noise(2 * 1024 * 1024, 11)));
    QVERIFY(QDir().mkpath(path(QStringLiteral("backing"))));
    const QUrl made = encrypt({url(QStringLiteral("in/big.bin"))}, QStringLiteral("backing/big.vault"));
    QVERIFY(made.isValid());
    QFile file(made.toLocalFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // Direct I/O makes every read reach the test file system. In the row that is not dropped,
    // reads past half the container fail; a 2,100,000-byte file fails after byte 1,050,000.
    QStringList options{QStringLiteral("--direct-io")};
    if (!dropped)
        options << QStringLiteral("--fail-reads-after") << QString::number(bytes.size() / 2)
                << QStringLiteral("--fail-errno") << QString::number(systemError);
    TestFuse disk(path(QStringLiteral("backing")), path(QStringLiteral("disk")), options);
    // Skipped where the test file system cannot be mounted, with the reason it gives.
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.reason()));
    const QUrl container = url(QStringLiteral("disk/big.vault"));

    HeldWorkers held;
    // Holds a worker once it has read 1 MiB of an item. In the dropped row the test waits for that
    // hold and then drops the mount under it; the other row calls letGo without waiting.
    VLArchiveReader::setRestoreReadHook([&held](const QString &, quint64 read) {
        if (read >= 1024 * 1024)
            held.stopHere();
    });
    const auto clearHook = qScopeGuard([] { VLArchiveReader::setRestoreReadHook({}); });
    JobRecorder recorder;
    auto job = VLDezerider::dezeriderWithArchiveURL(container);
    job->setDelegate(&recorder);
    job->decryptWithPassword(QStringLiteral("secret"));
    if (dropped) {
        QVERIFY(held.waitUntilHeld(30s));
        disk.drop();
    }
    held.letGo();
    QVERIFY(waitForEnd(recorder));
    QVERIFY(job->waitUntilStopped(10s));

    QVERIFY(!recorder.has(Kind::Finished));
    const QList<JobRecorder::Event> failures = recorder.eventsOf(Kind::Failed);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().error.code(), code);
    QCOMPARE(VLReadFailure::systemErrorOf(failures.first().error), VLError::posix(systemError));
    // The file was opened through the backing path, not through the mount, so rereading it shows
    // that the container on disk kept every byte.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

// QTEST_MAIN supplies main and the application object; the .moc include is needed because this
// Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(tst_VLDezerider)
#include "tst_VLDezerider.moc"
