#include "tests/companion/LocalHttpServer.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>
#include <utility>

namespace {

// A status without its own phrase, such as 503, gets the generic word Status.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The head ends with the last header line's \r\n; splitting on \n and trimming removes the \r. For
// GET /a?b=1 HTTP/1.1 this gives path /a and query b=1. Missing parts come back empty through
// value().
LocalHttpServer::Request parse(const QByteArray &head)
{
    LocalHttpServer::Request request;
    request.raw = head;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or with one at the start, are ignored; a repeated name keeps its
        // last value, since insert replaces.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return request;
}

} // namespace

class LocalHttpServer::Engine final : public QObject
{
public:
    // The engine gets no QObject parent, which moveToThread requires; the owner pointer is used
    // only for calls back.
    explicit Engine(LocalHttpServer *owner) : m_owner(owner)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &Engine::accept);
    }

    quint16 listen(quint16 port)
    {
        // Port 0 lets the system choose; if listening fails, serverPort gives 0.
        m_server.listen(QHostAddress::LocalHost, port);
        return m_server.serverPort();
    }

    void close() { m_server.close(); }

    void setHeld(bool held)
    {
        m_holding = held;
        if (held)
            return;
        // std::exchange empties the list before the answers run, so each held answer runs once and
        // in the order it arrived; delays count from here.
        for (const auto &answer : std::exchange(m_held, {}))
            answer();
    }

private:
    void accept()
    {
        // Takes every pending connection. Each socket is parented to the engine, so it stays on
        // the worker thread and is destroyed with the engine.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            // On disconnect the partial buffer is dropped and the socket is deleted later, after
            // its pending signals.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        qsizetype end;
        // Loops so that several pipelined requests arriving in one read are each answered.
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            Request request = parse(buffer.left(end + 2));
            // A request with a body (a POST) is complete once its announced length has arrived.
            const qsizetype length = request.header("content-length").toLongLong();
            // While the body is incomplete the buffer is kept as it is and the next readyRead
            // tries again. For example, a blank line at index 40 with Content-Length 5 needs 49
            // bytes. A missing Content-Length reads as 0, so a head alone is complete.
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            // Counted as pending before the reply is chosen, so maximumConcurrent includes held
            // and delayed requests.
            m_owner->beginRequest();
            const Reply reply = m_owner->replyFor(request);
            // The socket may disconnect and be deleted while an answer waits. The QPointer then
            // turns null, and the answer still counts as ended.
            QPointer<QTcpSocket> guarded(socket);
            auto answer = [this, guarded, reply] {
                m_owner->endRequest();
                if (!guarded)
                    return;
                if (reply.drop) {
                    // abort closes the connection at once without writing anything.
                    guarded->abort();
                    return;
                }
                QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
                                      + "\r\nContent-Type: text/plain\r\nContent-Length: "
                                      + QByteArray::number(reply.body.size()) + "\r\nConnection: keep-alive\r\n\r\n"
                                      + reply.body;
                guarded->write(response);
            };
            // The timer's context is the engine, so a delayed answer still pending is discarded if
            // the engine is destroyed.
            auto send = [this, answer, delay = reply.delay] {
                if (delay.count() > 0)
                    QTimer::singleShot(delay, this, answer);
                else
                    answer();
            };
            if (m_holding)
                m_held << send;
            else
                send();
        }
    }

    LocalHttpServer *m_owner;
    // Parented to the engine, so moveToThread carries it to the worker thread as well.
    QTcpServer m_server{this};
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_holding = false;
    QList<std::function<void()>> m_held;
};

LocalHttpServer::LocalHttpServer() : m_thread(std::make_unique<QThread>())
{
    // A proxy from the environment would carry the test's requests off this machine.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_engine = new Engine(this);
    // Moved before the thread starts; once the thread finishes, the engine is deleted on it.
    m_engine->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_engine, &QObject::deleteLater);
    m_thread->start();
    Engine *engine = m_engine;
    // Blocks until listen has run on the worker thread, so m_port is set by the time the
    // constructor returns.
    QMetaObject::invokeMethod(
        engine, [this, engine] { m_port = engine->listen(0); }, Qt::BlockingQueuedConnection);
}

LocalHttpServer::~LocalHttpServer()
{
    Engine *engine = m_engine;
    // Listening stops on the worker thread first; wait then returns only after the thread has
    // finished, the point at which the engine is set for deletion.
    QMetaObject::invokeMethod(
        engine, [engine] { engine->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QUrl LocalHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void LocalHttpServer::setBehaviour(Behaviour behaviour)
{
    const QMutexLocker locker(&m_mutex);
    m_behaviour = std::move(behaviour);
}

void LocalHttpServer::setReply(Reply reply)
{
    // Every index gets the same copy of reply.
    setBehaviour([reply](int, const Request &) { return reply; });
}

void LocalHttpServer::setListening(bool listening)
{
    Engine *engine = m_engine;
    // Resuming listens again on the port chosen at construction, so earlier URLs stay valid; the
    // result of listen is not checked.
    const quint16 port = m_port;
    QMetaObject::invokeMethod(
        engine,
        [engine, listening, port] {
            if (listening)
                engine->listen(port);
            else
                engine->close();
        },
        Qt::BlockingQueuedConnection);
}

void LocalHttpServer::setAnswersHeld(bool held)
{
    Engine *engine = m_engine;
    QMetaObject::invokeMethod(
        engine, [engine, held] { engine->setHeld(held); }, Qt::BlockingQueuedConnection);
}

int LocalHttpServer::answeredCount() const
{
    const QMutexLocker locker(&m_mutex);
    return m_answered;
}

QList<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    const QMutexLocker locker(&m_mutex);
    return m_requests;
}

int LocalHttpServer::requestCount() const
{
    const QMutexLocker locker(&m_mutex);
    return int(m_requests.size());
}

int LocalHttpServer::maximumConcurrent() const
{
    const QMutexLocker locker(&m_mutex);
    return m_maximumPending;
}

LocalHttpServer::Reply LocalHttpServer::replyFor(const Request &request)
{
    const QMutexLocker locker(&m_mutex);
    // The index is the count before appending, so the first request gets 0. The behaviour runs
    // while m_mutex is held, and QMutex is not recursive, so a behaviour that calls requests(),
    // requestCount() or any other locked getter blocks forever.
    const int index = int(m_requests.size());
    m_requests << request;
    // With no behaviour set, the reply is a default Reply: 200 with an empty body.
    return m_behaviour ? m_behaviour(index, request) : Reply{};
}

void LocalHttpServer::beginRequest()
{
    const QMutexLocker locker(&m_mutex);
    // Increments first, then takes the maximum: with two requests held at once, pending reaches 2
    // and so does the maximum.
    m_maximumPending = std::max(m_maximumPending, ++m_pending);
}

void LocalHttpServer::endRequest()
{
    const QMutexLocker locker(&m_mutex);
    --m_pending;
    // Dropped answers count as answered too, because the answer calls this before it checks drop.
    ++m_answered;
}
