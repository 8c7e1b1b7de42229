#pragma once

#include "controls/VLDragSourceViewDelegate.h"
#include "platform/view/VLKeyBindings.h"
#include "screens/VLTransporter.h"
#include "windowing/navigation/VLTitledViewController.h"
#include "windowing/windows/VLTerminator.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class SWAnalyticsTracker;
class VLDragSourceView;
class VLTerminatorProxy;

// What the two result screens share: a result waiting in its work folder, shown with its name
// and size, that the user saves, drags out or previews. Until it is saved, starting over and
// quitting ask first (Save / Don't Save / Cancel), and the save they offer moves the result
// before the screen goes on, because the work folder is emptied later.
//
// Transfers the screen started are cancelled and waited for before it starts over or lets a
// quit through, and when it goes; none reports to the screen after that. Once the screen has
// gone, the result is done with (saved elsewhere or discarded), and its work folder is emptied
// in the background, unless another program may still be reading from it.
class VLResultViewController : public VLTitledViewController,
                               public VLTerminator,
                               public VLDragSourceViewDelegate,
                               public VLTransporterDelegate,
                               public platform::VLKeyBindingClient
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VLResultViewController)

public:
    // What sets one result screen apart: how its result leaves by a drag, and what it reports.
    struct Traits
    {
        VLDragOperation dragOperation = VLDragOperationNone;
        QString screenView;          // the screen view sent on appearing
        QString savedStartOverLabel; // the label of "Start Over" with the result saved
        QString leftStartOverLabel;  // ... with the result left behind ("Don't Save")
        QString dragOutAction;       // the action of the event that ends every drag
        QString logTag;              // the start of the screen's log lines
    };

    ~VLResultViewController() override;

    // How long the screen's end waits for its transfers to stop.
    static constexpr std::chrono::milliseconds transferStopBound{10000};

    // Where events go; the flow screens' tracker unless a test gives another.
    void setAnalyticsTracker(SWAnalyticsTracker *tracker) { m_tracker = tracker; }

    // The views, once loaded.
    virtual QLabel *sizeField() const = 0;
    virtual VLDragSourceView *dragSourceView() const = 0;

public slots:
    // Start Over (and Escape).
    void cancelOperation();

public:
    // Space: the preview window of the result, shown or closed.
    virtual void toggleQuickLookAction();
    void toggleQuickLook();

    // VLTerminator: asks before a quit while the result is unsaved.
    bool shouldDelayTerminationForTerminator(VLTerminatorProxy *proxy) override;

    // platform::VLKeyBindingClient: Return is the screen's own, Space previews, Escape starts
    // over.
    void insertText(const QString &text) override;
    void doCommandBySelector(platform::Command command) override;
    virtual void insertNewline() = 0;

    // VLDragSourceViewDelegate: the end of every drag is reported, also of a cancelled one.
    Callbacks answeredDragSourceViewCallbacks() const override;
    void dragSourceViewDidFinishWithURLOperation(VLDragSourceView *view, const std::optional<QUrl> &url,
                                                 VLDragOperation operation) override;
    // A drop target's copy runs as the other transfers do: in the background, with the progress
    // window and its Stop.
    void dragSourceViewCopyItemToURL(VLDragSourceView *view, const QUrl &source, const QUrl &destination,
                                     std::function<void(bool copied)> done) override;

    // VLTransporterDelegate (may arrive on a background thread)
    void transporterDidFinishTransportationWithURL(VLTransporter *transporter, const QUrl &url) override;
    void transporterDidFailedTransportationWithURL(VLTransporter *transporter, const QUrl &url) override;

protected:
    VLResultViewController(const QUrl &resultURL, Traits traits, QObject *parent);

    // Where the result is now.
    QUrl resultURL() const { return m_resultURL; }
    void setResultURL(const QUrl &url) { m_resultURL = url; }
    QString resultFileName() const;

    SWAnalyticsTracker &tracker() const;
    QWidget *window();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The arrival: the sound, then `target`'s `property` slides to `resting`, and later the
    // icon, resting at `iconResting` by then, wiggles now and then to invite a drag.
    static void playArrival(QObject *target, const QString &property, const QVariant &resting, QWidget *icon,
                            const QRectF &iconResting);

    // A save panel proposing the name and extension; `chosen` gets the place on OK. A cancelled
    // panel abandons the save the tag stands for.
    void askWhereToSave(const QString &name, const QString &extension, quint64 tag,
                        std::function<void(const QUrl &)> chosen);
    // A transporter that reports to this screen and is stopped with its others.
    std::shared_ptr<VLTransporter> makeTransporter(quint64 tag);
    // One that someone else made for this screen (a sharing service's).
    void keepTransfer(const std::shared_ptr<VLTransporter> &transporter);
    // Cancels every transfer of the screen; none reports to it after that.
    void stopTransfers();
    // The same at the screen's end, which waits (bounded) for them: nobody is left to be told.
    void stopTransfersAndWait();
    // Another program (a file manager still moving or copying the result) may read the result
    // after the screen has gone: its work folder then waits for the quit's or the next launch's
    // clean.
    void setResultInUseOutside(bool inUse) { m_resultInUseOutside = inUse; }
    // Whether a transfer of the screen, cancelled or not, still runs.
    bool hasRunningTransfers() const;

    virtual bool isResultSaved() const = 0;
    // The extension the save before leaving proposes.
    virtual QString resultExtension() const = 0;
    // Starts the move of the save before leaving.
    virtual void moveResult(VLTransporter &transporter, const QUrl &destination) = 0;
    // A transfer of this screen has put the result (or a copy) at url; the tag says which save.
    virtual void transferSaved(quint64 tag, const QUrl &url) = 0;
    // A transfer failed; the transporter has shown why.
    virtual void transferFailed(quint64 tag) { Q_UNUSED(tag) }
    // A drag that the destination took. url is the folder the result landed in, known only when
    // this program saved it there itself (the direct-save protocol) and the save ended whole; a
    // copy that another program makes from the file's URI is out of sight and may never happen.
    virtual void resultDragged(const std::optional<QUrl> &url) = 0;

private:
    enum class Leaving { StartOver, Quit };
    // Stops the transfers and calls `then` on the main thread once none of the screen's runs any
    // more (a cancelled one has then removed what it wrote), without holding the window
    // meanwhile. A start over with nothing to wait for goes on at once.
    void leaveAfterStoppingTransfers(std::function<void()> then, Leaving leaving);
    void waitForStoppingTransfers();
    void transfersMayHaveStopped();
    void saveBeforeLeaving(quint64 tag);
    void startOver();
    void quitAgain();
    // A save the tag asked for did not happen (panel cancelled, transfer failed).
    void saveAbandoned(quint64 tag);
    // The quit machine that asked this screen's question (the shared one when none did).
    VLTerminatorProxy *askingProxy() const;

    // Empties the result's work folder in the background, when nothing may still read from it.
    void emptyWorkFolder();

    QUrl m_resultURL;
    // The name of the result's work folder in the work-folder area; empty outside it.
    const QString m_workFolder;
    bool m_resultInUseOutside = false;
    // A transfer that did not stop in time may still read from the work folder.
    bool m_transferOutlived = false;
    const Traits m_traits;
    bool m_transfersStopped = false;
    QPointer<VLTerminatorProxy> m_askingProxy;
    SWAnalyticsTracker *m_tracker = nullptr;
    QList<std::shared_ptr<VLTransporter>> m_transporters;
    // Cancelled transfers that may still be removing what they wrote.
    QList<std::shared_ptr<VLTransporter>> m_stopping;
    // What waits for them: a start over, a quit going on.
    QList<std::function<void()>> m_leavings;
    // The copies drop targets asked for; each answers its drag once.
    class DragOutCopy;
    QList<std::shared_ptr<DragOutCopy>> m_dragOutCopies;
    // Set when the screen goes: the measuring of the result's size ends early.
    std::shared_ptr<std::atomic<bool>> m_sizingStopped = std::make_shared<std::atomic<bool>>(false);
};
