#include "windowing/windows/VLSavePanel.h"

#include "windowing/windows/VLAlert.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLSheetRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QQueue>
#include <QTimer>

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
    }

    // The path the user confirmed, once the dialog was accepted.
    QString chosenPath() const { return m_chosenPath; }

    void accept() override
    {
        const QString typed = selectedFiles().value(0);
        // A folder is entered, and the dialog's own checks handle what is not a name.
        if (m_replaceConfirmed || typed.isEmpty() || QFileInfo(typed).isDir()) {
            finishAccept(typed);
            return;
        }
        const QString path = withExtension(typed, m_allowedFileType).toLocalFile();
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
