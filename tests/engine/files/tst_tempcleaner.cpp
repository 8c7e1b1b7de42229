#include "engine/files/KXAdditions.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/core/Library.h"
#include "platform/core/VLError.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/files/FolderLock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/UnprivilegedScope.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two work folders with content, and one that a crashed run left (its lock file, unheld).
QStringList fillArea()
{
    QStringList folders;
    for (int i = 0; i < 2; ++i) {
        const QString folder = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        writeFile(folder + u"/secret.txt"_qs, "plaintext");
        writeFile(folder + u"/nested/more.bin"_qs, QByteArray(1000, 'm'));
        QFile::link(u"/etc/hostname"_qs, folder + u"/link"_qs);
        folders << folder;
    }
    const QString left = VLTempCleaner::workFolderArea() + u"/0A1B2C3D-0000-4000-8000-00000000C0DE"_qs;
    writeFile(left + u'/' + platform::FolderLock::lockFileName, {});
    writeFile(left + u"/.hidden"_qs, "x");
    folders << left;
    return folders;
}

// A work folder as a run that crashed leaves it: named as the program names them, its lock file
// inside, nobody holding it.
QString leftByACrash(const QString &name)
{
    const QString folder = VLTempCleaner::workFolderArea() + u'/' + name;
    writeFile(folder + u'/' + platform::FolderLock::lockFileName, {});
    return folder;
}

QStringList areaEntries()
{
    return QDir(VLTempCleaner::workFolderArea())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

int g_lockError = 0;

int failingLock(int)
{
    errno = g_lockError;
    return -1;
}

// Another running instance, in a process of its own: it holds the folder with the same lock the
// program takes, until it is ended.
class Holder final
{
public:
    explicit Holder(const QString &folder)
    {
        m_process.start(QCoreApplication::applicationFilePath(), {u"--hold"_qs, folder});
        m_held = m_process.waitForReadyRead(10000) && m_process.readAll().startsWith("held");
    }
    ~Holder() { stop(); }
    Q_DISABLE_COPY_MOVE(Holder)

    bool isHolding() const { return m_held; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    bool m_held = false;
};

// The holder's side: takes the lock and keeps it until the process is ended.
int holdUntilEnded(const QString &folder)
{
    int error = 0;
    const platform::FolderLock lock = platform::FolderLock::tryHold(folder, &error);
    std::printf("%s %d\n", lock.isHeld() ? "held" : "refused", error);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// What a folder holds, as TreeSnapshot sees it, without the folder's own entry (whose time
// changes with the folders the program makes and removes in it).
QStringList contentOf(const QString &folder)
{
    QStringList items = TreeSnapshot::of(folder);
    items.removeFirst();
    return items;
}

} // namespace

class TestTempCleaner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { platform::setApplicationIdentity(); }
    void init() { QDir(VLTempCleaner::workFolderArea()).removeRecursively(); }

    void missingOrEmptyAreaDoesNothing()
    {
        LogCapture log;
        VLTempCleaner::sharedInstance().clean();
        VLTempCleaner::sharedInstance().sync_clean();
        QVERIFY(!QFileInfo::exists(VLTempCleaner::workFolderArea())); // not created either
        QDir().mkpath(VLTempCleaner::workFolderArea());
        VLTempCleaner::sharedInstance().clean();
        VLTempCleaner::sharedInstance().sync_clean();
        VLTempCleaner::sharedInstance().cleanContent({});
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(10000));
        QVERIFY(log.lines().isEmpty());
    }

    void syncCleanEmptiesTheArea()
    {
        fillArea();
        QCOMPARE(areaEntries().size(), 3);
        VLTempCleaner::sharedInstance().sync_clean();
        QCOMPARE(areaEntries(), QStringList());
        QVERIFY(QFileInfo::exists(u"/etc/hostname"_qs)); // links are removed, never followed
    }

    void backgroundClean()
    {
        fillArea();
        VLTempCleaner::sharedInstance().clean();
        QTRY_COMPARE(areaEntries(), QStringList());
    }

    void quitCleanWaitsForTheLaunchClean()
    {
        // A quit right after launch: the synchronous clean meets the background one still at work.
        for (int folder = 0; folder < 4; ++folder) {
            const QString path = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
            for (int i = 0; i < 400; ++i)
                writeFile(path + u"/d"_qs + QString::number(i % 20) + u"/f"_qs + QString::number(i), "x");
        }
        LogCapture log;
        VLTempCleaner::sharedInstance().clean();
        VLTempCleaner::sharedInstance().sync_clean();
        QCOMPARE(areaEntries(), QStringList());
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        QCOMPARE(log.lines(), QStringList());
    }

    // Another running instance holds its work folders: neither kind of clean touches them,
    // while ours and those a crashed run left go. Once it ends, they are free to go.
    void foldersAnotherInstanceHoldsStay()
    {
        const QString ours = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        writeFile(ours + u"/secret.txt"_qs, "ours");
        const QString left = leftByACrash(u"0A1B2C3D-0000-4000-8000-00000000C0DE"_qs);
        writeFile(left + u"/secret.txt"_qs, "left");
        const QString theirs = VLTempCleaner::workFolderArea() + u"/FFFFFFFF-0000-4000-8000-000000000001"_qs;
        writeFile(theirs + u"/restored/letter.txt"_qs, "theirs");
        Holder holder(theirs);
        QVERIFY(holder.isHolding());
        int error = 0;
        QVERIFY(!platform::FolderLock::tryHold(theirs, &error).isHeld());
        QCOMPARE(error, EWOULDBLOCK);

        LogCapture log;
        VLTempCleaner::sharedInstance().clean();
        QTRY_COMPARE(areaEntries(), QStringList{nameOf(theirs)});
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        VLTempCleaner::sharedInstance().sync_clean();
        QCOMPARE(areaEntries(), QStringList{nameOf(theirs)});
        QCOMPARE(readFile(theirs + u"/restored/letter.txt"_qs), QByteArray("theirs"));
        QCOMPARE(log.lines(), QStringList());

        holder.stop();
        VLTempCleaner::sharedInstance().sync_clean();
        QCOMPARE(areaEntries(), QStringList());
    }

    // Two machines sharing a home on NFS, where nobody can lock: the other machine's work folders
    // (held or not) are never taken by a clean that cannot learn their lock, while our own still
    // go whole, their lock file with them. A folder without a lock file is no work folder at all.
    void foldersWhoseLockCannotBeLearnedStay_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("no locks (NFS)") << ENOLCK;
        QTest::newRow("not open for writing") << EBADF;
        QTest::newRow("not supported") << EOPNOTSUPP;
        QTest::newRow("no such lock") << EINVAL;
    }

    void foldersWhoseLockCannotBeLearnedStay()
    {
        QFETCH(int, error);
        const QString ours = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        writeFile(ours + u"/secret.txt"_qs, "ours");
        const QString area = VLTempCleaner::workFolderArea();
        // Made by the other machine's instance, which could not lock it: its lock file, unlocked.
        const QString unheld = leftByACrash(u"AAAAAAAA-0000-4000-8000-000000000001"_qs);
        writeFile(unheld + u"/Restored/etc/shadow"_qs, "root:*:19000");
        // No lock file: whoever made it, no clean takes it, and none gives it a lock file.
        const QString older = area + u"/BBBBBBBB-0000-4000-8000-000000000001"_qs;
        writeFile(older + u"/Holiday.vault"_qs, "container");

        g_lockError = error;
        platform::FolderLock::setLockCallForTesting(failingLock);
        auto restore = qScopeGuard([] { platform::FolderLock::setLockCallForTesting(nullptr); });
        LogCapture log;
        VLTempCleaner::sharedInstance().clean();
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        VLTempCleaner::sharedInstance().sync_clean();
        QCOMPARE(areaEntries(), (QStringList{nameOf(unheld), nameOf(older)}));
        QCOMPARE(readFile(unheld + u"/Restored/etc/shadow"_qs), QByteArray("root:*:19000"));
        QCOMPARE(readFile(older + u"/Holiday.vault"_qs), QByteArray("container"));
        // Each pass names what it left and why.
        QCOMPARE(log.lines().size(), 2);
        for (const QString &line : log.lines()) {
            QVERIFY2(line.startsWith(u"Work folder passed over, its lock unknown: "_qs), qPrintable(line));
            QVERIFY(line.contains(VLError::posix(error).description()));
        }

        // Once a clean can tell that nobody holds it, the work folder goes.
        restore.dismiss();
        platform::FolderLock::setLockCallForTesting(nullptr);
        VLTempCleaner::sharedInstance().sync_clean();
        QCOMPARE(areaEntries(), QStringList{nameOf(older)});
        QVERIFY(!QFileInfo::exists(older + u'/' + platform::FolderLock::lockFileName));
    }

    // A result that is done with takes its own work folder along, on the background queue; the
    // other work folders stay, ours as much as another instance's.
    void oneWorkFolderIsEmptiedAlone()
    {
        const QString done = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        writeFile(done + u"/etc/shadow"_qs, "root:*:19000");
        QVERIFY(::chmod(QFile::encodeName(done + u"/etc"_qs).constData(), 0500) == 0);
        const QString running = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        writeFile(running + u"/Holiday.vault"_qs, "container");
        const QString theirs = VLTempCleaner::workFolderArea() + u"/FFFFFFFF-0000-4000-8000-000000000001"_qs;
        writeFile(theirs + u"/letter.txt"_qs, "theirs");
        Holder holder(theirs);
        QVERIFY(holder.isHolding());

        LogCapture log;
        VLTempCleaner::sharedInstance().cleanWorkFolder(nameOf(done));
        VLTempCleaner::sharedInstance().cleanWorkFolder(nameOf(theirs));
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        QCOMPARE(areaEntries(), (QStringList{nameOf(running), nameOf(theirs)}));
        QCOMPARE(readFile(running + u"/Holiday.vault"_qs), QByteArray("container"));
        QCOMPARE(readFile(theirs + u"/letter.txt"_qs), QByteArray("theirs"));
        // Ours that stays is still held: another instance cannot take it.
        int error = 0;
        QVERIFY(!platform::FolderLock::tryHold(running, &error).isHeld());
        QCOMPARE(error, EWOULDBLOCK);
        QCOMPARE(log.lines(), QStringList());
        // A name that is gone already, or none, does nothing.
        VLTempCleaner::sharedInstance().cleanWorkFolder(nameOf(done));
        VLTempCleaner::sharedInstance().cleanWorkFolder({});
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        QCOMPARE(log.lines(), QStringList());
    }

    void theWorkFolderOfAPath_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("name");
        QTest::newRow("restored item") << u"Temp/0A1B/Letters/2024/june.txt"_qs << u"0A1B"_qs;
        QTest::newRow("container") << u"Temp/0A1B/Holiday.vault"_qs << u"0A1B"_qs;
        QTest::newRow("the folder") << u"Temp/0A1B"_qs << u"0A1B"_qs;
        QTest::newRow("not clean") << u"Temp/./0A1B//x/../Holiday.vault"_qs << u"0A1B"_qs;
        QTest::newRow("the area") << u"Temp"_qs << QString();
        QTest::newRow("beside the area") << u"Temporary/0A1B/x"_qs << QString();
        QTest::newRow("out of the area") << u"Temp/../Preferences/x"_qs << QString();
    }

    void theWorkFolderOfAPath()
    {
        QFETCH(QString, relative);
        QFETCH(QString, name);
        const QString library = QFileInfo(VLTempCleaner::workFolderArea()).path();
        QCOMPARE(VLTempCleaner::workFolderNameOf(library + u'/' + relative), name);
        QCOMPARE(VLTempCleaner::workFolderNameOf(u"/elsewhere/Temp/0A1B/x"_qs), QString());
        QCOMPARE(VLTempCleaner::workFolderNameOf(QString()), QString());
    }

    // On NFS a folder opened for reading cannot be locked: the jobs still get their work
    // folders, unheld. Only a lock that another holder has keeps the folder from serving.
    void workFoldersOnAFileSystemWithoutLocks_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("serves");
        QTest::newRow("no locks (NFS)") << ENOLCK << true;
        QTest::newRow("not open for writing (NFS)") << EBADF << true;
        QTest::newRow("not supported") << EOPNOTSUPP << true;
        QTest::newRow("held by another") << EWOULDBLOCK << false;
    }

    void workFoldersOnAFileSystemWithoutLocks()
    {
        QFETCH(int, error);
        QFETCH(bool, serves);
        g_lockError = error;
        platform::FolderLock::setLockCallForTesting(failingLock);
        const auto restore = qScopeGuard([] { platform::FolderLock::setLockCallForTesting(nullptr); });
        LogCapture log;
        const QString path = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QCOMPARE(!path.isEmpty(), serves);
        if (!serves)
            return;
        QVERIFY(QFileInfo(path).isDir());
        writeFile(path + u"/secret.txt"_qs, "plaintext");
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith(u"Work folder not locked: "_qs));
        QVERIFY(log.lines().first().contains(path));
        // Unheld, it still goes with the rest.
        VLTempCleaner::sharedInstance().sync_clean();
        QCOMPARE(areaEntries(), QStringList());
    }

    // What the user set down in the area is theirs: a file, a folder of another name, a folder
    // named like a work folder but without the lock file a work folder's maker leaves, a link
    // named like one. Neither clean removes any of it, nor creates anything inside it; the work
    // folder a crashed run left still goes.
    void theUsersEntriesInTheAreaStay()
    {
        QTemporaryDir elsewhere;
        writeFile(elsewhere.path() + u"/Linked/letter.txt"_qs, "linked");
        const QString area = VLTempCleaner::workFolderArea();
        writeFile(area + u"/notes.txt"_qs, "notes");
        writeFile(area + u"/Photos/beach.jpg"_qs, "beach");
        writeFile(area + u"/5EC0DE5E-0000-4000-8000-000000000001/draft.txt"_qs, "draft");
        writeFile(area + u"/5EC0DE5E-0000-4000-8000-000000000002"_qs, "a loose file");
        QVERIFY(QFile::link(elsewhere.path() + u"/Linked"_qs, area + u"/5EC0DE5E-0000-4000-8000-000000000003"_qs));
        const QStringList users = contentOf(area);
        const QStringList linked = TreeSnapshot::of(elsewhere.path());
        const QString left = leftByACrash(u"0A1B2C3D-0000-4000-8000-00000000C0DE"_qs);
        writeFile(left + u"/secret.txt"_qs, "plaintext");

        LogCapture log;
        VLTempCleaner::sharedInstance().clean();
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        VLTempCleaner::sharedInstance().sync_clean();
        QVERIFY(!QFileInfo::exists(left));
        QCOMPARE(contentOf(area), users);
        QCOMPARE(TreeSnapshot::of(elsewhere.path()), linked);
        QCOMPARE(log.lines(), QStringList());
    }

    // The area made a link to a folder of the user's (a bigger disk, /tmp): the work folders are
    // made there, and a clean at launch and at quit removes them alone. The user's new and old
    // files and folders there stay as they are, no lock file is made among them, and the folder
    // keeps its own modes.
    void aLinkedAreaIsTheUsersChosenPlace()
    {
        QTemporaryDir target;
        const QString place = target.path();
        writeFile(place + u"/new.txt"_qs, "new");
        writeFile(place + u"/old.txt"_qs, "old");
        writeFile(place + u"/Projects/plan.txt"_qs, "plan");
        writeFile(place + u"/5EC0DE5E-0000-4000-8000-000000000001/draft.txt"_qs, "draft");
        const qint64 yearAgo = QDateTime::currentSecsSinceEpoch() - 365 * 24 * 3600;
        const struct timespec old[2] = {{yearAgo, 0}, {yearAgo, 0}};
        for (const QString &item : {u"/old.txt"_qs, u"/Projects/plan.txt"_qs, u"/Projects"_qs})
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(place + item).constData(), old, 0) == 0);
        QVERIFY(::chmod(QFile::encodeName(place).constData(), 0755) == 0);
        const QString area = VLTempCleaner::workFolderArea();
        QVERIFY(QDir().mkpath(QFileInfo(area).path()));
        QVERIFY(QFile::link(place, area));
        const auto unlink = qScopeGuard([&area] { QFile::remove(area); });
        const QStringList users = contentOf(place);
        const QFile::Permissions modes = QFileInfo(place).permissions();

        LogCapture log;
        VLTempCleaner::sharedInstance().clean();
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(20000));
        QCOMPARE(contentOf(place), users);

        const QString work = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QVERIFY(!work.isEmpty());
        writeFile(work + u"/secret.txt"_qs, "plaintext");
        QVERIFY(QFileInfo::exists(place + u'/' + nameOf(work) + u"/secret.txt"_qs));
        VLTempCleaner::sharedInstance().sync_clean();
        QVERIFY(!QFileInfo::exists(place + u'/' + nameOf(work)));
        QCOMPARE(contentOf(place), users);
        QVERIFY(QFileInfo(area).isSymLink());
        QCOMPARE(QFileInfo(place).permissions(), modes);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(u"The work-folder area is a symbolic link, to "_qs + place),
                 qPrintable(log.lines().first()));
    }

    // The save panel asks whether a place lies in the area, however the path reaches it.
    void whatLiesInTheArea_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inside");
        QTest::newRow("the area") << u"area"_qs << true;
        QTest::newRow("a new file in the area") << u"file"_qs << true;
        QTest::newRow("a new file in a new folder of the area") << u"deep"_qs << true;
        QTest::newRow("through a link to the area") << u"link"_qs << true;
        QTest::newRow("through a link to a work folder") << u"linkToWork"_qs << true;
        QTest::newRow("not clean") << u"unclean"_qs << true;
        QTest::newRow("the Library") << u"library"_qs << false;
        QTest::newRow("beside the area") << u"beside"_qs << false;
        QTest::newRow("elsewhere") << u"elsewhere"_qs << false;
        QTest::newRow("a link in the area to elsewhere") << u"linkOut"_qs << false;
        QTest::newRow("nothing") << u"empty"_qs << false;
    }

    void whatLiesInTheArea()
    {
        QFETCH(QString, kind);
        QFETCH(bool, inside);
        QTemporaryDir elsewhere;
        const QString area = VLTempCleaner::workFolderArea();
        const QString library = QFileInfo(area).path();
        const QString work = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QVERIFY(QFile::link(area, elsewhere.path() + u"/toArea"_qs));
        QVERIFY(QFile::link(work, elsewhere.path() + u"/toWork"_qs));
        QVERIFY(QFile::link(elsewhere.path(), work + u"/out"_qs));
        const QMap<QString, QString> paths{
            {u"area"_qs, area},
            {u"file"_qs, work + u"/Holiday.vault"_qs},
            {u"deep"_qs, area + u"/New/Folder/Holiday.vault"_qs},
            {u"link"_qs, elsewhere.path() + u"/toArea/Holiday.vault"_qs},
            {u"linkToWork"_qs, elsewhere.path() + u"/toWork/Holiday.vault"_qs},
            {u"unclean"_qs, library + u"/Logs/../Temp//./Holiday.vault"_qs},
            {u"library"_qs, library + u"/Holiday.vault"_qs},
            {u"beside"_qs, library + u"/Temporary/Holiday.vault"_qs},
            {u"elsewhere"_qs, elsewhere.path() + u"/Holiday.vault"_qs},
            {u"linkOut"_qs, work + u"/out/Holiday.vault"_qs},
            {u"empty"_qs, QString()},
        };
        QCOMPARE(VLTempCleaner::liesInWorkFolderArea(paths.value(kind)), inside);
    }

    void entriesOutsideTheAreaAreRefused()
    {
        QTemporaryDir outside;
        writeFile(outside.path() + u"/keep"_qs, "keep");
        QDir().mkpath(VLTempCleaner::workFolderArea());
        LogCapture log;
        const QString relative = QDir(VLTempCleaner::workFolderArea()).relativeFilePath(outside.path() + u"/keep"_qs);
        VLTempCleaner::sharedInstance().cleanContent({relative, u".."_qs, u"."_qs});
        QVERIFY(QFileInfo::exists(outside.path() + u"/keep"_qs));
        QCOMPARE(log.lines().size(), 3);
    }

    void restoredReadOnlyFoldersGoToo()
    {
        // A restored tree keeps its folders' modes; the plaintext inside must still go.
        const QString folder = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        writeFile(folder + u"/Restored/inner/secret.txt"_qs, "plaintext");
        QVERIFY(::chmod(QFile::encodeName(folder + u"/Restored/inner"_qs).constData(), 0500) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder + u"/Restored"_qs).constData(), 0) == 0);
        LogCapture log;
        {
            UnprivilegedScope unprivileged({QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)});
            if (!unprivileged.isEffective())
                QSKIP("cannot step down from the superuser");
            VLTempCleaner::sharedInstance().sync_clean();
        }
        QCOMPARE(areaEntries(), QStringList());
        QCOMPARE(log.lines(), QStringList());
    }

    void anEntryThatCannotGoIsLoggedAndTheRestRemoved()
    {
        if (::geteuid() != 0)
            QSKIP("needs the superuser, to make a folder of another owner inside the user's area");
        const QStringList folders = fillArea();
        // The first work folder holds someone else's folder whose content the user may not remove.
        const QString locked = folders.first() + u"/locked"_qs;
        writeFile(locked + u"/stuck"_qs, "stuck");
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0555) == 0);
        LogCapture log;
        {
            // The whole data home, so that the unprivileged user can reach the Library inside it.
            UnprivilegedScope unprivileged({QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)},
                                           {locked});
            if (!unprivileged.isEffective())
                QSKIP("cannot step down from the superuser");
            VLTempCleaner::sharedInstance().sync_clean();
        }
        QCOMPARE(areaEntries(), QStringList{QFileInfo(folders.first()).fileName()});
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith(u"Error deleting temporary item "_qs));
        QVERIFY(log.lines().first().contains(QFileInfo(folders.first()).fileName()));
        ::chmod(QFile::encodeName(locked).constData(), 0755);
        VLTempCleaner::sharedInstance().sync_clean();
        QCOMPARE(areaEntries(), QStringList());
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0)
        return holdUntilEnded(QFile::decodeName(argv[2]));
    QCoreApplication app(argc, argv);
    TestTempCleaner test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tempcleaner.moc"
