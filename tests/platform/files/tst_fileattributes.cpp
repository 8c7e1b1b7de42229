/*
 * Tests reading and writing file attributes by path: type, size, owner and group with their names,
 * permissions, reference count, file number and dates. These are read from the item itself, not
 * through a link. Most tests make their files with makeFile in one QTemporaryDir shared by the
 * whole class, apply a FileAttributes with only some fields set, and read the item back. Dates go
 * through milliseconds since 1970, so the tests check rounding, times before 1970, and times that
 * a millisecond count can't hold. The ownership checks depend on whether the process runs as root.
 * One test steps down to an ordinary user through UnprivilegedScope and captures the log sink.
 */
#include "platform/core/Log.h"
#include "platform/files/FileAttributes.h"
#include "tests/support/UnprivilegedScope.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileAttributes;
using platform::FileType;

class TestFileAttributes : public QObject
{
    Q_OBJECT

private:
    // Shared by every test, so file names differ per test and per data row.
    QTemporaryDir m_dir;

    // Returns an empty path when the file can't be opened or not every byte was written.
    QString makeFile(const QString &name, const QByteArray &content = "content")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readsTypesWithoutFollowingLinks()
    {
        const QString file = makeFile(QStringLiteral("file"), "12345");
        const QString link = m_dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(file, link));

        const auto fileAttributes = platform::attributesOfItemAtPath(file);
        QVERIFY(fileAttributes);
        QCOMPARE(fileAttributes->type, FileType::Regular);
        // size counts the five bytes written.
        QCOMPARE(fileAttributes->size, 5u);
        QCOMPARE(fileAttributes->ownerAccountID, quint32(::geteuid()));
        QCOMPARE(fileAttributes->groupAccountID, quint32(::getegid()));
        QVERIFY(fileAttributes->ownerAccountName && !fileAttributes->ownerAccountName->isEmpty());
        QVERIFY(fileAttributes->modificationDate && fileAttributes->modificationDate->isValid());
        // A newly made file has exactly one hard link.
        QCOMPARE(fileAttributes->referenceCount, 1u);
        // Birth times come where the file system records them (ext4, btrfs, xfs, tmpfs do).
        if (fileAttributes->creationDate)
            QVERIFY(qAbs(fileAttributes->creationDate->secsTo(QDateTime::currentDateTimeUtc())) < 3600);
        // value_or(0) makes a missing number fail the check just as a zero would.
        QVERIFY(fileAttributes->systemFileNumber.value_or(0) != 0);

        const auto linkAttributes = platform::attributesOfItemAtPath(link);
        QVERIFY(linkAttributes);
        QCOMPARE(linkAttributes->type, FileType::SymbolicLink);
        // A symbolic link's size is the byte length of its target path, which shows the link
        // itself was read, not followed.
        QCOMPARE(linkAttributes->size, quint64(file.toUtf8().size()));
        // The link has a file number of its own, different from the target's.
        QVERIFY(linkAttributes->systemFileNumber != fileAttributes->systemFileNumber);

        const auto folder = platform::attributesOfItemAtPath(m_dir.path());
        QVERIFY(folder);
        QCOMPARE(folder->type, FileType::Directory);
    }

    void missingItemGivesThePosixError()
    {
        VLError error;
        QVERIFY(!platform::attributesOfItemAtPath(m_dir.filePath(QStringLiteral("missing")), &error));
        // The error carries the errno of the failed call in the POSIX domain.
        QCOMPARE(error.domain(), VLError::posixDomain);
        QCOMPARE(error.code(), qint64(ENOENT));
    }

    void roundTripsPermissionsAndDates_data()
    {
        QTest::addColumn<quint16>("permissions");
        QTest::addColumn<qint64>("msecs");
        // 1700000000123 ms keeps a millisecond part; -86400001 ms is one day and one millisecond
        // before 1970; 07751 adds the set-user-ID, set-group-ID and sticky bits; 0 clears every
        // permission.
        QTest::newRow("0600, milliseconds") << quint16(0600) << Q_INT64_C(1700000000123);
        QTest::newRow("0755, before 1970") << quint16(0755) << Q_INT64_C(-86400001);
        QTest::newRow("set-id and sticky") << quint16(07751) << Q_INT64_C(946684800999);
        QTest::newRow("no permissions") << quint16(0) << Q_INT64_C(0);
    }

    void roundTripsPermissionsAndDates()
    {
        QFETCH(quint16, permissions);
        QFETCH(qint64, msecs);
        // The octal permissions go into the file name, so each row gets its own file in the shared
        // folder.
        const QString path = makeFile(QStringLiteral("dated-%1").arg(permissions, 0, 8));
        QVERIFY(!path.isEmpty());

        FileAttributes wanted;
        wanted.posixPermissions = permissions;
        wanted.modificationDate = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
        // An empty VLError means success.
        QCOMPARE(platform::setAttributesOfItemAtPath(wanted, path), VLError());

        const auto read = platform::attributesOfItemAtPath(path);
        QVERIFY(read);
        QCOMPARE(read->posixPermissions, permissions);
        // The date must come back exact to the millisecond, negative values included.
        QCOMPARE(read->modificationDate->toMSecsSinceEpoch(), msecs);
    }

    void datesAreRoundedToTheNearestMillisecond_data()
    {
        QTest::addColumn<long>("nanoseconds");
        QTest::addColumn<qint64>("msecs");
        // 123499999 ns is just under 123.5 ms and rounds down to 123; 123500000 ns is exactly
        // 123.5 and rounds up to 124; 999600000 ns rounds to 1000 ms, which carries into the next
        // second.
        QTest::newRow("down") << 123499999L << Q_INT64_C(1600000000123);
        QTest::newRow("up") << 123500000L << Q_INT64_C(1600000000124);
        QTest::newRow("into the next second") << 999600000L << Q_INT64_C(1600000001000);
    }

    void datesAreRoundedToTheNearestMillisecond()
    {
        QFETCH(long, nanoseconds);
        QFETCH(qint64, msecs);
        const QString path = makeFile(QStringLiteral("fine-%1").arg(nanoseconds));
        QVERIFY(!path.isEmpty());
        // Access and modification times, set directly with utimensat so the file holds exactly
        // these nanoseconds.
        struct timespec times[2] = {{1600000000, nanoseconds}, {1600000000, nanoseconds}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
        const auto read = platform::attributesOfItemAtPath(path);
        QVERIFY(read && read->modificationDate);
        QCOMPARE(read->modificationDate->toMSecsSinceEpoch(), msecs);
    }

    // A time too far from 1970 to count in milliseconds is reported as a date that is not valid,
    // neither as no date nor as another date. A tmpfs keeps any 64-bit time.
    void aTimeBeyondTheCountOfMillisecondsIsNotADate_data()
    {
        QTest::addColumn<qint64>("seconds");
        // 2^62 seconds times 1000 exceeds what a signed 64-bit millisecond count can hold, in
        // either direction.
        QTest::newRow("ahead") << (Q_INT64_C(1) << 62);
        QTest::newRow("behind") << -(Q_INT64_C(1) << 62);
    }

    void aTimeBeyondTheCountOfMillisecondsIsNotADate()
    {
        QFETCH(qint64, seconds);
        // The template puts the folder on /dev/shm; if it can't be made there, the test skips.
        QTemporaryDir work(QStringLiteral("/dev/shm/vaultine-far-XXXXXX"));
        if (!work.isValid())
            QSKIP("no tmpfs at /dev/shm");
        const QByteArray path = QFile::encodeName(work.filePath(QStringLiteral("far")));
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        struct stat status = {};
        // Skips unless the file system stored, and reports back, exactly the seconds asked for.
        if (::utimensat(AT_FDCWD, path.constData(), times, 0) != 0 || ::stat(path.constData(), &status) != 0
            || status.st_mtim.tv_sec != seconds)
            QSKIP("the file system keeps no such time");
        const auto read = platform::attributesOfItemAtPath(QFile::decodeName(path));
        QVERIFY(read && read->modificationDate);
        // The date is present yet not valid.
        QVERIFY(!read->modificationDate->isValid());
    }

    void appliesOnlyPresentFields()
    {
        const QString path = makeFile(QStringLiteral("partial"));
        // Permissions are set beforehand, so any change to them while applying only the date would
        // show.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        const auto before = platform::attributesOfItemAtPath(path);
        QVERIFY(before);

        FileAttributes wanted;
        // Only the date is set; permissions and owner must stay as they were.
        wanted.modificationDate = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1600000000500), QTimeZone::utc());
        QCOMPARE(platform::setAttributesOfItemAtPath(wanted, path), VLError());
        const auto after = platform::attributesOfItemAtPath(path);
        QCOMPARE(after->posixPermissions, quint16(0640));
        QCOMPARE(after->ownerAccountID, before->ownerAccountID);
        QCOMPARE(after->modificationDate->toMSecsSinceEpoch(), Q_INT64_C(1600000000500));
    }

    void linksKeepTheirTargetUntouched()
    {
        // The target gets 0644, so the 0600 meant for the link would show if it reached the
        // target.
        const QString target = makeFile(QStringLiteral("target"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        const QString link = m_dir.filePath(QStringLiteral("target-link"));
        QVERIFY(QFile::link(target, link));
        const auto targetBefore = platform::attributesOfItemAtPath(target);

        FileAttributes wanted;
        wanted.posixPermissions = 0600;
        wanted.ownerAccountID = quint32(::geteuid());
        wanted.modificationDate = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1500000000250), QTimeZone::utc());
        // All three fields go to the link path and must succeed.
        QCOMPARE(platform::setAttributesOfItemAtPath(wanted, link), VLError());

        QCOMPARE(platform::attributesOfItemAtPath(link)->modificationDate->toMSecsSinceEpoch(),
                 Q_INT64_C(1500000000250));
        const auto targetAfter = platform::attributesOfItemAtPath(target);
        QCOMPARE(targetAfter->posixPermissions, quint16(0644));
        // The target's permissions and date are unchanged, so nothing was applied through the
        // link.
        QCOMPARE(targetAfter->modificationDate, targetBefore->modificationDate);
    }

    void appliesOwnerAndGroup()
    {
        const QString path = makeFile(QStringLiteral("owned"));
        FileAttributes own;
        own.ownerAccountID = quint32(::geteuid());
        own.groupAccountID = quint32(::getegid());
        // Setting the owner and group the file already has must succeed.
        QCOMPARE(platform::setAttributesOfItemAtPath(own, path), VLError());

        // Root can give the file away; anyone else is refused.
        const quint32 otherID = ::geteuid() == 0 ? 65534 : 0;
        // As root the file is given to id 65534; anyone else tries id 0, which an ordinary user
        // can't give a file to.
        FileAttributes other;
        other.ownerAccountID = otherID;
        other.groupAccountID = otherID;
        // 04755 includes the set-user-ID bit, which is checked below against the owner change.
        other.posixPermissions = 04755;
        const VLError error = platform::setAttributesOfItemAtPath(other, path);
        const auto read = platform::attributesOfItemAtPath(path);
        if (::geteuid() == 0) {
            QCOMPARE(error, VLError());
            QCOMPARE(read->ownerAccountID, otherID);
            QCOMPARE(read->groupAccountID, otherID);
            // The permissions follow the owner change, so its clearing of set-id bits does not stick.
            QCOMPARE(read->posixPermissions, quint16(04755));
        } else {
            // An ordinary user gets EPERM, and the owner stays the current user.
            QCOMPARE(error, VLError::posix(EPERM));
            QCOMPARE(read->ownerAccountID, quint32(::geteuid()));
        }
    }

    // An ordinary user may not give an item away; its permissions and date are applied all the
    // same, and the refusal is logged.
    void aRefusedOwnerLeavesTheRestApplied()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("given"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // From here on the process should run as an ordinary user; if the scope could not take
        // effect, the test skips.
        UnprivilegedScope unprivileged({dir.path()});
        if (!unprivileged.isEffective())
            QSKIP("the superuser could not step down to an ordinary user");
        QStringList lines;
        // Collects each log line during the call; the sink is cleared right after, before any
        // check can fail and leave it capturing.
        platform::setLogSink([&lines](const QString &line) { lines << line; });
        FileAttributes wanted;
        // Owner and group 0 are refused to an ordinary user.
        wanted.ownerAccountID = 0;
        wanted.groupAccountID = 0;
        wanted.posixPermissions = 0444;
        wanted.modificationDate = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1400000000500), QTimeZone::utc());
        const VLError error = platform::setAttributesOfItemAtPath(wanted, path);
        platform::setLogSink({});
        QCOMPARE(error, VLError::posix(EPERM));
        const auto read = platform::attributesOfItemAtPath(path);
        QVERIFY(read);
        QCOMPARE(read->ownerAccountID, quint32(::geteuid()));
        QCOMPARE(read->posixPermissions, quint16(0444));
        QCOMPARE(read->modificationDate, wanted.modificationDate);
        // Exactly one line is logged, and it names the path whose owner was refused.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("can't set the owner of ") + path), qPrintable(lines.first()));
    }

    void missingItemFailsToApply()
    {
        FileAttributes wanted;
        wanted.posixPermissions = 0600;
        // A missing path fails with ENOENT instead of succeeding with nothing to change.
        QCOMPARE(platform::setAttributesOfItemAtPath(wanted, m_dir.filePath(QStringLiteral("missing"))),
                 VLError::posix(ENOENT));
    }
};

// Runs the tests under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestFileAttributes)
#include "tst_fileattributes.moc"
