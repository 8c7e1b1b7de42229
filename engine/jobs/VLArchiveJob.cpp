/*
 * Base of the archive jobs. It owns one encrypted archive and a chronometer, answers their
 * delegate callbacks, and hands started, progress, estimate, finished and failure reports to the
 * job's delegate through send. runInBackground marks the job running and runs its work on a thread
 * of its own. runGuarded turns an escaping exception into a system-resources failure.
 * workerStopped then clears running, wakes waitUntilStopped and posts the queued whenStopped
 * blocks to the main thread. m_delegateMutex covers the delegate and the cancel flag; m_stateMutex
 * covers running, the destination and the waiting blocks.
 */
#include "engine/jobs/VLArchiveJob.h"

#include "engine/archive/VLEncryptedArchiveConstants.h"
#include "engine/files/KXAdditions.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Dispatch.h"

#include <QPointer>

#include <cerrno>
#include <new>
#include <system_error>

namespace {

namespace keys = VLEncryptedArchiveConstants;

} // namespace

template <typename Delegate>
VLArchiveJob<Delegate>::VLArchiveJob(QString operation)
    : m_operation(std::move(operation))
    , m_archive(VLEncryptedArchive::newArchive())
    , m_chronometer(std::make_unique<VLChronometer>())
{
    // Chronometer ticks come back through chronometerDidUpdateRemainingTime.
    m_chronometer->setDelegate(this);
}

template <typename Delegate>
void VLArchiveJob<Delegate>::detach()
{
    // The archive's delegate is cleared only while it still points at this job, so a delegate set
    // later stays; the archive is closed either way.
    if (m_archive->delegate() == this)
        m_archive->setDelegate(nullptr);
    m_archive->closeArchive();
    if (m_chronometer->delegate() == this)
        m_chronometer->setDelegate(nullptr);
}

template <typename Delegate>
Delegate *VLArchiveJob<Delegate>::delegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_delegate;
}

template <typename Delegate>
void VLArchiveJob<Delegate>::setDelegate(Delegate *delegate)
{
    std::lock_guard lock(m_delegateMutex);
    m_delegate = delegate;
}

template <typename Delegate>
QUrl VLArchiveJob<Delegate>::destinationURL() const
{
    std::lock_guard lock(m_stateMutex);
    return m_destinationURL;
}

template <typename Delegate>
void VLArchiveJob<Delegate>::sendFailure(const VLError &error)
{
    send([this, &error](Delegate *d) { reportFailure(d, error); });
}

template <typename Delegate>
QString VLArchiveJob<Delegate>::beginInFreshWorkFolder(const VLError &failure)
{
    // Only the first call goes on. An empty result means either a repeated call, which sends
    // nothing, or a folder that could not be made, which has sent the failure.
    if (std::exchange(m_started, true))
        return {};
    const QString folder = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
    if (folder.isEmpty())
        sendFailure(failure);
    return folder;
}

template <typename Delegate>
void VLArchiveJob<Delegate>::runInBackground(std::shared_ptr<VLArchiveJob> self, std::function<void()> work)
{
    {
        std::lock_guard lock(m_stateMutex);
        // Running is set before the thread exists, so a whenStopped that arrives meanwhile is
        // queued instead of dispatched at once.
        m_running = true;
    }
    // A thread of the job's own, not one of the global queue's: a queue that the system refuses a
    // thread drops the work without a word, and the screen would wait for it for ever.
    const int refused = platform::dispatchOnOwnThread([self, work = std::move(work)] {
        self->runGuarded(work);
        self->workerStopped();
    });
    if (refused == 0)
        return;
    const VLError cause = VLError::posix(refused);
    platform::log(QStringLiteral("Warning! The job could not start its thread: %1").arg(cause.systemMessage()));
    // The thread never ran, so the job stops here as its worker would: failure, then workerStopped
    // to clear running and release waiters.
    stopChronometer();
    sendFailure(VLError(QString::fromLatin1(platform::bundle::identifier), VLJobErrorSystemResources,
                        {{keys::keyUnderlyingError, QVariant::fromValue(cause)}}));
    workerStopped();
}

template <typename Delegate>
void VLArchiveJob<Delegate>::runGuarded(const std::function<void()> &work)
{
    // An exception that left the queue's thread would end the program; it ends only this job,
    // whose workers have all stopped by the time it gets here.
    VLError cause;
    try {
        work();
        return;
    } catch (const std::bad_alloc &) {
        cause = VLError::posix(ENOMEM);
    } catch (const std::system_error &error) {
        // Only generic or system category codes are read as errno values. Any other category, or a
        // zero code, is reported as EAGAIN.
        const bool posix = error.code().category() == std::generic_category()
                           || error.code().category() == std::system_category();
        cause = VLError::posix(posix && error.code().value() ? error.code().value() : EAGAIN);
    } catch (...) {
        // Without the system's word on it (a container too large for memory, say).
    }
    platform::log(QStringLiteral("Warning! The job ran short of system resources: %1")
                      .arg(cause ? cause.systemMessage() : QStringLiteral("no reason given")));
    stopChronometer();
    QVariantMap userInfo;
    if (cause)
        userInfo.insert(keys::keyUnderlyingError, QVariant::fromValue(cause));
    sendFailure(VLError(QString::fromLatin1(platform::bundle::identifier), VLJobErrorSystemResources, userInfo));
}

template <typename Delegate>
void VLArchiveJob<Delegate>::cancel()
{
    {
        // Under the delegate lock, so that no callback is in progress once this returns.
        std::lock_guard lock(m_delegateMutex);
        // The flag is set while no callback holds the delegate lock; progress callbacks read it to
        // answer the archive's cancel.
        m_isCancelled.store(true);
    }
    // The workers would hear of the cancel only at the next progress report, after the blocks
    // in flight; they are told at once.
    m_archive->stopOperation();
    // No further remaining-time estimates follow a cancel.
    stopChronometer();
}

template <typename Delegate>
void VLArchiveJob<Delegate>::whenStopped(QObject *receiver, std::function<void()> work)
{
    // The block is dropped if the receiver is destroyed before it runs.
    const QPointer<QObject> guarded(receiver);
    auto guardedWork = [guarded, work = std::move(work)] {
        if (guarded)
            work();
    };
    {
        std::lock_guard lock(m_stateMutex);
        // The check and the push share the lock that workerStopped swaps under. A block is
        // therefore either queued before the swap or dispatched directly, and none is lost.
        if (m_running) {
            m_whenStopped.push_back(std::move(guardedWork));
            return;
        }
    }
    platform::dispatchToMain(std::move(guardedWork));
}

template <typename Delegate>
bool VLArchiveJob<Delegate>::waitUntilStopped(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_stateMutex);
    // The wait returns false when the bound passes first, and returns at once when the job is not
    // running.
    return m_stopped.wait_for(lock, bound, [this] { return !m_running; });
}

template <typename Delegate>
bool VLArchiveJob<Delegate>::isRunning() const
{
    std::lock_guard lock(m_stateMutex);
    return m_running;
}

template <typename Delegate>
void VLArchiveJob<Delegate>::workerStopped()
{
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(m_stateMutex);
        m_running = false;
        // The blocks are swapped out under the lock but dispatched outside it, and later
        // whenStopped calls go straight to the main thread.
        waiting.swap(m_whenStopped);
    }
    m_stopped.notify_all();
    for (std::function<void()> &work : waiting)
        platform::dispatchToMain(std::move(work));
}

template <typename Delegate>
void VLArchiveJob<Delegate>::stopChronometer()
{
    // Stopping only while measuring lets cancel, an error, a failed start and the finish each call
    // this.
    if (m_chronometer->isMeasuring())
        m_chronometer->stop();
}

template <typename Delegate>
VLEncryptedArchiveDelegate::Callbacks VLArchiveJob<Delegate>::answeredCallbacks() const
{
    // Only these four archive callbacks are asked for.
    return Callback::StartedOperation | Callback::FinishedOperation | Callback::OperationProgress
           | Callback::OperationError;
}

template <typename Delegate>
void VLArchiveJob<Delegate>::encryptedArchiveStartedOperation(VLEncryptedArchive *archive, const QVariantMap &info)
{
    // Reports for another archive, or for another operation on this one, are ignored.
    if (archive != m_archive.get() || info.value(keys::keyOperation).toString() != m_operation)
        return;
    m_chronometer->start();
    send([this](Delegate *d) { reportStarted(d); });
}

template <typename Delegate>
void VLArchiveJob<Delegate>::encryptedArchiveFinishedOperation(VLEncryptedArchive *archive, const QVariantMap &info)
{
    if (archive != m_archive.get() || info.value(keys::keyOperation).toString() != m_operation)
        return;
    stopChronometer();
    const QUrl result = destinationURL();
    send([this, &result](Delegate *d) { reportFinished(d, result); });
}

template <typename Delegate>
void VLArchiveJob<Delegate>::encryptedArchiveOperationProgress(VLEncryptedArchive *archive, const QVariantMap &info,
                                                               bool &cancel)
{
    // Progress is filtered by archive only, not by operation name.
    if (archive != m_archive.get())
        return;
    // Setting cancel tells the archive to stop at this report, and nothing is sent.
    cancel = isCancelled();
    if (cancel)
        return;
    const double total = info.value(keys::keyTotalProgress).toDouble();
    m_chronometer->updateProgress(total);
    send([this, total](Delegate *d) { reportProgress(d, float(total)); });
}

template <typename Delegate>
void VLArchiveJob<Delegate>::encryptedArchiveOperationError(VLEncryptedArchive *archive, const QVariantMap &info)
{
    if (archive != m_archive.get() || info.value(keys::keyOperation).toString() != m_operation)
        return;
    stopChronometer();
    // A failure after a cancel is the cancel's own result and is not reported.
    if (isCancelled())
        return;
    // The container names the item and the system's reason apart from its code; the job delegate
    // gets them in one.
    const VLError cause = info.value(keys::keyError).value<VLError>();
    // The cause's own information is kept; item and underlying error from the report replace keys
    // of the same name.
    QVariantMap userInfo = cause.userInfo();
    if (info.contains(keys::keyItem))
        userInfo.insert(keys::keyItem, info.value(keys::keyItem));
    if (info.contains(keys::keyUnderlyingError))
        userInfo.insert(keys::keyUnderlyingError, info.value(keys::keyUnderlyingError));
    sendFailure(VLError(cause.domain(), cause.code(), userInfo));
}

template <typename Delegate>
void VLArchiveJob<Delegate>::chronometerDidUpdateRemainingTime(VLChronometer *chronometer, double)
{
    if (chronometer != m_chronometer.get())
        return;
    // The text is read once here, outside the callback.
    const QString text = chronometer->remainingTimeString();
    send([this, &text, chronometer](Delegate *d) {
        // A tick that raced the end of the job stays silent.
        if (chronometer->isMeasuring())
            reportEstimation(d, text);
    });
}

// The template is defined in this file, so only these two delegate kinds can be used.
template class VLArchiveJob<VLVedidadorDelegate>;
template class VLArchiveJob<VLDezeriderDelegate>;
