/*
 * Runs the screen shown after encryption, where the new container can be renamed in place, saved
 * elsewhere, dragged out or shared from a picker menu. VLResultViewController keeps the result URL
 * and the save and start-over handling; this controller builds the VLEncryptedView, wires its
 * buttons to saveAs, cancelOperation and shareFile, and is the delegate of the rename field and of
 * the sharing services. A rename moves the file on disk and then updates resultURL and the drag
 * source, so later saves, shares and drags use the new path. Each share menu hands its services'
 * transporters to keepTransfer while this screen exists.
 */
#include "screens/VLEncryptedViewController.h"

#include "companion/SWAnalyticsTracker.h"
#include "controls/VLDragSourceView.h"
#include "controls/VLRenamingTextField.h"
#include "controls/VLStartOverButton.h"
#include "controls/VLTextField.h"
#include "engine/files/VLFileNamer.h"
#include "platform/animation/VLAnimatableProperty.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/Log.h"
#include "platform/files/FileOperations.h"
#include "screens/KXSharingServicePickerMenu.h"
#include "screens/VLEncryptProgressImageView.h"
#include "screens/VLEncryptedView.h"
#include "screens/VLLayoutConstraint.h"
#include "screens/VLShareButton.h"
#include "windowing/navigation/VLViewHierarchy.h"
#include "windowing/windows/VLErrorsHandler.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>

#include <cerrno>

namespace {

// Appended to new names and proposed for copies, in lower case.
const QString containerExtension = QStringLiteral("vault");

// The file manager's refusal of a name that another item has; any other failure in the rename's
// own words with the system's reason.
VLError renameError(int errorNumber, const QString &name)
{
    // EEXIST gets its own wording asking for another name; any other error says the rename failed,
    // with the new name and the system's message.
    if (errorNumber != EEXIST) {
        const VLError cause = VLError::posix(errorNumber);
        return VLError(
            VLError::posixDomain, errorNumber,
            {{VLErrorsHandler::localizedDescriptionKey,
              VLEncryptedViewController::tr("The file could not be renamed.")},
             {VLErrorsHandler::localizedRecoverySuggestionKey,
              VLEncryptedViewController::tr("Renaming it to “%1” failed: %2.").arg(name, cause.systemMessage())}});
    }
    return VLError(VLError::posixDomain, errorNumber,
                   {{VLErrorsHandler::localizedDescriptionKey,
                     VLEncryptedViewController::tr("The name “%1” is already taken.").arg(name)},
                    {VLErrorsHandler::localizedRecoverySuggestionKey,
                     VLEncryptedViewController::tr("Please choose a different name.")}});
}

} // namespace

VLEncryptedViewController::VLEncryptedViewController(const QUrl &encryptedURL, const QList<QUrl> &originalFiles,
                                                     QObject *parent)
    : VLResultViewController(encryptedURL,
                             {.dragOperation = VLDragOperationCopy,
                              .screenView = QStringLiteral("Encryption Complete"),
                              .savedStartOverLabel = QStringLiteral("After Encryption Save"),
                              .leftStartOverLabel = QStringLiteral("After Encryption"),
                              .dragOutAction = QStringLiteral("Share File"),
                              .logTag = QStringLiteral("[Encrypt]")},
                             parent)
    , m_originalFiles(originalFiles)
{
    setObjectName(QStringLiteral("VLEncryptedViewController"));
    setOverlayFrame(QRectF(0, 450, kVLViewNoIntrinsicMetric, 26));
}

QList<QWidget *> VLEncryptedViewController::nonanimatableViews() const
{
    // Empty until loadView has built the view.
    if (!m_view)
        return {};
    return {m_view->iconView(), m_fileNameField.data(), titleView()};
}

VLRenamingTextField *VLEncryptedViewController::fileNameField() const
{
    return m_fileNameField;
}

QLabel *VLEncryptedViewController::sizeField() const
{
    return m_view ? m_view->sizeField() : nullptr;
}

VLShareButton *VLEncryptedViewController::shareButton() const
{
    return m_view ? m_view->shareButton() : nullptr;
}

VLEncryptProgressImageView *VLEncryptedViewController::iconView() const
{
    return m_view ? m_view->iconView() : nullptr;
}

VLDragSourceView *VLEncryptedViewController::dragSourceView() const
{
    return m_view ? m_view->dragSourceView() : nullptr;
}

VLLayoutConstraint *VLEncryptedViewController::topSpaceConstraint() const
{
    return m_view ? m_view->topSpaceConstraint() : nullptr;
}

void VLEncryptedViewController::loadView()
{
    // The field shows the name, and the VLTextField set as its managed field does the editing.
    auto *nameField = new VLRenamingTextField;
    nameField->setAlignment(Qt::AlignCenter);
    nameField->setTextFormat(Qt::PlainText);
    m_fileNameField = nameField;
    auto *nameEditor = new VLTextField;
    nameEditor->setObjectName(QStringLiteral("fileNameEditor"));
    m_view = new VLEncryptedView(nameField, nameEditor);
    nameField->setManagedTextField(nameEditor);
    nameField->setDelegate(this);
    m_view->setKeyClient(this);
    m_view->saveAsButton()->setTarget(this);
    m_view->saveAsButton()->setAction(QStringLiteral("saveAs"));
    m_view->startOverButton()->setTarget(this);
    // Start over is sent as cancelOperation.
    m_view->startOverButton()->setAction(QStringLiteral("cancelOperation"));
    setTitleView(m_view->titleLabel());
    setView(m_view);
}

void VLEncryptedViewController::viewDidLoad()
{
    VLResultViewController::viewDidLoad();
    // The field starts with the title VLFileNamer gives the result URL; the editor gets the same
    // text so editing starts from it.
    m_fileNameField->setStringValue(VLFileNamer::titleForURLs({resultURL()}));
    if (VLTextField *editor = m_fileNameField->managedTextField())
        editor->setText(m_fileNameField->stringValue());
    shareButton()->setTarget(this);
    shareButton()->setSingleClickSelector(QStringLiteral("shareFile"));
}

void VLEncryptedViewController::viewWillAppear(bool animated)
{
    VLResultViewController::viewWillAppear(animated);
    animateDragZone();
}

void VLEncryptedViewController::animateDragZone()
{
    // The icon's target frame is its current frame moved by what the constraint still has to
    // travel, restingIconTop minus the constant now, which is where the icon sits once the
    // constraint arrives.
    VLLayoutConstraint *constraint = topSpaceConstraint();
    VLEncryptProgressImageView *icon = iconView();
    // Where the icon rests once the constraint has reached its place (y grows downwards here).
    const QRectF toFrame = vlViewFrame(icon).translated(0, VLEncryptedView::restingIconTop - constraint->constant());
    playArrival(constraint, kVLLayoutConstraintConstant, VLEncryptedView::restingIconTop, icon, toFrame);
}

QString VLEncryptedViewController::sharingSnippetText()
{
    return QStringList{QStringLiteral("I\u2019ve shared a file with you via Vaultine."),
                       QStringLiteral("It\u2019s been securely encrypted for safe sharing, and can be decrypted using "
                                      "Vaultine."),
                       QStringLiteral("To learn more and to download the app, visit ") + productPageAddress}
        .join(u' ');
}

void VLEncryptedViewController::saveAs()
{
    // Proposes the sources' title, also after a rename.
    askWhereToSave(VLFileNamer::titleForURLs(m_originalFiles), containerExtension, 0, [this](const QUrl &url) {
        // Tag 0, as in askWhereToSave; overwriting is allowed, so an existing file at the chosen
        // URL is replaced.
        makeTransporter(0)->copyItemWithProgressFromURLToURLOverwrite(resultURL(), url, true);
    });
}

QString VLEncryptedViewController::resultExtension() const
{
    return containerExtension;
}

void VLEncryptedViewController::moveResult(VLTransporter &transporter, const QUrl &destination)
{
    // The container itself is moved, not copied, and may replace an item at the destination.
    transporter.moveItemFromURLToURLOverwrite(resultURL(), destination, true);
}

void VLEncryptedViewController::shareFile(QObject *sender)
{
    Q_UNUSED(sender)
    VLShareButton *button = shareButton();
    // Each click builds a new menu; the previous one is released with deleteLater.
    if (m_shareMenu)
        m_shareMenu->deleteLater();
    m_shareMenu = KXSharingServicePickerMenu::vl_menuForSharingItemsOptionsWithTargetSelectorServiceDelegate(
        {QVariant::fromValue(resultURL())}, 2, this, "selectedServiceAction", this, button);
    // The copies a service makes read the container: leaving the screen stops them first.
    for (QAction *item : m_shareMenu->actions()) {
        if (VLSharingService *service = KXSharingServicePickerMenu::serviceOfMenuItem(item)) {
            service->setTransporterHandler(
                [self = QPointer<VLEncryptedViewController>(this)](const std::shared_ptr<VLTransporter> &transporter) {
                    // The QPointer drops transfers that start after this screen is gone.
                    if (self)
                        self->keepTransfer(transporter);
                });
        }
    }
    button->setMenuDelegateOf(m_shareMenu);
    // Just below the button.
    m_shareMenu->popup(button->mapToGlobal(QPoint(0, button->height() + 8)));
}

void VLEncryptedViewController::selectedServiceAction(QAction *item)
{
    VLSharingService *service = KXSharingServicePickerMenu::serviceOfMenuItem(item);
    if (!service)
        return;
    const QVariantList withText{sharingSnippetText(), QVariant::fromValue(resultURL())};
    // A service is offered the snippet together with the file first, and the file alone if it
    // refuses that pair; the email service accepts the pair and uses the snippet as the body.
    if (service->canPerformWithItems(withText))
        service->performWithItems(withText);
    else
        service->performWithItems({QVariant::fromValue(resultURL())});
}

void VLEncryptedViewController::savedWithURL(const QUrl &url)
{
    // Any save sets the flag; nothing in this controller clears it.
    Q_UNUSED(url)
    m_hasSavedFiles = true;
}

void VLEncryptedViewController::transferSaved(quint64 tag, const QUrl &url)
{
    // Every tagged save counts the same.
    Q_UNUSED(tag)
    savedWithURL(url);
}

void VLEncryptedViewController::renamingTextFieldDidRename(VLRenamingTextField *field, const QString &name)
{
    const QFileInfo current(resultURL().toLocalFile());
    // An unchanged name, such as "Report" for Report.vault, does nothing.
    if (name == current.completeBaseName())
        return;
    // For example /home/u/Report.vault renamed to "Q3" becomes /home/u/Q3.vault, in the same
    // folder.
    const QString destination = current.dir().filePath(name + u'.' + containerExtension);
    // Never over another item: the file manager refuses a name that is taken.
    const int error = platform::renameItem(current.filePath(), destination, false);
    if (error != 0) {
        VLErrorsHandler::showAlertWithErrorWindowCompletionHandler(
            renameError(error, QFileInfo(destination).fileName()), window(), {});
        // The field keeps showing the name the container still has.
        if (field)
            field->setStringValue(current.completeBaseName());
        return;
    }
    // The drag source gets the new URL too, so a drag after the rename hands out the renamed file.
    setResultURL(QUrl::fromLocalFile(destination));
    dragSourceView()->setDraggingURL(resultURL());
}

void VLEncryptedViewController::insertNewline()
{
    // Return opens the share menu below the share button.
    shareFile(shareButton());
}

void VLEncryptedViewController::resultDragged(const std::optional<QUrl> &url)
{
    // Only a copy this program made and finished is known to be there; whatever another program
    // does with the file's URI (it may run out of space, or the user may keep an older file)
    // leaves the container the only one, so leaving still asks.
    if (url)
        savedWithURL(*url);
    else
        // That program may still be copying from the file once the screen has gone.
        setResultInUseOutside(true);
}

QWidget *VLEncryptedViewController::sharingServiceSourceWindowForShareItems(VLSharingService *service,
                                                                            const QVariantList &items)
{
    // A service's alerts and transporters use this screen's window.
    Q_UNUSED(service)
    Q_UNUSED(items)
    return window();
}

void VLEncryptedViewController::sharingServiceWillShareItems(VLSharingService *service, const QVariantList &items)
{
    Q_UNUSED(items)
    // No service hands over the container itself: a mail program gets a copy of its own
    // (VLSharedCopies), so the work folder may go with the screen.
    tracker().trackEvent(QStringLiteral("Workflow"), QStringLiteral("Share File"), service->title());
}

void VLEncryptedViewController::sharingServiceDidFailToShareItemsError(VLSharingService *service,
                                                                       const QVariantList &items, const VLError &error)
{
    Q_UNUSED(service)
    QStringList described;
    // Every item is logged through toString, whatever its type.
    for (const QVariant &item : items)
        described << item.toString();
    platform::log(QStringLiteral("[Encrypt]: Sharing failed, items: (%1), error: %2")
                      .arg(described.join(QStringLiteral(", ")), error.description()));
}
