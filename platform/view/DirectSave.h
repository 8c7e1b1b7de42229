#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// A drag's part in the X direct-save protocol (XdndDirectSave0): a drop target that takes part
// names the file it wants, and the source writes the dragged item there itself, so the source
// learns where the item went. Where the desktop is not X11 nothing is offered.
class DirectSaveOffer final : public std::enable_shared_from_this<DirectSaveOffer>
{
public:
    // Starts saving the dragged item at a local path where nothing is yet and calls done once, on
    // the main thread, with whether the item is there. The save may take long (a copy to another
    // file system): the target's answer waits for it, the interface does not.
    using Saver = std::function<void(const QString &path, std::function<void(bool saved)> done)>;

    // The drag's data format that offers the protocol; the target asks the source to convert the
    // drag's selection to it once it has named the file.
    static inline const QString mimeFormat = QStringLiteral("XdndDirectSave0");

    // The offer for a drag of an item called fileName; null where the desktop has no such
    // protocol.
    static std::shared_ptr<DirectSaveOffer> create(const QString &fileName, Saver saver);
    ~DirectSaveOffer();
    Q_DISABLE_COPY_MOVE(DirectSaveOffer)

    // The drag has begun and its selection has an owner: the file name goes on the drag's source
    // window, where a target reads it.
    void dragStarted();
    // The target's request for the save is taken from the display connection before Qt sees it,
    // and answered once the save has ended: "S" when the item is saved where the target said, "F"
    // when that place is not on this machine (the target then fetches the data itself), "E"
    // otherwise. A request that reaches the drag's data instead gets the answer known so far.
    QByteArray answerSaveRequest() const;
    // After a drop: runs the event loop until the target has had its answer or has finished the
    // drop another way, or has said nothing for a while. A save the target asked for is waited
    // for to its end, also when the target stops waiting meanwhile; while it runs the loop takes
    // every event, so the save's own window answers the user.
    void waitForTarget();
    // Whether a save the target asked for is running.
    bool isSaving() const { return m_saving; }
    // The target asked for the save and it did not happen: nothing landed there (the target
    // fetches nothing itself after "E").
    bool saveFailed() const { return m_answer == QByteArrayLiteral("E"); }
    // Ends the offer: later requests are refused and the name leaves the source window.
    void close();

    // The item's new place, once saved.
    std::optional<QUrl> savedURL() const { return m_savedURL; }

private:
    struct X11State;
    struct SaveRequest;
    DirectSaveOffer(const QString &fileName, Saver saver, std::unique_ptr<X11State> x11);
    // A request of the target's, in the display's order.
    void takeSaveRequest(const SaveRequest &request);
    void saveEnded(const QString &path, bool saved);
    void reply(const SaveRequest &request) const;

    QString m_fileName;
    Saver m_saver;
    std::unique_ptr<X11State> m_x11;
    std::optional<QUrl> m_savedURL;
    std::optional<QByteArray> m_answer;
    bool m_saving = false;
    bool m_closed = false;
};

} // namespace platform
