/*
 * Shows a non-native open panel for adding files and folders. When `setNextFileNames` has queued
 * paths, the next request instead answers with those paths and shows no panel. One call consumes
 * the queued paths. The completion gets a success flag and the URLs, and success needs at least
 * one URL.
 */
#include "screens/VLFilesOpenPanel.h"

#include "windowing/windows/VLPanelHistory.h"
#include "windowing/windows/VLSheetRegistry.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

std::optional<QStringList> &nextFileNames()
{
    // Shared by every call; `nullopt` means nothing is queued.
    static std::optional<QStringList> names;
    return names;
}

// Qt's panel chooses files or a folder, not both: in files mode, Open on a selected folder would
// only enter it. Folders are items to encrypt like files, so a selection of existing items is
// taken as it stands.
class Panel final : public QFileDialog
{
public:
    explicit Panel(QWidget *parent) : QFileDialog(parent)
    {
        // Non-native, because the `accept` override and the lookup of the name field only work
        // with Qt's own widget dialog.
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontResolveSymlinks);
        setFileMode(QFileDialog::ExistingFiles);
        setAcceptMode(QFileDialog::AcceptOpen);
        setLabelText(QFileDialog::Accept, QCoreApplication::translate("VLFilesOpenPanel", "Add"));
        setWindowTitle(QCoreApplication::translate("VLFilesOpenPanel", "Add Files and Folders"));
        VLPanelHistory::keepForSession(this);
    }

    void accept() override
    {
        const auto *nameEdit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QStringList chosen = selectedFiles();
        const bool named = nameEdit && !nameEdit->text().trimmed().isEmpty();
        // When the name field has text and every selected path exists, folders included, the
        // dialog closes as accepted directly rather than letting `QFileDialog` enter a selected
        // folder.
        if (named && !chosen.isEmpty() && std::all_of(chosen.cbegin(), chosen.cend(), [](const QString &path) {
                return QFileInfo::exists(path);
            })) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

void VLFilesOpenPanel::setNextFileNames(const QStringList &paths)
{
    nextFileNames() = paths;
}

void VLFilesOpenPanel::beginSheetModalForWindow(QWidget *window, CompletionHandler completion)
{
    // The exchange empties the queue, so the paths answer one request only. An empty queued list
    // gives `false` and no URLs.
    if (std::optional<QStringList> answer = std::exchange(nextFileNames(), std::nullopt)) {
        QList<QUrl> urls;
        for (const QString &path : std::as_const(*answer))
            urls << QUrl::fromLocalFile(path);
        // Deferred with a zero timer, so the completion runs later, as it would after a panel,
        // never inside this call.
        QTimer::singleShot(0, [completion = std::move(completion), urls] {
            if (completion)
                completion(!urls.isEmpty(), urls);
        });
        return;
    }
    auto *panel = new Panel(window);
    VLSheetRegistry::instance().beginSheet(
        window, panel, [completion = std::move(completion)](QDialog *sheet, int result) {
            QList<QUrl> urls;
            // A cancelled panel gives no URLs and `false`.
            if (result == QDialog::Accepted) {
                for (const QString &path : static_cast<QFileDialog *>(sheet)->selectedFiles())
                    urls << QUrl::fromLocalFile(path);
            }
            if (completion)
                completion(result == QDialog::Accepted && !urls.isEmpty(), urls);
        });
}
