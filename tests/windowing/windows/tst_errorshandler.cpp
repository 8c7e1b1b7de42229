/*
 * Tests how error values become alert texts and how those alerts are shown as window-modal sheets.
 * Most cases build a VLError from a domain, a code and a user-info map, with the item under
 * keyItem and a cause under keyUnderlyingError. They pass it with a root item name to
 * VLErrorsHandler::alertForError or presentableError and compare the title and informative text.
 * The later cases use real shown windows: they begin sheets through VLAlertHandler, find the shown
 * QMessageBox with currentAlert, click or press keys, and check the completion codes, the queueing
 * per window, withdrawal and the next-answer hook. Text constants and buttonTitled are shared by
 * several cases.
 */
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLErrorsHandler.h"

#include "engine/archive/VLEncryptedArchiveConstants.h"
#include "engine/archive/VLEncryptedArchiveItem.h"
#include "engine/archive/VLItemRefusal.h"
#include "engine/files/VLDiskRefusal.h"
#include "engine/jobs/VLArchiveJob.h"
#include "platform/core/BundleInfo.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The informative text every corrupted case expects, whether it comes from the code table, a
// failed read that stays damage, or the background-thread case, so one wording change is made in
// one place.
const QString corrupted = QStringLiteral(
    "Unfortunately, the structure of this file is damaged and it cannot be decrypted.");
// The title of the rows named "cannot be created", and of the refusal rows whose code is 101 or
// 1004, where the message names the refused item instead.
const QString cannotCreate = QStringLiteral("The .vault file cannot be created.");
// The message paired with cannotCreate in the code table. The root item name does not appear in
// it, although those rows pass one.
const QString diskSpace = QStringLiteral(
    "Please make sure that you have enough disk space and read/write permissions.");

// Returns the first button whose visible text equals title exactly, case included, or nullptr when
// none does. Matching by text lets the cases name buttons as the user sees them. A renamed button
// in the handler then shows up here as a null button.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    // Held as a const list, so the range-for reads it without detaching it.
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        // Standard buttons such as OK are matched by their translated text like any other button.
        // The cases run untranslated, so "OK" matches.
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

// A Qt Test class. Each private slot is a test function, a slot ending in _data supplies the rows
// for the slot of the same name, and init runs before every test function.
class TestErrorsHandler : public QObject
{
    Q_OBJECT

private slots:
    // Resets the record that VLAlertHandler::lastAlert reads, so
    // nextAnswerHookAnswersWithoutShowing sees only the alert it begins itself.
    void init() { VLAlertHandler::clearLastAlert(); }

    // Columns: code, root item name, an optional item, and the expected title and message. The
    // item is a QVariant so that a row can carry no item, a plain path string, a map with path and
    // realPath, or a shared archive item pointer. codeTable inserts it under keyItem only when it
    // is valid.
    void codeTable_data()
    {
        // The code is a qint64, matching the column type that codeTable fetches, so each row must
        // stream a qint64 and not an int.
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("rootItem");
        QTest::addColumn<QVariant>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");

        // The root name quoted by the rows whose expected texts name the container.
        const QString root = QStringLiteral("Taxes 2026.vault");
        // Each code in the list gets its own row, named from the code through %lld, and all of
        // them expect the same cannotCreate/diskSpace pair. A root is given but is not quoted, so
        // these texts must not depend on it.
        for (qint64 code : {1001, 1004, 1006, 9, 101, 28})
            QTest::addRow("%lld cannot be created", code) << code << root << QVariant() << cannotCreate << diskSpace;

        // A path outside the home folder, so the expected message quotes it unchanged, without the
        // "~" abbreviation.
        const QString item = QStringLiteral("/srv/share/report.pdf");
        // Both codes expect the access title, with the item's path quoted inside the message.
        for (qint64 code : {1002, 1003})
            QTest::addRow("%lld cannot access", code)
                << code << root << QVariant(item) << QStringLiteral("Vaultine cannot access this item.")
                << QStringLiteral("Vaultine cannot process \"/srv/share/report.pdf\". Please make sure you have "
                                  "read/write permissions.");

        // The title is fixed and the root name is quoted only inside the message.
        for (qint64 code : {104, 1102})
            QTest::addRow("%lld not a vault", code)
                << code << root << QVariant() << QStringLiteral("This file cannot be opened.")
                << QStringLiteral("\"Taxes 2026.vault\" is not a .vault file and cannot be decrypted with Vaultine.");

        // A root is passed, but neither expected text quotes it.
        for (qint64 code : {106, 1105})
            QTest::addRow("%lld newer version", code)
                << code << root << QVariant() << QStringLiteral("This file cannot be opened in this version.")
                << QStringLiteral("To decrypt this file, update Vaultine to the latest version.");

        // Twelve codes share the corrupted message. Their title quotes the root, so with root
        // "Taxes 2026.vault" the title reads "\"Taxes 2026.vault\" is corrupted.".
        for (qint64 code : {105, 1101, 1103, 1104, 1106, 1107, 1201, 1203, 1204, 1205, 1207, 1208})
            QTest::addRow("%lld corrupted", code)
                << code << root << QVariant() << QStringLiteral("\"Taxes 2026.vault\" is corrupted.") << corrupted;

        // The title is fixed and the message quotes the root, the reverse of the corrupted rows.
        for (qint64 code : {107, 1009})
            QTest::addRow("%lld verification", code)
                << code << root << QVariant() << QStringLiteral("File verification failed.")
                << QStringLiteral("\"Taxes 2026.vault\" cannot be decrypted due to file verification fail.");

        // Paths in the home folder are shown with "~"; a real path wins over the stored one.
        const QString home = QDir::homePath();
        // Example: with home /home/u, the item /home/u/Documents/a b.txt is shown as
        // "~/Documents/a b.txt", space kept. The root item is empty because only the item is
        // quoted.
        QTest::newRow("home path abbreviated")
            << qint64(1003) << QString() << QVariant(QString(home + QStringLiteral("/Documents/a b.txt")))
            << QStringLiteral("Vaultine cannot access this item.")
            << QStringLiteral("Vaultine cannot process \"~/Documents/a b.txt\". Please make sure you have read/write "
                              "permissions.");
        // The map carries both keys. The stored path /a/b is ignored, and realPath, which lies
        // under home, is abbreviated and shown.
        QTest::newRow("real path before stored path")
            << qint64(1002) << QString()
            << QVariant(QVariantMap{{QStringLiteral("path"), QStringLiteral("/a/b")},
                                    {QStringLiteral("realPath"), QString(home + QStringLiteral("/Desktop/b"))}})
            << QStringLiteral("Vaultine cannot access this item.")
            << QStringLiteral("Vaultine cannot process \"~/Desktop/b\". Please make sure you have read/write "
                              "permissions.");
        // An archive item with only a stored path. It does not start with the home folder, so it
        // is quoted as stored.
        auto stored = std::make_shared<VLEncryptedArchiveItem>();
        stored->setPath(QStringLiteral("/Photos/2026/beach.jpg"));
        QTest::newRow("container item, stored path")
            << qint64(1003) << QString() << QVariant::fromValue(VLEncryptedArchiveItemPtr(stored))
            << QStringLiteral("Vaultine cannot access this item.")
            << QStringLiteral("Vaultine cannot process \"/Photos/2026/beach.jpg\". Please make sure you have "
                              "read/write permissions.");
        // The same stored path, but with a real path under home added. The real path wins and is
        // abbreviated, matching the map case above.
        auto extracted = std::make_shared<VLEncryptedArchiveItem>();
        extracted->setPath(QStringLiteral("/Photos/2026/beach.jpg"));
        extracted->setRealPath(home + QStringLiteral("/Work/Photos/2026/beach.jpg"));
        // Paired with the previous row, this shows that the choice between real and stored path is
        // the same for archive items as for maps.
        QTest::newRow("container item, real path")
            << qint64(1002) << QString() << QVariant::fromValue(VLEncryptedArchiveItemPtr(extracted))
            << QStringLiteral("Vaultine cannot access this item.")
            << QStringLiteral("Vaultine cannot process \"~/Work/Photos/2026/beach.jpg\". Please make sure you have "
                              "read/write permissions.");
        // Example: with home /home/u, the item /home/ux/file starts with the same characters but
        // not at a folder boundary, so it must stay whole. The expected text is built with
        // arg(home) so that it holds on any machine.
        QTest::newRow("a folder merely starting like home is not home")
            << qint64(1003) << QString() << QVariant(QString(home + QStringLiteral("x/file")))
            << QStringLiteral("Vaultine cannot access this item.")
            << QStringLiteral("Vaultine cannot process \"%1x/file\". Please make sure you have read/write "
                              "permissions.")
                   .arg(home);

        // A missing name is left out instead of showing a placeholder.
        QTest::newRow("corrupted without root item")
            << qint64(1101) << QString() << QVariant() << QStringLiteral("This file is corrupted.") << corrupted;
        // With an empty root, the message says "This is not" in place of the quoted name, and the
        // title is unchanged.
        QTest::newRow("not a vault without root item")
            << qint64(1102) << QString() << QVariant() << QStringLiteral("This file cannot be opened.")
            << QStringLiteral("This is not a .vault file and cannot be decrypted with Vaultine.");
        // Same fallback for verification: "This file" replaces the quoted root in the message.
        QTest::newRow("verification without root item")
            << qint64(1009) << QString() << QVariant() << QStringLiteral("File verification failed.")
            << QStringLiteral("This file cannot be decrypted due to file verification fail.");
        // Without an item, "this item" replaces the quoted path. The title is the same as in the
        // named rows.
        QTest::newRow("unreadable without item")
            << qint64(1003) << QString() << QVariant() << QStringLiteral("Vaultine cannot access this item.")
            << QStringLiteral("Vaultine cannot process this item. Please make sure you have read/write permissions.");
    }

    // A failed write is what it is: a full disk, or the system's own words; the reasons that speak
    // of an item's names, and errors without a system reason, keep their texts.
    void failedWrites_data()
    {
        // The code of the outer archive-domain error. failedWrites wraps the underlying error
        // under keyUnderlyingError of that code.
        QTest::addColumn<qint64>("code");
        // VLError is streamed into rows as a column type, so the rows can give causes of any
        // depth.
        QTest::addColumn<VLError>("underlying");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // The title shared by the full-disk and over-quota rows, whichever code or depth carries
        // the system error.
        const QString full = QStringLiteral("There is not enough free space on the disk.");
        const QString fullMessage = QStringLiteral("The disk that holds Vaultine's work folders is full. Free some "
                                                   "space on it and try again. Your files have not been changed.");
        // The title for write failures other than a full disk. The matching messages embed the
        // system's own text for the error number.
        const QString cannotWrite = QStringLiteral("Vaultine cannot write to the disk.");
        // Builds a two-level cause: an archive-domain error with code 1204 whose own underlying
        // error is the POSIX one. failedWrites adds a third level on top, so these rows check that
        // the system reason is found below one level of nesting.
        const auto inCreateItem = [](int errorNumber) {
            return VLError(
                VLEncryptedArchiveConstants::errorDomain, 1204,
                {{VLEncryptedArchiveConstants::keyUnderlyingError, QVariant::fromValue(VLError::posix(errorNumber))}});
        };
        // ENOSPC and EDQUOT reached directly under 1001 both give the full-disk pair.
        QTest::newRow("container on a full disk") << qint64(1001) << VLError::posix(ENOSPC) << full << fullMessage;
        QTest::newRow("over quota") << qint64(1001) << VLError::posix(EDQUOT) << full << fullMessage;
        // Traced: outer 1207, then 1204, then ENOSPC. The system reason two levels down still
        // decides, giving the full-disk texts.
        QTest::newRow("restored file on a full disk") << qint64(1207) << inCreateItem(ENOSPC) << full << fullMessage;
        // The same code with ENOSPC one level down gives the same texts as the two-level row
        // above.
        QTest::newRow("restored folder on a full disk")
            << qint64(1207) << VLError::posix(ENOSPC) << full << fullMessage;
        // EROFS gives the cannotWrite title. The message embeds the system's text for EROFS
        // between fixed words.
        QTest::newRow("read-only disk")
            << qint64(1207) << inCreateItem(EROFS) << cannotWrite
            << QStringLiteral("Writing to the disk that holds Vaultine's work folders failed: Read-only file system. "
                              "Your files have not been changed.");
        // EIO directly under 1001 gives the same frame, with the system's text for EIO.
        QTest::newRow("removed disk")
            << qint64(1001) << VLError::posix(EIO) << cannotWrite
            << QStringLiteral("Writing to the disk that holds Vaultine's work folders failed: Input/output error. "
                              "Your files have not been changed.");
        // EEXIST under 1207 is not treated as a write failure: the corrupted texts stay.
        QTest::newRow("an item's name in the way")
            << qint64(1207) << VLError::posix(EEXIST) << QStringLiteral("This file is corrupted.") << corrupted;
        // A 1204 cause that carries no system error at all keeps the corrupted texts, even though
        // the outer code is the same as in the full-disk rows.
        QTest::newRow("file that cannot be made, no reason")
            << qint64(1207) << VLError(VLEncryptedArchiveConstants::errorDomain, 1204)
            << QStringLiteral("This file is corrupted.") << corrupted;
        // A 1003 code keeps its access texts even when it has a POSIX cause. No item is attached,
        // so the message says "this item".
        QTest::newRow("unreadable source keeps its text")
            << qint64(1003) << VLError::posix(EACCES) << QStringLiteral("Vaultine cannot access this item.")
            << QStringLiteral("Vaultine cannot process this item. Please make sure you have read/write permissions.");
    }

    // Wraps each row's underlying error in an archive-domain error with the row's code and maps it
    // with an empty root item. Rows whose titles would quote the root therefore see the unnamed
    // forms.
    void failedWrites()
    {
        QFETCH(qint64, code);
        QFETCH(VLError, underlying);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const VLError error(VLEncryptedArchiveConstants::errorDomain, code,
                            {{VLEncryptedArchiveConstants::keyUnderlyingError, QVariant::fromValue(underlying)}});
        // With an empty root, "This file is corrupted." is expected for the corrupted rows in
        // place of a quoted name.
        const VLAlert alert = VLErrorsHandler::alertForError(error, QString());
        QCOMPARE(alert.messageText(), title);
        QCOMPARE(alert.informativeText(), message);
    }

    // An item a container cannot hold is named with its reason, under the code's own title.
    void refusalsNameTheItem_data()
    {
        using Reason = VLItemRefusal::Reason;
        // The code, which decides the title. The message comes from the refusal reason.
        QTest::addColumn<qint64>("code");
        // The reason travels as an int and is cast back in refusalsNameTheItem, so the column
        // needs no meta-type for the enum.
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // The title for the access codes 1002 and 1003. The codes 101 and 1004 use cannotCreate.
        const QString access = QStringLiteral("Vaultine cannot access this item.");
        // Every expected message quotes "~/Folder/x", because refusalsNameTheItem places the
        // record at that path under home.
        QTest::newRow("socket") << qint64(101) << int(Reason::Socket) << cannotCreate
                                << u"\"~/Folder/x\" is a socket. A .vault file holds only files, folders and links."_s;
        QTest::newRow("pipe") << qint64(101) << int(Reason::Pipe) << cannotCreate
                              << u"\"~/Folder/x\" is a pipe. A .vault file holds only files, folders and links."_s;
        QTest::newRow("device") << qint64(101) << int(Reason::Device) << cannotCreate
                                << u"\"~/Folder/x\" is a device. A .vault file holds only files, folders and links."_s;
        QTest::newRow("name") << qint64(101) << int(Reason::NameNotUtf8) << cannotCreate
                              << u"\"~/Folder/x\" cannot be stored: its name is not valid UTF-8. Rename it and try "
                                 u"again."_s;
        QTest::newRow("path") << qint64(101) << int(Reason::PathTooLong) << cannotCreate
                              << u"\"~/Folder/x\" cannot be stored: its path is too long. Move it to a shorter path "
                                 u"and try again."_s;
        QTest::newRow("link target") << qint64(101) << int(Reason::LinkTargetNotUtf8) << cannotCreate
                                     << u"\"~/Folder/x\" cannot be stored: it is a link whose target is not valid "
                                        u"UTF-8."_s;
        // The only row with code 1004. It shares its title with the 101 rows.
        QTest::newRow("attribute name")
            << qint64(1004) << int(Reason::AttributeNameNotUtf8) << cannotCreate
            << u"\"~/Folder/x\" cannot be stored: the name of one of its extended attributes is not valid UTF-8."_s;
        QTest::newRow("date before 1970")
            << qint64(101) << int(Reason::DateBefore1970) << cannotCreate
            << u"\"~/Folder/x\" cannot be stored: its modification date is before 1970, which a .vault file cannot "
               u"hold. Change its date and try again."_s;
        QTest::newRow("date out of range")
            << qint64(101) << int(Reason::DateOutOfRange) << cannotCreate
            << u"\"~/Folder/x\" cannot be stored: its modification date is too far from the present for a .vault "
               u"file. Change its date and try again."_s;
        // The refused item is a mount point. The text tells the user to encrypt that mounted
        // folder separately.
        QTest::newRow("a mounted folder")
            << qint64(101) << int(Reason::OnAnotherDisk) << cannotCreate
            << u"\"~/Folder/x\" is a mounted folder: it shows another disk, or a folder from elsewhere. A mounted "
               u"folder is not encrypted with the folder that holds it: encrypt it on its own."_s;
        // A dangling link. The message names it and asks for the item itself or a corrected link.
        QTest::newRow("a link to nothing")
            << qint64(101) << int(Reason::LinkToNothing) << cannotCreate
            << u"\"~/Folder/x\" is a link to an item that is not there, so there is nothing to encrypt. Encrypt the "
               u"item itself, or correct the link and try again."_s;
        // Same Pipe reason as the 101 row, under code 1002. The message is identical and only the
        // title follows the code.
        QTest::newRow("swapped for a pipe")
            << qint64(1002) << int(Reason::Pipe) << access
            << u"\"~/Folder/x\" is a pipe. A .vault file holds only files, folders and links."_s;
        // The Replaced reason occurs only under an access code in these rows.
        QTest::newRow("swapped for a link")
            << qint64(1002) << int(Reason::Replaced) << access
            << u"\"~/Folder/x\" was replaced by another kind of item while it was being encrypted. Try again."_s;
        // One text shared by three rows with different codes and the same reason. This confirms
        // that the message depends only on the reason.
        const QString changed = u"\"~/Folder/x\" changed while Vaultine was reading it. Close the program that "
                                u"changes it, or encrypt a copy of it, and try again."_s;
        QTest::newRow("renamed while the tree was read")
            << qint64(101) << int(Reason::ChangedWhileRead) << cannotCreate << changed;
        QTest::newRow("renamed before it was opened")
            << qint64(1002) << int(Reason::ChangedWhileRead) << access << changed;
        QTest::newRow("written while it was read")
            << qint64(1003) << int(Reason::ChangedWhileRead) << access << changed;
    }

    // Builds an error with both the record and the refusal, checks the named texts, then drops the
    // item and checks that the named message goes away.
    void refusalsNameTheItem()
    {
        QFETCH(qint64, code);
        QFETCH(int, reason);
        QFETCH(QString, title);
        QFETCH(QString, message);
        auto record = std::make_shared<VLEncryptedArchiveItem>();
        // The path lies under home, so the alert shows it as "~/Folder/x", as the rows expect.
        record->setPath(QDir::homePath() + QStringLiteral("/Folder/x"));
        // The bundle-identifier string is used as the domain, not errorDomain. codeTable shows
        // that the mapping is keyed on the code whatever the domain.
        const VLError error(QStringLiteral("com.nimbrel.Vaultine"), code,
                            {{VLEncryptedArchiveConstants::keyItem, QVariant::fromValue(record)},
                             {VLEncryptedArchiveConstants::keyUnderlyingError,
                              QVariant::fromValue(VLItemRefusal::error(VLItemRefusal::Reason(reason)))}});
        // An empty root item, so only the refused item can be named.
        const VLAlert alert = VLErrorsHandler::alertForError(error, QString());
        QCOMPARE(alert.messageText(), title);
        QCOMPARE(alert.informativeText(), message);
        // Without an item there is nothing to name: the code's own texts.
        const VLError bare(error.domain(), code,
                           {{VLEncryptedArchiveConstants::keyUnderlyingError,
                             error.userInfo().value(VLEncryptedArchiveConstants::keyUnderlyingError)}});
        // The same domain, code and underlying refusal, copied out of the first error, but with no
        // keyItem. Only inequality with the named message is checked, so any fallback text passes.
        QVERIFY(VLErrorsHandler::alertForError(bare, QString()).informativeText() != message);
    }

    // A container whose read failed (its disk or share went away) is never called damaged: the
    // alert gives the system's reason and says that the file may be whole. Errors as the reader,
    // the decryption job and the opener report them.
    void aContainerThatCannotBeReadIsNotCalledDamaged_data()
    {
        namespace keys = VLEncryptedArchiveConstants;
        // Whole errors are given per row, because the cases differ in how deeply the system error
        // is nested.
        QTest::addColumn<VLError>("error");
        QTest::addColumn<QString>("rootItem");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // One wrapping level: an archive-domain error with the given code whose underlying error
        // is cause. Applying it twice gives the two-level job rows.
        const auto withCause = [](qint64 code, const VLError &cause) {
            return VLError(keys::errorDomain, code, {{keys::keyUnderlyingError, QVariant::fromValue(cause)}});
        };
        // A stored path not under home. The expected texts in these rows quote the root, not this
        // item.
        auto record = std::make_shared<VLEncryptedArchiveItem>();
        record->setPath(u"/Photos/beach.jpg"_s);
        // Wraps itemError under 1207 and then adds the record under keyItem. The user-info map is
        // copied out, extended and set back, because the error is built before the item is known.
        const auto ofItem = [&](const VLError &itemError) {
            VLError error = withCause(1207, itemError);
            QVariantMap info = error.userInfo();
            info.insert(keys::keyItem, QVariant::fromValue(VLEncryptedArchiveItemPtr(record)));
            error.setUserInfo(info);
            return error;
        };
        const QString root = u"Taxes 2026.vault"_s;
        // The title for any container read failure. It quotes the root, unlike the corrupted title
        // with its "is corrupted" wording.
        const QString unreadable = u"\"Taxes 2026.vault\" could not be read from its disk."_s;
        // The message for a read failure: the system's text for the number, framed as a failed
        // read of a file that may be whole. Example: EIO gives "Reading it failed: " followed by
        // the system's text for EIO, then the closing sentence.
        const auto reason = [](int errorNumber) -> QString {
            return u"Reading it failed: "_s + VLError::posix(errorNumber).systemMessage()
                   + u". The file itself may be undamaged: try again once its disk is connected and working."_s;
        };
        // Failures while opening the container. Each row's code carries a POSIX error directly.
        const struct
        {
            const char *name;
            qint64 code;
            int errorNumber;
        } opening[] = {{"opening the file", 1101, EIO},          {"its header", 1102, EIO},
                       {"its locator's length", 1103, ENOTCONN}, {"its locator", 1104, ECONNABORTED},
                       {"its directory", 1106, ESTALE},          {"its directory's key block", 1208, EIO}};
        // Each opening row produces two cases, so twelve rows come from six entries.
        for (const auto &row : opening) {
            const VLError cause = withCause(row.code, VLError::posix(row.errorNumber));
            // Directly: outer code with the POSIX cause, expecting the unreadable texts.
            QTest::addRow("%s", row.name) << cause << root << unreadable << reason(row.errorNumber);
            // The decryption job opens on its own: its "not opened" carries the opening's failure.
            QTest::addRow("%s, in the job", row.name)
                << withCause(1201, cause) << root << unreadable << reason(row.errorNumber);
        }
        // Failures while reading an item. ofItem adds an outer 1207 and the record, so the cause
        // sits two levels deep.
        const struct
        {
            const char *name;
            qint64 code;
            int errorNumber;
        } items[] = {{"an item's section", 1205, EIO},
                     {"an item's local header", 1206, ENOTCONN},
                     {"an item's key block", 1208, ESTALE},
                     {"an item's content", 1207, ECONNABORTED}};
        // Although these errors carry an item, the expected texts quote the root container, not
        // the item's path.
        for (const auto &row : items)
            QTest::addRow("%s", row.name) << ofItem(withCause(row.code, VLError::posix(row.errorNumber))) << root
                                          << unreadable << reason(row.errorNumber);
        // An empty root changes only the title's subject to "This file". The reason text is the
        // same as in the named rows.
        QTest::newRow("no name") << withCause(1104, VLError::posix(EIO)) << QString()
                                 << u"This file could not be read from its disk."_s << reason(EIO);

        // What was read and failed its checks, a file shorter than its directory says among it,
        // stays damage; a failed write stays a write.
        const QString corruptedTitle = u"\"Taxes 2026.vault\" is corrupted."_s;
        // ofItem wraps a 1207 that has no cause. With no system error underneath, the texts stay
        // the corrupted ones.
        QTest::newRow("short content") << ofItem(VLError(keys::errorDomain, 1207)) << root << corruptedTitle
                                       << corrupted;
        // 1106 without a cause is damage, while the "its directory" row gives 1106 with ESTALE as
        // unreadable: the presence of a system cause decides.
        QTest::newRow("short directory") << VLError(keys::errorDomain, 1106) << root << corruptedTitle << corrupted;
        // A 1201 wrapping a 1104 that carries no system error stays corrupted, while the "in the
        // job" rows, whose inner code carries one, become unreadable.
        QTest::newRow("damaged opening in the job")
            << withCause(1201, VLError(keys::errorDomain, 1104)) << root << corruptedTitle << corrupted;
        // 1102 with no cause keeps the not-a-vault texts, unlike the "its header" row where EIO
        // under 1102 means unreadable.
        QTest::newRow("not a container") << VLError(keys::errorDomain, 1102) << root << u"This file cannot be opened."_s
                                         << u"\"Taxes 2026.vault\" is not a .vault file and cannot be decrypted with "
                                            u"Vaultine."_s;
        // Traced: 1207 with item, then 1204, then EIO. The same EIO that means a failed read under
        // 1102 or 1106 means a failed write here, so the inner code chooses between read and
        // write.
        QTest::newRow("restored file not written")
            << ofItem(withCause(1204, VLError::posix(EIO))) << root << u"Vaultine cannot write to the disk."_s
            << u"Writing to the disk that holds Vaultine's work folders failed: Input/output error. Your files have "
               u"not been changed."_s;
        // EIO directly under the item's 1207 also reads as a write failure. The "an item's
        // content" row reaches unreadable only because a second 1207 sits between them.
        QTest::newRow("restored folder not made")
            << ofItem(VLError::posix(EIO)) << root << u"Vaultine cannot write to the disk."_s
            << u"Writing to the disk that holds Vaultine's work folders failed: Input/output error. Your files have "
               u"not been changed."_s;
    }

    // Maps each row's prepared error with its root and compares both texts. All the nesting is
    // built in the data slot.
    void aContainerThatCannotBeReadIsNotCalledDamaged()
    {
        QFETCH(VLError, error);
        QFETCH(QString, rootItem);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const VLAlert alert = VLErrorsHandler::alertForError(error, rootItem);
        QCOMPARE(alert.messageText(), title);
        QCOMPARE(alert.informativeText(), message);
    }

    // An item that the disk of a save or a restore cannot hold is named with why, whether the save's
    // own failure or the restore's failure that carries it; never as a damaged container.
    void diskRefusalsNameTheItem_data()
    {
        using Reason = VLDiskRefusal::Reason;
        // The reason travels as an int for the same reason as in refusalsNameTheItem_data.
        QTest::addColumn<int>("reason");
        QTest::addColumn<qint64>("restoreCode"); // 0: the save's own failure
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // The quoted path keeps its colon. The message quotes the item, not the root "Fotos.vault"
        // passed by diskRefusalsNameTheItem.
        const QString name = u"\"~/Fotos/a:b\" cannot be saved there: the disk cannot hold its name (FAT and exFAT "
                             u"disks refuse characters such as : * ? \" < > |). Nothing was saved there."_s;
        const QString link = u"\"~/Fotos/a:b\" is a symbolic link, which the disk cannot hold (FAT and exFAT disks "
                             u"have none). Save it to another disk. Nothing was saved there."_s;
        const QString twins = u"\"~/Fotos/a:b\" cannot be saved there: the disk does not tell its name apart from "
                              u"the name of another item in the same folder (it ignores letter case), so one would "
                              u"take the other's place. Save it to another disk. Nothing was saved there."_s;
        // A restoreCode of 0: the refusal error itself is mapped, as a save reports it.
        QTest::newRow("name, saved") << int(Reason::NameNotHeld) << qint64(0) << u"The disk cannot hold this name."_s
                                     << name;
        QTest::newRow("link, saved") << int(Reason::KindNotHeld) << qint64(0)
                                     << u"The disk cannot hold symbolic links."_s << link;
        QTest::newRow("twins, saved") << int(Reason::NamesNotToldApart) << qint64(0)
                                      << u"The disk does not tell two names apart."_s << twins;
        // 1204 gives two wrappings, 1207 over 1204 over the refusal. The refusal texts must still
        // surface.
        QTest::newRow("twins, restored file")
            << int(Reason::NamesNotToldApart) << qint64(1204) << u"The disk does not tell two names apart."_s << twins;
        // 1207 gives one wrapping over the refusal.
        QTest::newRow("link, restored") << int(Reason::KindNotHeld) << qint64(1207)
                                        << u"The disk cannot hold symbolic links."_s << link;
    }

    // Builds the refusal, optionally nests it inside restore errors, and checks that the texts
    // name the item and never call the container damaged.
    void diskRefusalsNameTheItem()
    {
        QFETCH(int, reason);
        QFETCH(qint64, restoreCode);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // Each row passes EEXIST as the system error, whatever the reason, and none of the
        // expected texts include its system text.
        VLError error = VLDiskRefusal::error(VLDiskRefusal::Reason(reason), QDir::homePath() + u"/Fotos/a:b"_s, EEXIST);
        // Order matters: 1204 is added first so that it ends up inside the 1207 added next. For
        // 1204 both ifs run; for 1207 only the second does.
        if (restoreCode == 1204)
            error = VLError(VLEncryptedArchiveConstants::errorDomain, 1204,
                            {{VLEncryptedArchiveConstants::keyUnderlyingError, QVariant::fromValue(error)}});
        if (restoreCode)
            error = VLError(VLEncryptedArchiveConstants::errorDomain, 1207,
                            {{VLEncryptedArchiveConstants::keyUnderlyingError, QVariant::fromValue(error)}});
        // A root name is passed, yet the expected texts name the refused item. The refusal
        // outranks the container.
        const VLAlert alert = VLErrorsHandler::alertForError(error, u"Fotos.vault"_s);
        QCOMPARE(alert.messageText(), title);
        QCOMPARE(alert.informativeText(), message);
    }

    // A source that could not be read is a permissions matter only when the system says so;
    // otherwise its disk failed, and the alert gives the system's reason.
    void anUnreadableSourceSaysWhy_data()
    {
        // Two domains, the archive one and the bundle identifier, to show that the split between
        // permissions and disk failure holds in both.
        QTest::addColumn<QString>("domain");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<QString>("message");
        // The permissions text expected only for EACCES and EPERM.
        const QString permissions =
            u"Vaultine cannot process \"~/Folder/x\". Please make sure you have read/write permissions."_s;
        // The disk-failure text, with the system's text for the number placed between the quoted
        // item and the advice.
        const auto fromDisk = [](int errorNumber) -> QString {
            return u"\"~/Folder/x\" could not be read from its disk: "_s + VLError::posix(errorNumber).systemMessage()
                   + u". Make sure that the disk is connected and working, then try again."_s;
        };
        const QString bundle = u"com.nimbrel.Vaultine"_s;
        const QString container = VLEncryptedArchiveConstants::errorDomain;
        // The disk-failure rows cover EIO, ENOTCONN, ESTALE, ECONNABORTED and ENXIO.
        QTest::newRow("read, EIO") << container << qint64(1003) << EIO << fromDisk(EIO);
        QTest::newRow("read, ENOTCONN") << container << qint64(1003) << ENOTCONN << fromDisk(ENOTCONN);
        QTest::newRow("read, ESTALE") << container << qint64(1003) << ESTALE << fromDisk(ESTALE);
        QTest::newRow("read, ECONNABORTED") << container << qint64(1003) << ECONNABORTED << fromDisk(ECONNABORTED);
        QTest::newRow("open, ENXIO") << container << qint64(1002) << ENXIO << fromDisk(ENXIO);
        QTest::newRow("walk, EIO") << bundle << qint64(1003) << EIO << fromDisk(EIO);
        // The permissions rows cover EACCES and EPERM, in both domains and under both codes.
        QTest::newRow("read, EACCES") << container << qint64(1003) << EACCES << permissions;
        QTest::newRow("open, EPERM") << container << qint64(1002) << EPERM << permissions;
        QTest::newRow("walk, EACCES") << bundle << qint64(1003) << EACCES << permissions;
    }

    // Every row expects the same access title. Only the informative text changes with the system
    // error.
    void anUnreadableSourceSaysWhy()
    {
        QFETCH(QString, domain);
        QFETCH(qint64, code);
        QFETCH(int, errorNumber);
        QFETCH(QString, message);
        auto record = std::make_shared<VLEncryptedArchiveItem>();
        record->setPath(QDir::homePath() + u"/Folder/x"_s);
        const VLError error(
            domain, code,
            {{VLEncryptedArchiveConstants::keyItem, QVariant::fromValue(record)},
             {VLEncryptedArchiveConstants::keyUnderlyingError, QVariant::fromValue(VLError::posix(errorNumber))}});
        // The root "Folder" is passed but not quoted. The item's path under home is shown as
        // "~/Folder/x".
        const VLAlert alert = VLErrorsHandler::alertForError(error, u"Folder"_s);
        QCOMPARE(alert.messageText(), u"Vaultine cannot access this item."_s);
        QCOMPARE(alert.informativeText(), message);
    }

    // A system error is a save (or copy, or move) to a place the user chose that failed: shown
    // on a real window, it says so with the system's reason, never one of the container's
    // messages that share its number.
    void aSystemErrorOfASaveIsNotAContainerMessage_data()
    {
        // Only the error number is needed: the error given to the handler is the bare POSIX error.
        QTest::addColumn<int>("errorNumber");
        // Rows are named with the number and its system text. The list mixes network, descriptor
        // and file errors, all of which must give the same save-failure texts.
        for (const int number : {ENOTCONN, ECONNRESET, ENETUNREACH, ENOBUFS, EISCONN, EBADF, EIO, ENOENT, EROFS})
            QTest::addRow("%d %s", number, qPrintable(VLError::posix(number).systemMessage())) << number;
    }

    // Uses the showing call with a real window, not alertForError. The box is queried at once, so
    // on the main thread the sheet is already up when the call returns.
    void aSystemErrorOfASaveIsNotAContainerMessage()
    {
        QFETCH(int, errorNumber);
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // An empty completion: no answer is awaited, and the box is closed by reject at the end.
        VLErrorsHandler::showAlertWithErrorWindowCompletionHandler(VLError::posix(errorNumber), &window, {});
        QMessageBox *box = VLAlertHandler::currentAlert(&window);
        QVERIFY(box);
        // A save-failure title, however the number might overlap a container code.
        QCOMPARE(box->text(), u"The item could not be saved."_s);
        QCOMPARE(box->informativeText(), u"Saving it there failed: "_s + VLError::posix(errorNumber).systemMessage()
                                             + u". Try again, or save it in another place."_s);
        // Closes the sheet so the window's queue is empty when the window is destroyed.
        box->reject();
    }

    // One item and two items are checked against the singular and plural texts. In the plural,
    // each location is quoted and they are joined with ", ".
    void nonLocalItemsAreNamed()
    {
        const VLAlert one = VLErrorsHandler::nonLocalItemsAlert({u"https://example.org/a.txt"_s});
        QCOMPARE(one.messageText(), u"Vaultine cannot access this item."_s);
        QCOMPARE(one.informativeText(), u"\"https://example.org/a.txt\" is not on this computer. Vaultine encrypts "
                                        u"only files and folders on this computer."_s);
        const VLAlert two = VLErrorsHandler::nonLocalItemsAlert({u"https://example.org/a.txt"_s, u"ftp://b/c"_s});
        QCOMPARE(two.messageText(), u"Vaultine cannot access these items."_s);
        QCOMPARE(two.informativeText(), u"These items are not on this computer: \"https://example.org/a.txt\", "
                                        u"\"ftp://b/c\". Vaultine encrypts only files and folders on this computer."_s);
        // Only the single-item alert's button count is checked: it has one button.
        QCOMPARE(one.buttons().size(), 1);
    }

    // A copy or move to a place the user chose reports the bare system error.
    void aFullDiskAtAChosenPlace_data()
    {
        // ENOSPC and EDQUOT, which give the same texts as in the failed-write rows.
        QTest::addColumn<int>("errorNumber");
        QTest::newRow("full") << ENOSPC;
        QTest::newRow("over quota") << EDQUOT;
    }

    // A bare POSIX error with no container code around it. The message speaks of "there", the
    // chosen place, not of the work folders as the failed-write rows do.
    void aFullDiskAtAChosenPlace()
    {
        QFETCH(int, errorNumber);
        const VLAlert alert = VLErrorsHandler::alertForError(VLError::posix(errorNumber), QString());
        QCOMPARE(alert.messageText(), QStringLiteral("There is not enough free space on the disk."));
        QCOMPARE(alert.informativeText(),
                 QStringLiteral("The item could not be saved there. Free some space on that disk and try again."));
    }

    // Checks every code-table row twice, once per domain, through both presentableError and
    // alertForError.
    void codeTable()
    {
        QFETCH(qint64, code);
        QFETCH(QString, rootItem);
        QFETCH(QVariant, item);
        QFETCH(QString, title);
        QFETCH(QString, message);

        QVariantMap info;
        // Rows with an invalid QVariant get no keyItem at all, so the unnamed forms are tested
        // without an empty entry present.
        if (item.isValid())
            info.insert(VLEncryptedArchiveConstants::keyItem, item);
        // The program's own errors: only the code decides, whatever their domain.
        for (const QString &domain : {VLEncryptedArchiveConstants::errorDomain, QStringLiteral("SomeOtherDomain")}) {
            // For each row and both domains, presentableError yields an error in the
            // bundle-identifier domain with code 0. The texts are compared through alertForError.
            const VLError presentable = VLErrorsHandler::presentableError(VLError(domain, code, info), rootItem);
            QCOMPARE(presentable.domain(), QStringLiteral("com.nimbrel.Vaultine"));
            QCOMPARE(presentable.code(), qint64(0));
            const VLAlert alert = VLErrorsHandler::alertForError(VLError(domain, code, info), rootItem);
            QCOMPARE(alert.messageText(), title);
            QCOMPARE(alert.informativeText(), message);
            // Catches unfilled arguments: "(null)" or a leftover '%' in the texts would mean a
            // missing name was formatted in, not left out.
            QVERIFY(!alert.messageText().contains(QStringLiteral("(null)")));
            QVERIFY(!alert.informativeText().contains(u'%'));
            // Every mapped code gives a single-button alert.
            QCOMPARE(alert.buttons().size(), 1);
        }
    }

    void unmappedCodesKeepTheirOwnTexts_data()
    {
        QTest::addColumn<VLError>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");

        // An error in a foreign domain whose user info holds a description and a recovery
        // suggestion. Those two strings become the title and message unchanged.
        QTest::newRow("rename field 514")
            << VLError(QStringLiteral("NSCocoaErrorDomain"), 514,
                       {{VLErrorsHandler::localizedDescriptionKey, QStringLiteral("The name “a/b” is invalid.")},
                        {VLErrorsHandler::localizedRecoverySuggestionKey, QStringLiteral("Try another name.")}})
            << QStringLiteral("The name “a/b” is invalid.") << QStringLiteral("Try another name.");
        // An archive code with no mapping and no texts. The title is generic, names the domain and
        // code, and the message is empty.
        QTest::newRow("undescribed 1210")
            << VLError(VLEncryptedArchiveConstants::errorDomain, 1210)
            << QStringLiteral("The operation couldn’t be completed. (VLEncryptedArchiveErrorDomain error 1210.)")
            << QString();
        // A POSIX error that carries its own texts keeps them, instead of getting the system-error
        // texts seen elsewhere.
        QTest::newRow("system error with its own texts") << VLError(
            VLError::posixDomain, EEXIST,
            {{VLErrorsHandler::localizedDescriptionKey, QStringLiteral("The name “a” is already taken.")},
             {VLErrorsHandler::localizedRecoverySuggestionKey, QStringLiteral("Please choose a different name.")}})
                                                         << QStringLiteral("The name “a” is already taken.")
                                                         << QStringLiteral("Please choose a different name.");
        // A default VLError gets the unknown-error pair, not an empty alert.
        QTest::newRow("no error") << VLError() << QStringLiteral("An unknown error has occurred.")
                                  << QStringLiteral("Vaultine failed due to an unknown error. Please try again.");
    }

    void unmappedCodesKeepTheirOwnTexts()
    {
        QFETCH(VLError, error);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // "x.vault" is passed as the root, yet none of these expected texts quote it.
        const VLAlert alert = VLErrorsHandler::alertForError(error, QStringLiteral("x.vault"));
        QCOMPARE(alert.messageText(), title);
        QCOMPARE(alert.informativeText(), message);
    }

    void confirmationAlerts_data()
    {
        QTest::addColumn<VLAlert>("alert");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QList<int>>("codes");

        // Buttons are checked in order with their return codes: Save 1, Don't Save 0, Cancel -1.
        QTest::newRow("before quitting")
            << VLErrorsHandler::unsavedItemAlertBeforeQuitting(QStringLiteral("Photos.vault"))
            << QStringLiteral("Do you want to save a copy of \"Photos.vault\" before quitting?")
            << QStringLiteral("This file will be lost if you quit before saving it to a location.")
            << QStringList{u"Save"_s, u"Don't Save"_s, u"Cancel"_s} << QList<int>{1, 0, -1};
        // An empty name gives "this file" in the question. The informative text is the same as in
        // the named row.
        QTest::newRow("before quitting, no name")
            << VLErrorsHandler::unsavedItemAlertBeforeQuitting(QString())
            << QStringLiteral("Do you want to save a copy of this file before quitting?")
            << QStringLiteral("This file will be lost if you quit before saving it to a location.")
            << QStringList{u"Save"_s, u"Don't Save"_s, u"Cancel"_s} << QList<int>{1, 0, -1};
        // A name is given but not quoted. The buttons and codes are the same as in the quitting
        // alert.
        QTest::newRow("before starting over")
            << VLErrorsHandler::unsavedItemAlertBeforeStartingOver(QStringLiteral("Photos.vault"))
            << QStringLiteral("Are you sure you want to start over?")
            << QStringLiteral("This file will be lost if you start over before saving it to a location.")
            << QStringList{u"Save"_s, u"Don't Save"_s, u"Cancel"_s} << QList<int>{1, 0, -1};
        // Two buttons: Quit Anyway returns 1, Cancel returns 0.
        QTest::newRow("unfinished")
            << VLErrorsHandler::unfinishedItemAlert(QStringLiteral("Photos"))
            << QStringLiteral("Are you sure you want to quit?")
            << QStringLiteral("Vaultine is currently processing a file. All of the current progress will be lost if "
                              "you quit now.")
            << QStringList{u"Quit Anyway"_s, u"Cancel"_s} << QList<int>{1, 0};
        // Locate returns 1 and Decrypt Anyway returns 0. buttonsAnswerWithTheirCodes shows that
        // Escape picks neither.
        QTest::newRow("application inside")
            << VLErrorsHandler::applicationsInArchiveAlert()
            << QStringLiteral("An application has been detected in this .vault file.")
            << QStringLiteral("Vaultine needs your permission to make the changes necessary for the enclosed app to "
                              "work correctly once it has been decrypted. Please locate your home folder to allow "
                              "for this.")
            << QStringList{u"Locate"_s, u"Decrypt Anyway"_s} << QList<int>{1, 0};
    }

    // Flattens the buttons into parallel lists of titles and return codes and compares both, so
    // both order and values count.
    void confirmationAlerts()
    {
        QFETCH(VLAlert, alert);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        QFETCH(QStringList, buttons);
        QFETCH(QList<int>, codes);
        QCOMPARE(alert.messageText(), message);
        QCOMPARE(alert.informativeText(), informative);
        QStringList titles;
        QList<int> returns;
        for (const VLAlert::Button &button : alert.buttons()) {
            titles << button.title;
            returns << button.returnCode;
        }
        QCOMPARE(titles, buttons);
        QCOMPARE(returns, codes);
    }

    // Real clicks and Escape on a sheet of a real window.
    void buttonsAnswerWithTheirCodes_data()
    {
        QTest::addColumn<VLAlert>("alert");
        QTest::addColumn<QString>("press"); // a button title, or "Escape"
        QTest::addColumn<int>("expected");  // 99: the sheet stays open

        // Escape on this alert gives -1, the Cancel code, while on the unfinished alert it gives
        // 0, again Cancel's code.
        const VLAlert quitting = VLErrorsHandler::unsavedItemAlertBeforeQuitting(QStringLiteral("a.vault"));
        QTest::newRow("Save") << quitting << u"Save"_s << 1;
        QTest::newRow("Don't Save") << quitting << u"Don't Save"_s << 0;
        QTest::newRow("Cancel") << quitting << u"Cancel"_s << -1;
        QTest::newRow("Escape cancels") << quitting << u"Escape"_s << -1;
        const VLAlert unfinished = VLErrorsHandler::unfinishedItemAlert(QStringLiteral("a"));
        QTest::newRow("Quit Anyway") << unfinished << u"Quit Anyway"_s << 1;
        QTest::newRow("Escape on quit question") << unfinished << u"Escape"_s << 0;
        const VLAlert application = VLErrorsHandler::applicationsInArchiveAlert();
        QTest::newRow("Decrypt Anyway") << application << u"Decrypt Anyway"_s << 0;
        // 99 is the sentinel meaning the sheet stays open. This alert has no button that Escape
        // triggers.
        QTest::newRow("Escape picks neither Locate nor Decrypt Anyway") << application << u"Escape"_s << 99;
        const VLAlert error = VLErrorsHandler::alertForError(VLError(), QString());
        // The error alert's single OK button, and Escape too, answer with firstButtonReturn.
        QTest::newRow("error alert OK") << error << u"OK"_s << VLAlert::firstButtonReturn;
        QTest::newRow("Escape on error alert") << error << u"Escape"_s << VLAlert::firstButtonReturn;
    }

    // Shows the alert as a sheet on an exposed window, presses a button or Escape, and checks the
    // code passed to the completion.
    void buttonsAnswerWithTheirCodes()
    {
        QFETCH(VLAlert, alert);
        QFETCH(QString, press);
        QFETCH(int, expected);

        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // An optional, so that "no answer yet" can be told apart from an answer of 0.
        std::optional<int> answer;
        // The first sheet of a window is shown inside this call, which is why currentAlert is
        // queried right after it.
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(&window, alert,
                                                                           [&answer](int code) { answer = code; });
        QMessageBox *box = VLAlertHandler::currentAlert(&window);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        // The sheet blocks only its own window, not the whole application.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), alert.messageText());
        QVERIFY(VLAlertHandler::isSheetOpen(&window));

        // Escape goes to the box itself, so the box's own escape handling decides which button, if
        // any, answers.
        if (press == u"Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QAbstractButton *button = buttonTitled(box, press);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // Gives a late answer 50 ms to arrive, checks that none came and the sheet is still up,
        // then clicks Locate, expecting its code 1. That closes the sheet before the window goes
        // away.
        if (expected == 99) {
            QTest::qWait(50);
            QVERIFY(!answer);
            QVERIFY(box->isVisible());
            QTest::mouseClick(buttonTitled(box, QStringLiteral("Locate")), Qt::LeftButton);
            QTRY_COMPARE(answer, std::optional<int>(1));
            return;
        }
        // Polled, because the completion may run from the event loop and not inside the click.
        // Once answered, the window has no sheet open.
        QTRY_COMPARE(answer, std::optional<int>(expected));
        QVERIFY(!VLAlertHandler::isSheetOpen(&window));
    }

    // Two windows with three sheets: a and b on the first, c on the second. Each window queues its
    // own sheets, and the answers arrive in the order they are given.
    void sheetsQueuePerWindow()
    {
        QWidget first;
        QWidget second;
        first.resize(300, 200);
        second.resize(300, 200);
        first.show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QVERIFY(QTest::qWaitForWindowExposed(&second));

        QStringList answers;
        // Returns a completion that appends name plus code. Example: "a" answered with Don't Save
        // (0) appends "a0".
        auto record = [&answers](const QString &name) {
            return [&answers, name](int code) { answers << name + QString::number(code); };
        };
        const VLAlert a = VLErrorsHandler::unsavedItemAlertBeforeQuitting(QStringLiteral("A"));
        const VLAlert b = VLErrorsHandler::unsavedItemAlertBeforeQuitting(QStringLiteral("B"));
        const VLAlert c = VLErrorsHandler::unsavedItemAlertBeforeQuitting(QStringLiteral("C"));
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(&first, a, record(QStringLiteral("a")));
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(&first, b, record(QStringLiteral("b")));
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(&second, c, record(QStringLiteral("c")));

        // Each window shows its own first sheet; the second sheet of the first window waits.
        QMessageBox *shown = VLAlertHandler::currentAlert(&first);
        QVERIFY(shown);
        QCOMPARE(shown->text(), a.messageText());
        QCOMPARE(VLAlertHandler::currentAlert(&second)->text(), c.messageText());
        // The sheet is parented to its window, which makes it that window's sheet and not a free
        // dialog.
        QCOMPARE(shown->parentWidget(), &first);

        // Answering a opens b on the same window. The first window still reports an open sheet.
        QTest::mouseClick(buttonTitled(shown, QStringLiteral("Don't Save")), Qt::LeftButton);
        QTRY_COMPARE(answers, QStringList{u"a0"_s});
        QVERIFY(VLAlertHandler::isSheetOpen(&first));
        QMessageBox *next = VLAlertHandler::currentAlert(&first);
        QVERIFY(next);
        QCOMPARE(next->text(), b.messageText());
        QVERIFY(next->isVisible());

        // c is answered with Save (1) before b is answered with Escape (-1), so the expected order
        // a0, c1, b-1 follows the answering order, not the windows.
        QTest::mouseClick(buttonTitled(VLAlertHandler::currentAlert(&second), QStringLiteral("Save")), Qt::LeftButton);
        QTest::keyClick(next, Qt::Key_Escape);
        QTRY_COMPARE(answers.size(), 3);
        QCOMPARE(answers, (QStringList{u"a0"_s, u"c1"_s, u"b-1"_s}));
        QVERIFY(!VLAlertHandler::isSheetOpen(&first));
        QVERIFY(!VLAlertHandler::isSheetOpen(&second));
    }

    // A completion that begins a new sheet does not jump the queue: "second", begun earlier from
    // the test, shows before "third", begun inside the first completion.
    void sheetBegunInACompletionWaitsItsTurn()
    {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList order;
        // Every sheet here is the one-button error alert, so Return answers each one.
        const VLAlert error = VLErrorsHandler::alertForError(VLError(), QString());
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(&window, error, [&](int) {
            order << QStringLiteral("first");
            VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
                &window, error, [&](int) { order << QStringLiteral("third"); });
        });
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            &window, error, [&](int) { order << QStringLiteral("second"); });
        // Each pass waits for the next box to appear, answers it with Return, and waits for its
        // completion before going on.
        for (int i = 0; i < 3; ++i) {
            QMessageBox *box = nullptr;
            QTRY_VERIFY((box = VLAlertHandler::currentAlert(&window)));
            QTest::keyClick(box, Qt::Key_Return);
            QTRY_COMPARE(order.size(), i + 1);
        }
        QCOMPARE(order, (QStringList{u"first"_s, u"second"_s, u"third"_s}));
    }

    // A question that no longer applies is withdrawn: shown or still waiting its turn, it goes
    // without an answer, its completion never runs, and the window's next sheet shows.
    void aWithdrawnSheetGoesUnanswered_data()
    {
        // True queues "first" ahead, so the question is withdrawn while still waiting its turn.
        QTest::addColumn<bool>("waiting"); // behind another sheet when withdrawn
        // True arms the next-answer hook before the question, so the question is answered without
        // being shown and is withdrawn before that answer is delivered.
        QTest::addColumn<bool>("answeredByTest");
        QTest::newRow("shown") << false << false;
        QTest::newRow("waiting its turn") << true << false;
        QTest::newRow("answered by the test hook") << false << true;
    }

    // Begins the question between optional and fixed neighbours, withdraws it through its Sheet
    // handle, then checks that only the other sheets answer.
    void aWithdrawnSheetGoesUnanswered()
    {
        QFETCH(bool, waiting);
        QFETCH(bool, answeredByTest);
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList answers;
        const VLAlert first = VLErrorsHandler::unsavedItemAlertBeforeQuitting(QStringLiteral("First"));
        const VLAlert question = VLErrorsHandler::unfinishedItemAlert(QStringLiteral("Job"));
        const VLAlert last = VLErrorsHandler::unsavedItemAlertBeforeQuitting(QStringLiteral("Last"));
        if (waiting)
            VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
                &window, first, [&answers](int code) { answers << u"first"_s + QString::number(code); });
        // The hook answers the question without showing it, so the shown sheet in this case is
        // "last".
        if (answeredByTest)
            VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
        VLAlertHandler::Sheet sheet = VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            &window, question, [&answers](int code) { answers << u"question"_s + QString::number(code); });
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            &window, last, [&answers](int code) { answers << u"last"_s + QString::number(code); });
        // Pending right after beginning, even when the hook has already settled the answer, since
        // the hook never answers inside the call.
        QVERIFY(sheet.isPending());
        // A QPointer, because withdrawing may delete the box; shown.isNull() below covers that.
        const QPointer<QMessageBox> shown = VLAlertHandler::currentAlert(&window);
        QVERIFY(shown);
        // Which box is up depends on the case: "first" when the question waits, "last" when the
        // hook took the question, otherwise the question itself.
        QCOMPARE(shown->text(), (waiting ? first : answeredByTest ? last : question).messageText());

        // In every case, the question's completion must never run.
        sheet.withdraw();
        QVERIFY(!sheet.isPending());
        // With "first" ahead, it must be answered before "last" can show.
        if (waiting) {
            QTest::mouseClick(buttonTitled(shown, QStringLiteral("Don't Save")), Qt::LeftButton);
            QTRY_COMPARE(answers, QStringList{u"first0"_s});
        }
        QMessageBox *next = nullptr;
        // Polled, because the next sheet may appear through the event loop after the withdrawal or
        // the answer.
        QTRY_VERIFY((next = VLAlertHandler::currentAlert(&window)) && next->text() == last.messageText());
        QVERIFY(next->isVisible());
        // The withdrawn question's box may be gone, reused for "last", or only hidden, but it must
        // not be visible as a separate box.
        QVERIFY(shown.isNull() || shown == next || !shown->isVisible());
        QTest::mouseClick(buttonTitled(next, QStringLiteral("Save")), Qt::LeftButton);
        QTRY_VERIFY(!VLAlertHandler::isSheetOpen(&window));
        // Flushes any completion still queued, so a late "question" entry would show up in the
        // comparison.
        QCoreApplication::processEvents();
        QCOMPARE(answers, waiting ? (QStringList{u"first0"_s, u"last1"_s}) : QStringList{u"last1"_s});
        // Withdrawing again, or after the end, does nothing.
        sheet.withdraw();
        // The count is unchanged: no completion was run by the second withdraw.
        QCOMPARE(answers.size(), waiting ? 2 : 1);
    }

    // The window is not waited for, since nothing is shown. lastAlert still records the alert that
    // was answered.
    void nextAnswerHookAnswersWithoutShowing()
    {
        QWidget window;
        window.show();
        // Answers the next sheet with 0, the Cancel code of the unfinished alert.
        VLAlertHandler::setNextAnswer(0);
        std::optional<int> answer;
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            &window, VLErrorsHandler::unfinishedItemAlert(QString()), [&answer](int code) { answer = code; });
        QVERIFY(!answer); // never inside the call that began it
        // No box was ever made for the window.
        QVERIFY(!VLAlertHandler::currentAlert(&window));
        QTRY_COMPARE(answer, std::optional<int>(0));
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), QStringLiteral("Are you sure you want to quit?"));
    }

    // A call from another thread must return without showing, and the sheet must appear later on
    // the main thread.
    void backgroundCallShowsLaterOnTheMainThread()
    {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::optional<int> answer;
        // The worker only makes the call. The window and the answer are touched on the main thread
        // once the sheet arrives.
        std::thread worker([&window, &answer] {
            VLErrorsHandler::showAlertWithErrorRootItemWindowCompletionHandler(
                VLError(VLEncryptedArchiveConstants::errorDomain, 1101), QStringLiteral("Old.vault"), &window,
                [&answer](int code) { answer = code; });
        });
        // Joined before checking, so the call has surely returned and any showing must come from
        // the main loop.
        worker.join();
        // The call has returned; the sheet comes with the main loop.
        QVERIFY(!VLAlertHandler::currentAlert(&window));
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = VLAlertHandler::currentAlert(&window)));
        // Code 1101 with root "Old.vault" gives the corrupted title quoting that root.
        QCOMPARE(box->text(), QStringLiteral("\"Old.vault\" is corrupted."));
        QCOMPARE(box->informativeText(), corrupted);
        QTest::mouseClick(buttonTitled(box, QStringLiteral("OK")), Qt::LeftButton);
        // The completion receives the code of the only button.
        QTRY_COMPARE(answer, std::optional<int>(VLAlert::firstButtonReturn));
    }

    // A root name with markup must reach both labels as literal characters.
    void namesAreShownAsPlainText()
    {
        QWidget window;
        window.show();
        // 1102 quotes the root at the start of the message, which the startsWith check below
        // relies on.
        VLErrorsHandler::showAlertWithErrorRootItemWindowCompletionHandler(
            VLError(VLEncryptedArchiveConstants::errorDomain, 1102), QStringLiteral("<b>bold</b>.vault"), &window, {});
        QMessageBox *box = VLAlertHandler::currentAlert(&window);
        QVERIFY(box);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // The informative label is found by the object name that QMessageBox gives it. Its own
        // text format is checked separately from the box's text format.
        auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(informative);
        QVERIFY(informative->text().startsWith(QStringLiteral("\"<b>bold</b>.vault\"")));
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        // Closes the box without an answer, since the completion is empty.
        box->reject();
    }

    // A job that the system refused memory or a thread says so, with the system's reason when
    // it gave one; no container or disk is blamed.
    void aJobShortOfResourcesSaysWhatWasShort_data()
    {
        // The cause nested under the job error. An invalid VLError means none at all.
        QTest::addColumn<VLError>("cause");
        QTest::addColumn<QString>("message");
        // The ending shared by all rows, after either the system's reason or the bare sentence.
        const QString rest = u" Close some programs and try again. Your files have not been changed."_s;
        // ENOMEM and EAGAIN embed the system's text for the number between fixed words.
        QTest::newRow("memory") << VLError::posix(
            ENOMEM) << u"The system refused Vaultine what it needed to finish: Cannot allocate memory."_s + rest;
        QTest::newRow("a thread") << VLError::posix(EAGAIN)
                                  << u"The system refused Vaultine what it needed to finish: Resource temporarily "
                                     "unavailable."_s
                                         + rest;
        // With no cause the sentence ends without a colon and goes straight to the shared ending.
        QTest::newRow("no reason") << VLError() << u"The system refused Vaultine what it needed to finish."_s + rest;
    }

    // Builds a job error in the bundle-identifier domain with the resources code and checks a
    // fixed title, whatever the cause.
    void aJobShortOfResourcesSaysWhatWasShort()
    {
        QFETCH(VLError, cause);
        QFETCH(QString, message);
        QVariantMap info;
        // A default VLError tests false, as the no-reason row relies on, so it is left out of the
        // map entirely, not inserted empty.
        if (cause)
            info.insert(VLEncryptedArchiveConstants::keyUnderlyingError, QVariant::fromValue(cause));
        // The root "a.vault" is passed, yet no expected text names it: no container is blamed.
        const VLAlert alert = VLErrorsHandler::alertForError(
            VLError(QString::fromLatin1(platform::bundle::identifier), VLJobErrorSystemResources, info), u"a.vault"_s);
        QCOMPARE(alert.messageText(), u"There are not enough system resources."_s);
        QCOMPARE(alert.informativeText(), message);
    }
};

// Supplies main, which creates the application object that the widget cases need and runs every
// private slot of the class.
QTEST_MAIN(TestErrorsHandler)
#include "tst_errorshandler.moc"
