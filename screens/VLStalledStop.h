#pragma once

#include "platform/dispatch/RepeatingTimer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include <chrono>
#include <memory>

// A progress screen's stopped job that has not ended after a few seconds hangs in the file
// system (a container on a share whose server went away, a hung mount) and may never end. Then
// the screen says that it waits for the disk, and a quit stops waiting for the job: it ends the
// program, and the next launch empties the work folders. Main thread.
class VLStalledStop final
{
    Q_DECLARE_TR_FUNCTIONS(VLStalledStop)

public:
    static constexpr std::chrono::milliseconds patience{5000};

    // `screen` is the progress screen (the quit machine's terminator while it is on top);
    // `status` is the label where the text shows.
    VLStalledStop(QObject *screen, QLabel *status);
    ~VLStalledStop();
    Q_DISABLE_COPY_MOVE(VLStalledStop)

    // The job has been cancelled: the patience starts.
    void stopBegan();
    // The job has stopped after all: the text goes and quitting waits for the screen again.
    void stopEnded();
    bool isStalled() const { return m_stalled; }

    static QString waitingText();

private:
    void patienceRanOut();

    QPointer<QObject> m_screen;
    QPointer<QLabel> m_status;
    std::unique_ptr<platform::RepeatingTimer> m_timer;
    bool m_stalled = false;
};
