#pragma once

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/xattr.h>

namespace TreeSnapshot {

// Root and every item below it with its type, permissions, modification time and extended
// attribute names: what a restore that strayed would change.
inline QStringList of(const QString &root)
{
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    QStringList items;
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(path);
        char names[1024];
        const ssize_t length = ::llistxattr(QFile::encodeName(path).constData(), names, sizeof names);
        items << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(path.mid(root.size()))
                     .arg(info.isSymLink() ? u'l'
                          : info.isDir()   ? u'd'
                                           : u'f')
                     .arg(int(info.permissions()), 0, 16)
                     .arg(info.lastModified().toMSecsSinceEpoch())
                     .arg(QString::fromUtf8(QByteArray(names, length > 0 ? qsizetype(length) : 0).toHex()));
    }
    items.sort();
    return items;
}

} // namespace TreeSnapshot
