#pragma once

#include "screens/VLSharingService.h"

// Shares files as the attachments of a new message in the user's mail program (xdg-email),
// with the shared texts as the message's body. The mail program keeps an attachment's path and
// reads it when the message goes, maybe after this program has quit and emptied its work
// folders: each file is first copied into a share folder of its own (VLSharedCopies), through a
// transporter, and the message gets the copies. A copy that cannot be made is reported, naming
// its file, and no message opens.
class VLEmailSharingService final : public VLSharingService
{
    Q_OBJECT

public:
    explicit VLEmailSharingService(QObject *parent = nullptr);

    // Whether this desktop can open a new message.
    static bool isAvailable();

    // At least one local file, and nothing but texts and local files.
    bool canPerformWithItems(const QVariantList &items) const override;
    void performWithItems(const QVariantList &items) override;
};
