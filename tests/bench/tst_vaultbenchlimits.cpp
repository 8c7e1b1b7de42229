#include "tests/support/AddressSpaceLimit.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    bool normalExit = false;
    int exitCode = -1;
    QString output;
};

// Runs the tool to its end; `inChild` runs in the child before the tool starts.
Run runTool(const QStringList &arguments, const std::function<void()> &inChild = {},
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setProcessEnvironment(environment);
    if (inChild)
        tool.setChildProcessModifier(inChild);
    tool.start(QStringLiteral(VAULTBENCH_PATH), arguments);
    Run run;
    if (!tool.waitForFinished(300000)) {
        tool.kill();
        tool.waitForFinished();
        run.output = u"did not finish"_s;
        return run;
    }
    run.normalExit = tool.exitStatus() == QProcess::NormalExit;
    run.exitCode = tool.exitCode();
    run.output = QString::fromLocal8Bit(tool.readAll());
    return run;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(4521);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Every entry below a folder with the digest of each file's content, relative to the folder.
QStringList contentListing(const QString &root)
{
    QStringList listing;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString line = QDir(root).relativeFilePath(path);
        if (QFileInfo(path).isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                line += u' '
                        + QString::fromLatin1(
                            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        listing << line;
    }
    listing.sort();
    return listing;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Whether any file below a folder has bytes in it.
bool holdsWrittenBytes(const QString &folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).size() > 0)
            return true;
    }
    return false;
}

} // namespace

// The command-line tool under the conditions a shell user meets: sources of the same name,
// a restore that fails or is killed half-way, a system short of memory or of threads.
class TestVaultbenchLimits : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_large; // a file that takes the tool a while, and memory, to encrypt

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_large = m_dir.filePath(u"large.bin"_s);
        QVERIFY(writeFile(m_large, noise(64 << 20)));
        // Read by the account the tool may run as.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(m_large, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    }

    // Two sources of one name from different folders are both stored, under their common
    // folder as the program stores them, and both come back.
    void twoSourcesOfOneNameAreBothKept()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(u"dupA/work/notes.txt"_s);
        const QString second = dir.filePath(u"dupB/home/notes.txt"_s);
        QVERIFY(writeFile(first, "work notes"));
        QVERIFY(writeFile(second, "home notes"));
        const QString container = dir.filePath(u"dup.vault"_s);
        Run run = runTool({u"encrypt"_s, u"--password"_s, u"pw"_s, u"--out"_s, container, first, second});
        QVERIFY2(run.normalExit && run.exitCode == 0, qPrintable(run.output));
        const QString out = dir.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(out));
        run = runTool({u"decrypt"_s, u"--password"_s, u"pw"_s, container, out});
        QVERIFY2(run.normalExit && run.exitCode == 0, qPrintable(run.output));
        QFile work(out + u"/dupA/work/notes.txt"_s);
        QFile home(out + u"/dupB/home/notes.txt"_s);
        QVERIFY(work.open(QIODevice::ReadOnly) && home.open(QIODevice::ReadOnly));
        QCOMPARE(work.readAll(), QByteArray("work notes"));
        QCOMPARE(home.readAll(), QByteArray("home notes"));
        QCOMPARE(entries(out), (QStringList{u"dupA"_s, u"dupB"_s}));
    }

    // A restore that fails on one item leaves nothing in the destination: not the items restored
    // before it, not a part of the damaged one.
    void aFailedRestoreLeavesNothingInTheDestination()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(u"Tree"_s);
        for (int i = 0; i < 20; ++i)
            QVERIFY(writeFile(source + u"/file-%1.bin"_s.arg(i, 2, 10, QChar(u'0')), noise(100000 + i)));
        const QString container = dir.filePath(u"tree.vault"_s);
        Run run = runTool({u"encrypt"_s, u"--password"_s, u"pw"_s, u"--out"_s, container, source});
        QVERIFY2(run.normalExit && run.exitCode == 0, qPrintable(run.output));
        // A byte of the last file's section flipped: its check fails once the rest has been restored.
        {
            QFile file(container);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 at = file.size() / 10 * 9;
            QVERIFY(file.seek(at));
            const char byte = file.read(1).at(0);
            QVERIFY(file.seek(at));
            QVERIFY(file.write(QByteArray(1, char(byte ^ 0x40))) == 1);
        }
        const QString out = dir.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(out));
        run = runTool({u"decrypt"_s, u"--password"_s, u"pw"_s, container, out});
        QVERIFY(run.normalExit);
        QVERIFY2(run.exitCode != 0, qPrintable(run.output));
        QCOMPARE(entries(out), QStringList());
    }

    // The tool killed while it writes: nothing stands under a final name, and what is left says
    // what it is.
    void aToolKilledMidwayLeavesNoPartialItem_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("encrypt") << false;
        QTest::newRow("decrypt") << true;
    }

    void aToolKilledMidwayLeavesNoPartialItem()
    {
        QFETCH(bool, restore);
        QTemporaryDir dir;
        const QString container = dir.filePath(u"large.vault"_s);
        const QString out = dir.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(out));
        QStringList arguments{u"encrypt"_s, u"--password"_s, u"pw"_s, u"--out"_s, out + u"/large.vault"_s, m_large};
        if (restore) {
            const Run run = runTool({u"encrypt"_s, u"--password"_s, u"pw"_s, u"--out"_s, container, m_large});
            QVERIFY2(run.normalExit && run.exitCode == 0, qPrintable(run.output));
            arguments = QStringList{u"decrypt"_s, u"--password"_s, u"pw"_s, container, out};
        }
        QProcess tool;
        tool.start(QStringLiteral(VAULTBENCH_PATH), arguments);
        QVERIFY(tool.waitForStarted());
        // Killed once it has written some bytes, wherever it writes them.
        QElapsedTimer clock;
        clock.start();
        while (!holdsWrittenBytes(out) && tool.state() == QProcess::Running && clock.elapsed() < 60000)
            QThread::usleep(500);
        if (tool.state() != QProcess::Running)
            QSKIP("the tool ended before it could be killed");
        ::kill(pid_t(tool.processId()), SIGKILL);
        QVERIFY(tool.waitForFinished());
        const QStringList left = entries(out);
        const QString finalName = restore ? u"large.bin"_s : u"large.vault"_s;
        QVERIFY2(!left.contains(finalName), qPrintable(left.join(u", ")));
        for (const QString &name : left)
            QVERIFY2(name.contains(u"partial"_s), qPrintable(name));
    }

    // Short of memory at some point of its work (an address-space limit, lowered step by step),
    // the tool either writes the whole container or says that memory was short and leaves nothing
    // under the output name. It runs on its one thread, so that each step's address space is the
    // same from run to run.
    void aFailedAllocationLeavesNothingUnderTheOutputName()
    {
        if (!AddressSpaceLimit::available)
            QSKIP("a sanitizer's shadow memory does not fit in an address-space limit");
        int shortRuns = 0;
        for (int mebibytes = 96; mebibytes >= 44; mebibytes -= 4) {
            QTemporaryDir dir;
            QVERIFY(handOver(dir.path()));
            const QString container = dir.filePath(u"large.vault"_s);
            const Run run = runTool({u"encrypt"_s, u"--password"_s, u"pw"_s, u"--out"_s, container, m_large},
                                    onOneThread(rlim_t(mebibytes) << 20));
            const QString step = u"%1 MiB: "_s.arg(mebibytes) + run.output;
            QVERIFY2(run.exitCode != stepDownFailed, "could not step down to the account");
            // Too little for the program's libraries: nothing ran.
            if (run.exitCode == 127 && run.output.contains(u"error while loading shared libraries"_s))
                continue;
            QVERIFY2(run.normalExit, qPrintable(step));
            if (run.exitCode == 0) {
                QCOMPARE(entries(dir.path()), QStringList{u"large.vault"_s});
                continue;
            }
            QVERIFY2(entries(dir.path()).isEmpty(), qPrintable(step));
            if (run.output.contains(u"not enough memory"_s))
                ++shortRuns;
        }
        QVERIFY2(shortRuns > 0, "no step ran short of memory");
    }

    // A system that refuses every thread beyond the first (a task limit): the tool encrypts and
    // restores whole on its one thread.
    void aSystemThatRefusesThreadsStillEncryptsAndRestores()
    {
        // The leak checker needs a thread of its own at exit, which the limit refuses it.
        if (!AddressSpaceLimit::available)
            QSKIP("a sanitizer needs threads of its own that a task limit refuses");
        QTemporaryDir dir;
        const QString source = dir.filePath(u"Tree"_s);
        for (int i = 0; i < 40; ++i)
            QVERIFY(writeFile(source + u"/sub-%1/file-%2.bin"_s.arg(i % 4).arg(i), noise(50000 + i)));
        QVERIFY(writeFile(source + u"/large.bin"_s, noise(40 << 20)));
        const QString out = dir.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(out));
        QVERIFY(handOver(dir.path()));

        const QString container = dir.filePath(u"tree.vault"_s);
        Run run = runTool({u"encrypt"_s, u"--password"_s, u"pw"_s, u"--out"_s, container, source}, onOneThread());
        QVERIFY2(run.exitCode != stepDownFailed, "could not step down to the account");
        QVERIFY2(run.normalExit && run.exitCode == 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(u"worker threads could be started"_s), qPrintable(run.output));
        run = runTool({u"decrypt"_s, u"--password"_s, u"pw"_s, container, out}, onOneThread());
        QVERIFY2(run.normalExit && run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(contentListing(out + u"/Tree"_s), contentListing(source));
    }

private:
    // A task limit binds an ordinary account only: under the superuser the tool runs as a user id
    // of its own, which no other process counts against.
    static constexpr uid_t account = 65533;
    static constexpr int stepDownFailed = 126;

    static bool handOver(const QString &tree)
    {
        if (::geteuid() != 0)
            return true;
        if (::chown(QFile::encodeName(tree).constData(), account, account) != 0)
            return false;
        QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (::lchown(QFile::encodeName(it.next()).constData(), account, account) != 0)
                return false;
        }
        return true;
    }

    // In the child: no thread but the first, and at most `addressSpace` bytes of address space.
    static std::function<void()> onOneThread(rlim_t addressSpace = RLIM_INFINITY)
    {
        return [addressSpace] {
            const rlimit tasks{1, 1};
            const rlimit space{addressSpace, addressSpace};
            if (::setrlimit(RLIMIT_NPROC, &tasks) != 0 || ::setrlimit(RLIMIT_AS, &space) != 0)
                ::_exit(stepDownFailed);
            if (::geteuid() == 0
                && (::setgroups(0, nullptr) != 0 || ::setresgid(account, account, account) != 0
                    || ::setresuid(account, account, account) != 0))
                ::_exit(stepDownFailed);
        };
    }
};

QTEST_GUILESS_MAIN(TestVaultbenchLimits)
#include "tst_vaultbenchlimits.moc"
