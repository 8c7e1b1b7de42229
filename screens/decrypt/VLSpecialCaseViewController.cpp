/*
 * Shows the item restored from the give-away container as a fixed, non-draggable icon with its
 * preview, its file name, a title, a subtitle and an Open button. loadView places every view at a
 * starting position; each time the screen appears, the icon and the title slide up to their
 * resting tops. Open and Return open the give-away link. Space, or the drag view's action, shows
 * or hides the shared preview of the item. Escape goes back to the root screen. When the
 * controller is destroyed, the item's work folder is emptied.
 */
#include "screens/decrypt/VLSpecialCaseViewController.h"
#include "screens/VLScreenStyle.h"

#include "companion/SWLinkBuilder.h"
#include "controls/VLDragSourceView.h"
#include "controls/VLRoundedButton.h"
#include "engine/files/VLFileNamer.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/animation/VLAnimator.h"
#include "platform/animation/VLBasicAnimation.h"
#include "platform/desktop/FileManager.h"
#include "screens/VLEncryptProgressImageView.h"
#include "screens/VLFlowScreen.h"
#include "screens/VLPreviewWindow.h"
#include "screens/VLScreenView.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/navigation/VLViewHierarchy.h"

#include <QLabel>

namespace {

// Where the icon and the title come to rest, and where they start.
constexpr double kIconRestingTop = 70.0;
// Each element starts below its resting top. The icon rises 40 points (110 to 70) and the title
// rises 12 (258 to 246).
constexpr double kIconStartingTop = 110.0;
constexpr double kTitleRestingTop = 246.0;
constexpr double kTitleStartingTop = 258.0;

// Moves only the frame's y to the absolute `top`, so x and size are kept. A frame at y 110 with
// top 70 is translated by -40. `begin` is a media time, not a delay. A null view, such as a
// QPointer whose widget has gone, is skipped.
void slide(QWidget *view, double top, double begin, const QString &key)
{
    if (!view)
        return;
    const QRectF frame = vlViewFrame(view);
    auto animation = VLBasicAnimation::animationWithPropertyNamed(kVLViewFrame);
    animation->setToValue(frame.translated(0, top - frame.y()));
    animation->setBeginTime(begin);
    animation->setDuration(0.35);
    VLAnimator::addAnimationForKey(view, animation, key);
}

} // namespace

VLSpecialCaseViewController::VLSpecialCaseViewController(const QUrl &decryptedItemURL, const QImage &preview,
                                                         QObject *parent)
    : VLTitledViewController(parent)
    , m_decryptedItemURL(decryptedItemURL)
    , m_preview(preview)
{
    setObjectName(QStringLiteral("VLSpecialCaseViewController"));
    setOverlayFrame(QRectF(0, -26, kVLViewNoIntrinsicMetric, 26));
}

VLSpecialCaseViewController::~VLSpecialCaseViewController()
{
    // The item was never offered to be saved or dragged anywhere: once the screen has gone,
    // nothing of it is wanted, so its work folder goes now rather than at the next quit.
    const QString workFolder = VLTempCleaner::workFolderNameOf(m_decryptedItemURL.toLocalFile());
    // An empty folder name means the item's path gave no work folder, and then nothing is cleaned.
    if (!workFolder.isEmpty())
        VLTempCleaner::sharedInstance().cleanWorkFolder(workFolder);
}

void VLSpecialCaseViewController::loadView()
{
    auto *view = new VLScreenView(this);
    // Takes the focus when nothing else on the screen does, so Return and Escape still arrive.
    view->setFocusPolicy(Qt::ClickFocus);
    view->setObjectName(QStringLiteral("specialCaseView"));
    view->resize(460, 500);

    m_dragSourceView = new VLDragSourceView(view);
    m_dragSourceView->setObjectName(QStringLiteral("dragSourceView"));
    // The drag view is centred in the 460-wide screen (90 + 280 + 90), and the 128-wide icon is
    // centred inside it (76 + 128 + 76 = 280).
    vlSetViewFrame(m_dragSourceView, QRectF(90, kIconStartingTop, 280, 128));
    m_iconView = new VLEncryptProgressImageView(m_dragSourceView);
    m_iconView->setObjectName(QStringLiteral("iconView"));
    vlSetViewFrame(m_iconView, QRectF(76, 0, 128, 128));
    m_dragSourceView->setIconView(m_iconView);

    // At y 206 the name sits 8 points below the icon's resting bottom (70 + 128 = 198). It sits
    // under the icon only after the slide.
    m_fileNameField = VLFlowScreen::makeLabel(view, QStringLiteral("fileNameField"), 15, true);
    vlSetViewFrame(m_fileNameField, QRectF(20, 206, 420, 22));

    m_titleLabel = VLFlowScreen::makeLabel(view, QStringLiteral("titleLabel"), 20, true);
    m_titleLabel->setText(tr("A Gift for You!"));
    vlSetViewFrame(m_titleLabel, QRectF(20, kTitleStartingTop, 420, 30));
    setTitleView(m_titleLabel);

    m_subtitleLabel = VLFlowScreen::makeLabel(view, QStringLiteral("subtitleLabel"), 13);
    m_subtitleLabel->setText(tr("You have unlocked a give-away. Open it to claim your gift."));
    m_subtitleLabel->setWordWrap(true);
    vlSetViewFrame(m_subtitleLabel, QRectF(40, 296, 380, 40));

    m_openButton = new VLRoundedButton(view);
    m_openButton->setObjectName(QStringLiteral("openButton"));
    m_openButton->setTitle(tr("Open"));
    // Centred horizontally: 170 + 120 + 170 = 460.
    vlSetViewFrame(m_openButton, QRectF(170, 402, 120, VLScreenStyle::buttonHeight));
    VLScreenStyle::styleButton(m_openButton, VLScreenStyle::ButtonRole::Primary);
    connect(m_openButton, &VLControl::actionSent, this, &VLSpecialCaseViewController::openFiles);

    // The Open button holds the keyboard focus first, so Return presses it unless another view
    // takes the focus.
    setInitialFirstResponder(m_openButton);
    setView(view);
}

void VLSpecialCaseViewController::viewDidLoad()
{
    // The item carries no drag: a press on it moves the window instead.
    m_dragSourceView->setDelegate(this);
    // The URL is still set on the view, so the action callback has an item to act on even though
    // no drag starts.
    m_dragSourceView->setDragOperation(VLDragOperationNone);
    m_dragSourceView->setDraggingURL(m_decryptedItemURL);
    m_iconView->setTopImage(m_preview);
    m_fileNameField->setText(VLFileNamer::titleForURLs({m_decryptedItemURL}));
}

void VLSpecialCaseViewController::viewDidAppear(bool animated)
{
    Q_UNUSED(animated)
    slideIconView();
}

void VLSpecialCaseViewController::viewWillDisappear(bool animated)
{
    Q_UNUSED(animated)
    VLPreviewWindow::closeSharedPreviewWindow();
}

void VLSpecialCaseViewController::slideIconView()
{
    // Both animations share one begin time, 0.2 s after now, and each lasts 0.35 s, so the icon
    // and the title move together.
    const double begin = VLAnimator::currentMediaTime() + 0.2;
    slide(m_dragSourceView, kIconRestingTop, begin, QStringLiteral("iconTopSpaceConstraintAnimation"));
    slide(m_titleLabel, kTitleRestingTop, begin, QStringLiteral("titleTopSpaceConstraintAnimation"));
}

QList<QWidget *> VLSpecialCaseViewController::nonanimatableViews() const
{
    // Titled-controller transitions leave these views alone; the slide on appearance moves the
    // icon and the title instead.
    return {m_iconView, m_fileNameField, VLTitledViewController::titleView()};
}

void VLSpecialCaseViewController::openFiles()
{
    // Open does not open the restored item: it hands the give-away action link to the platform's
    // URL opener.
    platform::openURL(SWLinkBuilder::tdsURLGiveAwayAction());
}

void VLSpecialCaseViewController::cancelOperation()
{
    // Without a navigation controller, Escape does nothing.
    if (VLNavigationController *navigation = navigationController())
        navigation->popToRootViewControllerAnimated(true);
}

void VLSpecialCaseViewController::toggleQuickLook()
{
    VLPreviewWindow::toggleSharedPreviewWindowForURL(m_decryptedItemURL, view()->window());
}

VLDragSourceViewDelegate::Callbacks VLSpecialCaseViewController::answeredDragSourceViewCallbacks() const
{
    // Only the perform-action callback is answered; it is the route by which a press on the item
    // shows the preview.
    return Callback::PerformActionWithURL;
}

void VLSpecialCaseViewController::dragSourceViewPerformActionWithURL(VLDragSourceView *view, const QUrl &url)
{
    Q_UNUSED(view)
    Q_UNUSED(url)
    toggleQuickLook();
}

void VLSpecialCaseViewController::insertText(const QString &text)
{
    // Only a single typed space toggles the preview; any other text is ignored.
    if (text == u" ")
        toggleQuickLook();
}

void VLSpecialCaseViewController::doCommandBySelector(platform::Command command)
{
    // Return opens and Escape cancels; all other commands are ignored.
    if (command == platform::Command::insertNewline)
        openFiles();
    else if (command == platform::Command::cancelOperation)
        cancelOperation();
}
