#include "platform/view/DirectSave.h"

#include "platform/core/Log.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>

#ifdef VAULTINE_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace platform {

#ifdef VAULTINE_HAVE_XCB

namespace {

// A target that takes the drop asks for the save at once; one that says nothing for this long
// is not going to.
constexpr int kTargetSilenceMs = 3000;

// The local file a target named, or nothing when the URI names another machine (empty path) or
// is no file URI at all (nullopt).
std::optional<QString> localPathOfTargetURI(const QByteArray &value)
{
    const QUrl url = QUrl::fromEncoded(value.trimmed());
    if (!url.isValid() || url.scheme() != u"file")
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0
        && host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return QString();
    QUrl local = url;
    local.setHost(QString());
    return local.toLocalFile();
}

xcb_connection_t *x11Connection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

// A target's conversion of the drag's selection to the direct-save type: whom to answer, where.
struct DirectSaveOffer::SaveRequest
{
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t target = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
};

// Sees the target's XdndFinished before Qt handles it: however the target took the drop, it is
// over then. Takes the target's request for the save away from Qt, which would answer it at once:
// a selection owner may answer a conversion whenever it is ready, and this one answers once the
// save has ended.
struct DirectSaveOffer::X11State final : QAbstractNativeEventFilter
{
    DirectSaveOffer *offer = nullptr;
    xcb_connection_t *connection = nullptr;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t textPlain = XCB_ATOM_NONE;
    xcb_atom_t finishedMessage = XCB_ATOM_NONE;
    xcb_window_t sourceWindow = XCB_WINDOW_NONE;
    bool finished = false;
    QPointer<QEventLoop> waitLoop;
    // Requests that wait for the running save.
    std::vector<SaveRequest> waiting;

    X11State() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~X11State() override
    {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }
    Q_DISABLE_COPY_MOVE(X11State)

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        Q_UNUSED(result)
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
            if (!offer || sourceWindow == XCB_WINDOW_NONE || request->owner != sourceWindow
                || request->selection != selection || request->target != property)
                return false;
            offer->takeSaveRequest({request->requestor, request->selection, request->target,
                                    // An old client names no property; the target's name is used.
                                    request->property != XCB_ATOM_NONE ? request->property : request->target,
                                    request->time});
            return true;
        }
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (client->type == finishedMessage && client->window == sourceWindow && sourceWindow != XCB_WINDOW_NONE) {
            finished = true;
            // A target that stops waiting for a running save does not end it: the wait lasts as
            // long as the save, so that the source hears how it ended.
            if (waitLoop && !(offer && offer->m_saving))
                waitLoop->quit();
        }
        return false;
    }

    // The property's current value on the source window, as the target left it.
    QByteArray readProperty() const
    {
        const auto cookie = xcb_get_property(connection, 0, sourceWindow, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
        QByteArray value;
        if (reply && reply->format == 8)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }
};

std::shared_ptr<DirectSaveOffer> DirectSaveOffer::create(const QString &fileName, Saver saver)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || fileName.isEmpty() || !saver)
        return nullptr;
    auto x11 = std::make_unique<X11State>();
    x11->connection = connection;
    x11->selection = internAtom(connection, "XdndSelection");
    x11->property = internAtom(connection, "XdndDirectSave0");
    x11->textPlain = internAtom(connection, "text/plain");
    x11->finishedMessage = internAtom(connection, "XdndFinished");
    if (x11->selection == XCB_ATOM_NONE || x11->property == XCB_ATOM_NONE)
        return nullptr;
    auto offer = std::shared_ptr<DirectSaveOffer>(new DirectSaveOffer(fileName, std::move(saver), std::move(x11)));
    offer->m_x11->offer = offer.get();
    return offer;
}

void DirectSaveOffer::dragStarted()
{
    if (m_closed || m_x11->sourceWindow != XCB_WINDOW_NONE)
        return;
    // Qt names its own drag window in XdndEnter and makes it the owner of the drag selection as
    // the drag starts; the target reads the property there.
    xcb_connection_t *connection = m_x11->connection;
    const auto cookie = xcb_get_selection_owner(connection, m_x11->selection);
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(connection, cookie, nullptr);
    m_x11->sourceWindow = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    if (m_x11->sourceWindow == XCB_WINDOW_NONE)
        return;
    const QByteArray name = m_fileName.toUtf8();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_x11->sourceWindow, m_x11->property, m_x11->textPlain, 8,
                        static_cast<uint32_t>(name.size()), name.constData());
    xcb_flush(connection);
}

QByteArray DirectSaveOffer::answerSaveRequest() const
{
    return m_answer.value_or(QByteArrayLiteral("E"));
}

void DirectSaveOffer::takeSaveRequest(const SaveRequest &request)
{
    // A target may ask more than once; the item is saved once, and every request is answered.
    if (m_answer) {
        reply(request);
        return;
    }
    m_x11->waiting.push_back(request);
    if (m_saving)
        return;
    if (m_closed) {
        m_answer = QByteArrayLiteral("E");
        saveEnded(QString(), false);
        return;
    }

    const QByteArray named = m_x11->readProperty();
    const std::optional<QString> path = localPathOfTargetURI(named);
    if (path && path->isEmpty()) {
        m_answer = QByteArrayLiteral("F");
        saveEnded(QString(), false);
        return;
    }
    const QFileInfo destination(path.value_or(QString()));
    const QString name = destination.fileName();
    const bool usable = path && QDir::isAbsolutePath(*path) && !name.isEmpty() && name != u"." && name != u".."
                        && destination.absoluteDir().exists();
    if (!usable) {
        log(QStringLiteral("[Drag]: The drop target's place could not take the item: %1")
                .arg(QString::fromUtf8(named)));
        saveEnded(QString(), false);
        return;
    }
    m_saving = true;
    // The silence is over: the wait goes on with every event while the save runs.
    if (m_x11->waitLoop)
        m_x11->waitLoop->quit();
    const QString cleaned = QDir::cleanPath(*path);
    const std::weak_ptr<DirectSaveOffer> self = weak_from_this();
    // Held while it runs: close() lets go of the offer's own.
    const Saver saver = m_saver;
    saver(cleaned, [self, cleaned](bool saved) {
        if (const std::shared_ptr<DirectSaveOffer> live = self.lock())
            live->saveEnded(cleaned, saved);
    });
}

void DirectSaveOffer::saveEnded(const QString &path, bool saved)
{
    m_saving = false;
    if (saved) {
        m_savedURL = QUrl::fromLocalFile(path);
        m_answer = QByteArrayLiteral("S");
    } else if (!m_answer) {
        if (!path.isEmpty())
            log(QStringLiteral("[Drag]: The item could not be saved where the drop target said: %1").arg(path));
        m_answer = QByteArrayLiteral("E");
    }
    for (const SaveRequest &request : std::exchange(m_x11->waiting, {}))
        reply(request);
    if (m_x11->waitLoop)
        m_x11->waitLoop->quit();
}

void DirectSaveOffer::reply(const SaveRequest &request) const
{
    const QByteArray answer = answerSaveRequest();
    xcb_connection_t *connection = m_x11->connection;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                        static_cast<uint32_t>(answer.size()), answer.constData());
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_flush(connection);
}

void DirectSaveOffer::waitForTarget()
{
    if (m_closed || m_x11->sourceWindow == XCB_WINDOW_NONE)
        return;
    if (!m_saving && !m_answer && !m_x11->finished) {
        // Input waits, so that no second drag or click starts while this one is being finished.
        QEventLoop loop;
        m_x11->waitLoop = &loop;
        QTimer::singleShot(kTargetSilenceMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_x11->waitLoop = nullptr;
    }
    // However long the save runs, it ends before the drag does, also for a target that has
    // stopped waiting; its progress and its Stop are in a window of their own, so every event
    // goes on.
    while (m_saving) {
        QEventLoop loop;
        m_x11->waitLoop = &loop;
        loop.exec();
        m_x11->waitLoop = nullptr;
    }
}

void DirectSaveOffer::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_saver = {};
    if (m_x11->sourceWindow != XCB_WINDOW_NONE) {
        xcb_delete_property(m_x11->connection, m_x11->sourceWindow, m_x11->property);
        xcb_flush(m_x11->connection);
    }
}

#else

struct DirectSaveOffer::X11State
{
};

std::shared_ptr<DirectSaveOffer> DirectSaveOffer::create(const QString &fileName, Saver saver)
{
    Q_UNUSED(fileName)
    Q_UNUSED(saver)
    return nullptr;
}

void DirectSaveOffer::dragStarted()
{
}

QByteArray DirectSaveOffer::answerSaveRequest() const
{
    return QByteArrayLiteral("E");
}

void DirectSaveOffer::waitForTarget()
{
}

void DirectSaveOffer::close()
{
    m_closed = true;
}

#endif

DirectSaveOffer::DirectSaveOffer(const QString &fileName, Saver saver, std::unique_ptr<X11State> x11)
    : m_fileName(fileName)
    , m_saver(std::move(saver))
    , m_x11(std::move(x11))
{
}

DirectSaveOffer::~DirectSaveOffer()
{
    close();
}

} // namespace platform
