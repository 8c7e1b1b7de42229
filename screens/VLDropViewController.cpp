/*
 * Runs the first screen, where files are dropped or picked and then sent to the encrypt or the
 * decrypt flow. Two drop destinations report to this controller: one fills the screen and one sits
 * in the overlay bar. The controller springs the bar between a resting and an expanded frame and
 * switches its button between arrow and plus. Dropped files go straight to proceedWithFiles, while
 * files picked in the open panel wait on a 100 ms single-shot timer; a second timer delays the
 * bar's collapse after a drag leaves. A drag entering stops both timers, so neither can act during
 * the drag.
 */
#include "screens/VLDropViewController.h"

#include "companion/SWAnalyticsTracker.h"
#include "controls/VLDropDestinationView.h"
#include "controls/VLDropFilesButton.h"
#include "controls/VLDropHoverView.h"
#include "screens/VLDropBarView.h"
#include "screens/VLEncryptViewController.h"
#include "screens/VLFilesOpenPanel.h"
#include "screens/VLScreenStyle.h"
#include "screens/VLScreenView.h"
#include "screens/decrypt/VLDecryptViewController.h"
#include "windowing/navigation/VLKeyViewLoop.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/navigation/VLViewHierarchy.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLErrorsHandler.h"

#include "platform/animation/VLAnimatableProperty.h"
#include "platform/animation/VLAnimator.h"
#include "platform/animation/VLSpringAnimation.h"
#include "platform/core/Log.h"
#include "platform/view/Geometry.h"

#include <QFileInfo>
#include <QLabel>
#include <QTimer>

namespace {

// The one wait both timers use: panel files are opened this long after the panel answers, and a
// bar collapse waits this long after a drag leaves.
constexpr int kDelayedRequestMs = 100;
constexpr double kBarSpringBounciness = 10.0;
constexpr double kBarSpringSpeed = 30.0;

// The bar's frames as the layouts give them (bottom-left, y up); the width is the screen's.
constexpr double kBarRestingY = 152.0;
constexpr double kBarRestingHeight = 100.0;
// Compared with rest, the expanded bar's bottom is 20 lower (132 against 152) and its top 20
// higher (132+140=272 against 152+100=252), so it grows by 20 each way.
constexpr double kBarExpandedY = 132.0;
constexpr double kBarExpandedHeight = 140.0;

} // namespace

// Both timers are children of this controller and are deleted with it.
VLDropViewController::VLDropViewController(QObject *parent)
    : VLViewController(parent)
    , m_pendingFiles(new QTimer(this))
    , m_pendingBarReset(new QTimer(this))
{
    setObjectName(QStringLiteral("VLDropViewController"));
    setOverlayFrame(QRectF(0, kBarRestingY, kVLViewNoIntrinsicMetric, kBarRestingHeight));
    m_pendingFiles->setSingleShot(true);
    m_pendingFiles->setInterval(kDelayedRequestMs);
    // std::exchange hands the list over and empties it in one step, so each panel selection is
    // opened at most once.
    connect(m_pendingFiles, &QTimer::timeout, this, [this] { proceedWithFiles(std::exchange(m_panelURLs, {})); });
    m_pendingBarReset->setSingleShot(true);
    m_pendingBarReset->setInterval(kDelayedRequestMs);
    // The delayed reset is the same state as after a drop: at rest, arrow icon, button disabled.
    connect(m_pendingBarReset, &QTimer::timeout, this, [this] { setBarExpandedDropped(false, true); });
}

VLDropViewController::~VLDropViewController() = default;

void VLDropViewController::loadView()
{
    auto *view = new VLScreenView(this);
    view->setObjectName(QStringLiteral("dropView"));
    // The screen is built at 460 by 500; the labels and the screen-wide destination follow later
    // resizes through their autoresizing masks.
    const QSizeF size(460, 500);
    view->resize(size.toSize());

    // Placed by frame and mask: the drop transition flies the title and the subtitle.
    auto *title = VLScreenStyle::makeLabel(view, QStringLiteral("titleLabel"), 26, QFont::Light,
                                           VLScreenStyle::textColor());
    title->setText(tr("Drop Files Here"));
    vlSetViewFrame(title, QRectF(20, 136, size.width() - 40, 36));
    auto *subtitle = VLScreenStyle::makeLabel(view, QStringLiteral("subtitleLabel"), 13, QFont::Normal,
                                              VLScreenStyle::secondaryTextColor());
    subtitle->setText(tr("Files and folders become one encrypted container.\nA .vault file is opened."));
    subtitle->setWordWrap(true);
    vlSetViewFrame(subtitle, QRectF(40, 180, size.width() - 80, 40));
    // Width stretches and both vertical margins flex, so the labels keep their relative height as
    // the screen resizes.
    for (QWidget *label : {static_cast<QWidget *>(title), static_cast<QWidget *>(subtitle)})
        vlSetAutoresizingMask(label, VLViewWidthSizable | VLViewMinYMargin | VLViewMaxYMargin);
    m_titleView = title;
    m_subtitleView = subtitle;

    // Drops anywhere on the screen count; the bar, in the overlay area above, has its own target.
    m_screenDropDestination = new VLDropDestinationView(view);
    m_screenDropDestination->setObjectName(QStringLiteral("screenDropDestination"));
    // Covers the whole screen, so a drop lands here wherever the bar is not.
    vlSetViewFrame(m_screenDropDestination, QRectF(QPointF(0, 0), size));
    vlSetAutoresizingMask(m_screenDropDestination, VLViewWidthSizable | VLViewHeightSizable);
    m_screenDropDestination->setDelegate(this);

    m_bar = new VLDropBarView(this);
    m_bar->dropDestination()->setDelegate(this);
    m_bar->hoverView()->setDelegate(this);
    // The bar's button sends addFiles here, the same path as the Return key.
    m_bar->dropFilesButton()->setTarget(this);
    m_bar->dropFilesButton()->setAction(QStringLiteral("addFiles"));
    // Commands its controls leave alone reach this screen, not the window's content.
    vlSetNextResponder(m_bar, this);
    setOverlayView(m_bar);
    setView(view);
}

void VLDropViewController::viewDidLoad()
{
    VLViewController::viewDidLoad();
    // The bar starts at rest: an arrow, and no button until the mouse comes over it.
    dropFilesButton()->setIconIsPlus(false);
    dropFilesButton()->setEnabled(false);
}

void VLDropViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    SWAnalyticsTracker::defaultTracker().trackView(QStringLiteral("Main View"));
}

VLDropFilesButton *VLDropViewController::dropFilesButton() const
{
    // Null until loadView has made the bar; setBarExpandedDropped returns early on it.
    return m_bar ? m_bar->dropFilesButton() : nullptr;
}

VLDropDestinationView *VLDropViewController::dropDestination() const
{
    return m_bar ? m_bar->dropDestination() : nullptr;
}

QObject *VLDropViewController::centerAlignmentConstraint() const
{
    return m_bar;
}

// True while a drag is over either destination; hover changes are ignored meanwhile.
bool VLDropViewController::dragInProgress() const
{
    return (dropDestination() && dropDestination()->dragInProgress())
           || (m_screenDropDestination && m_screenDropDestination->dragInProgress());
}

bool VLDropViewController::hasPendingRequests() const
{
    // True while a panel selection or a bar collapse is still waiting on its timer.
    return m_pendingFiles->isActive() || m_pendingBarReset->isActive();
}

// A pending collapse would shrink the bar under an entering drag, and any panel files still
// waiting are dropped too, so the drag alone decides what opens.
void VLDropViewController::cancelPreviousPerformRequests()
{
    m_pendingFiles->stop();
    m_pendingBarReset->stop();
    m_panelURLs.clear();
}

// The bar

void VLDropViewController::setBarSettings(const VLBarSettings &settings)
{
    setBarExpandedDropped(settings.expanded, settings.dropped);
}

// Four cases reach here: hover in (true, false) expands the bar with the plus button working;
// hover out, a drop and the delayed reset (false, true) bring it to rest with the arrow and the
// button disabled; a drag entering (true, true) expands it and pulls the constant to -20.
void VLDropViewController::setBarExpandedDropped(bool expanded, bool dropped)
{
    QWidget *container = overlayContainer();
    VLDropFilesButton *button = dropFilesButton();
    // Nothing to animate before the view and the bar exist.
    if (!isViewLoaded() || !button)
        return;
    if (container) {
        const QWidget *superview = vlSuperview(container);
        // Frames are given bottom-left with y up; VLRectFromBottomLeft flips them against the
        // height of the container's superview, or of this screen when there is none.
        const double referenceHeight = superview ? superview->height() : view()->height();
        const QRectF bottomLeft(0, expanded ? kBarExpandedY : kBarRestingY, vlViewBounds(view()).width(),
                                expanded ? kBarExpandedHeight : kBarRestingHeight);
        auto frame = VLSpringAnimation::animationWithPropertyNamed(kVLViewFrame);
        // Starting from the current frame, not the last target, lets a reversal mid-spring carry
        // on from where the bar is.
        frame->setFromValue(vlViewFrame(container));
        frame->setToValue(VLRectFromBottomLeft(bottomLeft, referenceHeight));
        frame->setSpringBounciness(kBarSpringBounciness);
        frame->setSpringSpeed(kBarSpringSpeed);
        // Removing under the same key first lets the newest state replace any spring still running
        // on the frame.
        VLAnimator::removeAnimationForKey(container, frameBounceKey);
        VLAnimator::addAnimationForKey(container, frame, frameBounceKey);
    }
    auto constant = VLSpringAnimation::animationWithPropertyNamed(kVLLayoutConstraintConstant);
    // Only the drag-over state gets -20; hover in, (true, false), springs back to 0.
    constant->setToValue(expanded && dropped ? -20.0 : 0.0);
    constant->setSpringBounciness(kBarSpringBounciness);
    constant->setSpringSpeed(kBarSpringSpeed);
    VLAnimator::removeAnimationForKey(m_bar, frameBounceKey);
    VLAnimator::addAnimationForKey(m_bar, constant, frameBounceKey);

    // A dropped state shows the arrow and a button that cannot be clicked; otherwise the plus
    // shows and clicks work.
    button->setIconIsPlus(!dropped);
    button->setEnabled(!dropped);
}

void VLDropViewController::hoverViewMouseInside(VLDropHoverView *, bool mouseInside)
{
    // The mouse crossing the hover area during a drag would otherwise undo the state
    // draggingEntered set.
    if (dragInProgress())
        return;
    // Mouse in gives (true, false), expanded and clickable; mouse out gives (false, true), at
    // rest.
    setBarExpandedDropped(mouseInside, !mouseInside);
}

VLDropHoverViewDelegate::Callbacks VLDropViewController::answeredHoverViewCallbacks() const
{
    // Of the hover callbacks, only the mouse-inside one is answered.
    return VLDropHoverViewDelegate::Callback::HoverViewMouseInside;
}

// Dragging

VLDraggingDestination::Callbacks VLDropViewController::answeredDraggingDestinationCallbacks() const
{
    using Callback = VLDraggingDestination::Callback;
    // Both destinations share this controller as delegate, so these four callbacks come from
    // either one.
    return Callback::DraggingEntered | Callback::DraggingUpdated | Callback::DraggingExited
           | Callback::PerformDragOperation;
}

VLDragOperation VLDropViewController::draggingEntered(const VLDraggingInfo &)
{
    cancelPreviousPerformRequests();
    // The drag shows the expanded bar with the arrow and the button disabled.
    setBarExpandedDropped(true, true);
    // Copy, for entering and for every update: dropped items are read, never moved.
    return VLDragOperationCopy;
}

VLDragOperation VLDropViewController::draggingUpdated(const VLDraggingInfo &)
{
    return VLDragOperationCopy;
}

void VLDropViewController::draggingExited(const VLDraggingInfo *)
{
    // The collapse waits 100 ms; if the drag enters either destination again before then,
    // draggingEntered stops the timer and the bar stays expanded.
    m_pendingBarReset->start();
}

bool VLDropViewController::performDragOperation(const VLDraggingInfo &info)
{
    const QList<QUrl> urls = info.draggingURLs();
    // A drop that carries no URLs is refused and the bar goes back to rest.
    if (urls.isEmpty()) {
        setBarExpandedDropped(false, true);
        return false;
    }
    SWAnalyticsTracker::defaultTracker().trackEvent(QStringLiteral("Workflow"), QStringLiteral("Add Items"),
                                                    addItemsLabel(urls, true));
    // Drops are opened at once, with no timer.
    proceedWithFiles(urls);
    setBarExpandedDropped(false, true);
    return true;
}

// Adding files

void VLDropViewController::addFiles()
{
    // The panel may answer after this controller is gone; the QPointer turns that answer into a
    // no-op.
    QPointer<VLDropViewController> self(this);
    VLFilesOpenPanel::beginSheetModalForWindow(view()->window(), [self](bool accepted, const QList<QUrl> &urls) {
        if (!self || !accepted)
            return;
        SWAnalyticsTracker::defaultTracker().trackEvent(QStringLiteral("Workflow"), QStringLiteral("Add Items"),
                                                        addItemsLabel(urls, false));
        // After the panel has gone, so the sheet no longer counts as open.
        self->m_panelURLs = urls;
        // proceedWithFiles runs 100 ms later with the stored list.
        self->m_pendingFiles->start();
    });
}

// Only a single item is looked at: "/a/b.vault" gives "Decrypt – Drag and Drop", one folder
// "Folder – Add Button", while "/a/b.VAULT" or any two items give "Files – …".
QString VLDropViewController::addItemsLabel(const QList<QUrl> &urls, bool dragAndDrop)
{
    const QString source = dragAndDrop ? QStringLiteral("Drag and Drop") : QStringLiteral("Add Button");
    QString kind = QStringLiteral("Files");
    if (urls.size() <= 1 && !urls.isEmpty()) {
        const QFileInfo info(urls.first().toLocalFile());
        // Case matters here, unlike for the choice of flow.
        if (info.suffix() == u"vault")
            kind = QStringLiteral("Decrypt");
        else if (info.isDir())
            kind = QStringLiteral("Folder");
    }
    return kind + QStringLiteral(" \u2013 ") + source;
}

bool VLDropViewController::isDecryptRequest(const QList<QUrl> &urls)
{
    // Exactly one item whose suffix is vault in any case: "b.VAULT" counts, while two .vault files
    // go to the encrypt flow.
    return urls.size() == 1 && QFileInfo(urls.first().toLocalFile()).suffix().toLower() == u"vault";
}

void VLDropViewController::proceedWithFiles(const QList<QUrl> &urls)
{
    // Without a loaded view there is no window to check for a sheet or to raise.
    QWidget *window = isViewLoaded() ? view()->window() : nullptr;
    // This check comes first, before even the empty-list return, so nothing is pushed while a
    // sheet is open.
    if (window && VLAlertHandler::isSheetOpen(window)) {
        platform::log(QStringLiteral("[Drop]: can't open input files, another modal process is in progress."));
        return;
    }
    if (urls.isEmpty())
        return;
    // Only items on this computer can be read: anything else is named now, not met later as an
    // item that cannot be read.
    QStringList remote;
    // Every non-local URL is collected, so a single alert names them all.
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            remote << url.toDisplayString();
    }
    if (!remote.isEmpty()) {
        platform::log(QStringLiteral("[Drop]: refused items that are not on this computer: %1").arg(remote.join(u' ')));
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            window, VLErrorsHandler::nonLocalItemsAlert(remote), {});
        return;
    }
    if (isDecryptRequest(urls)) {
        proceedWithContainer(urls.first());
    } else if (VLNavigationController *navigation = navigationController()) {
        // The encrypt screen takes every URL; with no navigation controller nothing is pushed.
        navigation->pushViewControllerAnimated(VLViewController::create<VLEncryptViewController>(urls), true);
    }
    if (window) {
        // Brings this window forward, so after a drop from another program's window this one comes
        // to the front.
        window->raise();
        window->activateWindow();
    }
}

// The decrypt flow's first screen takes the container here.
void VLDropViewController::proceedWithContainer(const QUrl &url)
{
    // The decrypt screen takes a list, here of one URL.
    if (VLNavigationController *navigation = navigationController())
        navigation->pushViewControllerAnimated(VLViewController::create<VLDecryptViewController>(QList<QUrl>{url}),
                                               true);
}

// Keys

void VLDropViewController::insertText(const QString &)
{
}

void VLDropViewController::doCommandBySelector(platform::Command command)
{
    // Only a newline is handled; every other command is ignored here.
    if (command == platform::Command::insertNewline)
        insertNewline();
}

void VLDropViewController::insertNewline()
{
    // Return opens the file panel, like the bar's button.
    addFiles();
}
