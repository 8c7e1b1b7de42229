#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The keys of a secondary window (About, Preferences): Escape and Ctrl+W close it, Return and
// Enter press the button that has the focus, as Space would. Only keys that no control inside
// the window took reach it, so a field or a menu keeps its own Return and Escape.
class VLSecondaryWindowKeys final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VLSecondaryWindowKeys)

public:
    // Lives as long as the window.
    static void install(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit VLSecondaryWindowKeys(QWidget *window);
    void pressFocusedButton();

    QPointer<QWidget> m_window;
};
