#include "screens/VLResultViewController.h"

#include "companion/SWAnalyticsTracker.h"
#include "controls/VLDragSourceView.h"
#include "engine/files/NBFileSizer.h"
#include "engine/files/VLFileNamer.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/animation/VLAnimator.h"
#include "platform/animation/VLBasicAnimation.h"
#include "platform/core/Log.h"
#include "platform/desktop/Sound.h"
#include "platform/dispatch/Dispatch.h"
#include "screens/VLFlowScreen.h"
#include "screens/VLPreviewWindow.h"
#include "screens/VLWiggleAnimation.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/navigation/VLViewHierarchy.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLErrorsHandler.h"
#include "windowing/windows/VLSavePanel.h"
#include "windowing/windows/VLTerminatorProxy.h"

#include <QFileInfo>
#include <QLabel>

#include <algorithm>

namespace {

const QString workflowCategory = QStringLiteral("Workflow");

} // namespace

// Hears the transporter of one drag-out copy and answers the drag once: with the copy whole, or
// not (failed, stopped in the progress window, or stopped with the screen's transfers). The
// answer waits until the transfer has ended, so a stopped copy has removed what it wrote.
class VLResultViewController::DragOutCopy final : public VLTransporterDelegate
{
public:
    DragOutCopy(std::shared_ptr<VLTransporter> transporter, std::function<void(bool)> done)
        : m_transporter(std::move(transporter))
        , m_done(std::move(done))
    {
    }

    void transporterDidFinishTransportationWithURL(VLTransporter *transporter, const QUrl &url) override
    {
        Q_UNUSED(transporter)
        Q_UNUSED(url)
        finish(true);
    }
    void transporterDidFailedTransportationWithURL(VLTransporter *transporter, const QUrl &url) override
    {
        Q_UNUSED(transporter)
        Q_UNUSED(url)
        finish(false);
    }

    // Any thread; the drag hears of it on the main thread.
    void finish(bool copied)
    {
        if (m_finished.exchange(true))
            return;
        m_transporter->whenStopped([done = std::move(m_done), copied] { done(copied); });
    }
    bool isFinished() const { return m_finished.load(); }

private:
    const std::shared_ptr<VLTransporter> m_transporter;
    std::function<void(bool)> m_done;
    std::atomic<bool> m_finished{false};
};

VLResultViewController::VLResultViewController(const QUrl &resultURL, Traits traits, QObject *parent)
    : VLTitledViewController(parent)
    , m_resultURL(resultURL)
    , m_workFolder(VLTempCleaner::workFolderNameOf(resultURL.toLocalFile()))
    , m_traits(std::move(traits))
{
}

VLResultViewController::~VLResultViewController()
{
    // A large tree may still be being measured; nobody waits for its size any more.
    m_sizingStopped->store(true);
    stopTransfersAndWait();
    emptyWorkFolder();
}

void VLResultViewController::emptyWorkFolder()
{
    if (m_workFolder.isEmpty() || m_resultInUseOutside || m_transferOutlived)
        return;
    VLTempCleaner::sharedInstance().cleanWorkFolder(m_workFolder);
}

QString VLResultViewController::resultFileName() const
{
    return QFileInfo(m_resultURL.toLocalFile()).fileName();
}

SWAnalyticsTracker &VLResultViewController::tracker() const
{
    return m_tracker ? *m_tracker : VLFlowScreen::tracker();
}

QWidget *VLResultViewController::window()
{
    QWidget *root = isViewLoaded() ? view() : nullptr;
    return root ? root->window() : nullptr;
}

void VLResultViewController::viewDidLoad()
{
    // A restored tree may hold a million files: it is measured in the background, and the size
    // shows once it is known.
    sizeField()->setText(tr("Calculating Size..."));
    NBFileSizer::fetchItemSizeAtURLShouldStopCompletionBlock(
        m_resultURL, [stopped = m_sizingStopped] { return stopped->load(); },
        [self = QPointer<VLResultViewController>(this)](quint64 size) {
            platform::dispatchToMain([self, size] {
                if (self && self->sizeField())
                    self->sizeField()->setText(NBFileSizer::displayItemSizeFromSize(size));
            });
        });
    VLDragSourceView *dragSource = dragSourceView();
    dragSource->setDraggingURL(m_resultURL);
    dragSource->setDragOperation(m_traits.dragOperation);
    dragSource->setDelegate(this);
}

void VLResultViewController::viewDidAppear(bool animated)
{
    VLTitledViewController::viewDidAppear(animated);
    tracker().trackView(m_traits.screenView);
}

void VLResultViewController::viewWillDisappear(bool animated)
{
    VLTitledViewController::viewWillDisappear(animated);
    VLPreviewWindow::closeSharedPreviewWindow();
}

void VLResultViewController::playArrival(QObject *target, const QString &property, const QVariant &resting,
                                         QWidget *icon, const QRectF &iconResting)
{
    platform::playSoundNamed(QStringLiteral("FinalSound"), 0.6);
    auto slide = VLBasicAnimation::animationWithPropertyNamed(property);
    slide->setToValue(resting);
    slide->setBeginTime(VLAnimator::currentMediaTime() + 0.3);
    slide->setDuration(0.25);
    VLAnimator::addAnimationForKey(target, slide, QStringLiteral("topSpaceConstraintAnimation"));

    VLWiggleAnimation::tickleViewToFrameWithDurationDelayBeginOffsetAndRepetitions(
        icon, iconResting, 0.7, 10.0, slide->beginTime() + slide->duration() + 1.0, 3);
}

void VLResultViewController::toggleQuickLookAction()
{
    toggleQuickLook();
}

void VLResultViewController::toggleQuickLook()
{
    VLPreviewWindow::toggleSharedPreviewWindowForURL(m_resultURL, window());
}

void VLResultViewController::askWhereToSave(const QString &name, const QString &extension, quint64 tag,
                                            std::function<void(const QUrl &)> chosen)
{
    VLSavePanel::beginSheetModalForWindow(
        window(), name, extension,
        [self = QPointer<VLResultViewController>(this), tag, chosen = std::move(chosen)](int result, const QUrl &url) {
            if (!self)
                return;
            if (result != VLSavePanel::okButton || url.isEmpty()) {
                self->saveAbandoned(tag);
                return;
            }
            chosen(url);
        });
}

std::shared_ptr<VLTransporter> VLResultViewController::makeTransporter(quint64 tag)
{
    auto transporter = VLTransporter::create();
    transporter->setTag(tag);
    transporter->setDelegate(this);
    transporter->setWindow(window());
    keepTransfer(transporter);
    return transporter;
}

void VLResultViewController::keepTransfer(const std::shared_ptr<VLTransporter> &transporter)
{
    // Transfers that have ended are forgotten as new ones begin.
    m_transporters.removeIf([](const std::shared_ptr<VLTransporter> &t) { return !t->isRunning(); });
    m_transporters << transporter;
    m_transfersStopped = false;
}

void VLResultViewController::stopTransfers()
{
    m_transfersStopped = true;
    for (const std::shared_ptr<VLTransporter> &transporter : std::as_const(m_transporters)) {
        transporter->setDelegate(nullptr);
        transporter->cancel();
    }
    // Cancelled ones are kept until they have stopped: whatever leaves the screen later still
    // waits for them.
    m_stopping << m_transporters;
    m_transporters.clear();
    m_stopping.removeIf([](const std::shared_ptr<VLTransporter> &t) { return !t->isRunning(); });
    // A cancelled transporter says nothing; the drags that wait for their copies hear it here.
    for (const std::shared_ptr<DragOutCopy> &copy : std::as_const(m_dragOutCopies))
        copy->finish(false);
    m_dragOutCopies.clear();
}

void VLResultViewController::stopTransfersAndWait()
{
    // Nobody is left to be told later, so the screen's end waits, bounded, for the transfers.
    stopTransfers();
    for (const std::shared_ptr<VLTransporter> &transporter : std::as_const(m_stopping)) {
        if (!transporter->waitUntilStopped(transferStopBound)) {
            m_transferOutlived = true;
            platform::log(m_traits.logTag + QStringLiteral(": a transfer did not stop in time."));
        }
    }
    m_stopping.clear();
}

bool VLResultViewController::hasRunningTransfers() const
{
    const auto running = [](const std::shared_ptr<VLTransporter> &t) { return t->isRunning(); };
    return std::ranges::any_of(m_transporters, running) || std::ranges::any_of(m_stopping, running);
}

void VLResultViewController::leaveAfterStoppingTransfers(std::function<void()> then, Leaving leaving)
{
    stopTransfers();
    // A quit goes on from the event loop, never from inside the quit machine's own question.
    if (leaving == Leaving::StartOver && m_leavings.isEmpty() && !hasRunningTransfers()) {
        then();
        return;
    }
    // Once the screen is left nothing else matters, so a quit goes ahead of a start over.
    if (leaving == Leaving::Quit)
        m_leavings.prepend(std::move(then));
    else
        m_leavings.append(std::move(then));
    if (m_leavings.size() == 1)
        waitForStoppingTransfers();
}

void VLResultViewController::waitForStoppingTransfers()
{
    const auto running = std::ranges::find_if(
        m_stopping, [](const std::shared_ptr<VLTransporter> &transporter) { return transporter->isRunning(); });
    auto next = [self = QPointer<VLResultViewController>(this)] {
        if (self)
            self->transfersMayHaveStopped();
    };
    if (running == m_stopping.end())
        platform::dispatchToMain(this, std::move(next));
    else
        (*running)->whenStopped(std::move(next));
}

void VLResultViewController::transfersMayHaveStopped()
{
    // A transfer begun while the screen waited is stopped too: a work folder is never emptied,
    // nor the screen left, under one.
    stopTransfers();
    if (hasRunningTransfers()) {
        waitForStoppingTransfers();
        return;
    }
    const QList<std::function<void()>> leavings = std::exchange(m_leavings, {});
    for (const std::function<void()> &leave : leavings)
        leave();
}

void VLResultViewController::cancelOperation()
{
    if (isResultSaved()) {
        tracker().trackEvent(workflowCategory, QStringLiteral("Start Over"), m_traits.savedStartOverLabel);
        startOver();
        return;
    }
    VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
        window(), VLErrorsHandler::unsavedItemAlertBeforeStartingOver(resultFileName()),
        [self = QPointer<VLResultViewController>(this)](int returnCode) {
            if (!self)
                return;
            if (returnCode == VLAlert::alternateReturn) {
                self->tracker().trackEvent(workflowCategory, QStringLiteral("Start Over"),
                                           self->m_traits.leftStartOverLabel);
                self->startOver();
            } else if (returnCode == VLAlert::defaultReturn) {
                self->saveBeforeLeaving(VLTransporter::startOverTag);
            }
        });
}

void VLResultViewController::startOver()
{
    leaveAfterStoppingTransfers(
        [this] {
            if (VLNavigationController *navigation = navigationController())
                navigation->popToRootViewControllerAnimated(true);
        },
        Leaving::StartOver);
}

void VLResultViewController::saveBeforeLeaving(quint64 tag)
{
    // Proposes the result's current name.
    askWhereToSave(VLFileNamer::titleForURLs({m_resultURL}), resultExtension(), tag,
                   [this, tag](const QUrl &destination) { moveResult(*makeTransporter(tag), destination); });
}

void VLResultViewController::saveAbandoned(quint64 tag)
{
    // The quit waited for this save; without it the quit is off, and the next one asks again.
    if (tag == VLTransporter::quitTag)
        askingProxy()->cancelTermination(this);
}

VLTerminatorProxy *VLResultViewController::askingProxy() const
{
    return m_askingProxy ? m_askingProxy.data() : VLTerminatorProxy::sharedInstance();
}

bool VLResultViewController::shouldDelayTerminationForTerminator(VLTerminatorProxy *proxy)
{
    m_askingProxy = proxy;
    if (isResultSaved()) {
        stopTransfers();
        if (!hasRunningTransfers())
            return false;
        // The quit's clean-up empties the work folder that a transfer may still read from.
        leaveAfterStoppingTransfers([this] { askingProxy()->continueTermination(this); }, Leaving::Quit);
        return true;
    }
    VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
        window(), VLErrorsHandler::unsavedItemAlertBeforeQuitting(resultFileName()),
        [self = QPointer<VLResultViewController>(this), proxy = QPointer<VLTerminatorProxy>(proxy)](int returnCode) {
            if (!self)
                return;
            if (returnCode == VLAlert::alternateReturn) {
                self->leaveAfterStoppingTransfers(
                    [self, proxy] {
                        if (proxy)
                            proxy->continueTermination(self.data());
                    },
                    Leaving::Quit);
            } else if (returnCode == VLAlert::defaultReturn) {
                self->saveBeforeLeaving(VLTransporter::quitTag);
            } else {
                self->saveAbandoned(VLTransporter::quitTag);
            }
        });
    return true;
}

void VLResultViewController::quitAgain()
{
    // The save the question offered has finished: the held quit goes on without asking again.
    leaveAfterStoppingTransfers([this] { askingProxy()->continueTermination(); }, Leaving::Quit);
}

void VLResultViewController::transporterDidFinishTransportationWithURL(VLTransporter *transporter, const QUrl &url)
{
    const quint64 tag = transporter->tag();
    // A plain move reports on its own thread; the screen's state lives on the main thread.
    platform::dispatchToMain(this, [this, tag, url] {
        if (m_transfersStopped)
            return;
        transferSaved(tag, url);
        if (tag == VLTransporter::quitTag)
            quitAgain();
        else if (tag == VLTransporter::startOverTag)
            cancelOperation();
    });
}

void VLResultViewController::transporterDidFailedTransportationWithURL(VLTransporter *transporter, const QUrl &url)
{
    Q_UNUSED(url)
    const quint64 tag = transporter->tag();
    // The transporter has shown the failure; the result is still here, unsaved.
    platform::dispatchToMain(this, [this, tag] {
        if (m_transfersStopped)
            return;
        transferFailed(tag);
        saveAbandoned(tag);
    });
}

void VLResultViewController::insertText(const QString &text)
{
    if (text == u" ")
        toggleQuickLookAction();
}

void VLResultViewController::doCommandBySelector(platform::Command command)
{
    if (command == platform::Command::cancelOperation)
        cancelOperation();
    else if (command == platform::Command::insertNewline)
        insertNewline();
}

VLDragSourceViewDelegate::Callbacks VLResultViewController::answeredDragSourceViewCallbacks() const
{
    return Callback::DidFinishWithURLOperation | Callback::PerformActionWithURL | Callback::CopyItemToURL;
}

void VLResultViewController::dragSourceViewCopyItemToURL(VLDragSourceView *view, const QUrl &source,
                                                         const QUrl &destination, std::function<void(bool)> done)
{
    Q_UNUSED(view)
    m_dragOutCopies.removeIf([](const std::shared_ptr<DragOutCopy> &copy) { return copy->isFinished(); });
    const std::shared_ptr<VLTransporter> transporter = makeTransporter(0);
    auto copy = std::make_shared<DragOutCopy>(transporter, std::move(done));
    m_dragOutCopies << copy;
    transporter->setDelegate(copy.get());
    transporter->copyItemWithProgressFromURLToNewURL(source, destination);
}

void VLResultViewController::dragSourceViewDidFinishWithURLOperation(VLDragSourceView *view,
                                                                     const std::optional<QUrl> &url,
                                                                     VLDragOperation operation)
{
    Q_UNUSED(view)
    tracker().trackEvent(workflowCategory, m_traits.dragOutAction, QStringLiteral("Drag and Drop"));
    // A drag that nobody took (cancelled, refused) put the result nowhere.
    if (operation != VLDragOperationNone)
        resultDragged(url);
}
