#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

// Another place of the same file system shown at a path while it lives (mount --bind): the mount
// that a device number cannot tell apart. A folder is bound over a folder, a file over a file,
// made when missing. Mounting needs the superuser (or a namespace that grants it); where it is
// refused, reason() says why, for the test to skip with.
class BindMount final
{
public:
    BindMount(const QString &source, const QString &target) : m_target(target)
    {
        if (QFileInfo(source).isDir()) {
            QDir().mkpath(target);
        } else {
            QDir().mkpath(QFileInfo(target).path());
            QFile made(target);
            made.open(QIODevice::WriteOnly | QIODevice::Append);
        }
        if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr, MS_BIND,
                    nullptr)
            == 0)
            m_mounted = true;
        else
            m_reason = QStringLiteral("cannot bind %1 at %2: %3")
                           .arg(source, target, QString::fromLocal8Bit(std::strerror(errno)));
    }

    ~BindMount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_target).constData(), MNT_DETACH);
    }

    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

    // Detaches every mount inside a folder, deepest first: a failing run may have moved a mount
    // along with its folder, where the destructor no longer finds it.
    static void unmountEverythingUnder(const QString &folder)
    {
        const QByteArray prefix = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + '/';
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (prefix.size() < 2 || !table.open(QIODevice::ReadOnly))
            return;
        QList<QByteArray> inside;
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 5)
                continue;
            // Space, tab, newline and backslash come as octal escapes ("Photos\\0402").
            QByteArray mountPoint;
            const QByteArray &field = fields[4];
            for (qsizetype i = 0; i < field.size(); ++i) {
                if (field[i] == '\\' && i + 3 < field.size()) {
                    mountPoint += char(field.mid(i + 1, 3).toInt(nullptr, 8));
                    i += 3;
                } else {
                    mountPoint += field[i];
                }
            }
            if (mountPoint.startsWith(prefix))
                inside.prepend(mountPoint);
        }
        for (const QByteArray &mountPoint : inside)
            ::umount2(mountPoint.constData(), MNT_DETACH);
    }

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }

private:
    QString m_target;
    bool m_mounted = false;
    QString m_reason;
};
