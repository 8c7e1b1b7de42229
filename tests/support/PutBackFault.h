#pragma once

#include "engine/files/KXAdditions.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <mutex>

// While it lives, the replaced item of a failed or stopped transfer cannot go back under its
// name: either something else takes that name just before it would (a real EEXIST follows), or
// every rename of the old item fails with EIO. The renames tried are kept, "from -> to" by name.
class PutBackFault final
{
public:
    PutBackFault(const QString &oldItem, bool nameTaken)
    {
        KXAdditions::setPutBackFaultHook([this, oldItem, nameTaken](const QString &from, const QString &to) {
            {
                const std::lock_guard lock(m_mutex);
                m_renames << QFileInfo(from).fileName() + QStringLiteral(" -> ") + QFileInfo(to).fileName();
            }
            if (!nameTaken)
                return EIO;
            if (to == oldItem) {
                QFile intruder(to);
                if (intruder.open(QIODevice::WriteOnly))
                    intruder.write("another");
            }
            return 0;
        });
    }
    ~PutBackFault() { KXAdditions::setPutBackFaultHook({}); }
    PutBackFault(const PutBackFault &) = delete;
    PutBackFault &operator=(const PutBackFault &) = delete;

    QStringList renames() const
    {
        const std::lock_guard lock(m_mutex);
        return m_renames;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_renames;
};
