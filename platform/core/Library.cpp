#include "platform/core/Library.h"

#include "platform/core/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(bundle::organisation));
    QCoreApplication::setApplicationName(QString::fromLatin1(bundle::name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(bundle::shortVersion));
}

QString libraryPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(path);
    return path;
}

QString libraryFolder(const QString &name)
{
    const QString path = libraryPath() + u'/' + name;
    if (!QDir().mkpath(path))
        return {};
    // Work folders hold plaintext while a job runs: keep the whole tree private to the user. A
    // link is a place the user chose (a bigger disk, /tmp): its folder keeps its modes, and the
    // folders made inside it are private themselves.
    if (!QFileInfo(path).isSymLink())
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace platform
