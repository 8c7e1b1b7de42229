#pragma once

#include "platform/core/Log.h"

#include <QStringList>

#include <mutex>

// The program's log lines, from whichever thread writes them, while it lives; the log goes back
// to where it went before once it ends.
class LogCapture final
{
public:
    LogCapture()
    {
        platform::setLogSink([this](const QString &line) {
            const std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~LogCapture() { platform::setLogSink({}); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
