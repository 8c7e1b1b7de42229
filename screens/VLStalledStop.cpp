/*
 * Shows that a cancelled job's disk is not answering, and undoes that once the job ends. stopBegan
 * arms a one-shot timer, patienceRanOut marks the stall, and stopEnded drops the timer and reverts
 * only a marked stall.
 */
#include "screens/VLStalledStop.h"

#include "platform/core/Log.h"
#include "windowing/windows/VLTerminatorProxy.h"

#include <utility>

VLStalledStop::VLStalledStop(QObject *screen, QLabel *status) : m_screen(screen), m_status(status)
{
}

VLStalledStop::~VLStalledStop() = default;

QString VLStalledStop::waitingText()
{
    return tr("Waiting for the disk…");
}

void VLStalledStop::stopBegan()
{
    // A repeated call neither restarts the patience nor re-arms it after a stall.
    if (m_timer || m_stalled)
        return;
    m_timer = platform::RepeatingTimer::startOnce(patience, [this] { patienceRanOut(); });
}

void VLStalledStop::patienceRanOut()
{
    // The one-shot timer stays until the stop ends: it is not destroyed from inside its tick.
    m_stalled = true;
    platform::log(QStringLiteral("[Stop]: the stopped job has not ended; its disk does not answer."));
    if (m_status) {
        m_status->setText(waitingText());
        m_status->show();
    }
    VLTerminatorProxy::sharedInstance()->setTerminatorCannotStop(m_screen, true);
}

void VLStalledStop::stopEnded()
{
    m_timer.reset();
    // An end before the patience ran out only drops the timer.
    if (!std::exchange(m_stalled, false))
        return;
    // Hides the label only if it still shows the waiting text, so a newer message stays.
    if (m_status && m_status->text() == waitingText())
        m_status->hide();
    VLTerminatorProxy::sharedInstance()->setTerminatorCannotStop(m_screen, false);
}
