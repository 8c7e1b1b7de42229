/*
 * Runs the encryption screen: the constructor makes the job and a progress monitor, `loadView`
 * builds the screen and a separate overlay bar, and `viewDidAppear` starts the sliding animation
 * and the job, then blanks the password. The job's delegate calls are queued to the interface
 * thread through `dispatchToMain`, into `updateProgress`, `updateEstimation`, `finished` and
 * `failed`. Each of those drops its report once `m_stopped` is set. Stopping goes through
 * `stopJobThen`, which cancels the job and runs its continuation only after the job has stopped,
 * first letting a held quit go on. The quit question, Stop and a failure share `m_stopped`,
 * `m_stopping` and `m_quitHeld` to decide whether a quit waits, asks or passes straight through.
 */
#include "screens/VLEncryptingViewController.h"

#include "companion/SWAnalyticsTracker.h"
#include "controls/VLColoredView.h"
#include "controls/VLRoundedButton.h"
#include "engine/files/VLFileImageComposer.h"
#include "engine/files/VLFileNamer.h"
#include "engine/files/VLTempCleaner.h"
#include "screens/VLAnimationProgressMonitor.h"
#include "screens/VLCryptingProcessAnimation.h"
#include "screens/VLEncryptProgressAnimationView.h"
#include "screens/VLEncryptProgressImageView.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLEncryptedViewController.h"
#include "screens/VLFlowScreen.h"
#include "screens/VLParticleView.h"
#include "screens/VLScreenStyle.h"
#include "screens/VLScreenView.h"
#include "windowing/navigation/VLKeyViewLoop.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/navigation/VLViewHierarchy.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLErrorsHandler.h"
#include "windowing/windows/VLTerminatorProxy.h"

#include "platform/animation/VLAnimator.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/view/Geometry.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>

namespace {

constexpr double kMonitorDuration = 2.0;
// How far the sliding animation moves the bar; it is the animation's by-value in `viewDidAppear`.
constexpr double kSlideDistance = 260.0;
// Seconds after the job's start before the remaining-time estimate may first be shown; compared
// against media times in `updateEstimation`.
constexpr double kStatusDelay = 3.0;

// Labels the analytics events by whether a hint was given; an empty hint counts as none.
QString hintLabel(const QString &hint)
{
    return hint.isEmpty() ? QStringLiteral("Hint Not Included") : QStringLiteral("Hint Included");
}

} // namespace

VLEncryptingViewController::VLEncryptingViewController(const QList<QUrl> &files, const QImage &preview,
                                                       const QString &size, const QString &password,
                                                       const QString &hint, QObject *parent)
    : VLTitledViewController(parent)
    , m_files(files)
    , m_title(VLFileNamer::titleForURLs(files))
    , m_preview(preview)
    , m_size(size)
    , m_password(password)
    , m_hint(hint)
    , m_vedidador(VLVedidador::vedidadorWithSourceURLs(files))
    , m_progressMonitor(VLAnimationProgressMonitor::monitorWithDuration(kMonitorDuration))
{
    setObjectName(QStringLiteral("VLEncryptingViewController"));
    // The factory may give no job. Every later use checks for one, and without one `viewDidAppear`
    // never starts encryption.
    if (m_vedidador)
        m_vedidador->setDelegate(this);
    // The y of 80 and height of 26 place the bar; the width is left open because `viewWillAppear`
    // fills it with the view's width. The height matches the bar built in `loadView`.
    setOverlayFrame(QRectF(0, 80, kVLViewNoIntrinsicMetric, 26));
}

VLEncryptingViewController::~VLEncryptingViewController()
{
    // A screen that goes while its job runs (the window closing) leaves nothing running behind.
    stopJob();
}

QList<QWidget *> VLEncryptingViewController::nonanimatableViews() const
{
    return {m_fileImageView, m_titleLabel, titleView()};
}

void VLEncryptingViewController::loadView()
{
    auto *view = new VLScreenView(this);
    view->setObjectName(QStringLiteral("encryptingView"));
    view->resize(int(VLScreenStyle::screenWidth), int(VLScreenStyle::screenHeight));

    // The particles and the glow ride on the bar over the whole screen, under its controls.
    m_particleView = new VLParticleView(view);
    m_particleView->setObjectName(QStringLiteral("particleView"));
    vlSetViewFrame(m_particleView, vlViewBounds(view));
    // The particles span the whole screen and follow its size, so the emitter can be placed
    // anywhere over it.
    vlSetAutoresizingMask(m_particleView, VLViewWidthSizable | VLViewHeightSizable);

    const VLScreenStyle::FileHeader header = VLScreenStyle::makeFileHeader(view, tr("Encryption"));
    setTitleView(header.heading);
    m_fileImageView = header.fileImageView;
    m_titleLabel = header.titleLabel;
    m_sizeLabel = header.sizeLabel;

    m_statusTextField = VLScreenStyle::makeLabel(view, QStringLiteral("statusTextField"), 12, QFont::Normal,
                                                 VLScreenStyle::secondaryTextColor());
    vlSetViewFrame(m_statusTextField, QRectF(30, 424, VLScreenStyle::screenWidth - 60, 18));
    vlSetAutoresizingMask(m_statusTextField, VLViewWidthSizable | VLViewMaxYMargin);
    // Hidden until `updateEstimation` finds the job has run longer than `kStatusDelay`.
    m_statusTextField->hide();

    m_stopButton = new VLRoundedButton(view);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setTitle(tr("Stop"));
    vlSetViewFrame(m_stopButton,
                   QRectF((VLScreenStyle::screenWidth - 110) * 0.5, 452, 110, VLScreenStyle::buttonHeight));
    VLScreenStyle::styleButton(m_stopButton, VLScreenStyle::ButtonRole::Secondary);
    vlSetAutoresizingMask(m_stopButton, VLViewMinXMargin | VLViewMaxXMargin | VLViewMaxYMargin);
    m_stopButton->setTarget(this);
    // The action is looked up by name, so it relies on `cancelOperation` staying `Q_INVOKABLE`
    // under this exact name.
    m_stopButton->setAction(QStringLiteral("cancelOperation"));
    // `stopJobThen` tells it when a stop begins and ends. It is handed the status label, so it
    // shares that label with the estimate text.
    m_stalledStop = std::make_unique<VLStalledStop>(this, m_statusTextField);

    // The bar: the amber panel with the sliding characters.
    auto *bar = new VLScreenView(this);
    bar->setObjectName(QStringLiteral("encryptingBar"));
    // Its height of 26 matches the overlay frame's height set in the constructor.
    bar->resize(int(VLScreenStyle::screenWidth), 26);
    auto *background = new VLColoredView(bar);
    background->setSolidColor(VLScreenStyle::panelColor());
    vlSetViewFrame(background, vlViewBounds(bar));
    vlSetAutoresizingMask(background, VLViewWidthSizable | VLViewHeightSizable);
    m_animationView = new VLEncryptProgressAnimationView(bar);
    m_animationView->setObjectName(QStringLiteral("animationView"));
    vlSetViewFrame(m_animationView, vlViewBounds(bar));
    vlSetAutoresizingMask(m_animationView, VLViewWidthSizable | VLViewHeightSizable);
    // Commands its controls leave alone reach this screen, not the window's content.
    vlSetNextResponder(bar, this);
    setOverlayView(bar);
    setView(view);
}

void VLEncryptingViewController::viewDidLoad()
{
    VLTitledViewController::viewDidLoad();
    m_fileImageView->setTopImage(m_preview);
    QImageReader container(VLFileImageComposer::vaultImageResource);
    // The vault image is decoded at twice the view's size rather than at the view's own size.
    container.setScaledSize(m_fileImageView->size() * 2);
    m_fileImageView->setBottomImage(container.read());
    VLScreenStyle::setElidedText(m_titleLabel, m_title);
    m_sizeLabel->setText(m_size);
    // The size is set but kept hidden on this screen.
    m_sizeLabel->hide();
}

void VLEncryptingViewController::viewWillAppear(bool animated)
{
    VLTitledViewController::viewWillAppear(animated);
    // Without a superview for the bar (none yet, or none at all), the screen view's own height is
    // used for the coordinate conversion.
    const QWidget *superview = overlayContainer() ? vlSuperview(overlayContainer()) : nullptr;
    const double height = superview ? superview->height() : view()->height();
    const QRectF overlay = VLRectFromBottomLeft(
        QRectF(overlayFrame().x(), overlayFrame().y(), vlViewBounds(view()).width(), overlayFrame().height()), height);
    // The emitter sits at the bar's corner and spans the view's width and the bar's height, so the
    // particles come from the bar.
    m_particleView->setEmitterPosition(overlay.topLeft());
    m_particleView->setEmitterSize(QSizeF(vlViewBounds(view()).width(), overlay.height()));
    m_animationView->setAnimating(true);
}

void VLEncryptingViewController::viewDidAppear(bool animated)
{
    VLTitledViewController::viewDidAppear(animated);
    SWAnalyticsTracker::defaultTracker().trackView(QStringLiteral("Encryption Progress"));

    QWidget *bar = overlayContainer();
    auto sliding = VLCryptingProcessAnimation::animationWithProgressImageViewParticleView(m_fileImageView,
                                                                                          m_particleView);
    // With no bar, the animation is made and configured but never added, and `updateProgress`
    // finds no animation to feed.
    if (bar)
        sliding->setFromValue(vlViewFrame(bar));
    sliding->setByValue(kSlideDistance);
    // Velocity starts at zero; `updateProgress` replaces it with the monitor's estimate as real
    // progress arrives.
    sliding->setVelocity(0);
    sliding->setUp(true);
    // Only a weak reference goes into the completion, so an animation outliving the screen neither
    // keeps the monitor alive nor touches a freed one.
    const std::weak_ptr<VLAnimationProgressMonitor> monitor = m_progressMonitor;
    sliding->setCompletionBlock([monitor](VLAnimation *animation, bool) {
        if (auto held = monitor.lock())
            held->animationFinished(animation);
    });
    m_particleView->setAnimates(true);
    m_particleView->setGlows(true);
    if (bar)
        VLAnimator::addAnimationForKey(bar, sliding, VLCryptingProcessAnimation::slidingAnimationKey);
    // A first point at zero gives the monitor a starting sample for its velocity estimate.
    m_progressMonitor->appendProgressPoint(0);

    // Stopped before it appeared: there is nothing to start.
    if (m_vedidador && !m_stopped) {
        // Only started when not already stopped; a Stop or failure before the screen appeared
        // leaves the job unstarted.
        m_vedidador->encryptWithPasswordHint(m_password, m_hint);
        SWAnalyticsTracker::defaultTracker().trackEvent(QStringLiteral("Workflow"),
                                                        QStringLiteral("Encryption Started"), hintLabel(m_hint));
    }
    // This runs whether or not the job started, so `password()` is empty from here on in every
    // case. The characters are overwritten before the string is emptied.
    m_password.fill(u'\0');
    m_password.clear();
}

void VLEncryptingViewController::viewDidDisappear(bool animated)
{
    VLTitledViewController::viewDidDisappear(animated);
    // Animations stop when the screen goes, so a popped or replaced screen does no more drawing.
    m_animationView->setAnimating(false);
    m_particleView->setAnimates(false);
    m_particleView->setGlows(false);
}

// The job's reports

void VLEncryptingViewController::vedidadorDidStartedWithURLs(VLVedidador *, const QList<QUrl> &)
{
    platform::dispatchToMain(this, [this] {
        // Only the first start report sets the time; a repeated report keeps the original start.
        if (m_startingTime < 0)
            m_startingTime = VLAnimator::currentMediaTime();
    });
}

void VLEncryptingViewController::vedidadorDidUpdateProgress(VLVedidador *, float progress)
{
    // Progress arrives in percent on the job's thread and is handled on the interface thread.
    platform::dispatchToMain(this, [this, progress] { updateProgress(progress); });
}

void VLEncryptingViewController::vedidadorDidUpdateEstimationTime(VLVedidador *, const QString &estimation)
{
    platform::dispatchToMain(this, [this, estimation] { updateEstimation(estimation); });
}

void VLEncryptingViewController::vedidadorDidFinishedWithResultURL(VLVedidador *, const QUrl &url)
{
    platform::dispatchToMain(this, [this, url] { finished(url); });
}

void VLEncryptingViewController::vedidadorDidFailedWithError(VLVedidador *, const VLError &error)
{
    platform::dispatchToMain(this, [this, error] { failed(error); });
}

void VLEncryptingViewController::updateProgress(float progress)
{
    if (m_stopped)
        return;
    // Percent becomes a fraction: 45 gives 0.45, and zero or a negative value gives 0.
    m_progressMonitor->appendProgressPoint(progress > 0 ? progress / 100.0 : 0.0);
    QWidget *bar = overlayContainer();
    // The sliding animation may already be gone, or the bar missing; then only the monitor is fed.
    if (auto sliding = std::dynamic_pointer_cast<VLCryptingProcessAnimation>(
            bar ? VLAnimator::animationForKey(bar, VLCryptingProcessAnimation::slidingAnimationKey) : nullptr)) {
        sliding->setRealProgress(progress / 100.0);
        sliding->setVelocity(m_progressMonitor->currentVelocityEstimation());
    }
}

void VLEncryptingViewController::updateEstimation(const QString &estimation)
{
    if (m_stopped)
        return;
    // For example, with a start at media time 10.0, an estimate at 12.5 (2.5 s elapsed) keeps the
    // label hidden, and one at 13.2 shows it. The text is set either way, so it is current when it
    // appears.
    if (m_statusTextField->isHidden() && m_startingTime >= 0
        && VLAnimator::currentMediaTime() - m_startingTime > kStatusDelay)
        m_statusTextField->show();
    m_statusTextField->setText(estimation);
}

void VLEncryptingViewController::finished(const QUrl &url)
{
    if (m_stopped)
        return;
    SWAnalyticsTracker::defaultTracker().trackEvent(QStringLiteral("Workflow"), QStringLiteral("Encryption Successful"),
                                                    hintLabel(m_hint));
    // The push is deferred to the monitor's completion, which runs after `processFinished`. The
    // `QPointer` covers the screen having gone by then.
    QPointer<VLEncryptingViewController> self(this);
    m_progressMonitor->setCompletion([self, url] {
        if (!self || self->m_stopped)
            return;
        // Stop is disabled so it cannot be pressed while the result screen is being pushed.
        self->m_stopButton->setEnabledAnimated(false, true);
        // A quit question still open asks about a job that is no more: the quit goes on at the
        // result screen instead, whose unsaved result asks its own.
        self->m_quitQuestion.withdraw();
        const VLViewControllerPtr next = VLViewController::create<VLEncryptedViewController>(url, self->m_files);
        VLFlowScreen::navigateWhenPossible(self, [self, next](VLNavigationController *navigation) {
            // Rechecked because a Stop can arrive between the completion and the moment navigation
            // becomes possible.
            if (!self || self->m_stopped)
                return;
            VLTerminatorProxy::sharedInstance()->passTerminationOn(
                self, [navigation, next] { navigation->pushViewControllerAnimated(next, true); });
        });
    });
    m_progressMonitor->processFinished();
}

void VLEncryptingViewController::failed(const VLError &error)
{
    if (m_stopped)
        return;
    // Set first so that later reports, a second failure and Stop are all ignored.
    m_stopped = true;
    // A quit question still open asks about a job that is no more: the failure's alert shows
    // instead, and the quit goes on once the screen has gone.
    m_quitQuestion.withdraw();
    // The alert shows at once; the screen goes once it has been answered and the job has let go
    // of its work folder, whatever it left there removed.
    auto answered = std::make_shared<bool>(false);
    auto stopped = std::make_shared<bool>(false);
    QPointer<VLEncryptingViewController> self(this);
    auto popWhenDone = [self, answered, stopped] {
        if (*answered && *stopped)
            VLFlowScreen::navigateWhenPossible(self, [self](VLNavigationController *navigation) {
                VLTerminatorProxy::sharedInstance()->passTerminationOn(
                    self, [navigation] { navigation->popViewControllerAnimated(true); });
            });
    };
    stopJobThen([popWhenDone, stopped] {
        // Cleaning only after the job has stopped keeps it from removing files under a job still
        // writing them.
        VLTempCleaner::sharedInstance().clean();
        *stopped = true;
        popWhenDone();
    });
    VLErrorsHandler::showAlertWithErrorRootItemWindowCompletionHandler(error, m_title, view()->window(),
                                                                       [popWhenDone, answered](int) {
                                                                           *answered = true;
                                                                           popWhenDone();
                                                                       });
}

// Stopping and quitting

void VLEncryptingViewController::stopJob()
{
    // No job means nothing to cancel or wait for.
    if (!m_vedidador)
        return;
    // The delegate is cleared before the cancel so no report reaches a screen being destroyed.
    m_vedidador->setDelegate(nullptr);
    m_vedidador->cancel();
    // The wait is bounded by `stopWaitBound`. On timeout the destructor only logs and carries on.
    if (!m_vedidador->waitUntilStopped(stopWaitBound))
        platform::log(QStringLiteral("[Encrypt]: the stopped job has not let go of its work folder in time."));
}

void VLEncryptingViewController::stopJobThen(std::function<void()> then)
{
    // `m_stopped` drops reports still on their way; `m_stopping` makes a quit wait silently
    // instead of asking.
    m_stopped = true;
    m_stopping = true;
    if (m_stopButton)
        m_stopButton->setEnabledAnimated(false, true);
    if (m_vedidador) {
        m_vedidador->setDelegate(nullptr);
        m_vedidador->cancel();
    }
    if (m_stalledStop)
        m_stalledStop->stopBegan();
    // `ended` runs on the interface thread once the job has let go, clearing `m_stopping` before
    // anything else so a quit arriving later is no longer held.
    auto ended = [this, then = std::move(then)] {
        m_stopping = false;
        if (m_stalledStop)
            m_stalledStop->stopEnded();
        // The quit's clean-up empties the work folders: it may run now, while this screen still
        // holds the quit.
        if (std::exchange(m_quitHeld, false))
            VLTerminatorProxy::sharedInstance()->continueTermination(this);
        then();
    };
    // Without a job, `ended` is still queued rather than called, so `then` never runs inside
    // `stopJobThen` itself.
    if (m_vedidador)
        m_vedidador->whenStopped(this, std::move(ended));
    else
        platform::dispatchToMain(this, std::move(ended));
}

void VLEncryptingViewController::cancelOperation()
{
    // A second Stop or Escape, or one after a failure, does nothing.
    if (m_stopped)
        return;
    stopJobThen([this] {
        // The work folders are emptied only after the job has stopped writing into them.
        VLTempCleaner::sharedInstance().clean();
        SWAnalyticsTracker::defaultTracker().trackEvent(QStringLiteral("Workflow"),
                                                        QStringLiteral("Encryption Stopped"));
        VLFlowScreen::navigateWhenPossible(
            this, [](VLNavigationController *navigation) { navigation->popViewControllerAnimated(true); });
    });
}

bool VLEncryptingViewController::shouldDelayTerminationForTerminator(VLTerminatorProxy *proxy)
{
    // A job already stopping is given up: the quit waits, without asking, until it has stopped.
    if (m_stopping) {
        m_quitHeld = true;
        return true;
    }
    // A stopped or failed job has nothing left to lose.
    if (m_stopped)
        return false;
    // The alert names the first item; with no files the name is empty.
    const QString name = m_files.isEmpty() ? QString() : QFileInfo(m_files.first().toLocalFile()).fileName();
    QPointer<VLEncryptingViewController> self(this);
    QPointer<VLTerminatorProxy> terminator(proxy);
    // The sheet is kept so that `finished` or `failed` can withdraw the question if the job ends
    // first.
    m_quitQuestion = VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
        view()->window(), VLErrorsHandler::unfinishedItemAlert(name), [self, terminator](int returnCode) {
            // An answer to a screen that no longer holds the quit answers nothing.
            if (!self || !terminator || !terminator->isHeldBy(self))
                return;
            // Any answer other than the default keeps the job running.
            if (returnCode != VLAlert::defaultReturn) {
                // The job goes on, so a later quit must ask again rather than pass straight on to
                // emptying the work folders under it.
                terminator->cancelTermination(self);
                return;
            }
            // The quit empties the work folders next: the job must be done with them first.
            self->m_quitHeld = true;
            if (!self->m_stopping)
                self->stopJobThen([] {});
        });
    // True makes the quit wait for the answer.
    return true;
}

// Keys

void VLEncryptingViewController::insertText(const QString &)
{
}

void VLEncryptingViewController::doCommandBySelector(platform::Command command)
{
    // Escape arrives as this command; every other command is ignored.
    if (command == platform::Command::cancelOperation)
        cancelOperation();
}
