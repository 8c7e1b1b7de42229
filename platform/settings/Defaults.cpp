/*
 * Keeps settings in a QSettings store and falls back, for reads, to defaults registered in memory,
 * with one mutex guarding both. standard() is the shared instance on the platform's per-user
 * store; the other constructor uses an INI file. Writes and removals are synced at once, then
 * changed is emitted.
 */
#include "platform/settings/Defaults.h"

#include "platform/core/BundleInfo.h"

namespace platform {

Defaults &Defaults::standard()
{
    // Built on the first call; a function-local static's initialisation is thread-safe.
    static Defaults defaults;
    return defaults;
}

Defaults::Defaults(QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QString::fromLatin1(bundle::organisation),
                                             QString::fromLatin1(bundle::name)))
{
}

Defaults::Defaults(const QString &fileName, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

Defaults::~Defaults() = default;

void Defaults::registerDefaults(const QVariantMap &defaults)
{
    const QMutexLocker locker(&m_mutex);
    // Registering a key again replaces its earlier default; defaults are never written to the
    // store.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant Defaults::value(const QString &key) const
{
    const QMutexLocker locker(&m_mutex);
    // A stored value wins over a default; a key with neither gives an invalid QVariant, which the
    // typed getters turn into false, 0 or empty.
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_registered.value(key);
}

bool Defaults::boolValue(const QString &key) const
{
    return value(key).toBool();
}

qint64 Defaults::integerValue(const QString &key) const
{
    return value(key).toLongLong();
}

QString Defaults::stringValue(const QString &key) const
{
    return value(key).toString();
}

QStringList Defaults::stringListValue(const QString &key) const
{
    return value(key).toStringList();
}

void Defaults::setValue(const QString &key, const QVariant &value)
{
    {
        const QMutexLocker locker(&m_mutex);
        m_settings->setValue(key, value);
        // Written now: a quit that must end at once (a hung disk) writes nothing on its way out.
        m_settings->sync();
    }
    // Emitted after the mutex is released, so a slot that reads the setting back does not block on
    // it.
    emit changed(key);
}

void Defaults::remove(const QString &key)
{
    {
        const QMutexLocker locker(&m_mutex);
        m_settings->remove(key);
        m_settings->sync();
    }
    emit changed(key);
}

bool Defaults::contains(const QString &key) const
{
    const QMutexLocker locker(&m_mutex);
    // Asks the store only: a key that has just a registered default is not contained.
    return m_settings->contains(key);
}

void Defaults::synchronize()
{
    const QMutexLocker locker(&m_mutex);
    m_settings->sync();
}

} // namespace platform
