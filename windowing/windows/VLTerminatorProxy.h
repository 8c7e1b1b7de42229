#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class VLTerminator;

// The quit state machine. A quit can be held up first by the screen on top, which asks the
// user, then by the pre-termination hook (clean-up, the analytics question). Every quit request
// goes through terminate(); whoever finished waiting calls continueTermination(), which asks
// again and then passes straight through. Main thread only.
class VLTerminatorProxy final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VLTerminatorProxy)

public:
    enum State : qint64 {
        VLTerminationStateUndetermined = 0,
        VLTerminationStateDelayedByTerminator = 1,
        VLTerminationStateTerminatorPassed = 2,
        VLTerminationStateDelayedByHook = 3,
        VLTerminationStateTerminate = 4,
    };

    enum TerminateReply {
        TerminateCancel = 0,
        TerminateNow = 1,
    };

    // Answers true: quit may go on; false: quit waits for continueTermination().
    using PreTerminationHook = std::function<bool()>;
    // What ends the process's main loop; QCoreApplication::exit(0) unless a test replaces it.
    using ExitHandler = std::function<void()>;
    // What ends the process at once, when a quit cannot wait for a job that does not stop; by
    // default it flushes the log and exits without running anything else.
    using ImmediateExitHandler = std::function<void()>;

    static VLTerminatorProxy *sharedInstance();

    // A separate machine, for tests.
    explicit VLTerminatorProxy(QObject *parent = nullptr);
    ~VLTerminatorProxy() override;

    // The one quit entry of the application (menu, closing the main window): when
    // terminateReply() answers TerminateNow, emits willTerminate and leaves the main loop. While
    // the screen on top holds an earlier quit (its question open, or the save it offered under
    // way), a further request waits for that answer instead of passing it. While that screen's
    // job cannot be stopped, a request ends the process at once instead.
    void terminate();

    // Advances the machine and answers whether the quit may happen now.
    TerminateReply terminateReply();

    // Called when a delay has been answered; quits when the machine then reaches its end.
    void continueTermination();
    // The same from the screen whose question held the quit. Ignored from a screen that no
    // longer holds it: its late answer must not pass another screen's question.
    void continueTermination(const QObject *terminator);
    // Whether the quit waits for this screen's question.
    bool isHeldBy(const QObject *terminator) const;

    // The screen on top has waited a while for its stopped job, whose thread hangs in the file
    // system (a share whose server went away): while this is set, a quit request ends the
    // process at once, without the clean-up or anything else that could hang too; the next
    // launch empties the work folders. Cleared when the job has stopped after all. Ignored from
    // a screen that is not the terminator.
    void setTerminatorCannotStop(const QObject *terminator, bool cannotStop);
    bool terminatorCannotStop() const;

    // The terminator's question ended without quitting ("Cancel", a cancelled or failed save):
    // the next quit request asks it again. Ignored from a screen that is no longer the terminator.
    void cancelTermination(const QObject *terminator);

    // The terminator whose question holds the quit gives way before it has been answered (its
    // job ended behind the question, which it withdrew): `moveOn` changes the screen, and the
    // quit then goes on as if asked anew on the screen on top, which asks its own question; the
    // hook still runs once, after that. Without a quit held by it, only `moveOn` runs.
    void passTerminationOn(const QObject *terminator, const std::function<void()> &moveOn);

    void determineState();

    // The screen that may delay quitting (an object implementing VLTerminator, or null); held
    // weakly. Changing to another screen while a question of the previous one was cancelled
    // returns the machine to asking, so the new screen's question is not skipped.
    QObject *terminator() const { return m_terminator; }
    void setTerminator(QObject *terminator);

    PreTerminationHook preTerminationHook() const { return m_preTerminationHook; }
    void setPreTerminationHook(PreTerminationHook hook);

    qint64 state() const { return m_state; }
    void setState(qint64 state);

    void setExitHandler(ExitHandler handler);
    void setImmediateExitHandler(ImmediateExitHandler handler);

signals:
    // Sent once per terminate() that lets the quit through, just before the main loop ends.
    void willTerminate();

private:
    VLTerminator *currentTerminator() const;

    QPointer<QObject> m_terminator;
    PreTerminationHook m_preTerminationHook;
    ExitHandler m_exitHandler;
    ImmediateExitHandler m_immediateExitHandler;
    QPointer<QObject> m_stuckTerminator;
    qint64 m_state = VLTerminationStateUndetermined;
    bool m_hookRunning = false;
};
