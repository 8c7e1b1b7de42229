/*
 * Fixtures for the flow-screen tests. FlowAnalytics wires an analytics tracker to a local HTTP
 * server and installs it as the flow screens' tracker for as long as it lives. FlowWindow shows
 * the main window on a manual animation clock that tests step frame by frame. Both set
 * process-wide state in their constructors and clear it in their destructors, so two overlapping
 * instances of either would overwrite each other's setting. The free helpers make an encrypted
 * container through the job API, find alert buttons by title, list a folder tree and write files.
 */
#pragma once

#include "companion/SWAnalyticsTracker.h"
#include "companion/VLABTester.h"
#include "platform/animation/VLAnimationClock.h"
#include "platform/animation/VLAnimator.h"
#include "platform/settings/Defaults.h"
#include "screens/VLFlowScreen.h"
#include "tests/companion/LocalHttpServer.h"
#include "tests/companion/TestEnvironment.h"
#include "tests/engine/jobs/JobRecorder.h"
#include "windowing/navigation/VLNavigationController.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLContentWindowController.h"
#include "windowing/windows/VLTerminatorProxy.h"
#include "windowing/windows/VLWindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

// The flow screens' analytics, sent to a real HTTP server on this machine.
class FlowAnalytics final
{
public:
    FlowAnalytics()
    {
        // Members are declared folder, server, defaults, tester, tracker, so the tracker is
        // destroyed before the tester and the Defaults it was given pointers to, and the settings
        // file's folder outlives them all.
        m_defaults = std::make_unique<platform::Defaults>(m_dir.filePath(QStringLiteral("tracker.ini")));
        m_tester = std::make_unique<VLABTester>(*m_defaults);
        SWAnalyticsTracker::Configuration configuration;
        configuration.collectEndpoint = m_server.url(QStringLiteral("/collect"));
        configuration.defaults = m_defaults.get();
        configuration.abTester = m_tester.get();
        configuration.environment = testEnvironment();
        m_tracker = std::make_unique<SWAnalyticsTracker>(configuration);
        // The tracker is switched on explicitly and sends its hits to the "/collect" path of the
        // local server.
        m_tracker->setEnabled(true);
        VLFlowScreen::setTracker(m_tracker.get());
    }
    // Detaches the tracker before the members are destroyed, so flow screens keep no pointer to a
    // destroyed tracker.
    ~FlowAnalytics() { VLFlowScreen::setTracker(nullptr); }
    Q_DISABLE_COPY_MOVE(FlowAnalytics)

    // Every hit the server has received, as "view:Name" or "ec/ea[/el]".
    QStringList hits() const
    {
        QStringList hits;
        for (const LocalHttpServer::Request &request : m_server.requests()) {
            const QUrlQuery query(QString::fromUtf8(request.query));
            const auto value = [&query](const char *key) {
                return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
            };
            // Event hits become "ec/ea", with "/el" appended whenever the label item is present,
            // even if it is empty. Other hits with a "cd" item become "view:" plus its value, and
            // requests with neither are dropped, so the list can be shorter than requestCount().
            if (value("t") == u"event") {
                QString hit = value("ec") + u'/' + value("ea");
                if (query.hasQueryItem(QStringLiteral("el")))
                    hit += u'/' + value("el");
                hits << hit;
            } else if (query.hasQueryItem(QStringLiteral("cd"))) {
                hits << QStringLiteral("view:") + value("cd");
            }
        }
        return hits;
    }
    // The hits received since the last call.
    QStringList newHits()
    {
        const QStringList all = hits();
        // m_seen counts the hits already returned; with 5 seen and 7 now received, the last 2 are
        // returned and m_seen becomes 7.
        const QStringList fresh = all.mid(m_seen);
        m_seen = int(all.size());
        return fresh;
    }
    int requestCount() const { return m_server.requestCount(); }

private:
    QTemporaryDir m_dir;
    LocalHttpServer m_server;
    std::unique_ptr<platform::Defaults> m_defaults;
    std::unique_ptr<VLABTester> m_tester;
    std::unique_ptr<SWAnalyticsTracker> m_tracker;
    int m_seen = 0;
};

// The program's main window with its navigation stack, on the manual animation clock.
class FlowWindow final
{
public:
    FlowWindow()
    {
        // The clock is installed before the controller is built, so the window's first animations
        // already run on it.
        VLAnimator::instance()->setClock(&m_clock);
        m_controller = std::make_unique<VLContentWindowController>();
        m_controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
    }
    ~FlowWindow()
    {
        // The controller is destroyed first, then leftover animations are discarded, then the
        // clock is detached, all before m_clock itself is destroyed after this body.
        m_controller.reset();
        VLAnimator::instance()->discardAll();
        VLAnimator::instance()->setClock(nullptr);
    }
    Q_DISABLE_COPY_MOVE(FlowWindow)

    VLWindow *window() const { return m_controller->window(); }
    VLNavigationController *navigation() const { return m_controller->navigationController(); }
    VLContentWindowController *controller() const { return m_controller.get(); }
    VLManualClock &clock() { return m_clock; }
    VLViewControllerPtr top() const { return navigation()->topViewController(); }
    template <class T>
    T *topAs() const
    {
        return qobject_cast<T *>(top().get());
    }

    void push(const VLViewControllerPtr &screen)
    {
        navigation()->pushViewControllerAnimated(screen, true);
        settle();
    }
    // Runs the clock long enough for transitions and short animations to end, letting queued
    // work run between frames.
    void settle(double seconds = 2.0)
    {
        // Two seconds give 120 frames of 1/60 s each, with queued events processed after every
        // step.
        const int frames = int(seconds * 60);
        for (int i = 0; i < frames; ++i) {
            m_clock.advance(1.0 / 60.0);
            QCoreApplication::processEvents();
        }
    }

private:
    VLManualClock m_clock;
    std::unique_ptr<VLContentWindowController> m_controller;
};

// A container made by the encryption job from sources, moved to target; empty on failure.
inline QUrl makeContainer(const QList<QUrl> &sources, const QString &target, const QString &password,
                          const QString &hint = {})
{
    JobRecorder recorder;
    auto job = VLVedidador::vedidadorWithSourceURLs(sources);
    job->setDelegate(&recorder);
    job->encryptWithPasswordHint(password, hint);
    QElapsedTimer clock;
    clock.start();
    // Polls for up to 60 s for the recorder to see the job end, then waits up to 10 s more for the
    // job to stop, and returns an empty URL unless the job finished.
    while (!recorder.ended() && clock.elapsed() < 60000)
        QTest::qWait(10);
    job->waitUntilStopped(std::chrono::seconds(10));
    if (!recorder.has(JobRecorder::Kind::Finished))
        return {};
    // Any existing target is removed first because QFile::rename does not overwrite an existing
    // file.
    QFile::remove(target);
    if (!QFile::rename(job->destinationURL().toLocalFile(), target))
        return {};
    return QUrl::fromLocalFile(target);
}

// The button of an alert or question that carries the title, or null.
inline QAbstractButton *alertButtonTitled(const QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Relative path, kind and content of every entry below root, sorted.
inline QStringList treeListing(const QString &root)
{
    QStringList listing;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Directories end in "/"; files get the hex of at most their first 32 bytes plus their
        // size, and an unreadable file gets only its path. Sorting makes the listing independent
        // of iteration order.
        QString line = QDir(root).relativeFilePath(path);
        if (info.isDir()) {
            line += u'/';
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                line += u' ' + QString::fromLatin1(file.readAll().toHex().left(64)) + u' '
                        + QString::number(info.size());
        }
        listing << line;
    }
    listing.sort();
    return listing;
}

inline bool writeTestFile(const QString &path, const QByteArray &content)
{
    // Creates any missing parent folders first, and returns false if the file cannot be opened or
    // the write comes up short.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
