/*
 * Builds and owns the single main window: it creates the window on first use as a modern or legacy
 * window, fills it with a fixed-size content area that holds the navigation controller's view
 * under two overlay layers, and registers the window with the sheet registry, the alert handler
 * and the platform layer. As the navigation controller's delegate, it pairs a content transition
 * with an overlay transition for each push or pop. It also keeps the terminator proxy pointed at
 * the screen being shown. Files handed to the app become URLs and go to the top screen when that
 * screen accepts files. A single-shot timer started on show runs the review-prompt callback unless
 * files arrive first.
 */
#include "windowing/windows/VLContentWindowController.h"

#include "windowing/navigation/VLFinishedScreenOverlayTransition.h"
#include "windowing/navigation/VLNavigationTransitionGroup.h"
#include "windowing/navigation/VLOverlaySpringTransition.h"
#include "windowing/navigation/VLTitledViewController.h"
#include "windowing/navigation/VLViewHierarchy.h"
#include "windowing/transitions/VLContentFadeTransition.h"
#include "windowing/transitions/VLDecryptFinishedTransition.h"
#include "windowing/transitions/VLDropAnimationDestination.h"
#include "windowing/transitions/VLDropAnimationSource.h"
#include "windowing/transitions/VLDropContentTransition.h"
#include "windowing/transitions/VLPartialDissolveTransition.h"
#include "windowing/windows/VLAccessPanel.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLErrorsHandler.h"
#include "windowing/windows/VLFilesDestination.h"
#include "windowing/windows/VLLegacyWindow.h"
#include "windowing/windows/VLModernWindow.h"
#include "windowing/windows/VLOverlayContentView.h"
#include "windowing/windows/VLSheetRegistry.h"
#include "windowing/windows/VLTerminator.h"
#include "windowing/windows/VLTerminatorProxy.h"

#include "platform/core/AppKitVersion.h"
#include "platform/view/DisplayMetrics.h"
#include "platform/view/FixedSizeWindow.h"

#include <QLayout>
#include <QTimer>
#include <QWidget>

namespace {

// The custom title area that sheets hang below on current systems.
constexpr int sheetOffset = 23;
// Delay between showing the window and running the review-prompt callback; any files handed in
// before then stop the timer, so the prompt only follows an idle start.
constexpr int reviewPromptDelayMs = 400;

// Function-local static, so one factory is shared by every controller; an empty factory makes
// windowDidLoad fall back to a plain VLViewController root.
VLContentWindowController::RootViewControllerFactory &rootFactory()
{
    static VLContentWindowController::RootViewControllerFactory factory;
    return factory;
}

// Matches by Qt meta-object class name, so the transition choice can test for screen classes
// without their headers; a null controller is of no kind.
bool isKindOf(const VLViewController *controller, const char *className)
{
    return controller && controller->inherits(className);
}

// dynamic_cast of a null pointer yields null, so a null controller adopts nothing.
template <class Interface>
bool adopts(VLViewController *controller)
{
    return dynamic_cast<Interface *>(controller) != nullptr;
}

// Takes the palette by value and returns the changed copy, so each widget keeps its other roles;
// Base and Button are 130% and 150% lighter than the window colour so fields and buttons stand
// apart from the background.
QPalette darkPalette(QPalette palette)
{
    const QColor background = VLLegacyWindow::contentColor();
    const QColor text(235, 235, 235);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background.lighter(130));
    palette.setColor(QPalette::Button, background.lighter(150));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    return palette;
}

} // namespace

// The navigation controller exists from construction, before any window, so canProcessNewFiles and
// the delegate calls work even when window() has not yet run.
VLContentWindowController::VLContentWindowController(QObject *parent)
    : QObject(parent)
    , m_navigationController(VLViewController::create<VLNavigationController>())
    , m_reviewTimer(new QTimer(this))
{
    // The alerts of the controls' errors and the panel of the access grants are this window
    // layer's.
    VLErrorsHandler::presentControlErrors();
    VLAccessPanel::install();
    m_navigationController->setDelegate(this);
    m_reviewTimer->setSingleShot(true);
    m_reviewTimer->setInterval(reviewPromptDelayMs);
    connect(m_reviewTimer, &QTimer::timeout, this, &VLContentWindowController::promptAppStoreReview);
}

VLContentWindowController::~VLContentWindowController()
{
    // Cleared first so the navigation controller makes no delegate call into this object while it
    // is being torn down.
    m_navigationController->setDelegate(nullptr);
    // The proxy is cleared only when its terminator is reported as a screen of this navigation
    // controller; a terminator that other code set is left in place.
    if (VLTerminatorProxy::sharedInstance()->terminator()
        && m_navigationController->sharedViewController(
            qobject_cast<VLViewController *>(VLTerminatorProxy::sharedInstance()->terminator())))
        VLTerminatorProxy::sharedInstance()->setTerminator(nullptr);
    // The window is created without a QObject parent, so it is deleted here with its controller.
    delete m_window;
}

void VLContentWindowController::setRootViewControllerFactory(RootViewControllerFactory factory)
{
    // Read only by windowDidLoad, so it must be set before the first call to window() to change
    // the root screen.
    rootFactory() = std::move(factory);
}

QSize VLContentWindowController::windowContentSize()
{
    // The fixed size that the content widget, both overlay layers and the screens are laid out
    // for.
    return QSize(460, 500);
}

VLWindow *VLContentWindowController::window()
{
    // Created on the first call only; windowDidLoad runs then and never again, so the content and
    // the registrations below happen once per window.
    if (!m_window) {
        if (platform::isModernAppKit())
            m_window = new VLModernWindow;
        else
            m_window = new VLMainLegacyWindow;
        // Its flags before its content: changing them re-parents the window.
        platform::keepWindowAtItsSize(m_window);
        windowDidLoad();
    }
    return m_window;
}

void VLContentWindowController::windowDidLoad()
{
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(QStringLiteral("Vaultine"));

    // The window content: the screens' container, above it the overlay root (background views
    // of the overlay area) and the overlay panel.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("windowContent"));
    content->setFixedSize(windowContentSize());
    const QRectF bounds(QPointF(0, 0), QSizeF(windowContentSize()));
    m_contentContainerView = new QWidget(content);
    m_contentContainerView->setObjectName(QStringLiteral("contentContainerView"));
    vlSetViewFrame(m_contentContainerView, bounds);
    vlSetAutoresizingMask(m_contentContainerView, VLViewWidthSizable | VLViewHeightSizable);
    m_overlayRootView = new QWidget(content);
    m_overlayRootView->setObjectName(QStringLiteral("overlayRootView"));
    m_overlayRootView->setAttribute(Qt::WA_TransparentForMouseEvents);
    vlSetViewFrame(m_overlayRootView, bounds);
    vlSetAutoresizingMask(m_overlayRootView, VLViewWidthSizable | VLViewHeightSizable);
    m_overlayContainerView = new VLOverlayContentView(content);
    m_overlayContainerView->setObjectName(QStringLiteral("overlayContainerView"));
    // The overlay panel starts with an empty frame; the overlay transitions receive this view and
    // the overlay root to place and show it.
    vlSetViewFrame(m_overlayContainerView, QRectF());

    const bool modern = platform::isModernAppKit();
    // Legacy windows hold content in their own content view; other windows use the central widget,
    // which must fill its background itself for the dark palette to show.
    if (auto *legacy = qobject_cast<VLLegacyWindow *>(m_window.data())) {
        legacy->setContentView(content);
    } else {
        m_window->setCentralWidget(content);
        content->setAutoFillBackground(true);
    }
    // The screens are laid out for the content's size: the window keeps it, menu bar included,
    // rather than showing the content in a corner of a larger dark area.
    m_window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The dark appearance of the screens' area.
    content->setPalette(darkPalette(content->palette()));
    // On modern systems the container and the window itself take the dark palette as well.
    if (modern) {
        m_contentContainerView->setPalette(darkPalette(m_contentContainerView->palette()));
        m_window->setPalette(darkPalette(m_window->palette()));
    }

    // The navigation controller becomes the window's root and gets its root screen before its view
    // is added to the container.
    m_window->setRootViewController(m_navigationController.get());
    QWidget *navigationView = m_navigationController->view();
    vlSetAutoresizingMask(navigationView, VLViewWidthSizable | VLViewHeightSizable);
    vlSetViewFrame(navigationView, vlViewBounds(m_contentContainerView));
    const VLViewControllerPtr root = rootFactory() ? rootFactory()() : VLViewController::create<VLViewController>();
    m_navigationController->setViewControllers({root});
    // Placing the navigation view shows the root screen.
    vlAddSubview(m_contentContainerView, navigationView);

    // The positioner captures this, so every sheet of this window is placed by this controller's
    // offset rule.
    VLSheetRegistry::instance().setSheetPositioner(
        m_window, [this](const QRect &proposed) { return windowWillPositionSheetUsingRect(proposed); });
    VLAlertHandler::setMainWindow(m_window);
    // Analytics hits give its size as the viewport.
    platform::setMainWindow(m_window);
}

void VLContentWindowController::showWindow()
{
    VLWindow *w = window();
    w->show();
    w->raise();
    w->activateWindow();
    // Restarted on every show, so the prompt follows the latest show.
    m_reviewTimer->start();
}

QRect VLContentWindowController::windowWillPositionSheetUsingRect(const QRect &rect) const
{
    // Example: on a modern system a proposed sheet rect at y 0 moves to y 23; on a legacy system
    // it is returned unchanged.
    return platform::isModernAppKit() ? rect.translated(0, sheetOffset) : rect;
}

QList<QUrl> VLContentWindowController::fileURLsFromEntries(const QVariantList &files)
{
    QList<QUrl> urls;
    for (const QVariant &entry : files) {
        if (entry.typeId() == QMetaType::QUrl)
            urls << entry.toUrl();
        else if (entry.typeId() == QMetaType::QString)
            urls << QUrl::fromLocalFile(entry.toString());
    }
    return urls;
}

// Each path is wrapped as a string entry so it goes through the local-file conversion of the list
// overload.
void VLContentWindowController::processAddedFiles(const QStringList &paths)
{
    QVariantList entries;
    entries.reserve(paths.size());
    for (const QString &path : paths)
        entries << path;
    processAddedFiles(entries);
}

void VLContentWindowController::processAddedFiles(const QVariantList &files)
{
    // A minimized window is restored even when the files are then not taken, so the user sees the
    // current screen.
    if (m_window && m_window->isMinimized())
        m_window->showNormal();
    const QList<QUrl> urls = fileURLsFromEntries(files);
    // Nothing usable is no request: an empty list would start a flow with no files.
    if (!urls.isEmpty() && canProcessNewFiles()) {
        // This cast cannot fail here: canProcessNewFiles has just checked the same top controller.
        auto *destination = dynamic_cast<VLFilesDestination *>(m_navigationController->topViewController().get());
        destination->proceedWithFiles(urls);
    }
    // Any hand-off of files, usable or not, cancels a pending review prompt.
    m_reviewTimer->stop();
}

bool VLContentWindowController::canProcessNewFiles() const
{
    // Only a top screen that implements VLFilesDestination takes files; a null top controller also
    // gives false.
    return dynamic_cast<VLFilesDestination *>(m_navigationController->topViewController().get()) != nullptr;
}

void VLContentWindowController::promptAppStoreReview()
{
    // With no callback set, the timer fires without effect.
    if (m_appStoreReviewPrompt)
        m_appStoreReviewPrompt();
}

bool VLContentWindowController::isAppStoreReviewPending() const
{
    // True only between showWindow and either the timer firing or processAddedFiles stopping it.
    return m_reviewTimer->isActive();
}

VLAnimatedTransitioningPtr
VLContentWindowController::navigationControllerAnimationControllerForOperationFromViewControllerToViewController(
    VLNavigationController *navigationController, VLNavigationControllerOperation operation, VLViewController *from,
    VLViewController *to)
{
    Q_UNUSED(navigationController);
    VLAnimatedTransitioningPtr content;
    // Either order of drop source and destination counts, so a push and the matching pop both
    // qualify.
    const bool dropPair = (adopts<VLDropAnimationSource>(to) && adopts<VLDropAnimationDestination>(from))
                          || (adopts<VLDropAnimationDestination>(to) && adopts<VLDropAnimationSource>(from));
    // The chain is checked in priority order: drop pair (modern only), decrypted-to-completed, two
    // titled screens, then a fade; for example, a titled-to-titled drop pair on a legacy system
    // gets the partial dissolve.
    if (dropPair && platform::isModernAppKit())
        content = VLDropContentTransition::transitionWithPush(operation == VLNavigationControllerOperation::Push);
    else if (isKindOf(from, "VLDecryptedViewController") && isKindOf(to, "VLDecryptCompletedViewController"))
        content = VLDecryptFinishedTransition::transition();
    else if (qobject_cast<VLTitledViewController *>(from) && qobject_cast<VLTitledViewController *>(to))
        content = VLPartialDissolveTransition::transition();
    else
        content = VLContentFadeTransition::transition();

    VLAnimatedTransitioningPtr overlay;
    // The overlay transition depends on the destination alone: the three named finished screens
    // get the finished-screen overlay, and every other destination gets the spring overlay.
    if (isKindOf(to, "VLEncryptedViewController") || isKindOf(to, "VLDecryptedViewController")
        || isKindOf(to, "VLSpecialCaseViewController"))
        overlay = VLFinishedScreenOverlayTransition::transitionWithOverlayContainerViewOverlayRootView(
            m_overlayContainerView, m_overlayRootView);
    else
        overlay = VLOverlaySpringTransition::transitionWithOverlayContainerViewOverlayRootView(m_overlayContainerView,
                                                                                               m_overlayRootView);
    return VLNavigationTransitionGroup::groupWithTransitions({content, overlay});
}

void VLContentWindowController::navigationControllerWillShowViewControllerAnimated(
    VLNavigationController *navigationController, VLViewController *viewController, bool animated)
{
    Q_UNUSED(navigationController);
    Q_UNUSED(animated);
    // Every shown screen replaces the proxy's terminator: it is that screen when the screen adopts
    // VLTerminator and null otherwise, so a screen stays terminator only while it is the one
    // shown.
    VLTerminatorProxy::sharedInstance()->setTerminator(adopts<VLTerminator>(viewController) ? viewController : nullptr);
}
