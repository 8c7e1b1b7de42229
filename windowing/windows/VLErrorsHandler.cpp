/*
 * Turns engine, disk and system errors into alerts the user can act on, and builds the app's fixed
 * question alerts. presentableError tries a fixed sequence of readings. Each one that applies
 * returns a new error that carries only a title and a recovery suggestion under the localized
 * keys. The first reading that matches wins, and an error none recognise is returned unchanged.
 * Helpers read nested underlying errors and the item stored in the error's user info to choose and
 * fill the texts. Alerts are begun through VLAlertHandler on the main thread: calls from other
 * threads are dispatched there, and controls reach this path through the presenter that
 * presentControlErrors registers.
 */
#include "windowing/windows/VLErrorsHandler.h"

#include "controls/VLErrorPresentation.h"

#include "engine/archive/VLEncryptedArchiveConstants.h"
#include "engine/archive/VLEncryptedArchiveItem.h"
#include "engine/archive/VLItemRefusal.h"
#include "engine/archive/VLReadFailure.h"
#include "engine/files/VLDiskRefusal.h"
#include "engine/jobs/VLArchiveJob.h"
#include "platform/core/BundleInfo.h"
#include "platform/dispatch/Dispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cerrno>

namespace {

// Shortens a path under the home folder to begin with a tilde, matched on whole names only: with
// home /home/u, /home/u/Doc becomes ~/Doc but /home/u2/Doc stays as is, because the prefix must
// end in a slash.
QString abbreviatedWithTilde(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (!home.isEmpty() && home != u"/" && path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

// The path text of the error's item: its real path when it has one, else its stored path.
QString itemPathText(const QVariant &item)
{
    // Four shapes of stored item are read: an archive item, a map with the same two keys, a URL or
    // a string; any other type, or a null archive item, leaves the path empty.
    QString path;
    if (item.metaType() == QMetaType::fromType<VLEncryptedArchiveItemPtr>()) {
        if (const VLEncryptedArchiveItemPtr record = item.value<VLEncryptedArchiveItemPtr>()) {
            path = record->realPath();
            if (path.isEmpty())
                path = record->path();
        }
    } else if (item.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = item.toMap();
        path = map.value(QStringLiteral("realPath")).toString();
        if (path.isEmpty())
            path = map.value(QStringLiteral("path")).toString();
    } else if (item.typeId() == QMetaType::QUrl) {
        // QUrl::toLocalFile gives an empty string for a URL that is not a local file.
        path = item.toUrl().toLocalFile();
    } else if (item.typeId() == QMetaType::QString) {
        path = item.toString();
    }
    return abbreviatedWithTilde(path);
}

// Title and message go into the localized description and recovery suggestion keys by
// errorWithTexts.
struct Texts
{
    QString title;
    QString message;
};

// Inserts a name into a text that quotes it; without a name the quoted name is left out and
// the sentence names "this file" or "this item" instead, so no placeholder ever shows.
QString withName(const char *format, const char *formatWithoutName, const QString &name)
{
    // Callers mark both formats with QT_TRANSLATE_NOOP in the VLErrorsHandler context, so tr finds
    // their translations at run time; the name is inserted only after translation.
    return name.isEmpty() ? VLErrorsHandler::tr(formatWithoutName) : VLErrorsHandler::tr(format).arg(name);
}

std::optional<Texts> textsForCode(qint64 code, const QString &itemPath, const QString &rootItem)
{
    // Codes are grouped so that each group shares one pair of texts, and a code not listed gives
    // nullopt so the error goes on unchanged; the item-access texts name itemPath, while the
    // container texts name rootItem.
    switch (code) {
    case 1001:
    case 1004:
    case 1006:
    case 9:
    case 101:
    case 28:
        return Texts{
            VLErrorsHandler::tr("The .vault file cannot be created."),
            VLErrorsHandler::tr("Please make sure that you have enough disk space and read/write permissions.")};
    case 1002:
    case 1003:
        return Texts{
            VLErrorsHandler::tr("Vaultine cannot access this item."),
            withName(
                QT_TRANSLATE_NOOP("VLErrorsHandler",
                                  "Vaultine cannot process \"%1\". Please make sure you have read/write permissions."),
                QT_TRANSLATE_NOOP(
                    "VLErrorsHandler",
                    "Vaultine cannot process this item. Please make sure you have read/write permissions."),
                itemPath)};
    case 104:
    case 1102:
        return Texts{VLErrorsHandler::tr("This file cannot be opened."),
                     withName(QT_TRANSLATE_NOOP("VLErrorsHandler",
                                                "\"%1\" is not a .vault file and cannot be decrypted with Vaultine."),
                              QT_TRANSLATE_NOOP("VLErrorsHandler",
                                                "This is not a .vault file and cannot be decrypted with Vaultine."),
                              rootItem)};
    case 106:
    case 1105:
        return Texts{VLErrorsHandler::tr("This file cannot be opened in this version."),
                     VLErrorsHandler::tr("To decrypt this file, update Vaultine to the latest version.")};
    case 105:
    case 1101:
    case 1103:
    case 1104:
    case 1106:
    case 1107:
    case 1201:
    case 1203:
    case 1204:
    case 1205:
    case 1207:
    case 1208:
        return Texts{
            withName(QT_TRANSLATE_NOOP("VLErrorsHandler", "\"%1\" is corrupted."),
                     QT_TRANSLATE_NOOP("VLErrorsHandler", "This file is corrupted."), rootItem),
            VLErrorsHandler::tr("Unfortunately, the structure of this file is damaged and it cannot be decrypted.")};
    case 107:
    case 1009:
        return Texts{
            VLErrorsHandler::tr("File verification failed."),
            withName(
                QT_TRANSLATE_NOOP("VLErrorsHandler", "\"%1\" cannot be decrypted due to file verification fail."),
                QT_TRANSLATE_NOOP("VLErrorsHandler", "This file cannot be decrypted due to file verification fail."),
                rootItem)};
    default:
        return std::nullopt;
    }
}

VLError underlyingError(const VLError &error)
{
    // A missing key gives a default-constructed VLError; the callers treat it as no cause, since
    // it tests false and its domain is not POSIX.
    return error.userInfo().value(VLEncryptedArchiveConstants::keyUnderlyingError).value<VLError>();
}

// The system error of a write into the work folders that failed, when that is what the error
// is: the container could not be written (1001), or a restored item could not be made or
// written (1207 with the system's reason, directly or through 1204). Errors that speak of the
// names an item was to take stay container faults.
VLError failedWrite(const VLError &error)
{
    VLError cause = underlyingError(error);
    // Trace: a 1207 error whose cause is a non-POSIX 1204 is unwrapped one level further, and if
    // that holds a POSIX out-of-space error, that error is returned and the alert speaks of a full
    // disk.
    if (error.code() == 1207 && cause.domain() != VLError::posixDomain && cause.code() == 1204)
        cause = underlyingError(cause);
    if (cause.domain() != VLError::posixDomain)
        return {};
    // For 1001 any POSIX cause counts as a failed write.
    if (error.code() == 1001)
        return cause;
    if (error.code() != 1207)
        return {};
    // Trace: 1207 with a POSIX EEXIST cause returns a null error, so presentableError later
    // reaches the code table and shows the corrupted-file text; 1207 with EIO returns that cause.
    switch (cause.code()) {
    case EEXIST:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case EINVAL:
    case ENAMETOOLONG:
        return {};
    default:
        return cause;
    }
}

// Which item a container cannot hold and why, when the error says so: the informative text of
// the alert, in place of advice about disk space or permissions that would send the user astray.
QString refusalText(const VLError &error, const QString &itemPath)
{
    // Empty when the cause carries no refusal reason or the item has no path, so the caller keeps
    // the code table's message; only the informative text is ever replaced, never the title.
    const std::optional<VLItemRefusal::Reason> reason = VLItemRefusal::reasonOf(underlyingError(error));
    if (!reason || itemPath.isEmpty())
        return {};
    using Reason = VLItemRefusal::Reason;
    switch (*reason) {
    case Reason::Socket:
        return VLErrorsHandler::tr("\"%1\" is a socket. A .vault file holds only files, folders and links.")
            .arg(itemPath);
    case Reason::Pipe:
        return VLErrorsHandler::tr("\"%1\" is a pipe. A .vault file holds only files, folders and links.")
            .arg(itemPath);
    case Reason::Device:
        return VLErrorsHandler::tr("\"%1\" is a device. A .vault file holds only files, folders and links.")
            .arg(itemPath);
    case Reason::NameNotUtf8:
        return VLErrorsHandler::tr("\"%1\" cannot be stored: its name is not valid UTF-8. Rename it and try again.")
            .arg(itemPath);
    case Reason::PathTooLong:
        return VLErrorsHandler::tr(
                   "\"%1\" cannot be stored: its path is too long. Move it to a shorter path and try again.")
            .arg(itemPath);
    case Reason::LinkTargetNotUtf8:
        return VLErrorsHandler::tr("\"%1\" cannot be stored: it is a link whose target is not valid UTF-8.")
            .arg(itemPath);
    case Reason::AttributeNameNotUtf8:
        return VLErrorsHandler::tr(
                   "\"%1\" cannot be stored: the name of one of its extended attributes is not valid UTF-8.")
            .arg(itemPath);
    case Reason::Replaced:
        return VLErrorsHandler::tr(
                   "\"%1\" was replaced by another kind of item while it was being encrypted. Try again.")
            .arg(itemPath);
    case Reason::DateBefore1970:
        return VLErrorsHandler::tr("\"%1\" cannot be stored: its modification date is before 1970, which a .vault "
                                   "file cannot hold. Change its date and try again.")
            .arg(itemPath);
    case Reason::DateOutOfRange:
        return VLErrorsHandler::tr("\"%1\" cannot be stored: its modification date is too far from the present "
                                   "for a .vault file. Change its date and try again.")
            .arg(itemPath);
    case Reason::OnAnotherDisk:
        return VLErrorsHandler::tr(
                   "\"%1\" is a mounted folder: it shows another disk, or a folder from elsewhere. A mounted folder "
                   "is not encrypted with the folder that holds it: encrypt it on its own.")
            .arg(itemPath);
    case Reason::LinkToNothing:
        return VLErrorsHandler::tr(
                   "\"%1\" is a link to an item that is not there, so there is nothing to encrypt. Encrypt the item "
                   "itself, or correct the link and try again.")
            .arg(itemPath);
    case Reason::ChangedWhileRead:
        return VLErrorsHandler::tr("\"%1\" changed while Vaultine was reading it. Close the program that changes it, "
                                   "or encrypt a copy of it, and try again.")
            .arg(itemPath);
    }
    return {};
}

// An item that the disk a save or restore wrote to cannot hold, named with why: the refusal itself,
// or the cause of the failure that carries it.
std::optional<Texts> textsForDiskRefusal(const VLError &error)
{
    VLError refusal = error;
    // Checks the error itself and up to three nested causes, stopping early at a refusal or a
    // missing cause; a refusal two levels down is found on the second unwrap.
    for (int depth = 0; depth < 3 && refusal && !VLDiskRefusal::reasonOf(refusal); ++depth)
        refusal = underlyingError(refusal);
    const std::optional<VLDiskRefusal::Reason> reason = VLDiskRefusal::reasonOf(refusal);
    if (!reason)
        return std::nullopt;
    // The item path is read from the level that holds the refusal, not from the outer error.
    const QString item = abbreviatedWithTilde(VLDiskRefusal::itemPathOf(refusal));
    switch (*reason) {
    case VLDiskRefusal::Reason::NameNotHeld:
        return Texts{VLErrorsHandler::tr("The disk cannot hold this name."),
                     VLErrorsHandler::tr("\"%1\" cannot be saved there: the disk cannot hold its name (FAT and exFAT "
                                         "disks refuse characters such as : * ? \" < > |). Nothing was saved there.")
                         .arg(item)};
    case VLDiskRefusal::Reason::KindNotHeld:
        return Texts{VLErrorsHandler::tr("The disk cannot hold symbolic links."),
                     VLErrorsHandler::tr("\"%1\" is a symbolic link, which the disk cannot hold (FAT and exFAT disks "
                                         "have none). Save it to another disk. Nothing was saved there.")
                         .arg(item)};
    case VLDiskRefusal::Reason::NamesNotToldApart:
        return Texts{VLErrorsHandler::tr("The disk does not tell two names apart."),
                     VLErrorsHandler::tr("\"%1\" cannot be saved there: the disk does not tell its name apart from "
                                         "the name of another item in the same folder (it ignores letter case), so "
                                         "one would take the other's place. Save it to another disk. Nothing was "
                                         "saved there.")
                         .arg(item)};
    }
    // Reached only for a reason value outside the listed cases.
    return std::nullopt;
}

Texts textsForFailedWrite(const VLError &cause)
{
    // Out of space and over quota share one text; any other system error quotes the system's own
    // message.
    if (cause.code() == ENOSPC || cause.code() == EDQUOT) {
        return Texts{VLErrorsHandler::tr("There is not enough free space on the disk."),
                     VLErrorsHandler::tr(
                         "The disk that holds Vaultine's work folders is full. Free some space on it and try again. "
                         "Your files have not been changed.")};
    }
    return Texts{VLErrorsHandler::tr("Vaultine cannot write to the disk."),
                 VLErrorsHandler::tr(
                     "Writing to the disk that holds Vaultine's work folders failed: %1. Your files have not been "
                     "changed.")
                     .arg(cause.systemMessage())};
}

// A container whose disk failed while it was read: its bytes were never checked, so nothing
// says that it is damaged, and the user must not discard it for that.
Texts textsForUnreadableContainer(const VLError &cause, const QString &rootItem)
{
    // Without a root item the sentence uses the "This file" wording instead of a quoted name.
    return Texts{withName(QT_TRANSLATE_NOOP("VLErrorsHandler", "\"%1\" could not be read from its disk."),
                          QT_TRANSLATE_NOOP("VLErrorsHandler", "This file could not be read from its disk."), rootItem),
                 VLErrorsHandler::tr("Reading it failed: %1. The file itself may be undamaged: try again once its "
                                     "disk is connected and working.")
                     .arg(cause.systemMessage())};
}

// An item to encrypt that could not be read: permissions are the reason only when the system
// says so; otherwise its disk failed, in the system's words.
std::optional<Texts> textsForUnreadableSource(const VLError &error, const QString &itemPath)
{
    // Only the two item-access codes qualify; any other code moves on to the later readings.
    if (error.code() != 1002 && error.code() != 1003)
        return std::nullopt;
    const VLError cause = underlyingError(error);
    // No cause, a zero code, or a permission error gives nullopt, so textsForCode then gives the
    // permissions advice; only other system errors are blamed on the disk.
    if (cause.domain() != VLError::posixDomain || cause.code() == 0 || cause.code() == EACCES || cause.code() == EPERM)
        return std::nullopt;
    const QString reason = cause.systemMessage();
    return Texts{VLErrorsHandler::tr("Vaultine cannot access this item."),
                 itemPath.isEmpty()
                     ? VLErrorsHandler::tr("This item could not be read from its disk: %1. Make sure that the disk "
                                           "is connected and working, then try again.")
                           .arg(reason)
                     : VLErrorsHandler::tr("\"%1\" could not be read from its disk: %2. Make sure that the disk is "
                                           "connected and working, then try again.")
                           .arg(itemPath, reason)};
}

// A system error is a copy or move to a place the user chose (a save, a drop) that failed: it
// is told in the save's words with the system's reason, never through the program's own codes,
// whose numbers it may share.
Texts textsForFailedSave(const VLError &error)
{
    // The same two quota codes as for the work folders, but worded for a save to a place the user
    // chose.
    if (error.code() == ENOSPC || error.code() == EDQUOT) {
        return Texts{
            VLErrorsHandler::tr("There is not enough free space on the disk."),
            VLErrorsHandler::tr("The item could not be saved there. Free some space on that disk and try again.")};
    }
    return Texts{VLErrorsHandler::tr("The item could not be saved."),
                 VLErrorsHandler::tr("Saving it there failed: %1. Try again, or save it in another place.")
                     .arg(error.systemMessage())};
}

// A job that the system refused what it needed (memory, a thread): said as such, not as a
// container or a disk at fault.
Texts textsForShortResources(const VLError &cause)
{
    const QString title = VLErrorsHandler::tr("There are not enough system resources.");
    // A null cause still gets the title and advice, only without the system's reason.
    if (!cause) {
        return Texts{title, VLErrorsHandler::tr("The system refused Vaultine what it needed to finish. Close some "
                                                "programs and try again. Your files have not been changed.")};
    }
    return Texts{title, VLErrorsHandler::tr("The system refused Vaultine what it needed to finish: %1. Close some "
                                            "programs and try again. Your files have not been changed.")
                            .arg(cause.systemMessage())};
}

VLError errorWithTexts(const Texts &texts)
{
    // Code 0 in the app's own domain with just the two localized keys, so none of the source
    // error's other user info carries over.
    return VLError(QString::fromLatin1(platform::bundle::identifier), 0,
                   {{VLErrorsHandler::localizedDescriptionKey, texts.title},
                    {VLErrorsHandler::localizedRecoverySuggestionKey, texts.message}});
}

} // namespace

VLError VLErrorsHandler::presentableError(const VLError &error, const QString &rootItem)
{
    // A null error still gets a generic alert rather than an empty one.
    if (error.isNull()) {
        return errorWithTexts(
            {tr("An unknown error has occurred."), tr("Vaultine failed due to an unknown error. Please try again.")});
    }
    // Matched on domain and code together; the underlying error, when present, supplies the
    // system's reason.
    if (error.domain() == QString::fromLatin1(platform::bundle::identifier)
        && error.code() == VLJobErrorSystemResources)
        return errorWithTexts(textsForShortResources(underlyingError(error)));
    // A disk refusal is tested before the write and read failures that may wrap it, so the named
    // item and its reason take precedence over the general disk texts.
    if (const std::optional<Texts> texts = textsForDiskRefusal(error))
        return errorWithTexts(*texts);
    if (const VLError cause = failedWrite(error))
        return errorWithTexts(textsForFailedWrite(cause));
    if (const VLError cause = VLReadFailure::systemErrorOf(error))
        return errorWithTexts(textsForUnreadableContainer(cause, rootItem));
    // POSIX-domain errors end here, before the code table, so a system error number is never read
    // as one of the program's codes.
    if (error.domain() == VLError::posixDomain) {
        // One that brings its own words keeps them.
        if (error.userInfo().contains(localizedDescriptionKey))
            return error;
        return errorWithTexts(textsForFailedSave(error));
    }
    // The item path is read only here, since just the last two readings use it.
    const QString itemPath = itemPathText(error.userInfo().value(VLEncryptedArchiveConstants::keyItem));
    if (const std::optional<Texts> texts = textsForUnreadableSource(error, itemPath))
        return errorWithTexts(*texts);
    if (std::optional<Texts> texts = textsForCode(error.code(), itemPath, rootItem)) {
        // A refusal reason replaces only the message; the code table's title stays.
        if (QString refusal = refusalText(error, itemPath); !refusal.isEmpty())
            texts->message = std::move(refusal);
        return errorWithTexts(*texts);
    }
    // An error that none of the readings recognise reaches the alert as given.
    return error;
}

VLAlert VLErrorsHandler::alertForError(const VLError &error, const QString &rootItem)
{
    return VLAlert::withError(presentableError(error, rootItem));
}

void VLErrorsHandler::showAlertWithErrorWindowCompletionHandler(const VLError &error, QWidget *window,
                                                                CompletionHandler completion)
{
    showAlertWithErrorRootItemWindowCompletionHandler(error, QString(), window, std::move(completion));
}

void VLErrorsHandler::showAlertWithErrorRootItemWindowCompletionHandler(const VLError &error, const QString &rootItem,
                                                                        QWidget *window, CompletionHandler completion)
{
    const VLAlert alert = alertForError(error, rootItem);
    // The alert is built first, but with no application object nothing is shown and the completion
    // never runs.
    if (!QCoreApplication::instance())
        return;
    // On the main thread the sheet begins at once; the returned Sheet is dropped, so callers of
    // this path cannot withdraw the alert.
    if (platform::isMainThread()) {
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(window, alert, std::move(completion));
        return;
    }
    // A window that goes away while the alert travels leaves it to the main window.
    QPointer<QWidget> target(window);
    // mutable so that the captured completion can be moved into the handler call.
    platform::dispatchToMain([alert, target, completion = std::move(completion)]() mutable {
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(target.data(), alert, std::move(completion));
    });
}

void VLErrorsHandler::presentControlErrors()
{
    // From here on, errors that controls report take the same mapping and alert path, with no root
    // item.
    vlSetErrorPresenter(&VLErrorsHandler::showAlertWithErrorWindowCompletionHandler);
}

VLAlert VLErrorsHandler::unsavedItemAlertBeforeQuitting(const QString &itemName)
{
    // The name goes into the question; an empty name gives the "this file" form.
    return VLAlert::withMessageText(
        withName(QT_TRANSLATE_NOOP("VLErrorsHandler", "Do you want to save a copy of \"%1\" before quitting?"),
                 QT_TRANSLATE_NOOP("VLErrorsHandler", "Do you want to save a copy of this file before quitting?"),
                 itemName),
        tr("Save"), tr("Don't Save"), VLAlert::cancelTitle(),
        tr("This file will be lost if you quit before saving it to a location."));
}

VLAlert VLErrorsHandler::unsavedItemAlertBeforeStartingOver(const QString &itemName)
{
    Q_UNUSED(itemName); // the question does not show the name
    return VLAlert::withMessageText(tr("Are you sure you want to start over?"), tr("Save"), tr("Don't Save"),
                                    VLAlert::cancelTitle(),
                                    tr("This file will be lost if you start over before saving it to a location."));
}

VLAlert VLErrorsHandler::unfinishedItemAlert(const QString &itemName)
{
    Q_UNUSED(itemName); // the question does not show the name
    return VLAlert::withMessageText(
        tr("Are you sure you want to quit?"), tr("Quit Anyway"), VLAlert::cancelTitle(), QString(),
        tr("Vaultine is currently processing a file. All of the current progress will be lost if you quit now."));
}

VLAlert VLErrorsHandler::applicationsInArchiveAlert()
{
    return VLAlert::withMessageText(
        tr("An application has been detected in this .vault file."), tr("Locate"), tr("Decrypt Anyway"), QString(),
        tr("Vaultine needs your permission to make the changes necessary for the enclosed app to work correctly once "
           "it has been decrypted. Please locate your home folder to allow for this."));
}

VLAlert VLErrorsHandler::nonLocalItemsAlert(const QStringList &names)
{
    // One name gets the singular alert; any other count lists every name quoted and
    // comma-separated, so a and b give "a", "b".
    if (names.size() == 1) {
        return VLAlert::withMessageText(
            tr("Vaultine cannot access this item."), QString(), QString(), QString(),
            tr("\"%1\" is not on this computer. Vaultine encrypts only files and folders on this computer.")
                .arg(names.first()));
    }
    QStringList quoted;
    for (const QString &name : names)
        quoted << u'"' + name + u'"';
    return VLAlert::withMessageText(
        tr("Vaultine cannot access these items."), QString(), QString(), QString(),
        tr("These items are not on this computer: %1. Vaultine encrypts only files and folders on this computer.")
            .arg(quoted.join(QStringLiteral(", "))));
}

VLAlert VLErrorsHandler::replacedItemLeftoverAlert(const QString &itemName, const QString &leftoverPath)
{
    return VLAlert::withMessageText(
        tr("“%1” was replaced, but part of the old item could not be removed.").arg(itemName), QString(), QString(),
        QString(), tr("What is left of it is at “%1”. Remove it yourself if you do not need it.").arg(leftoverPath));
}

VLAlert VLErrorsHandler::failedReplaceAlert(const VLError &error, const QString &itemName, const QString &oldItemPath)
{
    const VLError shown = presentableError(error, QString());
    // The presentable error's user info is copied so its title and other keys stay, and only the
    // suggestion gains a sentence.
    QVariantMap information = shown.userInfo();
    const QString suggestion = information.value(localizedRecoverySuggestionKey).toString();
    const QString whereItIs = tr("The old “%1” could not be put back: it is now at “%2”.").arg(itemName, oldItemPath);
    // The location sentence is appended after a space when a suggestion exists; otherwise it
    // stands alone.
    information.insert(localizedRecoverySuggestionKey,
                       suggestion.isEmpty() ? whereItIs : suggestion + u' ' + whereItIs);
    // The presentable error's domain and code are kept; only the user info differs.
    return VLAlert::withError(VLError(shown.domain(), shown.code(), information));
}

VLAlert VLErrorsHandler::stoppedReplaceAlert(const QString &itemName, const QString &oldItemPath)
{
    return VLAlert::withMessageText(tr("The save was stopped, but the old “%1” could not be put back.").arg(itemName),
                                    QString(), QString(), QString(), tr("It is now at “%1”.").arg(oldItemPath));
}
