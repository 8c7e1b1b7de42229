#pragma once

#include "screens/VLSharingService.h"

#include <QMutex>
#include <QUrl>

// Shares a file by saving a copy of it where the user chooses in a save panel; the copy runs
// through a transporter whose delegate is the service's delegate (when it is a transporter
// delegate).
class VLSaveToFileSharingService final : public VLSharingService
{
    Q_OBJECT

public:
    // The code of the failure when no file is among the items.
    static constexpr qint64 noFileErrorCode = 66563;

    explicit VLSaveToFileSharingService(QObject *parent = nullptr);
    ~VLSaveToFileSharingService() override;

    // True when every item is a URL.
    bool canPerformWithItems(const QVariantList &items) const override;
    void performWithItems(const QVariantList &items) override;

    QUrl destinationURL() const;
    void setDestinationURL(const QUrl &url);

private:
    mutable QMutex m_mutex;
    QUrl m_destinationURL;
};
