/*
 * Copies the files to share, one after another, each into a new share folder of its own through a
 * transporter. When every copy has arrived, the mail composer gets the copies as attachments and
 * the joined texts as the body. A PendingMessage holds this state inside a shared_ptr, and each
 * transfer's stop callback holds a reference to it, so it outlives performWithItems. The first
 * failure removes every share folder made so far and reports to the service's delegate while the
 * service still exists. A failure is a folder that cannot be made, a copy that stops unfinished,
 * or a composer that cannot open.
 */
#include "screens/VLEmailSharingService.h"

#include "engine/files/VLSharedCopies.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/Log.h"
#include "platform/desktop/Sharing.h"
#include "screens/VLTransporter.h"
#include "windowing/windows/VLErrorsHandler.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <cerrno>

namespace {

// Why the copy of a file to attach could not be made, naming the file.
VLError attachmentError(const QString &fileName, const VLError &cause)
{
    // A full disk (ENOSPC) or a used-up quota (EDQUOT) gets advice to free space; any other POSIX
    // failure shows the system's message, and other domains their description.
    const bool diskFull = cause.domain() == VLError::posixDomain && (cause.code() == ENOSPC || cause.code() == EDQUOT);
    const QString reason =
        diskFull ? VLEmailSharingService::tr("There is not enough free space on the disk for the copy that the "
                                             "message takes along. Free some space on it and try again.")
                 : VLEmailSharingService::tr("The copy that the message takes along cannot be made: %1.")
                       .arg(cause.domain() == VLError::posixDomain ? cause.systemMessage() : cause.description());
    // Of the bundle's domain, so that the alert says this and not what a failed save would.
    return VLError(QString::fromLatin1(platform::bundle::identifier), 0,
                   {{VLErrorsHandler::localizedDescriptionKey,
                     VLEmailSharingService::tr("“%1” cannot be attached to a message.").arg(fileName)},
                    {VLErrorsHandler::localizedRecoverySuggestionKey, reason}});
}

// One message on its way: its files are copied into share folders one after the other, then the
// mail program gets the copies. Kept alive by the transfer under way.
class PendingMessage final : public VLTransporterDelegate, public std::enable_shared_from_this<PendingMessage>
{
public:
    // A QPointer, since the service may be deleted while copies run; abandon then skips the
    // report.
    QPointer<VLEmailSharingService> service;
    QVariantList items;
    QString body;
    QStringList sources;
    QPointer<QWidget> window;
    // Given each new transporter before its copy starts, so the code that set it can keep the
    // transfer.
    VLSharingService::TransporterHandler transporterHandler;

    void copyNext()
    {
        // The number of finished attachments is also the index of the next source: with two
        // sources, 0 starts the first copy, 1 the second, and 2 sends. With no sources it sends at
        // once.
        if (m_attachments.size() == sources.size()) {
            send();
            return;
        }
        const QString source = sources.at(m_attachments.size());
        const QString fileName = QFileInfo(source).fileName();
        VLError error;
        const QString folder = VLSharedCopies::makeShareFolder(&error);
        // An empty path means no folder was made; the alert is shown here because no transporter
        // exists yet to show one.
        if (folder.isEmpty()) {
            VLErrorsHandler::showAlertWithErrorWindowCompletionHandler(attachmentError(fileName, error), window, {});
            abandon(error);
            return;
        }
        // Recorded before the copy starts, so abandon removes it even when this copy fails.
        m_shareFolders << folder;
        auto transporter = VLTransporter::create();
        transporter->setDelegate(this);
        transporter->setWindow(window);
        transporter->setFailureWording([fileName](const VLError &cause) { return attachmentError(fileName, cause); });
        if (transporterHandler)
            transporterHandler(transporter);
        // Each copy gets its own flag; a stop callback reads the flag of its own copy, whatever
        // copy is current by then.
        auto finished = std::make_shared<bool>(false);
        m_copyFinished = finished;
        transporter->copyItemWithProgressFromURLToNewURL(QUrl::fromLocalFile(source),
                                                         QUrl::fromLocalFile(folder + u'/' + fileName));
        // A copy that failed, or that its owner stopped, attaches nothing; its alert (when there
        // is one) is the transporter's.
        transporter->whenStopped([self = shared_from_this(), finished] {
            // Only a copy that stopped before transporterDidFinishTransportationWithURL set its
            // flag abandons the message, reported as ECANCELED.
            if (!*finished)
                self->abandon(VLError::posix(ECANCELED));
        });
    }

    void transporterDidFinishTransportationWithURL(VLTransporter *transporter, const QUrl &url) override
    {
        // The flag is set before copyNext, which replaces m_copyFinished with the next copy's
        // flag.
        Q_UNUSED(transporter)
        *m_copyFinished = true;
        m_attachments << url.toLocalFile();
        copyNext();
    }

private:
    void send()
    {
        // On success the share folders are kept, since the mail program reads the copies later.
        if (platform::composeEmail(body, m_attachments))
            return;
        // A composer that did not open is reported as ENOENT.
        abandon(VLError::posix(ENOENT));
    }

    // Nothing is handed over: the copies made so far go, and the service's delegate is told.
    void abandon(const VLError &error)
    {
        for (const QString &folder : std::as_const(m_shareFolders))
            VLSharedCopies::removeShareFolder(folder);
        m_shareFolders.clear();
        // Folders are removed even when the service is gone; only the report needs it.
        if (!service)
            return;
        if (VLSharingServiceDelegate *sharingDelegate = service->delegate())
            sharingDelegate->sharingServiceDidFailToShareItemsError(service, items, error);
    }

    QStringList m_attachments;
    QStringList m_shareFolders;
    std::shared_ptr<bool> m_copyFinished;
};

} // namespace

// The icon falls back from one theme name to another.
VLEmailSharingService::VLEmailSharingService(QObject *parent)
    : VLSharingService(
        tr("Email"),
        QIcon::fromTheme(QStringLiteral("mail-message-new"), QIcon::fromTheme(QStringLiteral("internet-mail"))), parent)
{
}

bool VLEmailSharingService::isAvailable()
{
    return platform::canComposeEmail();
}

bool VLEmailSharingService::canPerformWithItems(const QVariantList &items) const
{
    // {text, local file} gives true; a lone text gives false; a remote URL or any other type ends
    // the loop with false; an empty list gives false.
    bool hasFile = false;
    for (const QVariant &item : items) {
        if (item.metaType() == QMetaType::fromType<QUrl>()) {
            if (!item.toUrl().isLocalFile())
                return false;
            hasFile = true;
        } else if (item.metaType() != QMetaType::fromType<QString>()) {
            return false;
        }
    }
    return hasFile;
}

void VLEmailSharingService::performWithItems(const QVariantList &items)
{
    VLSharingServiceDelegate *sharingDelegate = delegate();
    // The delegate is optional: without it there is no notice, no source window and no failure
    // report.
    if (sharingDelegate)
        sharingDelegate->sharingServiceWillShareItems(this, items);
    auto message = std::make_shared<PendingMessage>();
    message->service = this;
    message->items = items;
    message->transporterHandler = transporterHandler();
    message->window = sharingDelegate ? sharingDelegate->sharingServiceSourceWindowForShareItems(this, items) : nullptr;
    QStringList texts;
    // URLs become sources in their order; every other item is read with toString as text.
    for (const QVariant &item : items) {
        if (item.metaType() == QMetaType::fromType<QUrl>())
            message->sources << item.toUrl().toLocalFile();
        else
            texts << item.toString();
    }
    // Texts are joined by newlines, in the items' order.
    message->body = texts.join(u'\n');
    // Starts the copy chain.
    message->copyNext();
}
