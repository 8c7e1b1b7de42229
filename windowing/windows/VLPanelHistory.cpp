#include "windowing/windows/VLPanelHistory.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace {

// Where Qt's widget file dialog reads and writes its state.
const QString toolkitOrganization = QStringLiteral("QtProject");
const QString fileDialogGroup = QStringLiteral("FileDialog");

QStringList &history()
{
    static QStringList folders;
    return folders;
}

// The toolkit's file dialog settings as they stand: absent when the group is not there.
struct ToolkitState
{
    bool fileExisted = false;
    std::optional<QVariantMap> group;
};

ToolkitState readToolkitState()
{
    QSettings settings(QSettings::UserScope, toolkitOrganization);
    ToolkitState state;
    state.fileExisted = QFile::exists(settings.fileName());
    if (!settings.childGroups().contains(fileDialogGroup))
        return state;
    settings.beginGroup(fileDialogGroup);
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    state.group = values;
    return state;
}

// Every key of the group goes back, not only those that name folders today: whatever a dialog
// wrote of this session does not outlive it.
void restoreToolkitState(const ToolkitState &state)
{
    QString fileName;
    bool empty = false;
    {
        QSettings settings(QSettings::UserScope, toolkitOrganization);
        settings.remove(fileDialogGroup);
        if (state.group) {
            settings.beginGroup(fileDialogGroup);
            for (auto it = state.group->cbegin(); it != state.group->cend(); ++it)
                settings.setValue(it.key(), it.value());
            settings.endGroup();
        }
        settings.sync();
        fileName = settings.fileName();
        empty = settings.allKeys().isEmpty();
    }
    if (!state.fileExisted && empty)
        QFile::remove(fileName);
}

} // namespace

void VLPanelHistory::keepForSession(QFileDialog *panel)
{
    // The dialog has read the toolkit's settings while it was made, and writes them only when
    // it is destroyed: what is there now is what was there before it.
    const ToolkitState before = readToolkitState();
    // The history it read belongs to other programs' panels (or to earlier versions of this one).
    panel->setHistory(history());
    QObject::connect(panel, &QDialog::finished, panel, [panel](int) {
        // As many as Qt's own panel takes back from its settings.
        constexpr qsizetype kept = 5;
        const QStringList visited = panel->history();
        QStringList latest;
        for (auto it = visited.crbegin(); it != visited.crend() && latest.size() < kept; ++it) {
            if (!latest.contains(*it))
                latest.prepend(*it);
        }
        history() = latest;
    });
    // Emitted by the widget's own destructor, after the file dialog's has written its settings.
    QObject::connect(panel, &QObject::destroyed, QCoreApplication::instance(),
                     [before] { restoreToolkitState(before); });
}
