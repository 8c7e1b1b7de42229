/*
 * Keeps the Tab order of a window's screens. The window's root controller is stored as a weak
 * pointer in a dynamic property, and two tests decide whether a view may take the focus or join
 * the Tab loop. On each Tab press the loop is rebuilt from the focus chains of the active
 * controller's key-view roots, turned to begin at that controller's first responder, and stepped
 * from the focused view. vlTeachResponderChainControllers hands the loop step, the
 * controller-to-parent link and the view-to-controller lookup to vlSetResponderControllers, once
 * per process.
 */
#include "windowing/navigation/VLKeyViewLoop.h"

#include "platform/desktop/Beep.h"
#include "windowing/navigation/VLViewController.h"
#include "windowing/navigation/VLWindowPresentation.h"

#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

constexpr char kRootViewControllerProperty[] = "vl_rootViewController";

// Explicitly hidden, itself or an ancestor below its window.
bool isHiddenInTree(const QWidget *view)
{
    // The walk stops at the window, so only the view and its ancestors below the window are
    // checked; the window's own hidden state does not count.
    for (const QWidget *w = view; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->isHidden())
            return true;
    }
    return false;
}

bool isInside(const QWidget *view, const QWidget *root)
{
    // A root is never inside itself, so the focus-chain walk from a key root leaves that root out.
    return root && view != root && root->isAncestorOf(view);
}

Qt::FocusPolicy tabFocusFlag()
{
    // Without full keyboard access a view must take both Tab and click focus, because StrongFocus
    // includes TabFocus and ClickFocus; a TabFocus-only view then fails the (policy & flag) ==
    // flag test.
    return vlFullKeyboardAccess() ? Qt::TabFocus : Qt::StrongFocus;
}

} // namespace

void vlSetRootViewController(QWidget *window, VLViewController *controller)
{
    // Kept as a QPointer, so once the controller is destroyed the property reads back as null
    // rather than a dangling pointer.
    if (window)
        window->setProperty(kRootViewControllerProperty, QVariant::fromValue(QPointer<QObject>(controller)));
}

VLViewController *vlRootViewController(const QWidget *window)
{
    if (!window)
        return nullptr;
    // qobject_cast gives null both for a destroyed controller and for a stored object of another
    // class.
    return qobject_cast<VLViewController *>(window->property(kRootViewControllerProperty).value<QPointer<QObject>>());
}

bool vlFullKeyboardAccess()
{
    return QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls;
}

bool vlAcceptsFirstResponder(const QWidget *view)
{
    if (!view)
        return false;
    if (view->isEnabled() && view->focusPolicy() != Qt::NoFocus)
        return true;
    // A view that cannot take focus still accepts when it is a controller's view and that
    // controller has no valid initial first responder.
    if (const VLViewController *controller = VLViewController::viewController(view))
        return !controller->hasValidInitialFirstResponder();
    return false;
}

bool vlCanBecomeKeyView(const QWidget *view)
{
    if (!view)
        return false;
    const Qt::FocusPolicy flag = tabFocusFlag();
    // Unlike vlAcceptsFirstResponder, this also requires the view not to be hidden and to carry
    // the Tab flag from tabFocusFlag.
    if (view->isEnabled() && !isHiddenInTree(view) && (view->focusPolicy() & flag) == flag)
        return true;
    if (const VLViewController *controller = VLViewController::viewController(view))
        return !controller->hasValidInitialFirstResponder();
    return false;
}

namespace {

bool selectNextKeyViewOfLoop(QWidget *window, bool forward)
{
    // A controller presented over the window holds the loop while it is shown.
    const QList<VLViewControllerPtr> presented = vlPresentedViewControllers(window);
    // The last presented controller, when there is one, owns the loop; otherwise the root
    // controller does, and with neither the step is declined.
    VLViewController *root = presented.isEmpty() ? vlRootViewController(window) : presented.last().data();
    if (!root)
        return false;

    // The loop: every key view inside the roots, in focus-chain order, the view's before the
    // overlay's.
    const Qt::FocusPolicy flag = tabFocusFlag();
    QList<QWidget *> loop;
    for (QWidget *keyRoot : root->keyViewRoots()) {
        if (!keyRoot)
            continue;
        QWidget *w = keyRoot;
        // Each root's chain is followed until it returns to the root or ends; a view with a focus
        // proxy is skipped, and a view reached from two roots is kept once, at its first place.
        do {
            w = w->nextInFocusChain();
            if (isInside(w, keyRoot) && !w->focusProxy() && w->isEnabled() && !isHiddenInTree(w)
                && (w->focusPolicy() & flag) == flag && !loop.contains(w))
                loop.append(w);
        } while (w && w != keyRoot);
    }

    // The loop begins at the screen's first responder, so tabbing past the last control comes
    // back to it having passed every control once, those laid out before it included.
    const qsizetype start = loop.indexOf(root->firstValidResponder());
    // Example: loop [A, B, C] with first responder B becomes [B, C, A]; a first responder outside
    // the loop (index -1) or already first leaves the order unchanged.
    if (start > 0)
        std::rotate(loop.begin(), loop.begin() + start, loop.end());

    QWidget *current = window->focusWidget();
    qsizetype index = -1;
    for (qsizetype i = 0; i < loop.size(); ++i) {
        // Focus on a child of a loop member, such as the editor inside a compound control, counts
        // as focus on that member.
        if (loop.at(i) == current || loop.at(i)->isAncestorOf(current)) {
            index = i;
            break;
        }
    }
    QWidget *next = nullptr;
    // With no focused member, forward starts at the first entry and backward at the last.
    if (index < 0) {
        if (!loop.isEmpty())
            next = forward ? loop.first() : loop.last();
    } else {
        const qsizetype step = forward ? index + 1 : index - 1;
        // Going forward past the last entry leaves next null and falls through to the wrap below.
        if (step >= 0 && step < loop.size())
            next = loop.at(step);
        else if (!forward)
            next = loop.last(); // backwards the loop is simply circular
    }
    if (next) {
        next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    // Forward wrap goes to the first responder rather than loop.first(), so it also reaches a
    // first responder that is not in the loop, such as a controller's own view; from [B, C, A]
    // with focus on A, Tab lands on B. An empty loop ends here too.
    QWidget *wrapped = root->firstValidResponder();
    if (!wrapped)
        return true;
    if (wrapped == current && VLViewController::viewController(wrapped))
        platform::beep(); // nothing in the loop but the screen itself
    wrapped->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool followingController(const QObject *responder, QObject **following)
{
    const auto *controller = qobject_cast<const VLViewController *>(responder);
    // False means the responder is not a controller, so this function gives no answer for it.
    if (!controller)
        return false;
    // The view is read only when it is already loaded; an unloaded or top-level view gives a null
    // following responder, while true still reports that a controller was handled.
    QWidget *view = const_cast<VLViewController *>(controller)->isViewLoaded()
                        ? const_cast<VLViewController *>(controller)->view()
                        : nullptr;
    *following = view && !view->isWindow() ? view->parentWidget() : nullptr;
    return true;
}

QObject *controllerOfView(const QWidget *view)
{
    return VLViewController::viewController(view);
}

} // namespace

void vlTeachResponderChainControllers()
{
    // The static's initializer runs on the first call only, so later calls register nothing again.
    static const bool taught = [] {
        vlSetResponderControllers({followingController, controllerOfView, selectNextKeyViewOfLoop});
        return true;
    }();
    Q_UNUSED(taught)
}
