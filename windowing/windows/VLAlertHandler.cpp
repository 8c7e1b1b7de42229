#include "windowing/windows/VLAlertHandler.h"

#include "windowing/windows/VLSheetRegistry.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QQueue>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

struct HandlerState
{
    QPointer<QWidget> mainWindow;
    QQueue<int> nextAnswers;
    std::optional<VLAlert> lastAlert;
};

HandlerState &state()
{
    static HandlerState s;
    return s;
}

QMessageBox *makeMessageBox(QWidget *parent, const VLAlert &alert, QHash<QAbstractButton *, int> &codes)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(alert.icon());
    box->setText(alert.messageText());
    box->setInformativeText(alert.informativeText());
    // Plain text only: item names come from the file system and must not be read as markup.
    box->setTextFormat(Qt::PlainText);
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QCoreApplication::applicationName());
    const std::optional<int> escapeCode = alert.escapeReturnCode();
    // The button box makes its first accepting button the default when there is none.
    const auto firstRole = alert.hasDefaultButton() ? QMessageBox::AcceptRole : QMessageBox::ActionRole;
    bool first = true;
    for (const VLAlert::Button &button : alert.buttons()) {
        const auto role = first                                       ? firstRole
                          : button.returnCode == VLAlert::otherReturn ? QMessageBox::RejectRole
                                                                      : QMessageBox::DestructiveRole;
        QPushButton *pushButton = box->addButton(button.title, role);
        codes.insert(pushButton, button.returnCode);
        if (first && alert.hasDefaultButton())
            box->setDefaultButton(pushButton);
        // Nor may Return press whichever button has the focus.
        if (!alert.hasDefaultButton())
            pushButton->setAutoDefault(false);
        if (escapeCode && *escapeCode == button.returnCode)
            box->setEscapeButton(pushButton);
        first = false;
    }
    // With several buttons and none that cancels, no button has the reject role, so Escape
    // picks none of them (the platform's alerts behave the same).
    return box;
}

} // namespace

struct VLAlertHandler::Sheet::State
{
    QPointer<QMessageBox> box; // null for an alert a test answers
    bool ended = false;
};

bool VLAlertHandler::Sheet::isPending() const
{
    return m_state && !m_state->ended;
}

void VLAlertHandler::Sheet::withdraw()
{
    if (!isPending())
        return;
    m_state->ended = true;
    if (m_state->box)
        VLSheetRegistry::instance().withdrawSheet(m_state->box);
}

VLAlertHandler::Sheet VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(QWidget *window,
                                                                                         const VLAlert &alert,
                                                                                         CompletionHandler completion)
{
    HandlerState &s = state();
    s.lastAlert = alert;
    if (!window)
        window = s.mainWindow;

    auto sheet = std::make_shared<Sheet::State>();
    // An alert is answered once, and a withdrawn one never.
    auto answer = [sheet, completion = std::move(completion)](int returnCode) {
        if (std::exchange(sheet->ended, true))
            return;
        if (completion)
            completion(returnCode);
    };

    if (!s.nextAnswers.isEmpty()) {
        const int next = s.nextAnswers.dequeue();
        QTimer::singleShot(0, [answer = std::move(answer), next] { answer(next); });
        return Sheet(sheet);
    }

    QHash<QAbstractButton *, int> codes;
    QMessageBox *box = makeMessageBox(window ? window->window() : nullptr, alert, codes);
    sheet->box = box;
    // A box that ends without a click (its window went away) answers as Escape would.
    const int unclickedCode = alert.escapeReturnCode().value_or(alert.buttons().value(0).returnCode);
    VLSheetRegistry::instance().beginSheet(window, box,
                                           [codes, unclickedCode, answer = std::move(answer)](QDialog *dialog, int) {
                                               auto *messageBox = static_cast<QMessageBox *>(dialog);
                                               answer(codes.value(messageBox->clickedButton(), unclickedCode));
                                           });
    return Sheet(sheet);
}

bool VLAlertHandler::isSheetOpen(QWidget *window)
{
    return VLSheetRegistry::instance().isSheetOpen(window ? window : state().mainWindow.data());
}

QMessageBox *VLAlertHandler::currentAlert(QWidget *window)
{
    return qobject_cast<QMessageBox *>(
        VLSheetRegistry::instance().currentSheet(window ? window : state().mainWindow.data()));
}

void VLAlertHandler::setMainWindow(QWidget *window)
{
    state().mainWindow = window;
}

QWidget *VLAlertHandler::mainWindow()
{
    return state().mainWindow;
}

void VLAlertHandler::setNextAnswer(int returnCode)
{
    state().nextAnswers.enqueue(returnCode);
}

std::optional<VLAlert> VLAlertHandler::lastAlert()
{
    return state().lastAlert;
}

void VLAlertHandler::clearLastAlert()
{
    state().lastAlert.reset();
}
