/*
 * Runs a modal folder chooser for the drive access controller. run, installed as the controller's
 * panel runner, opens a VLAccessPanel and waits in a local event loop until the panel finishes or
 * is destroyed. The panel refuses to close on OK unless exactly one folder is chosen and the
 * caller's predicate allows it. setNextPanelAnswer stores one callback that the next run calls on
 * its panel once the loop has started, and that callback is then cleared.
 */
#include "windowing/windows/VLAccessPanel.h"

#include "engine/access/VLDriveAccessController.h"
#include "windowing/windows/VLPanelHistory.h"

#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

std::function<void(QFileDialog *)> &nextPanelAnswer()
{
    // Holds at most one pending answer; run takes it with std::exchange, so it applies to one
    // panel only.
    static std::function<void(QFileDialog *)> answer;
    return answer;
}

} // namespace

VLAccessPanel::VLAccessPanel(std::function<bool(const QUrl &url)> shouldEnableURL, QWidget *parent)
    : QFileDialog(parent)
    , m_shouldEnableURL(std::move(shouldEnableURL))
{
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Window-modal over its parent, so other windows stay usable; without a parent it blocks the
    // whole application.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    VLPanelHistory::keepForSession(this);
}

void VLAccessPanel::accept()
{
    const QStringList chosen = selectedFiles();
    // The path is cleaned before the check, so /a/b/../c is judged as /a/c; zero selections or
    // several selections are refused as well.
    if (chosen.size() != 1 || !m_shouldEnableURL(QUrl::fromLocalFile(QDir::cleanPath(chosen.first()))))
        return; // stays open until an allowed folder is confirmed or the panel is cancelled
    QFileDialog::accept();
}

void VLAccessPanel::install()
{
    VLDriveAccessController::setPanelRunner(&VLAccessPanel::run);
}

std::optional<QString> VLAccessPanel::run(QWidget *window, const QString &directory,
                                          const std::function<bool(const QUrl &url)> &shouldEnableURL)
{
    // The panel belongs to the window; the window may go while the panel waits (the run ends,
    // the screen is torn down), and then the request ends as a cancelled one.
    auto *panel = new VLAccessPanel(shouldEnableURL, window);
    const QPointer<VLAccessPanel> alive(panel);
    if (!directory.isEmpty())
        panel->setDirectory(directory);

    std::optional<QString> chosen;
    QEventLoop loop;
    connect(panel, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(panel, &QDialog::finished, &loop, [&, panel](int response) {
        // An accepted panel with no selection gives an empty string, not nullopt; a rejected panel
        // leaves chosen empty.
        if (response == QDialog::Accepted)
            chosen = panel->selectedFiles().value(0);
        loop.quit();
    });
    panel->open();
    if (auto answer = std::exchange(nextPanelAnswer(), {}))
        QTimer::singleShot(0, panel, [alive, answer = std::move(answer)] {
            if (alive)
                answer(alive.data());
        });
    loop.exec();
    // If the panel was destroyed while waiting, alive is null here and deleting null does nothing.
    delete alive.data();
    return chosen;
}

void VLAccessPanel::setNextPanelAnswer(std::function<void(QFileDialog *panel)> answer)
{
    nextPanelAnswer() = std::move(answer);
}
