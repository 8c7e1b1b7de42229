#include "platform/channel/VLInstanceChannel.h"

#include "platform/core/BundleInfo.h"
#include "platform/core/ImmediateExit.h"
#include "platform/core/LaunchActivation.h"
#include "platform/core/Log.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <functional>
#include <utility>

namespace {

constexpr quint32 messageMagic = 0x564c5431; // "VLT1"
constexpr char acknowledgement = 'k';
// A message larger than this is not one of ours.
constexpr qint64 maximumMessageSize = 16 * 1024 * 1024;

QByteArray encode(VLInstanceChannel::Kind kind, const QStringList &paths, const QString &activationToken)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    // The token comes last: a running instance of an earlier version reads the rest as before.
    stream << messageMagic << quint8(kind) << paths << activationToken;
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame.setVersion(QDataStream::Qt_6_4);
    frame << quint32(body.size());
    return framed + body;
}

} // namespace

// The server side, on the listening thread.
class VLInstanceChannel::Listener final : public QObject
{
public:
    // Runs a step on the thread the channel object lives on: the messages, and the log lines,
    // which must not be written before the program has opened its log.
    using Post = std::function<void(std::function<void(VLInstanceChannel &)>)>;

    explicit Listener(Post post) : m_post(std::move(post)) {}
    ~Listener() override { close(); }
    Q_DISABLE_COPY_MOVE(Listener)

    bool listen(const QString &path, bool replaceStuck);
    bool isListening() const { return m_server && m_server->isListening(); }
    void close();

private:
    void readFrom(QLocalSocket *socket);

    Post m_post;
    QLocalServer *m_server = nullptr;
    int m_fd = -1;
};

bool VLInstanceChannel::Listener::listen(const QString &path, bool replaceStuck)
{
    if (isListening())
        return true;
    delete m_server;
    m_server = new QLocalServer(this);
    // Only this user may hand files to the application.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        if (m_server->serverError() != QAbstractSocket::AddressInUseError)
            return false;
        if (!replaceStuck) {
            QLocalSocket probe;
            probe.connectToServer(path);
            if (probe.waitForConnected(500))
                return false; // another instance answers there
        }
        // Left behind by an instance that ended without closing it, or held by one that is stuck.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    // A stuck process keeps its descriptors open until every thread of it has ended: the
    // immediate exit closes this one itself, so later launches find nobody rather than wait.
    m_fd = int(m_server->socketDescriptor());
    platform::releaseAtImmediateExit(m_fd, platform::ExitRelease::Channel);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            readFrom(socket);
        }
    });
    return true;
}

void VLInstanceChannel::Listener::close()
{
    if (m_fd >= 0)
        platform::forgetAtImmediateExit(std::exchange(m_fd, -1));
    if (m_server)
        m_server->close();
}

VLInstanceChannel::VLInstanceChannel(QObject *parent) : QObject(parent), m_thread(new QThread(this))
{
    m_thread->setObjectName(QStringLiteral("VLInstanceChannel"));
    // Steps go to the channel object's thread; a channel that is gone by then gets nothing.
    QPointer<VLInstanceChannel> self(this);
    m_listener = new Listener([self](std::function<void(VLInstanceChannel &)> step) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, step = std::move(step)] {
                if (self)
                    step(*self);
            },
            Qt::QueuedConnection);
    });
    m_listener->moveToThread(m_thread);
    m_thread->start();
}

VLInstanceChannel::~VLInstanceChannel()
{
    Listener *listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QString VLInstanceChannel::serverPath()
{
    // Qt hands out the runtime folder only when it belongs to this user alone (0700), making a
    // private one in the temporary folder when none is set. A socket under a shared folder could
    // be taken first by another user, who would then receive our paths and keep us from starting.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    return runtime + u'/' + QString::fromLatin1(platform::bundle::identifier) + u".instance";
}

VLInstanceChannel::HandOver VLInstanceChannel::sendToRunningInstance(Kind kind, const QStringList &paths,
                                                                     int connectTimeoutMs, int answerTimeoutMs)
{
    const QString path = serverPath();
    if (path.isEmpty())
        return HandOver::NoInstance;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectTimeoutMs))
        return HandOver::NoInstance;
    // The connection is made even when the instance never takes it (a stopped process's backlog).
    // Its channel thread answers at once, once it has the whole message (so nothing is lost when
    // this process exits); no answer within answerTimeoutMs means it never will.
    QDeadlineTimer deadline(answerTimeoutMs);
    socket.write(encode(kind, paths, platform::launchActivationToken()));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())) || deadline.hasExpired())
            break;
    }
    if (socket.bytesToWrite() > 0 || !socket.waitForReadyRead(int(deadline.remainingTime())))
        return HandOver::Unanswered;
    const bool acknowledged = socket.read(1) == QByteArray(1, acknowledgement);
    socket.disconnectFromServer();
    return acknowledged ? HandOver::Taken : HandOver::Unanswered;
}

bool VLInstanceChannel::listen(bool replaceStuck)
{
    const QString path = serverPath();
    if (path.isEmpty())
        return false;
    bool listening = false;
    Listener *listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener, &path, replaceStuck] { return listener->listen(path, replaceStuck); },
        Qt::BlockingQueuedConnection, &listening);
    return listening;
}

bool VLInstanceChannel::isListening() const
{
    bool listening = false;
    Listener *listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener] { return listener->isListening(); }, Qt::BlockingQueuedConnection, &listening);
    return listening;
}

void VLInstanceChannel::Listener::readFrom(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    QDataStream frame(socket->peek(sizeof(quint32)));
    frame.setVersion(QDataStream::Qt_6_4);
    quint32 size = 0;
    frame >> size;
    if (qint64(size) > maximumMessageSize) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof(quint32)) + size)
        return;
    socket->read(sizeof(quint32));
    QDataStream stream(socket->read(size));
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint8 kind = 0;
    QStringList paths;
    stream >> magic >> kind >> paths;
    if (stream.status() != QDataStream::Ok || magic != messageMagic
        || (kind != quint8(Kind::OpenFiles) && kind != quint8(Kind::ServiceFiles))) {
        m_post([](VLInstanceChannel &) {
            platform::log(QStringLiteral("[Launch]: ignored a malformed message from another instance."));
        });
        socket->abort();
        return;
    }
    // A launch of an earlier version sends no token.
    QString activationToken;
    if (!stream.atEnd()) {
        stream >> activationToken;
        if (stream.status() != QDataStream::Ok)
            activationToken.clear();
    }
    socket->write(QByteArray(1, acknowledgement));
    socket->flush();
    m_post([kind, paths, activationToken](VLInstanceChannel &channel) {
        emit channel.messageReceived(Kind(kind), paths, activationToken);
    });
}
