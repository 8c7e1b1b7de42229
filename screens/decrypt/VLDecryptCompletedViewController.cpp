/*
 * Shows the screen that follows a finished decryption: a checkmark, a title naming a file or a
 * folder, and buttons to open or reveal the saved item, or a note when its place is unknown.
 * loadView builds the widgets and wires each button to a handler; viewDidLoad, which needs those
 * widgets, then shows or hides them according to whether m_url is empty and whether m_success is
 * set. viewDidAppear plays the checkmark and records the view. Return and Escape arrive through
 * doCommandBySelector and go to openFiles and cancelOperation, the same handlers the buttons use.
 */
#include "screens/decrypt/VLDecryptCompletedViewController.h"

#include "companion/SWAnalyticsTracker.h"
#include "controls/VLRoundedButton.h"
#include "controls/VLStartOverButton.h"
#include "platform/desktop/FileManager.h"
#include "screens/VLFlowScreen.h"
#include "screens/VLScreenStyle.h"
#include "screens/VLScreenView.h"
#include "screens/decrypt/VLDecryptCompletedCheckmarkView.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/navigation/VLViewHierarchy.h"

#include <QFileInfo>
#include <QLabel>

VLDecryptCompletedViewController::VLDecryptCompletedViewController(const QUrl &url, bool success, QObject *parent)
    : VLTitledViewController(parent)
    , m_url(url)
    , m_success(success)
{
    setObjectName(QStringLiteral("VLDecryptCompletedViewController"));
    setOverlayFrame(QRectF(0, 200, kVLViewNoIntrinsicMetric, 0));
}

VLDecryptCompletedViewController::~VLDecryptCompletedViewController() = default;

QString VLDecryptCompletedViewController::titleForURL(const QUrl &url)
{
    // Nothing told where the item went: it is out of the work folder, but no place is named.
    if (url.isEmpty())
        return tr("Decrypted and Moved Out!");
    // A URL that is not a local file gives an empty path, which is not a directory, so it is
    // titled as a file; a directory such as "/home/u/Docs" gives "Folder" plus " Decrypted and
    // Saved!".
    const bool folder = QFileInfo(url.toLocalFile()).isDir();
    return (folder ? tr("Folder") : tr("File")) + tr(" Decrypted and Saved!");
}

void VLDecryptCompletedViewController::loadView()
{
    auto *view = new VLScreenView(this);
    // Takes the focus when nothing else on the screen does, so Return and Escape still arrive.
    view->setFocusPolicy(Qt::ClickFocus);
    view->setObjectName(QStringLiteral("decryptCompletedView"));
    view->resize(460, 500);

    m_checkmarkView = new VLDecryptCompletedCheckmarkView(view);
    m_checkmarkView->setObjectName(QStringLiteral("checkmarkView"));
    // x 166 centres the 128-wide checkmark in the 460-wide view ((460 − 128) / 2); the two
    // flexible side margins keep it centred when the view is resized.
    vlSetViewFrame(m_checkmarkView, QRectF(166, 110, 128, 128));
    vlSetAutoresizingMask(m_checkmarkView, VLViewMinXMargin | VLViewMaxXMargin);

    m_titleLabel = VLFlowScreen::makeLabel(view, QStringLiteral("titleLabel"), 20, true);
    vlSetViewFrame(m_titleLabel, QRectF(20, 262, 420, 30));
    vlSetAutoresizingMask(m_titleLabel, VLViewWidthSizable);
    // The label registered here is what titleView() returns, which nonanimatableViews lists.
    setTitleView(m_titleLabel);

    m_unknownPlaceLabel = VLScreenStyle::makeLabel(view, QStringLiteral("unknownPlaceLabel"), 13, QFont::Normal,
                                                   VLScreenStyle::secondaryTextColor());
    m_unknownPlaceLabel->setWordWrap(true);
    m_unknownPlaceLabel->setText(tr("The desktop did not tell where the item was dropped. "
                                    "Look for it in the folder you dropped it in."));
    // This note overlaps the button row at y 332, but viewDidLoad shows it only when both Open and
    // the reveal button are hidden, so they never appear together.
    vlSetViewFrame(m_unknownPlaceLabel, QRectF(40, 300, 380, 44));
    vlSetAutoresizingMask(m_unknownPlaceLabel, VLViewWidthSizable);

    m_openButton = new VLRoundedButton(view);
    m_openButton->setObjectName(QStringLiteral("openButton"));
    m_openButton->setTitle(tr("Open"));
    vlSetViewFrame(m_openButton, QRectF(80, 332, 140, VLScreenStyle::buttonHeight));
    VLScreenStyle::styleButton(m_openButton, VLScreenStyle::ButtonRole::Primary);
    connect(m_openButton, &VLControl::actionSent, this, &VLDecryptCompletedViewController::openFiles);

    m_revealButton = new VLRoundedButton(view);
    m_revealButton->setObjectName(QStringLiteral("revealButton"));
    m_revealButton->setTitle(tr("Show in File Manager"));
    vlSetViewFrame(m_revealButton, QRectF(230, 332, 170, VLScreenStyle::buttonHeight));
    VLScreenStyle::styleButton(m_revealButton, VLScreenStyle::ButtonRole::Secondary);
    connect(m_revealButton, &VLControl::actionSent, this, &VLDecryptCompletedViewController::revealInFinder);

    m_startOverButton = new VLStartOverButton(view);
    m_startOverButton->setObjectName(QStringLiteral("startOverButton"));
    m_startOverButton->setTitle(tr("Start Over"));
    vlSetViewFrame(m_startOverButton, QRectF(0, 20, 120, VLScreenStyle::buttonHeight));
    VLScreenStyle::styleButton(m_startOverButton, VLScreenStyle::ButtonRole::Secondary);
    connect(m_startOverButton, &VLControl::actionSent, this, &VLDecryptCompletedViewController::cancelOperation);

    setView(view);
}

void VLDecryptCompletedViewController::viewDidLoad()
{
    const bool placeKnown = !m_url.isEmpty();
    // Open shows only for a successful save to a known place. A lost item arrives with its last
    // folder and success false, so only the reveal button offers that folder.
    m_openButton->setHidden(!m_success || !placeKnown);
    // No guessed folder is ever offered in place of the unknown one.
    m_revealButton->setHidden(!placeKnown);
    m_unknownPlaceLabel->setHidden(placeKnown);
    // With an empty URL the title says the item was moved out, without naming a place.
    m_titleLabel->setText(titleForURL(m_url));
    // A focused button takes Return; Open does what Return does. Without it the screen keeps the
    // focus, so Return still opens the folder rather than revealing it.
    if (placeKnown && m_success)
        setInitialFirstResponder(m_openButton.data());
}

void VLDecryptCompletedViewController::viewDidAppear(bool animated)
{
    Q_UNUSED(animated)
    if (m_checkmarkView)
        m_checkmarkView->animateCheckmark();
    VLFlowScreen::tracker().trackView(QStringLiteral("Decryption Success"));
}

QList<QWidget *> VLDecryptCompletedViewController::nonanimatableViews() const
{
    return {m_startOverButton, VLTitledViewController::titleView()};
}

void VLDecryptCompletedViewController::cancelOperation()
{
    // The label "After Decryption Save" ties this start-over to the screen after a save, not the
    // earlier result screen.
    VLFlowScreen::tracker().trackEvent(QStringLiteral("Workflow"), QStringLiteral("Start Over"),
                                       QStringLiteral("After Decryption Save"));
    // Without a navigation controller, only the event is recorded.
    if (VLNavigationController *navigation = navigationController())
        navigation->popToRootViewControllerAnimated(true);
}

void VLDecryptCompletedViewController::openFiles()
{
    // Return reaches this even when the Open button is hidden, so after a failure with a known
    // folder it opens that folder; with no URL it does nothing.
    if (!m_url.isEmpty())
        platform::openURL(m_url);
}

void VLDecryptCompletedViewController::revealInFinder()
{
    // Returning before tracking means no reveal event is counted when there is no place to show.
    if (m_url.isEmpty())
        return;
    VLFlowScreen::tracker().trackEvent(QStringLiteral("Workflow"), QStringLiteral("Reveal in Finder"));
    platform::revealInFileManager(m_url);
}

QWidget *VLDecryptCompletedViewController::startOverButton() const
{
    return m_startOverButton;
}

QWidget *VLDecryptCompletedViewController::titleLabel() const
{
    return m_titleLabel;
}

void VLDecryptCompletedViewController::insertText(const QString &text)
{
    // Typed text is swallowed, so plain keys change nothing on this screen.
    Q_UNUSED(text)
}

void VLDecryptCompletedViewController::doCommandBySelector(platform::Command command)
{
    // Only these two commands act; every other command is ignored.
    if (command == platform::Command::insertNewline)
        openFiles();
    else if (command == platform::Command::cancelOperation)
        cancelOperation();
}
