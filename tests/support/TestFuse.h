#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

// A FUSE file system mounted over a folder while it lives, showing a backing folder as a disk
// that can fail: reads that fail past an offset (a share that drops mid-file), reads or status
// calls held until released (a mount that stops answering), a connection dropped at once (a
// stick pulled out). The options are vaultine-testfs's own:
//   --fail-reads-after N, --fail-errno E, --direct-io, --hold-reads, --hold-status, --hold-now
// Reads are held uninterruptibly, as on a hard-mounted share, only with --direct-io; through the
// page cache a waiting reader can still be killed. Where FUSE cannot be mounted (no libfuse3 at
// build time, no /dev/fuse, no permission), reason() says why, for the test to skip with.
class TestFuse final
{
public:
    TestFuse(const QString &backing, const QString &mountPoint, const QStringList &options = {})
        : m_mountPoint(mountPoint)
    {
#ifdef VAULTINE_TESTFS
        QDir().mkpath(backing);
        QDir().mkpath(mountPoint);
        m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
        // The file system goes with the test, even one that crashes.
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_daemon.start(QStringLiteral(VAULTINE_TESTFS), QStringList{backing, mountPoint} + options);
        const QDeadlineTimer deadline(10000);
        while (!m_daemon.readAllStandardOutput().contains("mounted") && !deadline.hasExpired()) {
            if (m_daemon.state() == QProcess::NotRunning)
                break;
            m_daemon.waitForReadyRead(100);
        }
        m_mounted = m_daemon.state() == QProcess::Running && isFuseMountedAt(mountPoint);
        if (!m_mounted) {
            m_reason = QStringLiteral("cannot mount a FUSE file system on %1: %2")
                           .arg(mountPoint, QString::fromLocal8Bit(m_daemon.readAllStandardError()).trimmed());
            stop();
        }
#else
        Q_UNUSED(backing);
        Q_UNUSED(options);
        m_reason = QStringLiteral("the FUSE test file system was not built (no libfuse3)");
#endif
    }

    ~TestFuse() { stop(); }

    TestFuse(const TestFuse &) = delete;
    TestFuse &operator=(const TestFuse &) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString mountPoint() const { return m_mountPoint; }
    qint64 daemonPid() const { return m_daemon.processId(); }

    // From now on the chosen calls wait until release(), as on a mount that stopped answering.
    void hold() { signal(SIGUSR1); }
    void release() { signal(SIGUSR2); }

    // The file system's process ends: every waiting and later call fails with ENOTCONN, as when
    // a user-space driver dies or a stick is pulled out. The mount stays until destruction.
    void drop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

private:
    void signal(int number)
    {
        if (m_daemon.state() != QProcess::NotRunning)
            ::kill(pid_t(m_daemon.processId()), number);
    }

    void stop()
    {
        drop();
        // An ordinary account unmounts through the setuid helper that mounted for it.
        if (m_mounted && ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH) != 0)
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint});
        m_mounted = false;
    }

    static bool isFuseMountedAt(const QString &folder)
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray target = ' ' + QFile::encodeName(QDir(folder).absolutePath()) + ' ';
        for (const QByteArray &line : table.readAll().split('\n'))
            if (line.contains(target) && line.contains(" - fuse"))
                return true;
        return false;
    }

    QString m_mountPoint;
    QProcess m_daemon;
    bool m_mounted = false;
    QString m_reason;
};
