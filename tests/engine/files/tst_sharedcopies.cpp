#include "engine/files/KXAdditions.h"
#include "engine/files/VLSharedCopies.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/core/Library.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/UnprivilegedScope.h"

#include <QDir>
#include <QFile>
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
    // all the same, and so does a loose old file; what is young stays.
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
        QCOMPARE(shares(), QStringList{QFileInfo(young).fileName()});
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

    // No area yet: the sweep does nothing and makes none.
    void noAreaNoSweep()
    {
        VLSharedCopies::removeExpired();
        QVERIFY(!QFileInfo::exists(VLSharedCopies::area()));
    }
};

QTEST_GUILESS_MAIN(TestSharedCopies)
#include "tst_sharedcopies.moc"
