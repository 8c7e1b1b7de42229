/*
 * Tests the file services of KXAdditions (root paths, free names, tree walks, readability checks,
 * atomic file copies and transfers) against real trees built in temporary folders. Transfers run
 * asynchronously and report through a handler, so TransferRecorder collects every report under a
 * mutex and wakes the test on the first Failed or Finished report. Cancelled transfers send no
 * final report, so those tests wait instead for the background queue to run dry. describe turns a
 * tree into a sorted map of relative paths, which makes before-and-after comparisons catch any
 * change, including links and hidden leftovers. Global hooks and limits set by a test are undone
 * by scope guards. The same executable also runs as a child process through the hold option, so a
 * test can kill a save at a chosen point.
 */
#include "engine/archive/VLItemRefusal.h"
#include "engine/files/KXAdditions.h"
#include "engine/files/VLDiskRefusal.h"
#include "platform/core/Library.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FolderListingHook.h"
#include "tests/support/BindMount.h"
#include "tests/support/ExfatDisk.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PutBackFault.h"
#include "tests/support/ReadOnlyTree.h"
#include "tests/support/RefusedItems.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/UnprivilegedScope.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One handler call as recorded. hadCancel is true when the call was given a cancel pointer, which
// is how tests tell cancellable reports from the rest.
struct Report
{
    quint64 state = 0;
    bool hadCancel = false;
    QVariantMap information;
};

// Collects a transfer's reports; the transfer ends with a final report or, when cancelled, with
// the background queue running dry.
class TransferRecorder
{
public:
    // Returns a handler that records each report and whether it ran on the main thread. Then, for
    // cancellable reports only, it asks cancelWhen and sets the cancel flag when the answer is
    // true. A Failed or Finished state signals m_final, so waitForFinal wakes on the first final
    // report. The handler captures this, so the recorder must outlive the transfer it is given to.
    // An empty cancelWhen never cancels.
    KXAdditions::TransferHandler handler(std::function<bool(const Report &)> cancelWhen = {})
    {
        return [this, cancelWhen = std::move(cancelWhen)](quint64 state, bool *cancel, const QVariantMap &information) {
            Report report{state, cancel != nullptr, information};
            {
                // The lock keeps m_reports and m_threads the same length and in step, because
                // transfers report from background threads while the test thread reads them.
                const std::lock_guard lock(m_mutex);
                m_reports << report;
                m_threads << platform::isMainThread();
            }
            // The predicate runs after the lock is released. Because std::mutex is not recursive,
            // this lets the predicate call reports() without deadlocking.
            if (cancel && cancelWhen && cancelWhen(report))
                *cancel = true;
            // Signalled only after the report is stored, so a waiter that wakes on m_final already
            // finds the final report in reports().
            if (state == KXAdditions::TransferFailed || state == KXAdditions::TransferFinished)
                m_final.signal();
        };
    }

    // Twenty seconds bounds a hung transfer. False means no final report came, which is normal for
    // a cancelled transfer; tests that expect a cancel use waitForQueue instead.
    bool waitForFinal() { return m_final.waitFor(20s); }
    // Waits up to 20 s for the background global queue to run out of work. This is how tests learn
    // that a transfer which ends silently, as a cancelled one does, is over. A failing QVERIFY
    // here returns from this helper only and marks the test failed.
    void waitForQueue() { QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000)); }

    // Returns a copy taken under the lock, so callers can iterate over it while further reports
    // still arrive.
    QList<Report> reports() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // Needs at least one report. Callers use it only after waiting for a final report, so there is
    // one.
    Report last() const { return reports().last(); }
    // True when any report ran on the main thread. transferTypes requires that none did.
    bool anyOnMain() const
    {
        const std::lock_guard lock(m_mutex);
        return m_threads.contains(true);
    }
    // The states in order of arrival, so that a whole sequence, such as a lone TransferFailed, can
    // be compared at once.
    QList<quint64> states() const
    {
        QList<quint64> states;
        for (const Report &report : reports())
            states << report.state;
        return states;
    }

private:
    // mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    QList<Report> m_reports;
    // Holds one entry per report, in the same order as m_reports: true when that report ran on the
    // main thread.
    QList<bool> m_threads;
    // Signalled by each Failed or Finished report. A test waits for it once.
    platform::Semaphore m_final;
};

// Creates the parent folders first, so tests can write deep paths straight into an empty temporary
// folder. The checks mark the running test failed and return from this helper only, not from the
// test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that is missing or cannot be opened reads as "<missing>". A comparison with the
    // expected content then fails visibly, instead of matching an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A small tree: files, an empty folder, a nested folder and a relative link.
void makeTree(const QString &root)
{
    // Sizes the tests rely on: a.txt and c.txt hold 5 bytes each and b.bin holds 70000.
    writeFile(root + u"/a.txt"_qs, "alpha");
    writeFile(root + u"/sub/b.bin"_qs, QByteArray(70000, 'b'));
    writeFile(root + u"/sub/deeper/c.txt"_qs, "gamma");
    QDir().mkpath(root + u"/empty"_qs);
    // The link's target is relative, so the link still points at a.txt wherever the tree is copied
    // or moved. Its own size is the 5 characters of its target.
    QVERIFY(QFile::link(u"a.txt"_qs, root + u"/link"_qs));
}

// Reads a link's target without following it; any error gives an empty array. readlink adds no
// terminator, so n bounds the copy. A target longer than the 4096-byte buffer comes back cut to
// 4096 bytes.
QByteArray readLink(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
}

// Relative path -> "F", "L:<target>" or the file's content.
QMap<QString, QByteArray> describe(const QString &root)
{
    QMap<QString, QByteArray> tree;
    const QFileInfo top(root);
    // The root itself may be a link or a file. Either way the map holds a single entry under ".",
    // so describe works on any transfer destination.
    if (top.isSymLink()) {
        tree.insert(u"."_qs, "L:" + readLink(root));
        return tree;
    }
    if (top.isFile()) {
        tree.insert(u"."_qs, readFile(root));
        return tree;
    }
    // Hidden and system entries are included, so hidden leftovers and dangling links show up in
    // comparisons. QDirIterator does not descend through links to folders unless told to follow
    // them.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Strips the root and the slash after it. For root "/t/tree" and path "/t/tree/sub/b.bin"
        // this gives "sub/b.bin".
        const QString relative = path.mid(root.size() + 1);
        // Links are checked before folders, so a link to a folder is recorded by its target text
        // and the folder it points at is not described.
        if (info.isSymLink())
            tree.insert(relative, "L:" + readLink(path));
        else if (info.isDir())
            tree.insert(relative, "F");
        else
            tree.insert(relative, readFile(path));
    }
    // QMap keeps its keys sorted, so two descriptions compare equal whatever order the iterator
    // met the entries in.
    return tree;
}

// Where a save is held for the kill: in the middle of its copy, once the new item is whole under
// its temporary name, or once it has its name and the old one is still to go.
constexpr const char *holdOption = "--save-and-hold";

// The child's side: starts a transfer, holds it at the point named, says "held" and waits to be
// killed; "ended" when the transfer ended before that point.
int saveAndHold(const QString &point, const QString &source, const QString &destination, quint64 mode, quint64 type)
{
    // Prints "held" and flushes at once, because stdout to a pipe is fully buffered and the parent
    // must read the word before it kills. The loop then pauses forever, so the save never gets
    // past the point where it is held.
    const auto hold = [] {
        std::printf("held\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    };
    // Each point installs exactly one hook. An unknown point installs none, so the save runs to
    // its end and prints "ended", which the parent takes as not held.
    if (point == u"copy")
        KXAdditions::setCopyChunkHook([hold](const QString &, quint64 copied) {
            // The hold comes once 1 MiB has been copied. The items killedSave uses hold 6 MiB, so
            // this lands in the middle of the copy.
            if (copied >= 1024 * 1024)
                hold();
        });
    else if (point == u"whole")
        KXAdditions::setStagedItemHook([hold](const QString &) { hold(); });
    else if (point == u"named")
        KXAdditions::setReplacedItemHook([hold](const QString &) { hold(); });
    // Signalled by the final report. The lambda captures it by reference, which is valid because
    // the function waits on it before returning.
    platform::Semaphore ended;
    KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
        QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), mode, type,
        [&ended](quint64 state, bool *, const QVariantMap &) {
            if (state == KXAdditions::TransferFailed || state == KXAdditions::TransferFinished)
                ended.signal();
        });
    // Exit code 1 if no final report comes within 60 s. The parent judges only by the output,
    // never by the exit code.
    if (!ended.waitFor(60s))
        return 1;
    std::printf("ended\n");
    std::fflush(stdout);
    return 0;
}

// A save in a process of its own, killed where it is held.
bool killHeldSave(const QString &point, const QString &source, const QString &destination, quint64 mode, quint64 type)
{
    // Runs this executable with the hold option and five more arguments, which gives main the
    // seven it checks for. The function returns true only when the child's first output starts
    // with "held" within 30 s.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(holdOption), point, source, destination,
                                                          QString::number(mode), QString::number(type)});
    const bool held = child.waitForReadyRead(30000) && child.readAll().startsWith("held");
    // kill sends SIGKILL, so nothing in the child gets to clean up. Whatever the save left on disk
    // is what a crash at that point would leave. The child is killed whether or not it was held,
    // so no process outlives the test.
    child.kill();
    child.waitForFinished();
    return held;
}

// The entries of a folder that a killed save may leave, besides the destination: only ones whose
// names say what they are.
QStringList unnamedLeftovers(const QString &folder, const QString &destinationName)
{
    // Lists the entries that are neither the destination nor named with one of the two hidden
    // prefixes for partial and replaced items. After a killed save this list must be empty.
    QStringList unnamed;
    for (const QString &name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name != destinationName && !name.startsWith(u".vaultine-partial-"_qs)
            && !name.startsWith(u".vaultine-replaced-"_qs))
            unnamed << name;
    }
    return unnamed;
}

mode_t modeOf(const QString &path)
{
    // lstat looks at the item itself, not at a link's target. The mask keeps the permission bits
    // together with setuid, setgid and sticky, and drops the file-type bits. When lstat fails, the
    // zeroed status reads as mode 0.
    struct stat status
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

} // namespace

// Each private slot is one test, run by QTest::qExec in the order declared. A slot named x_data
// supplies the rows for x, which reads them with QFETCH. Nearly every test makes its own
// QTemporaryDir, so each one starts from a fresh tree.
class TestKXAdditions : public QObject
{
    Q_OBJECT

private slots:
    void rootPaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("root");
        // The expected root is the deepest folder that holds every item. For two siblings under
        // /A/B and /A/C that is /A.
        QTest::newRow("siblings") << QStringList{u"/A/B/x.txt"_qs, u"/A/C/y.txt"_qs} << u"/A"_qs;
        // A single path gives its parent folder, never the item itself.
        QTest::newRow("one") << QStringList{u"/A/B/x.txt"_qs} << u"/A/B"_qs;
        // "/A/b" and "/A/bc" share the string "/A/b", yet the root is cut at a whole path
        // component and is "/A".
        QTest::newRow("shared prefix is not a folder") << QStringList{u"/A/b/c.txt"_qs, u"/A/bc/d.txt"_qs} << u"/A"_qs;
        QTest::newRow("nothing shared") << QStringList{u"/x/1"_qs, u"/y/2"_qs} << u"/"_qs;
        // With "/A/B" listed first, the root stops at its parent "/A", even though "/A/B" itself
        // holds the second path.
        QTest::newRow("never deeper than the first's parent") << QStringList{u"/A/B"_qs, u"/A/B/c"_qs} << u"/A"_qs;
        QTest::newRow("same folder") << QStringList{u"/A/B/x"_qs, u"/A/B/y"_qs, u"/A/B/z"_qs} << u"/A/B"_qs;
        QTest::newRow("top level") << QStringList{u"/x"_qs} << u"/"_qs;
        // The trailing slash of "/A/B/" does not make it count one level deeper: the root is still
        // "/A".
        QTest::newRow("trailing slash") << QStringList{u"/A/B/"_qs, u"/A/C"_qs} << u"/A"_qs;
        // No URLs at all give an empty string.
        QTest::newRow("none") << QStringList{} << QString();
    }

    void rootPaths()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, root);
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        // Each local path is turned into a file URL first. The result comes back as a plain path
        // string.
        const QString result = KXAdditions::com_nimbrel_vaultine_rootPathForURLs(urls);
        QCOMPARE(result, root);
        QVERIFY(!result.isNull()); // "" rather than nothing
    }

    void freeNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<quint64>("n");
        QTest::addColumn<QString>("candidate");
        // The number goes after a space, before the extension.
        QTest::newRow("file") << u"/d/report.vault"_qs << quint64(2) << u"/d/report 2.vault"_qs;
        QTest::newRow("third") << u"/d/report.vault"_qs << quint64(3) << u"/d/report 3.vault"_qs;
        QTest::newRow("folder") << u"/d/Photos"_qs << quint64(2) << u"/d/Photos 2"_qs;
        // Only the last extension is split off: "a.tar.gz" with n 2 becomes "a.tar 2.gz".
        QTest::newRow("two dots") << u"/d/a.tar.gz"_qs << quint64(2) << u"/d/a.tar 2.gz"_qs;
        // A leading dot does not start an extension, so ".profile" gets its number at the end.
        QTest::newRow("hidden") << u"/d/.profile"_qs << quint64(2) << u"/d/.profile 2"_qs;
        // A dot in the parent folder's name is not taken for the item's extension.
        QTest::newRow("dotted folder") << u"/d.x/Photos"_qs << quint64(2) << u"/d.x/Photos 2"_qs;
    }

    void freeNames()
    {
        QFETCH(QString, path);
        QFETCH(quint64, n);
        QFETCH(QString, candidate);
        QCOMPARE(KXAdditions::freeNameCandidate(path, n), candidate);
    }

    // The walk handler gets each path, whether it is the walk's root, its size, and a stop flag it
    // may set.
    void walk()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + u"/tree"_qs;
        makeTree(root);
        QStringList seen;
        QList<bool> roots;
        QMap<QString, qint64> sizes;
        QVERIFY(KXAdditions::com_nimbrel_vaultine_FTSWalkAtPathHandler(
            root, [&](const QString &path, bool isRoot, qint64 size, bool &) {
                seen << path.mid(root.size());
                roots << isRoot;
                sizes.insert(path.mid(root.size()), size);
            }));
        // The root is reported first, as the empty relative path, and it is the only entry flagged
        // as the root.
        QCOMPARE(seen.first(), QString());
        QCOMPARE(roots.count(true), 1);
        QVERIFY(roots.first());
        // The list is sorted before it is compared, because only the pre-order relation is pinned
        // down, not the order of siblings.
        QStringList sorted = seen;
        sorted.sort();
        QCOMPARE(sorted, QStringList({u""_qs, u"/a.txt"_qs, u"/empty"_qs, u"/link"_qs, u"/sub"_qs, u"/sub/b.bin"_qs,
                                      u"/sub/deeper"_qs, u"/sub/deeper/c.txt"_qs}));
        // Pre-order: a folder comes before its content.
        QVERIFY(seen.indexOf(u"/sub"_qs) < seen.indexOf(u"/sub/b.bin"_qs));
        QCOMPARE(sizes.value(u"/sub/b.bin"_qs), qint64(70000));
        QCOMPARE(sizes.value(u"/link"_qs), qint64(5)); // the link's own size, not followed

        // Setting stop on the first entry ends the walk there. The handler runs once, and the walk
        // still returns true.
        int calls = 0;
        QVERIFY(KXAdditions::com_nimbrel_vaultine_FTSWalkAtPathHandler(root,
                                                                       [&](const QString &, bool, qint64, bool &stop) {
                                                                           ++calls;
                                                                           stop = true;
                                                                       }));
        QCOMPARE(calls, 1);
        // An empty handler is allowed and the walk succeeds. An empty path or a missing path makes
        // the walk fail.
        QVERIFY(KXAdditions::com_nimbrel_vaultine_FTSWalkAtPathHandler(root, {}));
        QVERIFY(!KXAdditions::com_nimbrel_vaultine_FTSWalkAtPathHandler(QString(), {}));
        QVERIFY(!KXAdditions::com_nimbrel_vaultine_FTSWalkAtPathHandler(dir.path() + u"/missing"_qs, {}));

        // A single file is a walk of one entry.
        seen.clear();
        // The file's path is reported as it is, and nothing else is.
        QVERIFY(KXAdditions::com_nimbrel_vaultine_FTSWalkAtPathHandler(
            root + u"/a.txt"_qs, [&](const QString &path, bool, qint64, bool &) { seen << path; }));
        QCOMPARE(seen, QStringList{root + u"/a.txt"_qs});
    }

    void readability()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + u"/tree"_qs;
        makeTree(root);
        // A dangling link does not fail the check, since the check does not follow links.
        QVERIFY(QFile::link(u"/nonexistent/target"_qs, root + u"/dangling"_qs));
        // failed starts as a marker, so the test sees that success clears it to an empty string
        // rather than leaving it alone.
        QString failed = u"unchanged"_qs;
        QVERIFY(KXAdditions::vl_checkSourceReadabilityFailedFile(QUrl::fromLocalFile(root), &failed));
        QCOMPARE(failed, QString());
        // A missing source fails the check and puts its own path in failed.
        QVERIFY(
            !KXAdditions::vl_checkSourceReadabilityFailedFile(QUrl::fromLocalFile(dir.path() + u"/gone"_qs), &failed));
        QCOMPARE(failed, dir.path() + u"/gone"_qs);

        // Mode 0 makes b.bin unreadable, but the superuser can read it anyway. That is why the
        // test steps down to an ordinary user, given dir, and skips when it cannot.
        QVERIFY(::chmod(QFile::encodeName(root + u"/sub/b.bin"_qs).constData(), 0) == 0);
        UnprivilegedScope unprivileged({dir.path()});
        if (!unprivileged.isEffective())
            QSKIP("cannot step down from the superuser");
        QVERIFY(!KXAdditions::vl_checkSourceReadabilityFailedFile(QUrl::fromLocalFile(root), &failed));
        QCOMPARE(failed, root + u"/sub/b.bin"_qs);
        // A null pointer for failed is accepted; only the result is given.
        QVERIFY(!KXAdditions::vl_checkSourceReadabilityFailedFile(QUrl::fromLocalFile(root), nullptr));
    }

    // Items refused for what they are, not for their permissions: the check names them with
    // the reason, so that no one is told to look at permissions that are fine.
    void readabilityNamesRefusedItemsWithTheirReason_data()
    {
        using Reason = VLItemRefusal::Reason;
        QTest::addColumn<int>("kind"); // -1: a source named not UTF-8, -2: one in a folder so named
        QTest::addColumn<int>("reason");
        QTest::newRow("another disk inside") << int(RefusedItems::Kind::OtherDisk) << int(Reason::OnAnotherDisk);
        QTest::newRow("a folder bound inside") << int(RefusedItems::Kind::BoundFolder) << int(Reason::OnAnotherDisk);
        QTest::newRow("a source named not UTF-8") << -1 << int(Reason::NameNotUtf8);
        QTest::newRow("a source in a folder named not UTF-8") << -2 << int(Reason::NameNotUtf8);
    }
    void readabilityNamesRefusedItemsWithTheirReason()
    {
        QFETCH(int, kind);
        QFETCH(int, reason);
        QTemporaryDir dir;
        const QString root = dir.path() + u"/tree"_qs;
        QVERIFY(QDir().mkpath(root));
        // Names that are not UTF-8 are beyond QDir's removal.
        const auto removeTree = qScopeGuard([&root] { RefusedItems::removeTree(root); });
        QString source = root;
        QString named;
        RefusedItems::Made made;
        // A Kind from RefusedItems builds a refused item under root and says which path the check
        // must name. made.skip holds the reason when this machine cannot build it.
        if (kind >= 0) {
            made = RefusedItems::make(RefusedItems::Kind(kind), root);
            if (made.skip)
                QSKIP(made.skip);
            named = made.named;
        } else {
            // The program has such a path only decoded, and it names nothing on disk.
            const QByteArray folder = QFile::encodeName(root) + (kind == -1 ? "" : "/caf\xe9");
            const QByteArray file = folder + (kind == -1 ? "/caf\xe9.txt" : "/menu.txt");
            if (kind == -2 && ::mkdir(folder.constData(), 0755) != 0)
                QSKIP("the file system refuses a name that is not UTF-8");
            // O_EXCL makes the call fail rather than open something already there. Any failure
            // here is taken to mean the file system refused the name, so the test skips.
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                QSKIP("the file system refuses a name that is not UTF-8");
            ::close(fd);
            source = QFile::decodeName(file);
            // What failed must hold: the file for -1, and for -2 the folder, which is where the
            // path first stops matching the disk.
            named = QFile::decodeName(kind == -1 ? file : folder);
        }
        QString failed;
        // refusal starts as a plain EIO, so the test sees the check overwrite it with an error
        // that carries the reason.
        VLError refusal = VLError::posix(EIO);
        QVERIFY(!KXAdditions::vl_checkSourceReadabilityFailedFile(QUrl::fromLocalFile(source), &failed, {}, &refusal));
        // reasonOf reads the reason back from the error. The row's reason must match it exactly.
        QCOMPARE(failed, named);
        QCOMPARE(VLItemRefusal::reasonOf(refusal), std::optional(VLItemRefusal::Reason(reason)));

        // A path that names nothing for no such reason is only missing.
        const QString missing = QFile::decodeName(QFile::encodeName(root) + "/gone\xe9.txt");
        // The path is built the same way under root, but no such reason applies to it.
        QVERIFY(!KXAdditions::vl_checkSourceReadabilityFailedFile(QUrl::fromLocalFile(missing), &failed, {}, &refusal));
        QCOMPARE(failed, missing);
        // refusal ends up empty, so the reason from the call before does not carry over to this
        // one.
        QVERIFY(!refusal);
    }

    // An entry listed and gone before its status is read was never part of the tree: the check
    // passes over it with a log line. One that is there and cannot be read still fails it.
    void readabilityPassesOverEntriesGoneOnceListed_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a file") << false;
        QTest::newRow("a folder") << true;
    }
    void readabilityPassesOverEntriesGoneOnceListed()
    {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString root = dir.path() + u"/tree"_qs;
        makeTree(root);
        // The entry that disappears sits in sub, the folder the hook watches. Its name differs
        // between the two rows.
        const QString gone = root + (folder ? u"/sub/gone"_qs : u"/sub/gone.tmp"_qs);
        if (folder)
            writeFile(gone + u"/inner.txt"_qs, "inner");
        else
            writeFile(gone, "temporary");
        const QByteArray listed = QFile::encodeName(root + u"/sub"_qs);
        // The hook runs at each step of a folder listing. Once sub's names have been read it
        // removes the entry, so the check meets a listed name whose status can no longer be read.
        // Comparing the native bytes keeps the match exact.
        platform::setFolderListingHook([&](const QByteArray &native, platform::FolderListingStep step) {
            if (native == listed && step == platform::FolderListingStep::NamesRead) {
                if (folder)
                    QDir(gone).removeRecursively();
                else
                    QFile::remove(gone);
            }
        });
        QStringList lines;
        // Log lines are captured so the line naming the vanished entry can be counted.
        platform::setLogSink([&](const QString &line) { lines << line; });
        // Both hooks are process-wide. The guard clears them on every way out of the test, so
        // later tests run without them.
        const auto restore = qScopeGuard([] {
            platform::setFolderListingHook({});
            platform::setLogSink({});
        });
        QString failed = u"unchanged"_qs;
        QVERIFY(KXAdditions::vl_checkSourceReadabilityFailedFile(QUrl::fromLocalFile(root), &failed));
        QCOMPARE(failed, QString());
        // Exactly one log line mentions the vanished path, and the check still succeeds.
        QCOMPARE(lines.filter(gone).size(), 1);
    }

    // An entry renamed in its folder, or one whose folder is renamed, is still in the tree: the
    // check neither fails on it nor says that it was left out. (The walk that adds the tree meets
    // it where it is, or fails naming it.)
    void readabilityDoesNotTakeRenamedEntriesForGone_data()
    {
        QTest::addColumn<QString>("renamed");
        QTest::newRow("a file renamed in its folder") << u"/sub/moving.tmp"_qs;
        QTest::newRow("a folder renamed") << u"/sub/moving"_qs;
        QTest::newRow("the folder it is in renamed") << u"/sub"_qs;
    }
    void readabilityDoesNotTakeRenamedEntriesForGone()
    {
        QFETCH(QString, renamed);
        QTemporaryDir dir;
        const QString root = dir.path() + u"/tree"_qs;
        // sub holds a file and a folder that may move, plus z.txt, which stays where it is.
        writeFile(root + u"/sub/moving.tmp"_qs, "moving");
        writeFile(root + u"/sub/moving/inner.txt"_qs, "inner");
        writeFile(root + u"/sub/z.txt"_qs, "z");
        const QByteArray listed = QFile::encodeName(root + u"/sub"_qs);
        bool moved = false;
        platform::setFolderListingHook([&](const QByteArray &native, platform::FolderListingStep step) {
            // moved becomes true on the first rename that works, so later listings of sub do not
            // rename again. In the "/sub" row, the folder being listed is itself renamed while the
            // check runs.
            if (native == listed && step == platform::FolderListingStep::NamesRead && !moved)
                moved = QFile::rename(root + renamed, root + renamed + u"-renamed"_qs);
        });
        QStringList lines;
        platform::setLogSink([&](const QString &line) { lines << line; });
        const auto restore = qScopeGuard([] {
            platform::setFolderListingHook({});
            platform::setLogSink({});
        });
        QString failed = u"unchanged"_qs;
        // The check must succeed, and the rename must have happened during it.
        QVERIFY(KXAdditions::vl_checkSourceReadabilityFailedFile(QUrl::fromLocalFile(root), &failed));
        QVERIFY(moved);
        QCOMPARE(failed, QString());
        // No log line may say an entry was left out. On failure every captured line is printed.
        QVERIFY2(lines.filter(u"left out"_qs).isEmpty(), qPrintable(lines.join(u'\n')));
    }

    void unreadableFolders()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + u"/tree"_qs;
        writeFile(root + u"/locked/inside.txt"_qs, "hidden");
        writeFile(root + u"/open.txt"_qs, "open");
        // Mode 0 on locked stops anyone but the superuser from listing it. The guard gives it 0755
        // back so the temporary folder can be removed.
        QVERIFY(::chmod(QFile::encodeName(root + u"/locked"_qs).constData(), 0) == 0);
        // The guard is declared after dir, so it runs before QTemporaryDir removes the tree.
        const auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(root + u"/locked"_qs).constData(), 0755); });
        QDir().mkpath(dir.path() + u"/out"_qs);
        UnprivilegedScope unprivileged({dir.path()});
        if (!unprivileged.isEffective())
            QSKIP("cannot step down from the superuser");

        // The walk gives the folder once, as any entry, and is not ended by it.
        QStringList seen;
        // The walk reports locked but cannot list inside.txt, and it still returns true.
        QVERIFY(KXAdditions::com_nimbrel_vaultine_FTSWalkAtPathHandler(
            root, [&](const QString &path, bool, qint64, bool &) { seen << path.mid(root.size()); }));
        seen.sort();
        QCOMPARE(seen, QStringList({u""_qs, u"/locked"_qs, u"/open.txt"_qs}));

        // A transfer cannot carry it over, so it fails and leaves nothing behind.
        for (const quint64 type : {quint64(1), quint64(2), quint64(4)}) {
            TransferRecorder recorder;
            KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(root),
                                                                    QUrl::fromLocalFile(dir.path() + u"/out/tree"_qs),
                                                                    0, type, recorder.handler());
            QVERIFY(recorder.waitForFinal());
            // Exactly one report, the failure, with no Started report before it.
            QCOMPARE(recorder.states(), QList<quint64>{KXAdditions::TransferFailed});
            const VLError error = recorder.last().information.value(KXAdditions::errorKey).value<VLError>();
            QCOMPARE(error.domain(), VLError::posixDomain);
            QCOMPARE(error.code(), qint64(EACCES));
            // Nothing of the partial tree is left at the destination, and the readable part of the
            // source is untouched.
            QVERIFY(!QFileInfo::exists(dir.path() + u"/out/tree"_qs));
            QCOMPARE(readFile(root + u"/open.txt"_qs), QByteArray("open"));
        }
    }

    void libraryPathsAndWorkFolders()
    {
        const QUrl library = KXAdditions::com_nimbrel_vaultine_userLibraryURL();
        QCOMPARE(library.toLocalFile(), platform::libraryPath());
        // The temporary folder's URL ends with a slash, which marks it as a folder.
        QCOMPARE(KXAdditions::vl_tempDirectory().toLocalFile(), platform::libraryPath() + u"/Temp/"_qs);

        // Two calls must create two different folders.
        const QString first = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        const QString second = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        // Both folders are created directly inside the Temp folder of the library path.
        QCOMPARE(QFileInfo(first).path(), platform::libraryPath() + u"/Temp"_qs);
        // The folder's name must be an uppercase UUID in hex groups of 8-4-4-4-12, anchored at
        // both ends.
        const QRegularExpression uuid(u"\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"_qs);
        QVERIFY(uuid.match(QFileInfo(first).fileName()).hasMatch());
        // The new folder and Temp are both mode 0700, so only their owner may enter them.
        QCOMPARE(modeOf(first), mode_t(0700));
        QCOMPARE(modeOf(QFileInfo(first).path()), mode_t(0700));
        // A new work folder starts out empty.
        QVERIFY(QDir(first).isEmpty());
        QDir(first).removeRecursively();
        QDir(second).removeRecursively();

        const QString home = KXAdditions::com_nimbrel_vaultine_homeDir();
        QVERIFY(!home.isEmpty());
        QVERIFY(QFileInfo(home).isAbsolute());
        // A second call returns the same home path.
        QCOMPARE(KXAdditions::com_nimbrel_vaultine_homeDir(), home);
    }

    void fileCopy()
    {
        QTemporaryDir dir;
        const QString source = dir.path() + u"/source.bin"_qs;
        // 3 MiB plus 17 bytes makes three full 1 MiB chunks and a 17-byte tail. The pattern i*31 %
        // 251 repeats every 251 bytes, which does not divide 1 MiB, so a chunk written at the
        // wrong offset would not match.
        QByteArray content(3 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 31 % 251);
        writeFile(source, content);
        QVERIFY(::chmod(QFile::encodeName(source).constData(), 0640) == 0);

        QList<qint64> chunks;
        VLError error;
        const QString copy = dir.path() + u"/copy.bin"_qs;
        QVERIFY(KXAdditions::vl_atomicFileCopyAtPathToPathErrorProgressHandler(
            source, copy, &error, [&](qint64 written, bool &) { chunks << written; }));
        QCOMPARE(readFile(copy), content);
        // The progress handler gets each chunk's size, not a running total: 1048576 three times,
        // then 17.
        QCOMPARE(chunks, QList<qint64>({1048576, 1048576, 1048576, 17}));
        QCOMPARE(modeOf(copy), mode_t(0640)); // metadata carried along

        // Nothing is written into a file that is there already: the copy is refused, and nothing of
        // it is left beside it.
        const QString longer = dir.path() + u"/longer.bin"_qs;
        // longer holds 5 MiB, so writing "short" into it in place would leave most of its old
        // bytes behind. Instead the copy must be refused with EEXIST and all 5 MiB kept.
        writeFile(longer, QByteArray(5 * 1024 * 1024, 'x'));
        writeFile(dir.path() + u"/short"_qs, "short");
        QVERIFY(!KXAdditions::vl_atomicFileCopyAtPathToPathErrorProgressHandler(dir.path() + u"/short"_qs, longer,
                                                                                &error, {}));
        QCOMPARE(error.code(), qint64(EEXIST));
        QCOMPARE(readFile(longer), QByteArray(5 * 1024 * 1024, 'x'));
        // No entry with the hidden prefix may remain beside it.
        QCOMPARE(QDir(dir.path()).entryList({u".vaultine-*"_qs}, QDir::AllEntries | QDir::Hidden), QStringList());

        // Stopping still counts as success, with what was written so far.
        const QString stopped = dir.path() + u"/stopped.bin"_qs;
        QVERIFY(KXAdditions::vl_atomicFileCopyAtPathToPathErrorProgressHandler(
            source, stopped, &error, [](qint64, bool &stop) { stop = true; }));
        // Stopping after the first chunk leaves exactly 1 MiB under the destination's name.
        QCOMPARE(QFileInfo(stopped).size(), qint64(1048576));

        // A missing source fails with ENOENT in the POSIX domain.
        QVERIFY(!KXAdditions::vl_atomicFileCopyAtPathToPathErrorProgressHandler(dir.path() + u"/missing"_qs, copy,
                                                                                &error, {}));
        QCOMPARE(error.domain(), VLError::posixDomain);
        QCOMPARE(error.code(), qint64(ENOENT));
    }

    // A copy onto a full disk fails as such, and leaves nothing of itself there.
    void fileCopyOntoAFullDevice()
    {
        QTemporaryDir dir;
        const QString small = dir.path() + u"/small"_qs;
        // A 256 KiB tmpfs is mounted under the temporary folder. Without the rights to mount one,
        // the test skips and gives the reason.
        const SmallTmpfs disk(small, 256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.reason()));
        // The 1 MiB source is four times the size of the disk.
        writeFile(dir.path() + u"/source"_qs, QByteArray(1024 * 1024, 's'));
        VLError error;
        QVERIFY(!KXAdditions::vl_atomicFileCopyAtPathToPathErrorProgressHandler(dir.path() + u"/source"_qs,
                                                                                small + u"/copy"_qs, &error, {}));
        QCOMPARE(error.domain(), VLError::posixDomain);
        QCOMPARE(error.code(), qint64(ENOSPC));
        // The disk is left empty, hidden entries included.
        QCOMPARE(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void transferTypes_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("keepsSource");
        for (const bool folder : {false, true}) {
            const char *kind = folder ? "folder" : "file";
            // Each type number from 0 to 4 is tried with a file and with a folder. keepsSource is
            // true only for the two copies, 1 and 4.
            QTest::addRow("move, %s", kind) << quint64(0) << folder << false;
            QTest::addRow("copy, %s", kind) << quint64(1) << folder << true;
            QTest::addRow("move entries, %s", kind) << quint64(2) << folder << false;
            QTest::addRow("move across volumes, %s", kind) << quint64(3) << folder << false;
            QTest::addRow("copy with progress, %s", kind) << quint64(4) << folder << true;
        }
    }

    void transferTypes()
    {
        QFETCH(quint64, type);
        QFETCH(bool, folder);
        QFETCH(bool, keepsSource);
        QTemporaryDir dir;
        const QString source = dir.path() + (folder ? u"/Photos"_qs : u"/report.vault"_qs);
        if (folder)
            makeTree(source);
        else
            writeFile(source, "container bytes");
        // Modes 0750 and 0604 differ from the defaults, so the later check that the destination
        // keeps its mode shows something.
        QVERIFY(::chmod(QFile::encodeName(source).constData(), folder ? 0750 : 0604) == 0);
        // Taken before the transfer, because the moves take the source away.
        const auto expected = describe(source);
        QDir().mkpath(dir.path() + u"/out"_qs);
        const QString destination = dir.path() + u"/out/"_qs + QFileInfo(source).fileName();

        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), 0, type, recorder.handler());
        // The mode argument is 0 and the destination does not exist yet.
        QVERIFY(recorder.waitForFinal());
        // One final report; a slow machine may add the progress reports of a longer transfer before it.
        const QList<quint64> states = recorder.states();
        QCOMPARE(states.count(KXAdditions::TransferFinished), 1);
        QCOMPARE(states.last(), quint64(KXAdditions::TransferFinished));
        // Every report before the last must be Started or Progress.
        for (qsizetype i = 0; i + 1 < states.size(); ++i)
            QVERIFY(states[i] == KXAdditions::TransferStarted || states[i] == KXAdditions::TransferProgress);
        QCOMPARE(recorder.last().information.value(KXAdditions::destinationURLKey).toUrl(),
                 QUrl::fromLocalFile(destination));
        // No report may have run on the main thread.
        QVERIFY(!recorder.anyOnMain());
        QCOMPARE(describe(destination), expected);
        QCOMPARE(modeOf(destination), mode_t(folder ? 0750 : 0604));
        QCOMPARE(QFileInfo::exists(source), keepsSource);
        if (keepsSource)
            QCOMPARE(describe(source), expected);
        // A copied or moved tree keeps its link as a link.
        if (folder)
            QVERIFY(QFileInfo(destination + u"/link"_qs).isSymLink());
    }

    void freeNameMode_data()
    {
        QTest::addColumn<quint64>("type");
        // One row for each type from 0 to 4. The row name prints the number with %llu.
        for (quint64 type = 0; type <= 4; ++type)
            QTest::addRow("type %llu", type) << type;
    }

    void freeNameMode()
    {
        QFETCH(quint64, type);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/in/report.vault"_qs;
        writeFile(source, "new");
        // "report.vault" and "report 2.vault" are already taken, so the free name is number 3, the
        // same name freeNameCandidate gives for n 3.
        writeFile(dir.path() + u"/out/report.vault"_qs, "first");
        writeFile(dir.path() + u"/out/report 2.vault"_qs, "second");
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(dir.path() + u"/out/report.vault"_qs),
            KXAdditions::TransferFreeName, type, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFinished));
        // The final report's destination says which name was taken.
        QCOMPARE(recorder.last().information.value(KXAdditions::destinationURLKey).toUrl(),
                 QUrl::fromLocalFile(dir.path() + u"/out/report 3.vault"_qs));
        QCOMPARE(readFile(dir.path() + u"/out/report 3.vault"_qs), QByteArray("new"));
        QCOMPARE(readFile(dir.path() + u"/out/report.vault"_qs), QByteArray("first"));
        QCOMPARE(readFile(dir.path() + u"/out/report 2.vault"_qs), QByteArray("second"));
    }

    void freeNamesAreTakenWithoutARace()
    {
        // Many transfers to one name at once: each gets its own name, none is written over.
        QTemporaryDir dir;
        constexpr int count = 12;
        // TransferRecorder holds a mutex and a semaphore and cannot be copied or moved, so each
        // one lives behind a shared_ptr. Its handler keeps its address, and that address must not
        // change.
        QList<std::shared_ptr<TransferRecorder>> recorders;
        for (int i = 0; i < count; ++i) {
            writeFile(dir.path() + u"/in/"_qs + QString::number(i), QByteArray::number(i));
            recorders << std::make_shared<TransferRecorder>();
        }
        QDir().mkpath(dir.path() + u"/out"_qs);
        platform::DispatchGroup group;
        for (int i = 0; i < count; ++i) {
            // Each transfer starts from its own task on the default queue, so all twelve compete
            // for a name at once. i is copied into each task, and the rest is captured by
            // reference, which stays valid until group.wait returns.
            group.async(platform::QueuePriority::Default, [&, i] {
                KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
                    QUrl::fromLocalFile(dir.path() + u"/in/"_qs + QString::number(i)),
                    QUrl::fromLocalFile(dir.path() + u"/out/item.txt"_qs), KXAdditions::TransferFreeName,
                    i % 2 ? KXAdditions::TransferCopy : KXAdditions::TransferMove, recorders[i]->handler());
            });
        }
        // Returns once the tasks that start the transfers have run. Reports may still follow,
        // which is why each recorder is waited on below.
        group.wait();
        QSet<QString> names;
        QSet<QByteArray> contents;
        for (int i = 0; i < count; ++i) {
            QVERIFY(recorders[i]->waitForFinal());
            QCOMPARE(recorders[i]->last().state, quint64(KXAdditions::TransferFinished));
            const QString path =
                recorders[i]->last().information.value(KXAdditions::destinationURLKey).toUrl().toLocalFile();
            names << path;
            // Each taken name holds the content of its own source, so no transfer wrote over
            // another.
            QCOMPARE(readFile(path), QByteArray::number(i));
            contents << readFile(path);
        }
        // Twelve distinct names and twelve files in out: no two transfers ended up with the same
        // name.
        QCOMPARE(names.size(), count);
        QCOMPARE(QDir(dir.path() + u"/out"_qs).entryList(QDir::Files).size(), count);
    }

    void replaceAndRefuse()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + u"/in/a.txt"_qs, "new");
        writeFile(dir.path() + u"/out/a.txt"_qs, "old");
        const QUrl source = QUrl::fromLocalFile(dir.path() + u"/in/a.txt"_qs);
        const QUrl destination = QUrl::fromLocalFile(dir.path() + u"/out/a.txt"_qs);

        // Neither replace nor free name: an existing destination fails and stays as it was.
        for (const quint64 type : {quint64(0), quint64(1), quint64(4)}) {
            TransferRecorder refused;
            KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(source, destination, 0, type, refused.handler());
            QVERIFY(refused.waitForFinal());
            QCOMPARE(refused.last().state, quint64(KXAdditions::TransferFailed));
            QCOMPARE(refused.last().information.value(KXAdditions::errorKey).value<VLError>().code(), qint64(EEXIST));
            QCOMPARE(readFile(destination.toLocalFile()), QByteArray("old"));
            // The source stays even for type 0, the move.
            QVERIFY(QFileInfo::exists(source.toLocalFile()));
        }

        // Replace a folder by a file.
        writeFile(dir.path() + u"/out/folder/inner"_qs, "inner");
        TransferRecorder replaced;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            source, QUrl::fromLocalFile(dir.path() + u"/out/folder"_qs), KXAdditions::TransferReplace,
            KXAdditions::TransferCopyWithProgress, replaced.handler());
        QVERIFY(replaced.waitForFinal());
        QCOMPARE(replaced.last().state, quint64(KXAdditions::TransferFinished));
        QCOMPARE(readFile(dir.path() + u"/out/folder"_qs), QByteArray("new"));

        // A replacing move: the new content is under the name and the source is gone.
        TransferRecorder moved;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(source, destination, KXAdditions::TransferReplace,
                                                                KXAdditions::TransferMove, moved.handler());
        QVERIFY(moved.waitForFinal());
        QCOMPARE(moved.last().state, quint64(KXAdditions::TransferFinished));
        QCOMPARE(readFile(destination.toLocalFile()), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(source.toLocalFile()));

        // Unknown types only report the end.
        TransferRecorder unknown;
        // Type 9 is tried with an existing file as the source. The states are read without
        // waiting, so its lone Finished report must come before the call returns, and nothing is
        // moved.
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(destination, QUrl::fromLocalFile(dir.path() + u"/x"_qs),
                                                                KXAdditions::TransferReplace, 9, unknown.handler());
        QCOMPARE(unknown.states(), QList<quint64>{KXAdditions::TransferFinished});
        QVERIFY(QFileInfo::exists(destination.toLocalFile()));
        QVERIFY(!QFileInfo::exists(dir.path() + u"/x"_qs));
    }

    void replaceThatFailsOrIsCancelledKeepsTheOldItem_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::addColumn<bool>("cancel");
        // Cancel rows ask to stop at every cancellable report. Full-target rows let the 1 MiB
        // file-size limit fail the 8 MiB copy.
        QTest::newRow("copy with progress, cancelled") << quint64(4) << true;
        QTest::newRow("move across volumes, cancelled") << quint64(3) << true;
        QTest::newRow("copy with progress, full target") << quint64(4) << false;
        QTest::newRow("plain copy, full target") << quint64(1) << false;
    }

    void replaceThatFailsOrIsCancelledKeepsTheOldItem()
    {
        QFETCH(quint64, type);
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/in/big.bin"_qs;
        // An 8 MiB source against an old file, and in the second pass against an old folder.
        writeFile(source, QByteArray(8 * 1024 * 1024, 'n'));
        writeFile(dir.path() + u"/out/big.bin"_qs, "old");
        writeFile(dir.path() + u"/out/tree/inner.txt"_qs, "old tree");

        // Slow enough that progress reports (after their 0.25 s delay) arrive mid-copy.
        KXAdditions::setCopyChunkHook([](const QString &, quint64) { std::this_thread::sleep_for(60ms); });
        // The hook is process-wide. The guard clears it when the test ends.
        const auto clearHook = qScopeGuard([] { KXAdditions::setCopyChunkHook({}); });
        rlimit previous{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous) == 0);
        // With SIGXFSZ ignored, a write past the file-size limit fails with EFBIG instead of
        // ending the process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (!cancel) {
            rlimit limited = previous;
            // The 1 MiB limit applies to every file this process writes while it holds. That is
            // why it is set only after the source has been written.
            limited.rlim_cur = 1024 * 1024;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        }
        // Restores the old limit and the old signal handler on every way out, a failed check
        // included.
        const auto restoreLimit = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, oldHandler);
        });

        for (const QString &name : {u"big.bin"_qs, u"tree"_qs}) {
            // The whole out folder, hidden entries included, is captured before each pass.
            const auto before = describe(dir.path() + u"/out"_qs);
            TransferRecorder recorder;
            KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
                QUrl::fromLocalFile(source), QUrl::fromLocalFile(dir.path() + u"/out/"_qs + name),
                KXAdditions::TransferReplace, type, recorder.handler([cancel](const Report &) { return cancel; }));
            // A cancelled transfer sends no final report, so the test waits for the queue to empty
            // in every row.
            recorder.waitForQueue();
            const QList<quint64> states = recorder.states();
            QVERIFY(!states.contains(KXAdditions::TransferFinished));
            // Only the full-target rows report a failure. Cancelled rows end with no final report,
            // after at least one progress report.
            QCOMPARE(states.contains(KXAdditions::TransferFailed), !cancel);
            if (cancel)
                QVERIFY(states.contains(KXAdditions::TransferProgress));
            // The old item is back under its name, and nothing else is left in the folder.
            QCOMPARE(describe(dir.path() + u"/out"_qs), before);
            QCOMPARE(QDir(dir.path() + u"/out"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList({u"big.bin"_qs, u"tree"_qs}));
            // The 8 MiB source is left as it was, even by the move across volumes.
            QCOMPARE(QFileInfo(source).size(), qint64(8 * 1024 * 1024));
        }
    }

    // A disk that cannot swap two folders in one step has the old folder step aside for the one
    // rename that gives the new item its name. When that rename fails and the old item cannot go
    // back under its name (taken meanwhile, or no rename works at all), the failed report says
    // where it is: beside its name when it can be moved there, else under the hidden name it was
    // set aside at.
    void replaceThatCannotPutTheOldItemBackSaysWhere_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::addColumn<bool>("nameTaken"); // else every rename of the old item fails
        QTest::newRow("copy with progress, its name taken") << quint64(KXAdditions::TransferCopyWithProgress) << true;
        QTest::newRow("plain copy, no rename") << quint64(KXAdditions::TransferCopy) << false;
        QTest::newRow("move across volumes, no rename") << quint64(KXAdditions::TransferMoveAcrossVolumes) << false;
        QTest::newRow("move, its name taken") << quint64(KXAdditions::TransferMove) << true;
    }

    void replaceThatCannotPutTheOldItemBackSaysWhere()
    {
        QFETCH(quint64, type);
        QFETCH(bool, nameTaken);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/in/Photos"_qs;
        writeFile(source + u"/big.bin"_qs, QByteArray(3 * 1024 * 1024, 'n'));
        const auto expected = describe(source);
        const QString out = dir.path() + u"/out"_qs;
        const QString old = out + u"/Photos"_qs;
        writeFile(old + u"/old.txt"_qs, "old");

        // PutBackFault makes it impossible to put the old item back under its name, either by
        // taking the name or by failing every rename of the old item, as nameTaken chooses.
        const PutBackFault putBack(old, nameTaken);
        // An exchange of two items fails with EINVAL, as on a disk without the swap, and every
        // plain rename fails with EIO. So the new item can never take the name.
        KXAdditions::setNameTakingFaultHook(
            [](const QString &, const QString &, bool exchange) { return exchange ? EINVAL : EIO; });
        const auto clearHook = qScopeGuard([] { KXAdditions::setNameTakingFaultHook({}); });

        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(source), QUrl::fromLocalFile(old),
                                                                KXAdditions::TransferReplace, type, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        // The test waits for the final report and then for the queue, so nothing is still running
        // when the folder is listed.
        recorder.waitForQueue();
        QList<quint64> finalStates = recorder.states();
        // Started and Progress may or may not come. Once they are removed, exactly one Failed must
        // remain.
        finalStates.removeAll(quint64(KXAdditions::TransferStarted));
        finalStates.removeAll(quint64(KXAdditions::TransferProgress));
        QCOMPARE(finalStates, QList<quint64>{KXAdditions::TransferFailed});
        const VLError error = recorder.last().information.value(KXAdditions::errorKey).value<VLError>();
        // The error reported is the rename's EIO, not the EINVAL of the swap.
        QCOMPARE(error.code(), qint64(EIO));

        // replacedItemURLKey says where the old item is now. It must not be empty, and the old
        // content must be found there.
        const QString where = recorder.last().information.value(KXAdditions::replacedItemURLKey).toUrl().toLocalFile();
        QVERIFY2(!where.isEmpty(), "the failed report does not say where the old item is");
        QCOMPARE(readFile(where + u"/old.txt"_qs), QByteArray("old"));
        QStringList listed;
        if (nameTaken) {
            // With its name taken, the old item is moved beside it under the next free name,
            // "Photos 2", while "Photos" holds the file that took the name, which reads "another".
            QCOMPARE(where, out + u"/Photos 2"_qs);
            QCOMPARE(readFile(old), QByteArray("another"));
            listed = QStringList{u"Photos"_qs, u"Photos 2"_qs};
        } else {
            // When no rename works, the old item stays in out under the hidden name it was set
            // aside at.
            QVERIFY2(QFileInfo(where).fileName().startsWith(u".vaultine-replaced-"_qs), qPrintable(where));
            QCOMPARE(QFileInfo(where).path(), out);
            listed = QStringList{QFileInfo(where).fileName()};
            // It was tried back under its name, then beside it.
            QCOMPARE(putBack.renames(),
                     (QStringList{listed.first() + u" -> Photos"_qs, listed.first() + u" -> Photos 2"_qs}));
        }
        // Nothing of the new item is left, nor anything the report does not name; the source is
        // whole.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), listed);
        // The source is whole, even for the move types.
        QCOMPARE(describe(source), expected);
    }

    // Where the swap is missing, the old folder steps aside only for the rename of the new one, and
    // goes once that is done.
    void replaceWithoutASwapOfFolders()
    {
        QTemporaryDir dir;
        const QString source = dir.path() + u"/in/Photos"_qs;
        makeTree(source);
        const auto expected = describe(source);
        const QString old = dir.path() + u"/out/Photos"_qs;
        writeFile(old + u"/old.txt"_qs, "old");
        // Swaps fail with EINVAL, and every other rename works.
        KXAdditions::setNameTakingFaultHook(
            [](const QString &, const QString &, bool exchange) { return exchange ? EINVAL : 0; });
        const auto clearHook = qScopeGuard([] { KXAdditions::setNameTakingFaultHook({}); });
        // Both copy kinds run, one after the other; the second pass replaces the folder the first
        // one made.
        for (const quint64 type :
             {quint64(KXAdditions::TransferCopyWithProgress), quint64(KXAdditions::TransferCopy)}) {
            TransferRecorder recorder;
            KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
                QUrl::fromLocalFile(source), QUrl::fromLocalFile(old), KXAdditions::TransferReplace, type,
                recorder.handler());
            QVERIFY(recorder.waitForFinal());
            recorder.waitForQueue();
            QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFinished));
            QCOMPARE(describe(old), expected);
            // Only "Photos" is left: the folder set aside went once the new one had the name.
            QCOMPARE(QDir(dir.path() + u"/out"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{u"Photos"_qs});
        }
    }

    void replaceRemovesTheOldItemOnlyWhenDone()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + u"/in/a.txt"_qs, "new");
        writeFile(dir.path() + u"/out/a/inner.txt"_qs, "old");
        TransferRecorder recorder;
        // A file replaces a folder by a move across volumes, and the destination keeps the
        // folder's name.
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(dir.path() + u"/in/a.txt"_qs), QUrl::fromLocalFile(dir.path() + u"/out/a"_qs),
            KXAdditions::TransferReplace, KXAdditions::TransferMoveAcrossVolumes, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFinished));
        QCOMPARE(recorder.last().information.value(KXAdditions::destinationURLKey).toUrl(),
                 QUrl::fromLocalFile(dir.path() + u"/out/a"_qs));
        QCOMPARE(readFile(dir.path() + u"/out/a"_qs), QByteArray("new"));
        // Only "a" is left in out, and the source is gone.
        QCOMPARE(QDir(dir.path() + u"/out"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"a"_qs});
        QVERIFY(!QFileInfo::exists(dir.path() + u"/in/a.txt"_qs));

        // A name as long as the file system allows can still be replaced.
        const QString longName = QString(251, u'l') + u".txt"_qs;
        writeFile(dir.path() + u"/in/"_qs + longName, "new");
        writeFile(dir.path() + u"/out/"_qs + longName, "old");
        TransferRecorder longRecorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(dir.path() + u"/in/"_qs + longName),
            QUrl::fromLocalFile(dir.path() + u"/out/"_qs + longName), KXAdditions::TransferReplace,
            KXAdditions::TransferCopy, longRecorder.handler());
        QVERIFY(longRecorder.waitForFinal());
        QCOMPARE(longRecorder.last().state, quint64(KXAdditions::TransferFinished));
        QCOMPARE(readFile(dir.path() + u"/out/"_qs + longName), QByteArray("new"));
    }

    // A restored tree keeps its read-only folders; replacing it removes it whole, and nothing of
    // it stays behind under a hidden name.
    void replaceRemovesAReadOnlyTreeWhole_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::addColumn<bool>("unprivileged");
        for (const bool unprivileged : {false, true}) {
            const char *who = unprivileged ? "as a user" : "as it runs";
            QTest::addRow("move, %s", who) << quint64(KXAdditions::TransferMove) << unprivileged;
            QTest::addRow("copy, %s", who) << quint64(KXAdditions::TransferCopy) << unprivileged;
            QTest::addRow("copy with progress, %s", who)
                << quint64(KXAdditions::TransferCopyWithProgress) << unprivileged;
        }
    }

    void replaceRemovesAReadOnlyTreeWhole()
    {
        QFETCH(quint64, type);
        QFETCH(bool, unprivileged);
        QTemporaryDir dir;
        writeFile(dir.path() + u"/in/Photos/new.txt"_qs, "new");
        const QString old = dir.path() + u"/out/Photos"_qs;
        writeFile(old + u"/sub/deeper/old.txt"_qs, "old");
        writeFile(old + u"/top.txt"_qs, "old");
        // The folders are made 0555 and top.txt 0444, so only the superuser may delete inside them
        // until they are made writable again.
        for (const QString &folder : QStringList{old + u"/sub/deeper"_qs, old + u"/sub"_qs, old})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        QVERIFY(::chmod(QFile::encodeName(old + u"/top.txt"_qs).constData(), 0444) == 0);
        // An optional, so the step down happens only in the unprivileged rows and lasts to the end
        // of the test.
        std::optional<UnprivilegedScope> scope;
        if (unprivileged) {
            scope.emplace(QStringList{dir.path()});
            if (!scope->isEffective())
                QSKIP("cannot step down from the superuser");
        }
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(dir.path() + u"/in/Photos"_qs),
                                                                QUrl::fromLocalFile(old), KXAdditions::TransferReplace,
                                                                type, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        recorder.waitForQueue();
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFinished));
        QCOMPARE(readFile(old + u"/new.txt"_qs), QByteArray("new"));
        // The old content is gone entirely: Photos holds only new.txt, and out holds only Photos,
        // with no hidden remains.
        QCOMPARE(QDir(old).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"new.txt"_qs});
        QCOMPARE(QDir(dir.path() + u"/out"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Photos"_qs});
    }

    // A folder of another owner inside the old tree cannot be opened up: the replace is refused,
    // naming the item and what holds it, before anything is touched.
    void replaceOfAnItemThatCannotGoWholeIsRefusedFirst_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::addColumn<bool>("deep");
        QTest::newRow("move") << quint64(KXAdditions::TransferMove) << false;
        QTest::newRow("copy") << quint64(KXAdditions::TransferCopy) << false;
        QTest::newRow("copy with progress") << quint64(KXAdditions::TransferCopyWithProgress) << false;
        QTest::newRow("move across volumes, deep inside") << quint64(KXAdditions::TransferMoveAcrossVolumes) << true;
    }

    void replaceOfAnItemThatCannotGoWholeIsRefusedFirst()
    {
        QFETCH(quint64, type);
        QFETCH(bool, deep);
        // Only the superuser can build a tree with a folder of another owner; the test then steps
        // down to an ordinary user.
        if (::geteuid() != 0)
            QSKIP("needs the superuser to leave a folder of another owner in the old item");
        QTemporaryDir dir;
        writeFile(dir.path() + u"/in/Photos/new.txt"_qs, "new");
        const QString old = dir.path() + u"/out/Photos"_qs;
        // deep puts the folder three levels down, so the refusal must come from a walk of the
        // whole old tree, not only its top.
        const QString theirs = old + (deep ? u"/2024/summer/theirs"_qs : u"/theirs"_qs);
        writeFile(old + u"/mine.txt"_qs, "mine");
        writeFile(theirs + u"/old.txt"_qs, "old");
        QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 0555) == 0);
        // theirs is passed apart from dir, so that, as the test's own comment says, it stays a
        // folder of another owner.
        UnprivilegedScope unprivileged({dir.path()}, {theirs});
        if (!unprivileged.isEffective())
            QSKIP("cannot step down from the superuser");
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(dir.path() + u"/in/Photos"_qs),
                                                                QUrl::fromLocalFile(old), KXAdditions::TransferReplace,
                                                                type, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        recorder.waitForQueue();
        // Failed is the only report, with no Started, so the refusal comes before the transfer
        // begins.
        QCOMPARE(recorder.states(), QList<quint64>{KXAdditions::TransferFailed});
        const VLError error = recorder.last().information.value(KXAdditions::errorKey).value<VLError>();
        QCOMPARE(error.domain(), VLError::posixDomain);
        QCOMPARE(error.code(), qint64(EACCES));
        // The description names the item in curly quotes. The recovery suggestion must name the
        // blocking folder's full path in quotes and hold the system's text for EACCES.
        QCOMPARE(error.userInfo().value(VLError::localizedDescriptionKey).toString(),
                 u"\u201cPhotos\u201d cannot be replaced."_qs);
        const QString suggestion = error.userInfo().value(VLError::localizedRecoverySuggestionKey).toString();
        QVERIFY2(suggestion.contains(u'\u201c' + theirs + u'\u201d'), qPrintable(suggestion));
        QVERIFY2(suggestion.contains(platform::errorDescription(EACCES)), qPrintable(suggestion));
        // Nothing was touched: the old item whole where it was, the source in place, nothing hidden.
        QCOMPARE(readFile(old + u"/mine.txt"_qs), QByteArray("mine"));
        QCOMPARE(readFile(theirs + u"/old.txt"_qs), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(old + u"/new.txt"_qs));
        QCOMPARE(readFile(dir.path() + u"/in/Photos/new.txt"_qs), QByteArray("new"));
        QCOMPARE(QDir(dir.path() + u"/out"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Photos"_qs});
    }

    // A mount inside the old item shows what lives elsewhere, on another disk or (a bind mount)
    // on the same one: the replace is refused, naming it, before anything is touched, and what
    // it shows stays whole.
    void replaceOfAnItemHoldingAMountIsRefusedFirst_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::addColumn<bool>("sameDisk");
        for (const bool sameDisk : {false, true}) {
            const char *where = sameDisk ? "the same disk" : "another disk";
            QTest::addRow("move, %s", where) << quint64(KXAdditions::TransferMove) << sameDisk;
            QTest::addRow("copy with progress, %s", where)
                << quint64(KXAdditions::TransferCopyWithProgress) << sameDisk;
        }
    }

    void replaceOfAnItemHoldingAMountIsRefusedFirst()
    {
        QFETCH(quint64, type);
        QFETCH(bool, sameDisk);
        QTemporaryDir dir;
        // Declared after dir and before the mounts, this guard runs after the mount objects are
        // gone and before QTemporaryDir removes the tree. Nothing is then removed through a mount
        // that is still in place.
        const auto unmount = qScopeGuard([&dir] { BindMount::unmountEverythingUnder(dir.path()); });
        writeFile(dir.path() + u"/in/Photos/new.txt"_qs, "new");
        const QString old = dir.path() + u"/out/Photos"_qs;
        writeFile(old + u"/mine.txt"_qs, "mine");
        const QString mountPoint = old + u"/backup"_qs;
        const QString elsewhere = dir.path() + u"/elsewhere"_qs;
        std::optional<SmallTmpfs> tmpfs;
        std::optional<BindMount> bind;
        if (sameDisk) {
            writeFile(elsewhere + u"/precious.txt"_qs, "precious");
            // In the same-disk rows, a bind mount shows elsewhere inside the old item. The test
            // skips with a reason when mounting is not allowed.
            bind.emplace(elsewhere, mountPoint);
            if (!bind->isMounted())
                QSKIP(qPrintable(bind->reason()));
        } else {
            // A 1 MiB tmpfs stands for another disk. precious.txt is written after the mount, so
            // it lives on that disk.
            tmpfs.emplace(mountPoint, 1024 * 1024);
            if (!tmpfs->isMounted())
                QSKIP(qPrintable(tmpfs->reason()));
            writeFile(mountPoint + u"/precious.txt"_qs, "precious");
        }
        const auto before = describe(dir.path() + u"/out"_qs);
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(dir.path() + u"/in/Photos"_qs),
                                                                QUrl::fromLocalFile(old), KXAdditions::TransferReplace,
                                                                type, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        recorder.waitForQueue();
        QCOMPARE(recorder.states(), QList<quint64>{KXAdditions::TransferFailed});
        const VLError error = recorder.last().information.value(KXAdditions::errorKey).value<VLError>();
        // The refusal is EBUSY. Its suggestion names the mount point in quotes.
        QCOMPARE(error.code(), qint64(EBUSY));
        QCOMPARE(error.userInfo().value(VLError::localizedDescriptionKey).toString(),
                 u"\u201cPhotos\u201d cannot be replaced."_qs);
        const QString suggestion = error.userInfo().value(VLError::localizedRecoverySuggestionKey).toString();
        QVERIFY2(suggestion.contains(u'\u201c' + mountPoint + u'\u201d'), qPrintable(suggestion));
        // Nothing was touched: the old item with its mount where it was, what the mount shows
        // whole, the source in place.
        QCOMPARE(describe(dir.path() + u"/out"_qs), before);
        QCOMPARE(readFile(mountPoint + u"/precious.txt"_qs), QByteArray("precious"));
        // For the bind mount, the folder it shows is also checked at its own path.
        if (sameDisk)
            QCOMPARE(readFile(elsewhere + u"/precious.txt"_qs), QByteArray("precious"));
        QCOMPARE(readFile(dir.path() + u"/in/Photos/new.txt"_qs), QByteArray("new"));
    }

    // The old tree changed after it was checked, so it cannot all go: the new item is in place,
    // and the finished report says where the rest of the old one is, beside it or, when it
    // cannot be moved there, under the name it was set aside at. Nothing is hidden unsaid.
    void replaceReportsWhatOfTheOldItemIsLeft_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::addColumn<bool>("foreignFolder");
        // Each of the five types is paired with both kinds of late change.
        const QList<std::pair<const char *, quint64>> types{
            {"move", KXAdditions::TransferMove},
            {"copy", KXAdditions::TransferCopy},
            {"move with progress", KXAdditions::TransferMoveWithProgress},
            {"move across volumes", KXAdditions::TransferMoveAcrossVolumes},
            {"copy with progress", KXAdditions::TransferCopyWithProgress},
        };
        for (const auto &[name, type] : types) {
            QTest::addRow("%s, another owner's folder moved in", name) << type << true;
            QTest::addRow("%s, its folder made read-only", name) << type << false;
        }
    }

    void replaceReportsWhatOfTheOldItemIsLeft()
    {
        QFETCH(quint64, type);
        QFETCH(bool, foreignFolder);
        if (foreignFolder && ::geteuid() != 0)
            QSKIP("needs the superuser to make a folder of another owner");
        QTemporaryDir dir;
        writeFile(dir.path() + u"/in/Photos/new.txt"_qs, "new");
        const QString out = dir.path() + u"/out"_qs;
        const QString old = out + u"/Photos"_qs;
        writeFile(old + u"/mine.txt"_qs, "mine");
        // Another owner's folder that anyone may move, but only its owner may empty.
        const QString theirs = dir.path() + u"/elsewhere/theirs"_qs;
        if (foreignFolder) {
            writeFile(theirs + u"/letter.txt"_qs, "old letter");
            // With mode 01777 anyone may write the folder, so an ordinary user may move it, while
            // the sticky bit keeps anyone but the owner from deleting letter.txt inside.
            QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 01777) == 0);
        }
        // The hook may make out 0555. The guard opens it up again so the temporary folder can be
        // removed.
        const auto openUp = qScopeGuard([&out] { ::chmod(QFile::encodeName(out).constData(), 0755); });
        // theirs and its letter are passed apart from dir, so they stay another owner's.
        UnprivilegedScope unprivileged({dir.path()}, {theirs, theirs + u"/letter.txt"_qs});
        if (!unprivileged.isEffective())
            QSKIP("cannot step down from the superuser");
        // Stays -1 until the hook runs; then it is 0 or the errno of the change the hook tried. It
        // is checked so the test knows the change really happened.
        std::atomic<int> changed{-1};
        // The hook gets the path the old item was set aside at. With a foreign folder it moves
        // theirs inside the old item, so the letter cannot be removed; otherwise it makes out
        // read-only, so nothing in out can be removed or renamed.
        KXAdditions::setReplacedItemHook([&](const QString &aside) {
            const int result = foreignFolder ? ::rename(QFile::encodeName(theirs).constData(),
                                                        QFile::encodeName(aside + u"/theirs"_qs).constData())
                                             : ::chmod(QFile::encodeName(out).constData(), 0555);
            changed = result == 0 ? 0 : errno;
        });
        const auto clearHook = qScopeGuard([] { KXAdditions::setReplacedItemHook({}); });
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(dir.path() + u"/in/Photos"_qs),
                                                                QUrl::fromLocalFile(old), KXAdditions::TransferReplace,
                                                                type, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        recorder.waitForQueue();
        QCOMPARE(changed.load(), 0);
        // The replace still finishes, and the new item has the name.
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFinished));
        QCOMPARE(readFile(old + u"/new.txt"_qs), QByteArray("new"));
        QCOMPARE(QDir(old).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"new.txt"_qs});
        // leftoverURLKey names what is left of the old item. It must not be empty, and it must lie
        // in out.
        const QString leftover = recorder.last().information.value(KXAdditions::leftoverURLKey).toUrl().toLocalFile();
        QVERIFY2(!leftover.isEmpty(), "the finished report does not say what is left");
        QCOMPARE(QFileInfo(leftover).path(), out);
        if (foreignFolder) {
            // With a foreign folder, the leftover is moved beside the name as "Photos 2" and still
            // holds the letter.
            QCOMPARE(leftover, out + u"/Photos 2"_qs);
            QCOMPARE(readFile(leftover + u"/theirs/letter.txt"_qs), QByteArray("old letter"));
        } else {
            // With out read-only nothing can be renamed there, so the leftover keeps its hidden
            // name.
            QVERIFY2(QFileInfo(leftover).fileName().startsWith(u".vaultine-replaced-"_qs), qPrintable(leftover));
            QVERIFY(QFileInfo(leftover).isDir());
        }
        // The new item and the leftover the report names: nothing else beside them.
        QStringList expected{u"Photos"_qs, QFileInfo(leftover).fileName()};
        // Sorted so it matches the entry list in QDir::Name order.
        expected.sort();
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
    }

    void replaceThatCannotRemove()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + u"/in/a.txt"_qs, "new");
        writeFile(dir.path() + u"/locked/a.txt"_qs, "old");
        // Mode 0555 on the folder stops an ordinary user from deleting entries in it, so the old
        // a.txt cannot go.
        QVERIFY(::chmod(QFile::encodeName(dir.path() + u"/locked"_qs).constData(), 0555) == 0);
        UnprivilegedScope unprivileged({dir.path()});
        if (!unprivileged.isEffective())
            QSKIP("cannot step down from the superuser");
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(dir.path() + u"/in/a.txt"_qs), QUrl::fromLocalFile(dir.path() + u"/locked/a.txt"_qs),
            KXAdditions::TransferReplace, KXAdditions::TransferCopy, recorder.handler());
        // Checked on the background queue: the old item's tree is walked first.
        QVERIFY(recorder.waitForFinal());
        recorder.waitForQueue();
        // A single Failed report with EACCES, and the old content is unchanged.
        QCOMPARE(recorder.states(), QList<quint64>{KXAdditions::TransferFailed});
        const VLError error = recorder.last().information.value(KXAdditions::errorKey).value<VLError>();
        QCOMPARE(error.domain(), VLError::posixDomain);
        QCOMPARE(error.code(), qint64(EACCES));
        QCOMPARE(readFile(dir.path() + u"/locked/a.txt"_qs), QByteArray("old"));
    }

    void progressReports_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::newRow("move entries") << quint64(2);
        QTest::newRow("move across volumes") << quint64(3);
        QTest::newRow("copy") << quint64(4);
    }

    void progressReports()
    {
        QFETCH(quint64, type);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/tree"_qs;
        makeTree(source);
        writeFile(source + u"/big.bin"_qs, QByteArray(2 * 1024 * 1024 + 5, 'z'));
        const auto expected = describe(source);
        const QString destination = dir.path() + u"/copy"_qs;
        TransferRecorder recorder;
        // This entry point takes 0.0 as its lateness argument; the test then reads every report it
        // sends.
        KXAdditions::vl_ftsTransferItemFromURLToURLTransferTypeHandlerLatenessHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), type, 0.0, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        const QList<Report> reports = recorder.reports();
        // The first report is Started and carries the destination URL.
        QCOMPARE(reports.first().state, quint64(KXAdditions::TransferStarted));
        QCOMPARE(reports.first().information.value(KXAdditions::destinationURLKey).toUrl(),
                 QUrl::fromLocalFile(destination));
        QCOMPARE(reports.last().state, quint64(KXAdditions::TransferFinished));
        quint64 previous = 0;
        int progress = 0;
        for (const Report &report : reports) {
            // Only progress reports get a cancel pointer, so hadCancel must be true exactly when
            // the state is Progress.
            QCOMPARE(report.hadCancel, report.state == KXAdditions::TransferProgress);
            if (report.state != KXAdditions::TransferProgress)
                continue;
            ++progress;
            // bytesMovedKey is a running total and must never go down.
            const quint64 bytes = report.information.value(KXAdditions::bytesMovedKey).toULongLong();
            QVERIFY(bytes >= previous);
            previous = bytes;
        }
        // The tree holds about 2 MiB, and the test requires at least three progress reports for
        // it.
        QVERIFY(progress >= 3);
        // The whole content counted: 5 + 70000 + 5 + the big file (links are not counted by copies).
        const quint64 content = 5 + 70000 + 5 + 2 * 1024 * 1024 + 5;
        // content + 5 also passes, which matches counting the link's own size of 5 as well.
        QVERIFY2(previous == content || previous == content + 5, qPrintable(QString::number(previous)));
        QCOMPARE(describe(destination), expected);
        // Only the copy, type 4, leaves the source in place.
        QCOMPARE(QFileInfo::exists(source), type == 4);
    }

    void cancelledTransfers_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::newRow("move entries") << quint64(2);
        QTest::newRow("move across volumes") << quint64(3);
        QTest::newRow("copy") << quint64(4);
    }

    void cancelledTransfers()
    {
        QFETCH(quint64, type);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/tree"_qs;
        makeTree(source);
        // A 3 MiB file keeps the transfer running long enough for more than one progress report.
        writeFile(source + u"/sub/big.bin"_qs, QByteArray(3 * 1024 * 1024, 'q'));
        const auto expected = describe(source);
        const QString destination = dir.path() + u"/copy"_qs;
        TransferRecorder recorder;
        int progressSeen = 0;
        KXAdditions::vl_ftsTransferItemFromURLToURLTransferTypeHandlerLatenessHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), type, 0.0,
            recorder.handler([&](const Report &) { return ++progressSeen == 2; }));
        // A cancelled transfer ends with no final report, so the test waits for the queue to run
        // dry.
        recorder.waitForQueue();
        const QList<quint64> states = recorder.states();
        QVERIFY(!states.contains(KXAdditions::TransferFinished));
        QVERIFY(!states.contains(KXAdditions::TransferFailed));
        // Exactly two, so no cancellable report came after the cancel.
        QCOMPARE(progressSeen, 2);
        // Nothing is left at the destination, not even a part.
        QVERIFY(!QFileInfo::exists(destination));
        QCOMPARE(describe(source), expected); // a cancelled move puts everything back
    }

    void cancelledTransferLeavesWhatWasThere()
    {
        // The transfer removes only what it made: a replaced name that it reserved, never a
        // neighbour with the name it would have taken.
        QTemporaryDir dir;
        writeFile(dir.path() + u"/big.bin"_qs, QByteArray(3 * 1024 * 1024, 'q'));
        writeFile(dir.path() + u"/out/big.bin"_qs, "keep me");
        TransferRecorder recorder;
        // No mode is given, so an existing destination is refused with EEXIST and the recorder
        // never cancels.
        KXAdditions::vl_ftsTransferItemFromURLToURLTransferTypeHandlerLatenessHandler(
            QUrl::fromLocalFile(dir.path() + u"/big.bin"_qs), QUrl::fromLocalFile(dir.path() + u"/out/big.bin"_qs), 4,
            0.0, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFailed));
        QCOMPARE(recorder.last().information.value(KXAdditions::errorKey).value<VLError>().code(), qint64(EEXIST));
        // The neighbour keeps its content.
        QCOMPARE(readFile(dir.path() + u"/out/big.bin"_qs), QByteArray("keep me"));
    }

    void fullTarget_data()
    {
        QTest::addColumn<quint64>("type");
        QTest::newRow("copy") << quint64(1);
        QTest::newRow("move across volumes") << quint64(3);
        QTest::newRow("copy with progress") << quint64(4);
    }

    void fullTarget()
    {
        QFETCH(quint64, type);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/tree"_qs;
        makeTree(source);
        // A 2 MiB file is over the 1 MiB limit, so the transfer must fail on it.
        writeFile(source + u"/sub/big.bin"_qs, QByteArray(2 * 1024 * 1024, 'f'));
        const auto expected = describe(source);
        const QString destination = dir.path() + u"/copy"_qs;

        // No file may grow past 1 MiB while the transfer runs: the target is "full".
        rlimit previous{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = 1024 * 1024;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), 0, type, recorder.handler());
        // The limit and handler are put back right after the wait and before any check, since a
        // failing QVERIFY leaves the test at once and would leave the limit in force.
        const bool ended = recorder.waitForFinal();
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(ended);
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFailed));
        const VLError error = recorder.last().information.value(KXAdditions::errorKey).value<VLError>();
        QCOMPARE(error.domain(), VLError::posixDomain);
        // EFBIG is the code a write past the file-size limit fails with.
        QCOMPARE(error.code(), qint64(EFBIG));
        // Nothing is left at the destination, and the source is whole for all three types.
        QVERIFY(!QFileInfo::exists(destination));
        QCOMPARE(describe(source), expected); // a failed move across volumes leaves the source
    }

    void foldersGetTheirAttributesAfterTheirContent()
    {
        QTemporaryDir dir;
        const QString source = dir.path() + u"/readonly"_qs;
        writeFile(source + u"/inner/file.txt"_qs, "content");
        // Both source folders are 0555. A copy that gave its folders that mode before filling them
        // could not, as an ordinary user, write file.txt.
        QVERIFY(::chmod(QFile::encodeName(source + u"/inner"_qs).constData(), 0555) == 0);
        QVERIFY(::chmod(QFile::encodeName(source).constData(), 0555) == 0);
        QVERIFY(QDir().mkpath(dir.path() + u"/out"_qs));
        UnprivilegedScope unprivileged({dir.path()});
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(dir.path() + u"/out/readonly"_qs), 0,
            KXAdditions::TransferCopyWithProgress, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFinished));
        QCOMPARE(readFile(dir.path() + u"/out/readonly/inner/file.txt"_qs), QByteArray("content"));
        // The copied folders end up 0555 as well.
        QCOMPARE(modeOf(dir.path() + u"/out/readonly"_qs), mode_t(0555));
        QCOMPARE(modeOf(dir.path() + u"/out/readonly/inner"_qs), mode_t(0555));
        // Writable again so the temporary folder can go.
        ::chmod(QFile::encodeName(dir.path() + u"/out/readonly/inner"_qs).constData(), 0755);
        ::chmod(QFile::encodeName(dir.path() + u"/out/readonly"_qs).constData(), 0755);
        ::chmod(QFile::encodeName(source + u"/inner"_qs).constData(), 0755);
        ::chmod(QFile::encodeName(source).constData(), 0755);
    }

    // An ordinary user's copy of read-only files and folders keeps their extended attributes,
    // permissions and dates.
    void readOnlyItemsAreCopiedWhole()
    {
        // The workspace builds the read-only source tree, or gives a reason to skip.
        const ReadOnlyTree::Workspace workspace;
        if (workspace.skipReason())
            QSKIP(workspace.skipReason());
        const QString copy = workspace.path(u"out/Locked"_qs);
        QVERIFY(QDir().mkpath(workspace.path(u"out"_qs)));
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(workspace.source()), QUrl::fromLocalFile(copy), 0,
            KXAdditions::TransferCopyWithProgress, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFinished));
        // The pass is an empty list of differences between the source and its copy.
        QCOMPARE(ReadOnlyTree::differences(workspace.source(), copy), QStringList());
    }

    // Copying a file of another owner: the copy cannot be given to that owner, and still takes
    // the file's permissions and date.
    void aCopyOfAnotherOwnersFileTakesItsPermissionsAndDate()
    {
        QTemporaryDir dir;
        const QString source = dir.path() + u"/theirs.txt"_qs;
        writeFile(source, "not mine");
        QVERIFY(::chmod(QFile::encodeName(source).constData(), 0444) == 0);
        // The modification time is set to 1450000000 seconds, so the copy's date is compared with
        // a value that is not the present time.
        QVERIFY(ReadOnlyTree::setModified(source, 1450000000));
        // The source stays the superuser's; an ordinary user's pass takes a file of the system.
        QString theirs = source;
        // Without the superuser no file can be made another's, so /etc/passwd is used instead,
        // provided its owner is not this user.
        if (::geteuid() != 0) {
            theirs = u"/etc/passwd"_qs;
            struct stat status
            {
            };
            if (::stat("/etc/passwd", &status) != 0 || status.st_uid == ::geteuid())
                QSKIP("no file of another owner to copy");
        }
        // source is passed apart from dir, so it stays the superuser's file.
        UnprivilegedScope unprivileged({dir.path()}, {source});
        if (!unprivileged.isEffective())
            QSKIP("the superuser could not step down to an ordinary user");
        const QString copy = dir.path() + u"/copy.txt"_qs;
        VLError error;
        // The copy succeeds even though the owner cannot be carried over.
        QVERIFY(KXAdditions::vl_atomicFileCopyAtPathToPathErrorProgressHandler(theirs, copy, &error, {}));
        QCOMPARE(readFile(copy), readFile(theirs));
        struct stat original
        {
        }, copied{};
        QCOMPARE(::stat(QFile::encodeName(theirs).constData(), &original), 0);
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &copied), 0);
        // The copy belongs to the effective user, with the source's permission bits and its
        // modification second.
        QCOMPARE(copied.st_uid, ::geteuid());
        QCOMPARE(copied.st_mode & 07777, original.st_mode & 07777);
        QCOMPARE(copied.st_mtim.tv_sec, original.st_mtim.tv_sec);
    }

    void movesToAnotherVolume_data()
    {
        QTest::addColumn<quint64>("type");
        // Type 0, the plain move, must work across file systems as well, where a single rename
        // cannot do it.
        QTest::newRow("move") << quint64(0);
        QTest::newRow("move across volumes") << quint64(3);
    }

    void movesToAnotherVolume()
    {
        QFETCH(quint64, type);
        // /dev/shm is normally a separate tmpfs. Different st_dev values show that the two folders
        // are on different file systems; otherwise the test skips.
        QTemporaryDir other(u"/dev/shm/vaultine-test-XXXXXX"_qs);
        QTemporaryDir here;
        struct stat a
        {
        }, b{};
        if (!other.isValid() || ::stat(QFile::encodeName(other.path()).constData(), &a) != 0
            || ::stat(QFile::encodeName(here.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
            QSKIP("no second file system to move to");
        const QString source = other.path() + u"/tree"_qs;
        makeTree(source);
        const auto expected = describe(source);
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(here.path() + u"/tree"_qs), 0, type, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFinished));
        QCOMPARE(describe(here.path() + u"/tree"_qs), expected);
        // The link stays a link, and the source is gone.
        QVERIFY(QFileInfo(here.path() + u"/tree/link"_qs).isSymLink());
        QVERIFY(!QFileInfo::exists(source));
    }

    void failedTransfers()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + u"/a.txt"_qs, "a");
        TransferRecorder missing;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(dir.path() + u"/none"_qs),
                                                                QUrl::fromLocalFile(dir.path() + u"/b"_qs), 0, 4,
                                                                missing.handler());
        // Read without waiting, so the failure for a missing source, ENOENT, is reported before
        // the call returns.
        QCOMPARE(missing.states(), QList<quint64>{KXAdditions::TransferFailed});
        QCOMPARE(missing.last().information.value(KXAdditions::errorKey).value<VLError>().code(), qint64(ENOENT));

        // A folder never goes into itself.
        writeFile(dir.path() + u"/folder/x"_qs, "x");
        TransferRecorder inside;
        // The destination lies inside the source folder.
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(dir.path() + u"/folder"_qs),
                                                                QUrl::fromLocalFile(dir.path() + u"/folder/sub"_qs), 0,
                                                                4, inside.handler());
        QCOMPARE(inside.states(), QList<quint64>{KXAdditions::TransferFailed});
        QCOMPARE(readFile(dir.path() + u"/folder/x"_qs), QByteArray("x"));

        // Nor does the file-system root, which holds every destination.
        TransferRecorder everything;
        // "/" as the source must fail, and nothing is made at the destination.
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(u"/"_qs), QUrl::fromLocalFile(dir.path() + u"/root"_qs), 0, 4, everything.handler());
        QCOMPARE(everything.states(), QList<quint64>{KXAdditions::TransferFailed});
        QVERIFY(!QFileInfo::exists(dir.path() + u"/root"_qs));

        // Replacing must never remove the source itself, or the folder that holds it.
        for (const QString &target : QStringList{dir.path() + u"/folder"_qs, dir.path()}) {
            TransferRecorder replacing;
            KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
                QUrl::fromLocalFile(dir.path() + u"/folder"_qs), QUrl::fromLocalFile(target),
                KXAdditions::TransferReplace, 1, replacing.handler());
            QCOMPARE(replacing.states(), QList<quint64>{KXAdditions::TransferFailed});
            QCOMPARE(readFile(dir.path() + u"/folder/x"_qs), QByteArray("x"));
        }
        // Nor through a linked folder that leads back to the source.
        QVERIFY(QFile::link(dir.path(), dir.path() + u"/alias"_qs));
        TransferRecorder replacingThroughLink;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(dir.path() + u"/folder"_qs), QUrl::fromLocalFile(dir.path() + u"/alias/folder"_qs),
            KXAdditions::TransferReplace, 4, replacingThroughLink.handler());
        QVERIFY(replacingThroughLink.waitForFinal());
        QCOMPARE(replacingThroughLink.states(), QList<quint64>{KXAdditions::TransferFailed});
        QCOMPARE(readFile(dir.path() + u"/folder/x"_qs), QByteArray("x"));
        TransferRecorder linkedInside;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(dir.path() + u"/folder"_qs), QUrl::fromLocalFile(dir.path() + u"/alias/folder/sub"_qs),
            0, 4, linkedInside.handler());
        QVERIFY(linkedInside.waitForFinal());
        QCOMPARE(linkedInside.states(), QList<quint64>{KXAdditions::TransferFailed});
        QVERIFY(!QFileInfo::exists(dir.path() + u"/folder/sub"_qs));
        // The link is removed, so nothing later in the test reaches dir through it.
        QVERIFY(QFile::remove(dir.path() + u"/alias"_qs));

        // Nor does a replace from a missing source remove the destination.
        TransferRecorder fromNothing;
        // A replace from a missing source fails with the destination untouched.
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(dir.path() + u"/none"_qs),
                                                                QUrl::fromLocalFile(dir.path() + u"/a.txt"_qs),
                                                                KXAdditions::TransferReplace, 0, fromNothing.handler());
        QCOMPARE(fromNothing.states(), QList<quint64>{KXAdditions::TransferFailed});
        QCOMPARE(readFile(dir.path() + u"/a.txt"_qs), QByteArray("a"));

        // A free name beside the source itself makes a duplicate.
        TransferRecorder duplicate;
        // With TransferFreeName and the same path as source and destination, the copy goes to "a
        // 2.txt".
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(dir.path() + u"/a.txt"_qs),
                                                                QUrl::fromLocalFile(dir.path() + u"/a.txt"_qs),
                                                                KXAdditions::TransferFreeName, 1, duplicate.handler());
        QVERIFY(duplicate.waitForFinal());
        QCOMPARE(duplicate.last().information.value(KXAdditions::destinationURLKey).toUrl(),
                 QUrl::fromLocalFile(dir.path() + u"/a 2.txt"_qs));
        QCOMPARE(readFile(dir.path() + u"/a 2.txt"_qs), QByteArray("a"));

        // A missing destination folder.
        TransferRecorder nowhere;
        // A destination whose folder is missing fails, and the source stays.
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(QUrl::fromLocalFile(dir.path() + u"/a.txt"_qs),
                                                                QUrl::fromLocalFile(dir.path() + u"/no/such/a.txt"_qs),
                                                                0, 4, nowhere.handler());
        QCOMPARE(nowhere.states(), QList<quint64>{KXAdditions::TransferFailed});
        QVERIFY(QFileInfo::exists(dir.path() + u"/a.txt"_qs));
    }
    // A save killed at any moment leaves the old item whole under its name, or the whole new one;
    // anything else it leaves carries a name that says what it is.
    void killedSaveLeavesTheOldItemOrTheWholeNewOne_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<quint64>("type");
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<QString>("point");
        // For each kind of item: to a free name and over an old item, each killed mid-copy and
        // when whole; then over an old folder, killed once named; then a plain copy killed
        // mid-copy. That makes six rows per kind.
        for (const bool folder : {false, true}) {
            // Save As of a container copies it; a restored folder saved to another disk is moved.
            const quint64 type = folder ? KXAdditions::TransferMoveAcrossVolumes
                                        : KXAdditions::TransferCopyWithProgress;
            const char *item = folder ? "restored folder" : "container";
            for (const bool replacing : {false, true}) {
                const char *over = replacing ? "over an old one" : "to a free name";
                QTest::addRow("%s %s, killed mid-copy", item, over) << folder << type << replacing << u"copy"_qs;
                QTest::addRow("%s %s, killed when whole", item, over) << folder << type << replacing << u"whole"_qs;
            }
            QTest::addRow("%s over an old folder, killed before the old one goes", item)
                << folder << type << true << u"named"_qs;
            // A drag-out's direct save is a plain copy.
            QTest::addRow("%s, plain copy, killed mid-copy", item)
                << folder << quint64(KXAdditions::TransferCopy) << false << u"copy"_qs;
        }
    }

    void killedSaveLeavesTheOldItemOrTheWholeNewOne()
    {
        QFETCH(bool, folder);
        QFETCH(quint64, type);
        QFETCH(bool, replacing);
        QFETCH(QString, point);
        QTemporaryDir dir;
        const QString source = dir.path() + (folder ? u"/work/Fotos"_qs : u"/work/random.vault"_qs);
        if (folder) {
            makeTree(source);
            // 6 MiB, so the 1 MiB point of the copy hook falls well inside the copy.
            writeFile(source + u"/sub/big.bin"_qs, QByteArray(6 * 1024 * 1024, 'n'));
        } else {
            writeFile(source, QByteArray(6 * 1024 * 1024, 'n'));
        }
        const auto expected = describe(source);
        const QString out = dir.path() + u"/out"_qs;
        const QString destination = out + u'/' + QFileInfo(source).fileName();
        QDir().mkpath(out);
        // The old item is a folder when the swap of two folders is what is cut.
        const bool oldFolder = folder || point == u"named";
        if (replacing) {
            if (oldFolder)
                writeFile(destination + u"/old.txt"_qs, "old");
            else
                writeFile(destination, "old container");
        }
        // For a destination that does not exist the description is an empty map, since the
        // iterator finds nothing.
        const auto before = describe(destination);

        // Replacing rows use TransferReplace and the others TransferFreeName. The child is killed
        // at the row's point.
        QVERIFY2(killHeldSave(point, source, destination,
                              replacing ? KXAdditions::TransferReplace : KXAdditions::TransferFreeName, type),
                 "the save was not held where asked");

        const auto after = describe(destination);
        // Killed once named, the new item stands whole under the name. Killed earlier, a replace
        // leaves the old item as it was, and a save to a free name leaves nothing under the name,
        // not even a link.
        if (point == u"named") {
            QCOMPARE(after, expected);
        } else if (replacing) {
            QCOMPARE(after, before);
        } else {
            QVERIFY2(!QFileInfo::exists(destination) && !QFileInfo(destination).isSymLink(),
                     "a part of the new item stands under its name");
        }
        // Everything else in out must carry one of the hidden prefixes.
        QCOMPARE(unnamedLeftovers(out, QFileInfo(destination).fileName()), QStringList());
        // The work copy is whole until the new item has its name.
        QCOMPARE(describe(source), expected);
    }

    // On one disk a move is a rename: the very item takes the new name, also over an old one.
    void aMoveOnOneDiskStaysARename_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("replacing");
        for (const bool folder : {false, true}) {
            QTest::addRow("%s to a free name", folder ? "folder" : "file") << folder << false;
            QTest::addRow("%s over an old one", folder ? "folder" : "file") << folder << true;
        }
    }

    void aMoveOnOneDiskStaysARename()
    {
        QFETCH(bool, folder);
        QFETCH(bool, replacing);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/work/item"_qs;
        if (folder)
            makeTree(source);
        else
            writeFile(source, "container");
        const auto expected = describe(source);
        struct stat original
        {
        };
        // The source's inode is read before the move.
        QCOMPARE(::lstat(QFile::encodeName(source).constData(), &original), 0);
        const QString destination = dir.path() + u"/out/item"_qs;
        if (replacing)
            writeFile(folder ? destination + u"/old.txt"_qs : destination, "old");
        else
            QDir().mkpath(dir.path() + u"/out"_qs);
        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination),
            replacing ? KXAdditions::TransferReplace : KXAdditions::TransferFreeName, KXAdditions::TransferMove,
            recorder.handler());
        QVERIFY(recorder.waitForFinal());
        recorder.waitForQueue();
        // The only report is Finished: no Started or Progress comes before it.
        QCOMPARE(recorder.states(), QList<quint64>{KXAdditions::TransferFinished});
        struct stat moved
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(destination).constData(), &moved), 0);
        // The same inode under the new name: the item itself was renamed, not copied.
        QCOMPARE(moved.st_ino, original.st_ino);
        QCOMPARE(describe(destination), expected);
        // out holds only the item, so an old one it replaced is gone.
        QCOMPARE(QDir(dir.path() + u"/out"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"item"_qs});
    }

    // A save onto a disk that cannot hold one of the items of a tree (a name it takes for another
    // one, a name with ":", a link) fails naming that item and why, and leaves the destination as
    // it was and the work copy whole. The exFAT disk is real where the machine can mount one; a
    // name the disk takes for another is also met everywhere, injected.
    void itemsTheDiskCannotHoldFailTheSaveNamingThem_data()
    {
        QTest::addColumn<bool>("exfat");
        QTest::addColumn<QString>("refused"); // the item the disk cannot hold, in the tree
        QTest::addColumn<int>("reason");
        QTest::addColumn<quint64>("type");
        QTest::addColumn<bool>("replacing");
        // The reason code for two names the disk cannot tell apart.
        const int twins = int(VLDiskRefusal::Reason::NamesNotToldApart);
        for (const bool replacing : {false, true}) {
            const char *over = replacing ? ", over an old folder" : "";
            QTest::addRow("exFAT, A.txt and a.txt, moved%s", over)
                << true << u"a.txt"_qs << twins << quint64(KXAdditions::TransferMoveAcrossVolumes) << replacing;
            QTest::addRow("exFAT, A.txt and a.txt, copied%s", over)
                << true << u"a.txt"_qs << twins << quint64(KXAdditions::TransferCopyWithProgress) << replacing;
            QTest::addRow("injected, A.txt and a.txt, moved%s", over)
                << false << u"a.txt"_qs << twins << quint64(KXAdditions::TransferMoveAcrossVolumes) << replacing;
        }
        // Single rows for a name with a colon, moved, and for a symbolic link, copied over an old
        // folder.
        QTest::addRow("exFAT, a name with a colon") << true << u"a:b"_qs << int(VLDiskRefusal::Reason::NameNotHeld)
                                                    << quint64(KXAdditions::TransferMoveAcrossVolumes) << false;
        QTest::addRow("exFAT, a symbolic link") << true << u"link"_qs << int(VLDiskRefusal::Reason::KindNotHeld)
                                                << quint64(KXAdditions::TransferCopyWithProgress) << true;
    }

    void itemsTheDiskCannotHoldFailTheSaveNamingThem()
    {
        QFETCH(bool, exfat);
        QFETCH(QString, refused);
        QFETCH(int, reason);
        QFETCH(quint64, type);
        QFETCH(bool, replacing);
        QTemporaryDir dir;
        const QString source = dir.path() + u"/work/Fotos"_qs;
        writeFile(source + u"/A.txt"_qs, "UPPER A contents");
        writeFile(source + u"/Report.txt"_qs, "Report");
        // The tree holds A.txt and Report.txt plus the refused item: a.txt, a link to A.txt, or a
        // file with the refused name.
        if (refused == u"a.txt")
            writeFile(source + u"/a.txt"_qs, "lower a");
        else if (refused == u"link")
            QVERIFY(QFile::link(u"A.txt"_qs, source + u"/link"_qs));
        else
            writeFile(source + u'/' + refused, "refused");
        const auto expected = describe(source);

        const QString out = dir.path() + u"/stick"_qs;
        std::optional<ExfatDisk> disk;
        if (exfat) {
            // A real exFAT disk is mounted at out, or the test skips with the reason.
            disk.emplace(out);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->reason()));
        } else {
            QDir().mkpath(out);
            // The second of two names that differ in case only is taken for the first.
            platform::setCreationFaultHook(
                [](const QString &path) { return path.endsWith(u"/a.txt"_qs) ? EEXIST : 0; });
        }
        // The guard clears the process-wide creation hook when the test ends, in every row.
        const auto clearHook = qScopeGuard([] { platform::setCreationFaultHook({}); });
        const QString destination = out + u"/Fotos"_qs;
        if (replacing)
            writeFile(destination + u"/old.txt"_qs, "old");
        // The whole disk is described, so any trace of the save, hidden or not, would show.
        const auto before = describe(out);

        TransferRecorder recorder;
        KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
            QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination),
            replacing ? KXAdditions::TransferReplace : KXAdditions::TransferFreeName, type, recorder.handler());
        QVERIFY(recorder.waitForFinal());
        recorder.waitForQueue();
        QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFailed));
        const VLError error = recorder.last().information.value(KXAdditions::errorKey).value<VLError>();
        // The error is in the disk-refusal domain, its code is the reason, and itemPathOf gives
        // the refused item's path under the destination, not under the source.
        QCOMPARE(error.domain(), VLDiskRefusal::domain);
        QCOMPARE(int(error.code()), reason);
        QCOMPARE(VLDiskRefusal::itemPathOf(error), destination + u'/' + refused);
        // Nothing of the save is left on the disk, the old item is as it was, the work copy whole.
        QCOMPARE(describe(out), before);
        QCOMPARE(describe(source), expected);
    }

    // A path with a NUL never reaches the system, which would act on the name before the NUL: the
    // file services refuse it as an invalid name and touch nothing.
    void pathsWithANulAreRefused()
    {
        QTemporaryDir dir;
        const QString existing = dir.path() + u"/Thesis.odt"_qs;
        writeFile(existing, "the thesis");
        writeFile(dir.path() + u"/Docs/file.txt"_qs, "docs");
        writeFile(dir.path() + u"/new.vault"_qs, "container");
        const auto before = describe(dir.path());
        // Each name is a real name followed by a NUL and more. Cut at the NUL, it would name
        // Thesis.odt or Docs, both of which exist.
        const QString withNul = existing + QChar(u'\0') + u" copy"_qs;
        const QString folderWithNul = dir.path() + u"/Docs"_qs + QChar(u'\0') + u" new"_qs;

        // Every platform call must return EINVAL: renames with either flag, exclusive creations,
        // opens, removals and link creation.
        QCOMPARE(platform::renameItem(dir.path() + u"/new.vault"_qs, withNul, true), EINVAL);
        QCOMPARE(platform::renameItem(dir.path() + u"/new.vault"_qs, withNul, false), EINVAL);
        QCOMPARE(platform::createFileExclusively(withNul, 0600), EINVAL);
        QCOMPARE(platform::createFolderExclusively(folderWithNul, 0700), EINVAL);
        QCOMPARE(platform::createSymbolicLink(withNul, u"x"_qs), EINVAL);
        int error = 0;
        QVERIFY(!platform::openForUpdate(withNul, 0600, &error).isOpen());
        QCOMPARE(error, EINVAL);
        QCOMPARE(platform::removeItemAtPath(withNul), EINVAL);
        QCOMPARE(platform::removeItemAtPath(folderWithNul), EINVAL);
        QCOMPARE(platform::removeFileAtPath(withNul), EINVAL);
        QVERIFY(!platform::PosixFile::createForWriting(withNul, 0600).isOpen());
        // fileKindAtPath reports Missing and sets error to EINVAL.
        QCOMPARE(platform::fileKindAtPath(withNul, &error), platform::FileKind::Missing);
        QCOMPARE(error, EINVAL);
        VLError copyError;
        QVERIFY(!KXAdditions::vl_atomicFileCopyAtPathToPathErrorProgressHandler(dir.path() + u"/new.vault"_qs, withNul,
                                                                                &copyError, {}));
        // The atomic copy fails with the same EINVAL.
        QCOMPARE(copyError.code(), qint64(EINVAL));

        // Saves over the name before the NUL, as a pasted name would ask: refused, no question of
        // replacing.
        for (const quint64 type : {quint64(KXAdditions::TransferMove), quint64(KXAdditions::TransferCopy),
                                   quint64(KXAdditions::TransferCopyWithProgress)}) {
            // Replacing saves of each type onto both names must fail. Were the name cut at the
            // NUL, they would replace Thesis.odt or Docs.
            for (const QString &target : {withNul, folderWithNul}) {
                TransferRecorder recorder;
                KXAdditions::vl_transferItemFromURLToURLModeTypeHandler(
                    QUrl::fromLocalFile(dir.path() + u"/new.vault"_qs), QUrl::fromLocalFile(target),
                    KXAdditions::TransferReplace, type, recorder.handler());
                QVERIFY(recorder.waitForFinal());
                recorder.waitForQueue();
                QCOMPARE(recorder.last().state, quint64(KXAdditions::TransferFailed));
            }
        }
        // The whole temporary folder is exactly as it was.
        QCOMPARE(describe(dir.path()), before);
    }
};

int main(int argc, char *argv[])
{
    // With the hold option and exactly five arguments after it, the executable runs as the child
    // of killHeldSave instead of running the tests.
    if (argc == 7 && qstrcmp(argv[1], holdOption) == 0) {
        QCoreApplication app(argc, argv);
        platform::setApplicationIdentity();
        // The mode and type are parsed with toULongLong, so text that is not a number gives 0.
        return saveAndHold(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]), QByteArray(argv[5]).toULongLong(),
                           QByteArray(argv[6]).toULongLong());
    }
    // Otherwise the tests run under QTest.
    QCoreApplication app(argc, argv);
    TestKXAdditions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxadditions.moc"
