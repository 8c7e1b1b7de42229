#include "engine/files/KXAdditions.h"
#include "engine/files/VLSharedCopies.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/core/Library.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/UnprivilegedScope.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Dates an item back with the file system's own times, as an old share would be.
bool setModified(const QString &path, const QDateTime &when)
{
    const qint64 seconds = when.toSecsSinceEpoch();
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool removeShare(const QString &folder)
{
    VLSharedCopies::removeShareFolder(folder);
    return !QFileInfo::exists(folder);
}

QStringList shares()
{
    return QDir(VLSharedCopies::area()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A share as the e-mail service leaves it: its folder holding a copy of a container.
QString makeShare(const QString &name = u"Holiday.vault"_s)
{
    VLError error;
    const QString folder = VLSharedCopies::makeShareFolder(&error);
    if (folder.isEmpty() || !writeFile(folder + u'/' + name, "a container"))
        return {};
    return folder;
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

class TestSharedCopies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        platform::setApplicationIdentity();
    }
    void init()
    {
        QDir(VLSharedCopies::area()).removeRecursively();
        QDir(VLTempCleaner::workFolderArea()).removeRecursively();
    }

    // Beside the work-folder area in the Library, not inside it.
    void theAreaIsBesideTheWorkFolders()
    {
        const QString area = VLSharedCopies::area();
        QCOMPARE(QFileInfo(area).path(), QFileInfo(VLTempCleaner::workFolderArea()).path());
        QCOMPARE(QFileInfo(area).fileName(), u"Shared"_s);
        QVERIFY(VLTempCleaner::workFolderNameOf(area + u"/X/Holiday.vault"_s).isEmpty());
    }

    // Every share gets a new folder of its own, private to the user.
    void eachShareHasAPrivateFolder()
    {
        VLError error;
        const QString first = VLSharedCopies::makeShareFolder(&error);
        const QString second = VLSharedCopies::makeShareFolder(&error);
        QVERIFY(!first.isEmpty());
        QVERIFY(!second.isEmpty());
        QVERIFY(first != second);
        for (const QString &folder : {first, second}) {
            QCOMPARE(QFileInfo(folder).path(), VLSharedCopies::area());
            QVERIFY(QDir(folder).isEmpty());
            struct stat status = {};
            QVERIFY(::stat(QFile::encodeName(folder).constData(), &status) == 0);
            QCOMPARE(status.st_mode & 07777, mode_t(0700));
        }
    }

    // Emptying the work folders, at launch, at quit or one by one, never reaches a share.
    void workFolderCleansLeaveSharesAlone()
    {
        const QString share = makeShare();
        QVERIFY(!share.isEmpty());
        const QString workFolder = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QVERIFY(writeFile(workFolder + u"/Holiday.vault"_s, "a container"));
        VLTempCleaner &cleaner = VLTempCleaner::sharedInstance();
        cleaner.cleanWorkFolder(QFileInfo(workFolder).fileName());
        cleaner.clean();
        QVERIFY(platform::globalQueue(platform::QueuePriority::Background).waitForDone(10000));
        cleaner.sync_clean();
        QVERIFY(!QFileInfo::exists(workFolder));
        QCOMPARE(readFile(share + u"/Holiday.vault"_s), QByteArray("a container"));
    }

    // A share goes once it is older than the kept age, with what it holds; younger ones stay.
    void oldSharesGo_data()
    {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("kept");
        const qint64 week = std::chrono::duration_cast<std::chrono::seconds>(VLSharedCopies::keptAge).count();
        QTest::newRow("a month") << 30 * 24 * 3600LL << false;
        QTest::newRow("a week and a minute") << week + 60 << false;
        QTest::newRow("a minute under a week") << week - 60 << true;
        QTest::newRow("a day") << 24 * 3600LL << true;
        QTest::newRow("just made") << 0LL << true;
    }

    void oldSharesGo()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, kept);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString share = makeShare();
        QVERIFY(!share.isEmpty());
        QVERIFY(setModified(share, now.addSecs(-ageSeconds)));
        // A second share made now stays in every case.
        const QString fresh = makeShare();
        VLSharedCopies::removeExpired(now);
        QCOMPARE(QFileInfo::exists(share), kept);
        QCOMPARE(readFile(fresh + u"/Holiday.vault"_s), QByteArray("a container"));
    }

    // The sweep as an ordinary account: a share whose folder has lost its write permission goes
    // all the same; what is young stays, and so does a loose old file (no share of ours).
    void theSweepAsAnOrdinaryAccount()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString readOnly = makeShare();
        QVERIFY(::chmod(QFile::encodeName(readOnly).constData(), 0500) == 0);
        const QString loose = VLSharedCopies::area() + u"/loose.vault"_s;
        QVERIFY(writeFile(loose, "loose"));
        const QString young = makeShare(u"Recent.vault"_s);
        const QDateTime monthAgo = now.addDays(-30);
        QVERIFY(setModified(readOnly, monthAgo));
        QVERIFY(setModified(loose, monthAgo));
        {
            // The whole data home, so that the account can reach the Library inside it.
            UnprivilegedScope unprivileged({QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)});
            if (!unprivileged.isEffective())
                QSKIP("cannot step down from the superuser");
            VLSharedCopies::removeExpired(now);
        }
        QCOMPARE(shares(), (QStringList{QFileInfo(young).fileName(), u"loose.vault"_s}));
        QCOMPARE(readFile(young + u"/Recent.vault"_s), QByteArray("a container"));
    }

    // Removing one share's folder touches nothing else: not the area, not a path outside it.
    void removingAShareTouchesOnlyThatShare()
    {
        const QString share = makeShare();
        const QString other = makeShare();
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath(u"keep.txt"_s), "keep"));
        VLSharedCopies::removeShareFolder(VLSharedCopies::area());
        VLSharedCopies::removeShareFolder(outside.path());
        VLSharedCopies::removeShareFolder(share + u"/../../Shared"_s);
        VLSharedCopies::removeShareFolder(share);
        QVERIFY(!QFileInfo::exists(share));
        QVERIFY(QFileInfo::exists(other + u"/Holiday.vault"_s));
        QVERIFY(QFileInfo::exists(outside.filePath(u"keep.txt"_s)));
    }

    // What the user set down in the area is theirs, however old: a file, a folder of another
    // name, a link named like a share (to a folder of theirs). Only the old share goes.
    void theUsersOldEntriesInTheAreaStay()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime monthAgo = now.addDays(-30);
        QTemporaryDir elsewhere;
        QVERIFY(writeFile(elsewhere.filePath(u"Linked/letter.txt"_s), "linked"));
        const QString old = makeShare();
        QVERIFY(setModified(old, monthAgo));
        const QString area = VLSharedCopies::area();
        QVERIFY(writeFile(area + u"/notes.txt"_s, "notes"));
        QVERIFY(writeFile(area + u"/Photos/beach.jpg"_s, "beach"));
        QVERIFY(QFile::link(elsewhere.filePath(u"Linked"_s), area + u"/5EC0DE5E-0000-4000-8000-000000000003"_s));
        for (const QString &item :
             {u"/notes.txt"_s, u"/Photos/beach.jpg"_s, u"/Photos"_s, u"/5EC0DE5E-0000-4000-8000-000000000003"_s})
            QVERIFY(setModified(area + item, monthAgo));
        QVERIFY(setModified(elsewhere.filePath(u"Linked"_s), monthAgo));
        const QStringList linked = TreeSnapshot::of(elsewhere.path());
        VLSharedCopies::removeExpired(now);
        QVERIFY(!QFileInfo::exists(old));
        QCOMPARE(shares(), (QStringList{u"5EC0DE5E-0000-4000-8000-000000000003"_s, u"notes.txt"_s, u"Photos"_s}));
        QCOMPARE(readFile(area + u"/Photos/beach.jpg"_s), QByteArray("beach"));
        QCOMPARE(TreeSnapshot::of(elsewhere.path()), linked);
    }

    // The area made a link to a folder of the user's: the shares are made there, and the sweep
    // removes the old ones alone; the user's new and old files and folders there stay.
    void aLinkedAreaIsTheUsersChosenPlace()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime monthAgo = now.addDays(-30);
        QTemporaryDir target;
        const QString place = target.path();
        QVERIFY(writeFile(place + u"/new.txt"_s, "new"));
        QVERIFY(writeFile(place + u"/old.txt"_s, "old"));
        QVERIFY(writeFile(place + u"/Projects/plan.txt"_s, "plan"));
        for (const QString &item : {u"/old.txt"_s, u"/Projects/plan.txt"_s, u"/Projects"_s})
            QVERIFY(setModified(place + item, monthAgo));
        const QString area = VLSharedCopies::area();
        QVERIFY(QDir().mkpath(QFileInfo(area).path()));
        QVERIFY(QFile::link(place, area));
        const auto unlink = qScopeGuard([&area] { QFile::remove(area); });
        const QStringList users = contentOf(place);
        const QFile::Permissions modes = QFileInfo(place).permissions();

        const QString old = makeShare();
        QVERIFY(QFileInfo::exists(place + u'/' + QFileInfo(old).fileName() + u"/Holiday.vault"_s));
        QVERIFY(setModified(old, monthAgo));
        const QString fresh = makeShare();
        LogCapture log;
        VLSharedCopies::removeExpired(now);
        QVERIFY(!QFileInfo::exists(old));
        QCOMPARE(readFile(fresh + u"/Holiday.vault"_s), QByteArray("a container"));
        QVERIFY(removeShare(fresh));
        QCOMPARE(contentOf(place), users);
        QVERIFY(QFileInfo(area).isSymLink());
        QCOMPARE(QFileInfo(place).permissions(), modes);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(u"The shared-copies area is a symbolic link, to "_s + place),
                 qPrintable(log.lines().first()));
    }

    // No area yet: the sweep does nothing and makes none.
    void noAreaNoSweep()
    {
        VLSharedCopies::removeExpired();
        QVERIFY(!QFileInfo::exists(VLSharedCopies::area()));
    }
};

QTEST_GUILESS_MAIN(TestSharedCopies)
#include "tst_sharedcopies.moc"
