#pragma once

#include <QObject>
#include <QStringList>

class QThread;

// Keeps the application to one running instance per user. The first instance listens on a
// local socket in the user's runtime folder; a later launch hands its paths to it and exits.
// A message carries its kind, so open-documents and Services hand-overs stay apart.
//
// The instance listens and answers on a thread of its own, so that it answers at once however
// busy its main thread is (building its windows, a long job's main-thread work); the message
// then reaches messageReceived on the thread the channel object lives on. An instance that does
// not answer within a few seconds is stuck (stopped, or ending on a hung disk): the launch
// starts on its own.
class VLInstanceChannel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VLInstanceChannel)

public:
    enum class Kind : quint8 {
        OpenFiles = 1,    // files opened from the file manager, the command line or the share helper
        ServiceFiles = 2, // files from the "Encrypt with Vaultine" action
    };
    Q_ENUM(Kind)

    enum class HandOver {
        Taken,      // a running instance confirmed the message
        NoInstance, // nobody listens (or no channel can be had)
        Unanswered, // someone holds the channel but never confirmed: a stuck instance
    };

    explicit VLInstanceChannel(QObject *parent = nullptr);
    ~VLInstanceChannel() override;

    // The socket path: "com.nimbrel.Vaultine.instance" in the user's runtime folder
    // ($XDG_RUNTIME_DIR, else a private "runtime-<user>" folder in the temporary folder). Empty
    // when no folder of this user alone is to be had: the channel is then not used.
    static QString serverPath();

    // Hands the message to a running instance, with the activation token this launch was given
    // (so that the running instance may bring its window forward). NoInstance when none takes
    // the connection within connectTimeoutMs; Unanswered when the one connected to confirms no
    // message within answerTimeoutMs.
    static HandOver sendToRunningInstance(Kind kind, const QStringList &paths, int connectTimeoutMs = 3000,
                                          int answerTimeoutMs = 5000);

    // Starts listening (removing a stale socket that nobody answers on). False when another
    // instance listens already or the socket cannot be made. replaceStuck takes the socket from
    // an instance that left a hand-over unanswered: later launches come here instead.
    bool listen(bool replaceStuck = false);
    bool isListening() const;

signals:
    // activationToken is empty when the other launch had none.
    void messageReceived(VLInstanceChannel::Kind kind, const QStringList &paths, const QString &activationToken);

private:
    class Listener;

    QThread *m_thread = nullptr;
    Listener *m_listener = nullptr; // lives on m_thread
};
