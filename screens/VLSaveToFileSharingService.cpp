/*
 * Shares files by saving a copy where the user picks in a save panel. performWithItems announces
 * the share to the delegate, fails at once when no item is a URL, and otherwise opens the panel;
 * on OK a transporter copies the first URL there, reporting to the service's delegate when it is a
 * transporter delegate. The destination URL is guarded by a mutex.
 */
#include "screens/VLSaveToFileSharingService.h"

#include "engine/files/VLFileNamer.h"
#include "platform/core/BundleInfo.h"
#include "screens/VLTransporter.h"
#include "windowing/windows/VLSavePanel.h"

#include <QPointer>

VLSaveToFileSharingService::VLSaveToFileSharingService(QObject *parent)
    : VLSharingService(tr("Save to File…"), QIcon::fromTheme(QStringLiteral("document-save-as")), parent)
{
}

VLSaveToFileSharingService::~VLSaveToFileSharingService() = default;

bool VLSaveToFileSharingService::canPerformWithItems(const QVariantList &items) const
{
    // An empty list passes too: all_of over no items is true.
    return std::all_of(items.begin(), items.end(),
                       [](const QVariant &item) { return item.metaType() == QMetaType::fromType<QUrl>(); });
}

void VLSaveToFileSharingService::performWithItems(const QVariantList &items)
{
    VLSharingServiceDelegate *sharingDelegate = delegate();
    if (sharingDelegate)
        sharingDelegate->sharingServiceWillShareItems(this, items);
    const QList<QUrl> urls = urlsOfItems(items);
    // No URL among the items: the delegate hears of the failure and no panel opens.
    if (urls.isEmpty()) {
        if (sharingDelegate)
            sharingDelegate->sharingServiceDidFailToShareItemsError(
                this, items, VLError(QString::fromLatin1(platform::bundle::identifier), noFileErrorCode));
        return;
    }
    // Only the first URL is copied, though the proposed name comes from all of them.
    const QUrl source = urls.first();
    QWidget *window = sharingDelegate ? sharingDelegate->sharingServiceSourceWindowForShareItems(this, items) : nullptr;
    // The window may close while the panel is up; the transporter then gets a null window.
    QPointer<QWidget> host = window;
    VLSavePanel::beginSheetModalForWindow(
        window, VLFileNamer::titleForURLs(urls), QStringLiteral("vault"),
        [self = QPointer<VLSaveToFileSharingService>(this), host, source](int result, const QUrl &url) {
            // A cancelled panel copies nothing, and the delegate is not told.
            if (!self || result != VLSavePanel::okButton)
                return;
            auto transporter = VLTransporter::create();
            // Without a transporter delegate, the cast yields null and the copy has no delegate.
            transporter->setDelegate(dynamic_cast<VLTransporterDelegate *>(self->delegate()));
            transporter->setWindow(host);
            // The handler gets the transporter before the copy starts, so its owner can stop it.
            if (self->transporterHandler())
                self->transporterHandler()(transporter);
            transporter->copyItemWithProgressFromURLToURLOverwrite(source, url, true);
        });
}

QUrl VLSaveToFileSharingService::destinationURL() const
{
    const QMutexLocker lock(&m_mutex);
    return m_destinationURL;
}

void VLSaveToFileSharingService::setDestinationURL(const QUrl &url)
{
    const QMutexLocker lock(&m_mutex);
    m_destinationURL = url;
}
