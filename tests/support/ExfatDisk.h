#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/mount.h>
#include <unistd.h>

// A small exFAT disk mounted at a folder while it lives: a disk that ignores letter case, holds
// no symbolic links and refuses names with ":" and the like, as USB sticks are formatted. The
// image is made in the folder's parent and attached to a loop device, and the disk is mounted
// through FUSE (exfat-fuse, exfatprogs), which needs the superuser and /dev/fuse; where anything
// of that is missing, reason() says what, for the test to skip with.
class ExfatDisk final
{
public:
    explicit ExfatDisk(const QString &folder, qint64 bytes = 64 * 1024 * 1024)
        : m_folder(folder)
        , m_image(folder + QStringLiteral(".img"))
    {
        if (::geteuid() != 0) {
            m_reason = QStringLiteral("mounting an exFAT image needs the superuser");
            return;
        }
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            m_reason = QStringLiteral("no /dev/fuse");
            return;
        }
        QStringList tools;
        for (const char *tool : {"mkfs.exfat", "losetup", "mount.exfat-fuse"}) {
            const QString name = QString::fromLatin1(tool);
            QString found = QStandardPaths::findExecutable(name);
            if (found.isEmpty())
                found = QStandardPaths::findExecutable(name, {u"/usr/sbin"_qs, u"/sbin"_qs, u"/usr/bin"_qs});
            if (found.isEmpty()) {
                m_reason = QStringLiteral("%1 is not installed (exfatprogs, exfat-fuse)").arg(name);
                return;
            }
            tools << found;
        }
        m_losetup = tools.at(1);
        QDir().mkpath(folder);
        QFile image(m_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(bytes)) {
            m_reason = QStringLiteral("cannot make the image %1").arg(m_image);
            return;
        }
        image.close();
        if (!run(tools.at(0), {m_image}))
            return;
        QString output;
        if (!run(m_losetup, {u"-f"_qs, u"--show"_qs, m_image}, &output))
            return;
        m_loop = output.trimmed();
        if (!run(tools.at(2), {m_loop, folder}))
            return;
        m_mounted = true;
    }

    ~ExfatDisk()
    {
        if (m_mounted && ::umount2(QFile::encodeName(m_folder).constData(), 0) != 0)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        if (!m_loop.isEmpty())
            run(m_losetup, {u"-d"_qs, m_loop});
        QFile::remove(m_image);
    }

    ExfatDisk(const ExfatDisk &) = delete;
    ExfatDisk &operator=(const ExfatDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }

private:
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        const bool ran = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                         && process.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        if (!ran && m_reason.isEmpty())
            m_reason = QStringLiteral("%1 failed: %2")
                           .arg(program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return ran;
    }

    QString m_folder;
    QString m_image;
    QString m_loop;
    QString m_losetup;
    bool m_mounted = false;
    QString m_reason;
};
