/*
 * Builds a share menu in which every sharing service offered for the items becomes an action that
 * carries its service in a dynamic property and gets the delegate, plus, when a target and method
 * name are given, a trigger that calls that method with the action. Services whose title contains
 * "vaultine" are dropped. Above the legacy AppKit version a "More..." entry is added that opens
 * the desktop's sharing settings and raises an alert when none can be opened. serviceOfMenuItem
 * reads the property back to tell which service a chosen action stands for.
 */
#include "screens/KXSharingServicePickerMenu.h"

#include "platform/core/AppKitVersion.h"
#include "platform/core/Log.h"
#include "platform/desktop/Sharing.h"
#include "platform/localization/Localization.h"
#include "screens/VLSharingService.h"
#include "windowing/windows/VLAlertHandler.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

#include <cmath>

namespace {

const char *const serviceProperty = "vl_sharingService";

// Said on the window of the menu, which otherwise would close on nothing.
void reportNoSharingSettings(QWidget *window)
{
    platform::log(QStringLiteral("[Encrypt]: no sharing settings to open."));
    const VLAlert alert = VLAlert::withMessageText(
        QCoreApplication::translate("KXSharingServicePickerMenu", "No settings program could be opened."), QString(),
        QString(), QString(),
        QCoreApplication::translate("KXSharingServicePickerMenu",
                                    "This desktop has no settings for its default programs that Vaultine can start. "
                                    "Choose the programs to share with in your desktop’s own settings."));
    VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(window, alert, {});
}

} // namespace

QMenu *KXSharingServicePickerMenu::vl_menuForSharingItemsOptionsWithTargetSelectorServiceDelegate(
    const QVariantList &items, qint64 options, QObject *target, const char *selector,
    VLSharingServiceDelegate *delegate, QWidget *parent)
{
    Q_UNUSED(options)
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("shareMenu"));
    const QList<VLSharingService *> services = VLSharingService::sharingServicesForItems(items, menu);
    for (VLSharingService *service : services) {
        // The application's own share helper would send the container back here.
        if (service->title().toLower().contains(u"vaultine")) {
            // A dropped service is deleted at once: it gets no action, and nothing else refers to
            // it.
            delete service;
            continue;
        }
        constructMenuItemSelectorDelegateMenuService(target, selector, delegate, menu, service);
    }
    // Only the whole part of the version counts: a version whose fraction puts it above legacy but
    // whose whole part does not exceed it gets no "More..." entry.
    if (std::floor(platform::appKitVersionNumber()) > platform::appKitVersionLegacy) {
        auto *more = new VLSharingService(
            platform::localizedString(QT_TRANSLATE_NOOP("Localizable", "More...")),
            QIcon(QStringLiteral(":/images/MoreIcon.svg")), QIcon(),
            [anchor = QPointer<QWidget>(parent)] {
                if (!platform::openSharingSettings())
                    reportNoSharingSettings(anchor ? anchor->window() : nullptr);
            },
            menu);
        constructMenuItemSelectorDelegateMenuService(target, selector, delegate, menu, more);
    }
    return menu;
}

void KXSharingServicePickerMenu::constructMenuItemSelectorDelegateMenuService(QObject *target, const char *selector,
                                                                              VLSharingServiceDelegate *delegate,
                                                                              QMenu *menu, VLSharingService *service)
{
    QAction *item = menu->addAction(service->image(), service->menuItemTitle());
    // Stored as a plain QObject pointer, so serviceOfMenuItem can recover it with qobject_cast.
    item->setProperty(serviceProperty, QVariant::fromValue<QObject *>(service));
    service->setDelegate(delegate);
    if (target && selector) {
        // The method name is copied, so the connection does not rely on the caller's string
        // staying alive.
        const QByteArray method(selector);
        // The target is the connection's context: once it is destroyed, triggering the action
        // calls nothing.
        QObject::connect(item, &QAction::triggered, target, [target, method, item] {
            QMetaObject::invokeMethod(target, method.constData(), Q_ARG(QAction *, item));
        });
    }
}

VLSharingService *KXSharingServicePickerMenu::serviceOfMenuItem(const QObject *menuItem)
{
    // A null item, or an action without the property, yields null.
    return menuItem ? qobject_cast<VLSharingService *>(menuItem->property(serviceProperty).value<QObject *>())
                    : nullptr;
}
