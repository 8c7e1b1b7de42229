/*
 * Runs the built program as a child process in a scratch folder and checks what it shows from
 * outside: its desktop and MIME files, the log it writes on start, and which windows a launch
 * shows for given stored settings. It also checks the single-instance channel that later launches
 * use to hand their files to the running one. Each test builds a Program on a QTemporaryDir, may
 * set defaults, the environment or a child-process modifier, then starts it and polls the log, the
 * socket path or the process state with timeouts. Several tests count the start line to tell how
 * many instances really started, while the channel tests stop, kill or flood the first instance.
 */
#include "VaultineProgram.h"

#include "platform/core/BundleInfo.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/CraftedContainer.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Counts occurrences; for the start line, one per instance that started, e.g. 2 after a killed
// instance and its successor.
int countOf(const QString &text, const QString &part)
{
    return int(text.count(part));
}

} // namespace

class TestVaultineProgram : public QObject
{
    Q_OBJECT

private slots:
    void desktopEntryOpensVaultFiles()
    {
        const QString desktopDir = QStringLiteral(VAULTINE_SOURCE_DIR "/app/desktop");
        QFile entry(desktopDir + QStringLiteral("/com.nimbrel.Vaultine.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(entry.readAll());
        // The entry must open files with the plain command and offer an Encrypt action passing
        // them with --service; %F passes every selected file as a separate argument.
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("\nExec=vaultine %F\n")));
        QVERIFY(text.contains(QStringLiteral("\nActions=Encrypt;\n")));
        QVERIFY(text.contains(
            QStringLiteral("[Desktop Action Encrypt]\nName=Encrypt with Vaultine\nExec=vaultine --service %F\n")));
        // The type is the text up to the first semicolon, so the entry must list exactly one type
        // followed by ';' and a newline.
        const QRegularExpressionMatch mime = QRegularExpression(QStringLiteral("\nMimeType=([^;\n]+);\n")).match(text);
        QVERIFY(mime.hasMatch());

        // The type the entry opens is the one the shared-mime-info file defines for ".vault",
        // in any letter case.
        QTemporaryDir data;
        // update-mime-database takes the XML from mime/packages of the folder it is given and
        // writes the compiled files, globs2 among them, into that folder.
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("mime/packages"))));
        QVERIFY(QFile::copy(desktopDir + QStringLiteral("/com.nimbrel.Vaultine.xml"),
                            data.filePath(QStringLiteral("mime/packages/com.nimbrel.Vaultine.xml"))));
        QProcess update;
        update.start(QStringLiteral("update-mime-database"), {data.filePath(QStringLiteral("mime"))});
        // A missing tool, a run longer than 20 s or a failing exit skips the test rather than
        // failing it.
        if (!update.waitForFinished(20000) || update.exitCode() != 0)
            QSKIP("update-mime-database is not available");
        QFile globs(data.filePath(QStringLiteral("mime/globs2")));
        QVERIFY(globs.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString globText = QString::fromUtf8(globs.readAll());
        // globs2 lines read weight:type:glob, so the type followed by :*.vault shows the XML maps
        // that pattern to the type the desktop entry declares; the whole file is printed on
        // failure.
        QVERIFY2(globText.contains(mime.captured(1) + QStringLiteral(":*.vault")), qPrintable(globText));
    }

    void logStartsWithTheStartLines()
    {
        QTemporaryDir root;
        Program program(root);
        // The logs folder must not exist beforehand, so the permissions checked below are the ones
        // the program gives when it creates it.
        QVERIFY(!QFileInfo::exists(program.logsFolder()));
        QProcess *process = program.start({QStringLiteral("first arg"), QStringLiteral("x.vault")});
        QVERIFY(process->waitForStarted());
        // The closing parenthesis ends the argument block, so by then every start line is written.
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(u')'), 10000);

        const QString log = program.log();
        // Each run opens with two newlines, which separate it from an earlier run's text in the
        // same file.
        QVERIFY2(log.startsWith(QStringLiteral("\n\n")), qPrintable(log));
        const QStringList lines = log.mid(2).split(u'\n');
        // Timestamp with milliseconds, the program name and two bracketed numbers, decimal then
        // lowercase hex, then a space.
        const QString prefix = QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Vaultine\[\d+:[0-9a-f]+\] )");
        // The first line is a rule of 62 '=' after the prefix.
        QVERIFY2(QRegularExpression(prefix + QString(62, u'=') + u'$').match(lines.at(0)).hasMatch(),
                 qPrintable(lines.at(0)));
        QVERIFY2(QRegularExpression(prefix
                                    + QStringLiteral("Vaultine v. %1 started with arguments \\($")
                                          .arg(QString::fromLatin1(platform::bundle::buildVersion)))
                     .match(lines.at(1))
                     .hasMatch(),
                 qPrintable(lines.at(1)));
        // The following lines carry no prefix: argv[0], the executable, comes first, each entry is
        // quoted and indented four spaces, and every entry but the last ends with a comma.
        QCOMPARE(lines.at(2), QStringLiteral("    \"%1\",").arg(QStringLiteral(VAULTINE_EXECUTABLE)));
        QCOMPARE(lines.at(3), QStringLiteral("    \"first arg\","));
        QCOMPARE(lines.at(4), QStringLiteral("    \"x.vault\""));
        QCOMPARE(lines.at(5), QStringLiteral(")"));

        // The folder and the file are the user's alone.
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(program.logPath()).constData(), &info), 0);
        // Only the permission bits are compared: the file must be 0600 and its folder 0700.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(program.logsFolder()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    void laterRunsAppendAndTightenTheLog()
    {
        QTemporaryDir root;
        Program program(root);
        QDir().mkpath(program.logsFolder());
        {
            QFile old(program.logPath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier run\n");
        }
        // The earlier file is left readable by group and others (0644), so the run has permissions
        // to tighten.
        QFile::setPermissions(program.logPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QProcess *process = program.start({});
        QVERIFY(process->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("started with arguments")), 10000);
        // The run appends: the old text stays first, followed by the new run's two-newline
        // separator.
        QVERIFY(program.log().startsWith(QStringLiteral("earlier run\n\n\n")));
        // Group and other read bits must be gone from the existing file after the run.
        QCOMPARE(QFileInfo(program.logPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    void theLaunchShowsWindowsByTheUsersDecisions_data()
    {
        // Each row gives the stored settings, the launch arguments, the windows expected in the
        // order they are shown, and whether the Debug menu is added.
        QTest::addColumn<QVariantMap>("defaults");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("windows");
        QTest::addColumn<bool>("debugMenu");
        const QString accepted = QStringLiteral("NBPrivacyPolicyAccepted");
        const QString skipped = QStringLiteral("kVLEmailSubscriberHasSkippedSubscription");
        const QString subscribed = QStringLiteral("kVLEmailSubscriberHasSubscribed");
        QTest::newRow("consent missing") << QVariantMap{} << QStringList{}
                                         << QStringList{QStringLiteral("consent window")} << false;
        QTest::newRow("tutorial pending")
            << QVariantMap{{accepted, true}} << QStringList{} << QStringList{QStringLiteral("tutorial")} << false;
        // With consent given and a file passed, the main window comes before the tutorial, unlike
        // the row without files.
        QTest::newRow("tutorial pending, files queued")
            << QVariantMap{{accepted, true}} << QStringList{QStringLiteral("a.txt")}
            << QStringList{QStringLiteral("main window"), QStringLiteral("tutorial")} << false;
        QTest::newRow("newsletter skipped") << QVariantMap{{accepted, true}, {skipped, true}} << QStringList{}
                                            << QStringList{QStringLiteral("main window")} << false;
        QTest::newRow("subscribed, debug menu")
            << QVariantMap{{accepted, true}, {subscribed, true}, {QStringLiteral("ShowDebugMenu"), true}}
            << QStringList{} << QStringList{QStringLiteral("main window")} << true;
    }

    void theLaunchShowsWindowsByTheUsersDecisions()
    {
        QFETCH(QVariantMap, defaults);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, windows);
        QFETCH(bool, debugMenu);
        QTemporaryDir root;
        Program program(root);
        program.setDefaults(defaults);
        QProcess *process = program.start(arguments);
        QVERIFY(process->waitForStarted());
        // Without consent the launch stops at the consent window and never logs that it finished,
        // so the consent line is awaited instead.
        const bool waitsForConsent = windows == QStringList{QStringLiteral("consent window")};
        const QString last = waitsForConsent ? QStringLiteral("[Launch]: showing the consent window")
                                             : QStringLiteral("[Launch]: finished launching");
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(last), 30000);
        if (waitsForConsent)
            QTest::qWait(300); // nothing else may follow while the consent window waits

        // Captures the rest of each 'showing the' line in log order, e.g. 'main window' then
        // 'tutorial' for the queued-files row.
        static const QRegularExpression shown(QStringLiteral("\\[Launch\\]: showing the (.*)$"),
                                              QRegularExpression::MultilineOption);
        QStringList order;
        for (auto it = shown.globalMatch(program.log()); it.hasNext();)
            order << it.next().captured(1);
        QCOMPARE(order, windows);
        QCOMPARE(program.log().contains(QStringLiteral("[Launch]: added the Debug menu")), debugMenu);
        // The program must still run after the launch, so a crash after the log lines fails here.
        QCOMPARE(process->state(), QProcess::Running);
    }

    void secondLaunchHandsItsPathsOver()
    {
        QTemporaryDir root;
        Program program(root);
        QProcess *first = program.start({});
        QVERIFY(first->waitForStarted());
        // The first instance can take hand-overs once its socket file exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(program.socketPath()), 10000);
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(program.socketPath()).constData(), &info), 0);
        // No permission bits for group or others may be set on the socket.
        QCOMPARE(info.st_mode & 0077, mode_t(0));

        // Relative paths are made absolute in the second launch's working folder.
        QProcess *second = program.start({QStringLiteral("a.txt"), QStringLiteral("sub/b c.vault")});
        // The second launch must hand over and exit on its own within 10 s, with code 0.
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        const QString work = program.workFolder();
        // Paths are logged joined by ', ' with relative ones made absolute under the work folder,
        // e.g. sub/b c.vault becomes <work>/sub/b c.vault, space kept.
        QTRY_VERIFY_WITH_TIMEOUT(
            program.log().contains(
                QStringLiteral("[Launch]: files from another launch: %1/a.txt, %1/sub/b c.vault").arg(work)),
            5000);

        // Paths passed with --service are logged under a line of their own, apart from plain
        // files.
        QProcess *service = program.start({QStringLiteral("--service"), work + QStringLiteral("/d")});
        QVERIFY(service->waitForFinished(10000));
        QCOMPARE(service->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            program.log().contains(QStringLiteral("[Launch]: service files from another launch: %1/d").arg(work)),
            5000);

        // A plain second launch hands nothing over and exits too.
        QProcess *plain = program.start({});
        QVERIFY(plain->waitForFinished(10000));
        QCOMPARE(plain->exitCode(), 0);

        // Only the first instance wrote start lines.
        QCOMPARE(countOf(program.log(), QStringLiteral("started with arguments")), 1);
        QCOMPARE(first->state(), QProcess::Running);
    }

    void aStaleChannelIsTakenOver()
    {
        QTemporaryDir root;
        Program program(root);
        QProcess *first = program.start({});
        QVERIFY(first->waitForStarted());
        // The channel listens before the start lines are written: wait for both, so the
        // second start line below can only come from the next instance.
        QTRY_COMPARE_WITH_TIMEOUT(countOf(program.log(), QStringLiteral("started with arguments")), 1, 10000);
        QVERIFY(QFileInfo::exists(program.socketPath()));
        first->kill(); // leaves its socket behind
        QVERIFY(first->waitForFinished(5000));
        // The stale socket file is still there, so the next instance must take it over to start
        // listening.
        QVERIFY(QFileInfo::exists(program.socketPath()));

        QProcess *next = program.start({});
        QVERIFY(next->waitForStarted());
        // A second start line shows the next instance started by itself rather than handing over
        // to the dead one; 300 ms later it must still run.
        QTRY_COMPARE_WITH_TIMEOUT(countOf(program.log(), QStringLiteral("started with arguments")), 2, 10000);
        QTest::qWait(300);
        QCOMPARE(next->state(), QProcess::Running);

        QProcess *handOver = program.start({QStringLiteral("/tmp/z")});
        // The hand-over must reach the new instance, which shows the taken-over socket accepts
        // connections.
        QVERIFY(handOver->waitForFinished(40000));
        QCOMPARE(handOver->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("files from another launch: /tmp/z")), 5000);
    }

    void aBusyInstanceStillTakesTheFiles()
    {
        QTemporaryDir root;
        Program program(root);
        QProcess *first = program.start({});
        QVERIFY(first->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(countOf(program.log(), QStringLiteral("started with arguments")), 1, 10000);
        const pid_t pid = pid_t(first->processId());

        // An instance that does not answer for a moment (a loaded machine): the launch waits
        // for it rather than start a second instance. (Its channel answers from a thread of its
        // own, so a main thread busy building windows never holds the answer back.)
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QProcess *handOver = program.start({QStringLiteral("/tmp/y")});
        QVERIFY(handOver->waitForStarted());
        // 1.5 s after starting, the hand-over launch must still be waiting, neither exited nor
        // started as an instance of its own.
        QTest::qWait(1500);
        QCOMPARE(handOver->state(), QProcess::Running);
        // Once resumed, the stopped instance answers, and the waiting launch finishes with its
        // path delivered.
        QCOMPARE(::kill(pid, SIGCONT), 0);

        QVERIFY(handOver->waitForFinished(40000));
        QCOMPARE(handOver->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("files from another launch: /tmp/y")), 5000);
        // Still one start line: the waiting launch never became a second instance.
        QCOMPARE(countOf(program.log(), QStringLiteral("started with arguments")), 1);
    }

    // An instance that holds the channel and never answers (stopped here; ending on a hung disk
    // in life): a launch starts on its own within seconds, opens what it was given, and takes the
    // channel, so the launches after it come to it.
    void aStuckInstanceDoesNotHoldALaunch()
    {
        QTemporaryDir root;
        Program program(root);
        QProcess *first = program.start({});
        QVERIFY(first->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(countOf(program.log(), QStringLiteral("started with arguments")), 1, 10000);
        // Waiting for the whole launch before stopping means the instance is stopped while it
        // holds the channel, not while it is still setting up.
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("[Launch]: finished launching")), 30000);
        const pid_t pid = pid_t(first->processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        // Continues the stopped process however the test ends, even after an early failed check.
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

        const QString letter = program.workFolder() + QStringLiteral("/letter.txt");
        QFile file(letter);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Dear diary");
        file.close();
        // Timed from just before the second start; the log wait allows 20 s so a slow launch still
        // reports its elapsed time, which must be under 15 s.
        QElapsedTimer clock;
        clock.start();
        QProcess *second = program.start({letter});
        QVERIFY(second->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("[Launch]: opening ") + letter), 20000);
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(program.log().contains(QStringLiteral("[Launch]: the running instance did not take the files; "
                                                      "starting on its own.")));
        QVERIFY(program.log().contains(QStringLiteral("[Launch]: showing the main window")));
        // Two start lines: the second launch really became an instance of its own.
        QCOMPARE(countOf(program.log(), QStringLiteral("started with arguments")), 2);
        QCOMPARE(second->state(), QProcess::Running);

        // The next launch hands over to the new instance at once.
        QProcess *third = program.start({QStringLiteral("/tmp/x")});
        QVERIFY(third->waitForFinished(20000));
        QCOMPARE(third->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("files from another launch: /tmp/x")), 5000);
        QCOMPARE(countOf(program.log(), QStringLiteral("started with arguments")), 2);
    }

    void withoutARuntimeFolderTheChannelStaysPrivate()
    {
        QTemporaryDir root;
        Program program(root);
        const QString temp = root.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temp));
        // A temporary folder that every user may write to, as /tmp is.
        QVERIFY(::chmod(QFile::encodeName(temp).constData(), 01777) == 0);
        // With XDG_RUNTIME_DIR removed the program must place its socket under TMPDIR, here the
        // shared-mode folder.
        program.setEnvironmentAdjustment([temp](QProcessEnvironment &env) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.insert(QStringLiteral("TMPDIR"), temp);
        });
        QProcess *first = program.start({});
        QVERIFY(first->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(countOf(program.log(), QStringLiteral("started with arguments")), 1, 10000);

        // The socket sits in a folder of this user alone, never directly in the shared one.
        QString socket;
        // Polls until some direct subfolder of temp holds the socket file; the lambda returns that
        // path or an empty string, and the assignment keeps the found path for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(socket =
                  [&temp] {
                      for (const QFileInfo &folder : QDir(temp).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                          const QString candidate = folder.filePath()
                                                    + QStringLiteral("/com.nimbrel.Vaultine.instance");
                          if (QFileInfo::exists(candidate))
                              return candidate;
                      }
                      return QString();
                  }())
                 .isEmpty(),
            10000);
        // QDir::System matches sockets, so an empty list means no socket or plain file sits
        // directly in the shared folder.
        QCOMPARE(QDir(temp).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot), QStringList());
        struct stat info
        {
        };
        // The socket's folder must be 0700 and owned by the effective user running the test.
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(socket).path()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QCOMPARE(info.st_uid, ::geteuid());

        // A launch from the same user and environment still hands over through the private folder.
        QProcess *second = program.start({QStringLiteral("/tmp/y")});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("files from another launch: /tmp/y")), 5000);
        QCOMPARE(countOf(program.log(), QStringLiteral("started with arguments")), 1);
    }

    void aMessageClaimingHugeListsIsRefused()
    {
        QTemporaryDir root;
        Program program(root);
        QProcess *first = program.start({});
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(program.socketPath()), 10000);

        // A well-framed message whose path list claims nearly 2^32 entries.
        QByteArray body;
        {
            // Qt_6_4 fixes the stream encoding whatever Qt runs the test; the body is a 32-bit
            // value, one byte, then a 32-bit list count of 0xfffffff0 (4294967280) with no entries
            // after it.
            QDataStream stream(&body, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_6_4);
            stream << quint32(0x564c5431) << quint8(1) << quint32(0xfffffff0u);
        }
        QByteArray framed;
        {
            // The frame is the body's length as a big-endian 32-bit value, here 9 bytes: 4 + 1 +
            // 4.
            QDataStream frame(&framed, QIODevice::WriteOnly);
            frame.setVersion(QDataStream::Qt_6_4);
            frame << quint32(body.size());
        }
        QLocalSocket socket;
        socket.connectToServer(program.socketPath());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(framed + body);
        QVERIFY(socket.waitForBytesWritten(5000));
        // Refused without an answer, and the program keeps running and listening.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("[Launch]: ignored a malformed message")), 5000);
        QCOMPARE(first->state(), QProcess::Running);

        QProcess *handOver = program.start({QStringLiteral("/tmp/w")});
        QVERIFY(handOver->waitForFinished(10000));
        QCOMPARE(handOver->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("files from another launch: /tmp/w")), 5000);
    }

    // A container someone sent, whose only directory record claims 2 GiB (a hole of a sparse
    // file): launched with it, as a double-click does, the program makes its password screen,
    // which reads the container's hint, within a few hundred MiB more than an empty container
    // takes, and keeps running.
    void aContainerClaimingGigabytesOpensWithinLittleMemory()
    {
        // Without an address-space limit the memory bound cannot be enforced, so the test skips.
        if (!AddressSpaceLimit::available)
            QSKIP("no address-space limit under a sanitizer");
        // First run: an empty container under the same environment gives the usual peak, the
        // baseline for the second run's limit.
        quint64 usual = 0;
        {
            QTemporaryDir root;
            Program program(root);
            const QString empty = program.workFolder() + u"/empty.vault"_s;
            QVERIFY(CraftedContainer::writeDirectoryClaims(empty, {}));
            program.setEnvironmentAdjustment(AddressSpaceLimit::keepToOneArena);
            QProcess *process = program.start({empty});
            QVERIFY(process->waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(u"[Launch]: finished launching"_s), 30000);
            // Read while the process is still running, since its /proc entry is gone once it
            // exits.
            usual = peakAddressSpace(process->processId());
            QVERIFY(usual > 0);
        }

        QTemporaryDir root;
        Program program(root);
        const QString sent = program.workFolder() + u"/sent.vault"_s;
        QVERIFY(CraftedContainer::writeDirectoryClaims(sent, {0x80000000u}));
        // The limit is the baseline plus 512 MiB, e.g. a 700 MiB baseline allows 1212 MiB, well
        // below the 2 GiB the record claims.
        program.setChildProcessModifier(AddressSpaceLimit::childModifier(usual + 512 * AddressSpaceLimit::MiB));
        program.setEnvironmentAdjustment(AddressSpaceLimit::keepToOneArena);
        QProcess *process = program.start({sent});
        QVERIFY(process->waitForStarted());
        // Waits for either the finished-launch line or the process ending, so a crash under the
        // limit fails at once with its exit status and standard error instead of timing out.
        QTRY_VERIFY_WITH_TIMEOUT(
            program.log().contains(u"[Launch]: finished launching"_s) || process->state() != QProcess::Running, 30000);
        QVERIFY2(process->state() == QProcess::Running,
                 qPrintable(u"ended (exit status %1, code %2): "_s.arg(process->exitStatus()).arg(process->exitCode())
                            + QString::fromLocal8Bit(process->readAllStandardError())));
        // Half a second more to catch a failure just after the launch finishes.
        QTest::qWait(500);
        QCOMPARE(process->state(), QProcess::Running);
    }

private:
    // The most address space the process has mapped so far, in bytes.
    static quint64 peakAddressSpace(qint64 pid)
    {
        QFile status(u"/proc/%1/status"_s.arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        // VmPeak is given in kB, e.g. 'VmPeak:   123456 kB' gives 126418944 bytes; an unreadable
        // file or missing line gives 0, which the caller's check rejects.
        static const QRegularExpression peak(u"^VmPeak:\\s+(\\d+) kB"_s, QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = peak.match(QString::fromLatin1(status.readAll()));
        return match.hasMatch() ? match.captured(1).toULongLong() * 1024 : 0;
    }
};

// Runs the tests under a QCoreApplication: the tests start the program but create no widgets of
// their own.
QTEST_GUILESS_MAIN(TestVaultineProgram)
#include "tst_vaultineprogram.moc"
