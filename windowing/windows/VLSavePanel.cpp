#include "windowing/windows/VLSavePanel.h"

#include "engine/files/VLSharedCopies.h"
#include "engine/files/VLTempCleaner.h"
#include "windowing/windows/VLAlert.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLPanelHistory.h"
#include "windowing/windows/VLSheetRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QValidator>

#include <algorithm>

namespace {

struct PanelState
{
    QQueue<QString> nextFileNames;
    std::optional<QString> lastProposedName;
    // Where the last confirmed save went; a panel opens there, not in whatever folder the
    // program happened to be started from.
    QString lastSavedFolder;
};

PanelState &state()
{
    static PanelState s;
    return s;
}

// Whether the name already ends in the extension; "x.VAULT" does, as the drop screen also takes
// it for a container.
bool hasExtension(const QString &name, const QString &allowedFileType)
{
    return name.endsWith(u'.' + allowedFileType, Qt::CaseInsensitive);
}

QUrl withExtension(const QString &path, const QString &allowedFileType)
{
    // An item without an extension (a folder, say) is saved under the name as typed.
    return QUrl::fromLocalFile(
        allowedFileType.isEmpty() || hasExtension(path, allowedFileType) ? path : path + u'.' + allowedFileType);
}

void rememberSavedFolder(const QUrl &url)
{
    state().lastSavedFolder = QFileInfo(url.toLocalFile()).absolutePath();
}

VLAlert replaceAlert(const QFileInfo &existing)
{
    const QString folder = existing.dir().dirName().isEmpty() ? existing.absolutePath() : existing.dir().dirName();
    return VLAlert::withMessageText(
        QCoreApplication::translate("VLSavePanel", "“%1” already exists. Do you want to replace it?")
            .arg(existing.fileName()),
        VLAlert::cancelTitle(), QCoreApplication::translate("VLSavePanel", "Replace"), QString(),
        QCoreApplication::translate(
            "VLSavePanel",
            "An item with the same name already exists in “%1”. Replacing it will overwrite its current contents.")
            .arg(folder));
}

// A line break or a tab shows as a space in the one-line name field, and would be written as
// itself: it becomes the space it shows, as a paste into the rename field does.
bool showsAsSpace(QChar c)
{
    return (c.isSpace() && c.category() == QChar::Other_Control) || c.category() == QChar::Separator_Line
           || c.category() == QChar::Separator_Paragraph;
}

class NameFieldValidator final : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &position) const override
    {
        Q_UNUSED(position)
        for (QChar &c : input) {
            if (showsAsSpace(c))
                c = u' ';
        }
        return Acceptable;
    }
};

// Any other control character (a NUL, an escape) shows as nothing or a box, and a NUL would
// cut the name short at the system, which then writes over the shorter name unasked.
bool hasControlCharacter(const QString &name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The name with each control character drawn as its symbol ("␀" for a NUL), so the alert shows
// what the field hides.
QString visibleName(const QString &name)
{
    QString shown = name;
    for (QChar &c : shown) {
        if (c.category() != QChar::Other_Control)
            continue;
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f)
            c = QChar(0x2421);
        else
            c = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

VLAlert controlCharacterAlert(const QString &name)
{
    return VLAlert::withMessageText(
        QCoreApplication::translate("VLSavePanel", "The name “%1” can't be used.").arg(visibleName(name)), QString(),
        QString(), QString(),
        QCoreApplication::translate("VLSavePanel",
                                    "A name can’t contain a control character such as a null character: the item "
                                    "would not be saved under the name shown. Please choose another name."));
}

// The path with the links of its folders resolved, as far as they exist; the item's own name is
// kept as it is, since a link there is replaced as a link.
QString resolvedFolders(const QString &path)
{
    const QFileInfo item(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QString folder = item.path();
    QStringList missing;
    for (;;) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty()) {
            missing.prepend(canonical);
            break;
        }
        const QFileInfo info(folder);
        if (info.isRoot() || folder.isEmpty()) {
            missing.prepend(folder);
            break;
        }
        missing.prepend(info.fileName());
        folder = info.path();
    }
    missing << item.fileName();
    return QDir::cleanPath(missing.join(u'/'));
}

bool isWithin(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The work folders and the shared copies are emptied by the program itself: a save there would
// count as kept and then go with them. Links are resolved on both sides, so neither a work area
// moved elsewhere through a link nor a folder that leads into one escapes the check.
bool isInWorkArea(const QString &path)
{
    const QString destination = resolvedFolders(path);
    for (const QString &area : {VLTempCleaner::workFolderArea(), VLSharedCopies::area()}) {
        if (area.isEmpty())
            continue;
        const QString resolvedArea = QFileInfo(area).canonicalFilePath();
        if (isWithin(destination, resolvedArea.isEmpty() ? resolvedFolders(area) : resolvedArea))
            return true;
    }
    return false;
}

VLAlert workAreaAlert(const QString &name)
{
    return VLAlert::withMessageText(
        QCoreApplication::translate("VLSavePanel", "“%1” can’t be saved in this folder.").arg(visibleName(name)),
        QString(), QString(), QString(),
        QCoreApplication::translate("VLSavePanel",
                                    "This folder holds Vaultine’s work files, which Vaultine deletes by itself when "
                                    "it no longer needs them. Please choose another location."));
}

// The file dialog's own overwrite check sees the name as typed, and its default suffix is only
// added to a name without a dot: "v1.2" would pass and then be saved as "v1.2.vault" over an
// existing file. This dialog makes the name that will be written and asks about that one; Cancel
// in the question leaves the panel open.
class SaveDialog final : public QFileDialog
{
public:
    SaveDialog(QWidget *parent, const QString &allowedFileType)
        : QFileDialog(parent)
        , m_allowedFileType(allowedFileType)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setDefaultSuffix(allowedFileType);
        if (!allowedFileType.isEmpty())
            setNameFilter(QStringLiteral("*.") + allowedFileType);
        if (QLineEdit *field = nameField())
            field->setValidator(new NameFieldValidator(field));
        VLPanelHistory::keepForSession(this);
    }

    // The path the user confirmed, once the dialog was accepted.
    QString chosenPath() const { return m_chosenPath; }

    void accept() override
    {
        // The selected path is made of the typed name, which the system would cut at a NUL.
        if (const QLineEdit *field = nameField(); field && hasControlCharacter(field->text())) {
            refuse(controlCharacterAlert(field->text()));
            return;
        }
        const QString typed = selectedFiles().value(0);
        // A folder is entered, and the dialog's own checks handle what is not a name.
        if (typed.isEmpty() || QFileInfo(typed).isDir()) {
            finishAccept(typed);
            return;
        }
        const QString path = withExtension(typed, m_allowedFileType).toLocalFile();
        if (isInWorkArea(path)) {
            refuse(workAreaAlert(QFileInfo(path).fileName()));
            return;
        }
        if (m_replaceConfirmed) {
            finishAccept(typed);
            return;
        }
        const QFileInfo existing(path);
        // A link is replaced as a link, so one that leads nowhere is asked about as well.
        if (!existing.exists() && !existing.isSymLink()) {
            finishAccept(typed);
            return;
        }
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            this, replaceAlert(existing), [self = QPointer<SaveDialog>(this)](int returnCode) {
                if (!self || returnCode != VLAlert::alternateReturn)
                    return;
                self->m_replaceConfirmed = true;
                self->accept();
                if (self)
                    self->m_replaceConfirmed = false;
            });
    }

private:
    QLineEdit *nameField() const { return findChild<QLineEdit *>(QStringLiteral("fileNameEdit")); }

    // The panel stays open with the name as typed, for the user to mend.
    void refuse(const VLAlert &alert)
    {
        VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(
            this, alert, [field = QPointer<QLineEdit>(nameField())](int) {
                if (field)
                    field->setFocus(Qt::OtherFocusReason);
            });
    }

    void finishAccept(const QString &typed)
    {
        if (!typed.isEmpty() && !QFileInfo(typed).isDir())
            m_chosenPath = withExtension(typed, m_allowedFileType).toLocalFile();
        QFileDialog::accept();
    }

    const QString m_allowedFileType;
    QString m_chosenPath;
    bool m_replaceConfirmed = false;
};

} // namespace

QString VLSavePanel::initialFolder()
{
    const QString folder = state().lastSavedFolder;
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QString VLSavePanel::proposedName(const QString &name, const QString &allowedFileType)
{
    return allowedFileType.isEmpty() || hasExtension(name, allowedFileType) ? name : name + u'.' + allowedFileType;
}

void VLSavePanel::beginSheetModalForWindow(QWidget *window, const QString &nameFieldStringValue,
                                           const QString &allowedFileType, CompletionHandler completion)
{
    PanelState &s = state();
    const QString proposed = proposedName(nameFieldStringValue, allowedFileType);
    s.lastProposedName = proposed;
    if (!s.nextFileNames.isEmpty()) {
        const QString path = s.nextFileNames.dequeue();
        QTimer::singleShot(0, [completion = std::move(completion), path, allowedFileType] {
            if (!completion)
                return;
            if (path.isEmpty()) {
                completion(cancelButton, {});
                return;
            }
            const QUrl url = withExtension(path, allowedFileType);
            rememberSavedFolder(url);
            completion(okButton, url);
        });
        return;
    }

    if (!window)
        window = VLAlertHandler::mainWindow();
    auto *panel = new SaveDialog(window ? window->window() : nullptr, allowedFileType);
    panel->setDirectory(initialFolder());
    panel->selectFile(proposed);
    VLSheetRegistry::instance().beginSheet(window, panel,
                                           [completion = std::move(completion)](QDialog *sheet, int result) {
                                               const QString path = static_cast<SaveDialog *>(sheet)->chosenPath();
                                               if (!completion)
                                                   return;
                                               if (result != QDialog::Accepted || path.isEmpty()) {
                                                   completion(cancelButton, {});
                                                   return;
                                               }
                                               const QUrl url = QUrl::fromLocalFile(path);
                                               rememberSavedFolder(url);
                                               completion(okButton, url);
                                           });
}

void VLSavePanel::setNextFileName(const QString &path)
{
    state().nextFileNames.enqueue(path);
}

std::optional<QString> VLSavePanel::lastProposedName()
{
    return state().lastProposedName;
}

void VLSavePanel::clearLastProposedName()
{
    state().lastProposedName.reset();
}
