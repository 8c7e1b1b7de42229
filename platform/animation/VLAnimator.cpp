/*
 * Runs keyed animations on QObjects from one process-wide animator, driven by one clock that is
 * the frame clock unless another is installed. Each add creates a record, kept in order of adding,
 * whose state is Active, then Kept or Gone. Starts and completions go into pending queues and
 * reach delegates and completion blocks only through deliverCompletions at the end of a tick.
 * updateFrames asks the clock for frames while anything runs or waits for delivery, and the
 * clock's frames call tick. A target's destroyed signal stops its animations by address.
 */
#include "platform/animation/VLAnimator.h"

#include "platform/core/Log.h"
#include "platform/view/WindowSystemFlush.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {
// A QPointer, so once the animator is destroyed with the application, instance() builds a new one
// instead of returning a dangling pointer.
QPointer<VLAnimator> s_instance;
}

VLAnimator *VLAnimator::instance()
{
    if (!s_instance) {
        Q_ASSERT(QCoreApplication::instance());
        // The application object is the parent, so the animator is destroyed with it and needs an
        // application to exist first.
        s_instance = new VLAnimator(QCoreApplication::instance());
    }
    return s_instance;
}

VLAnimator::VLAnimator(QObject *parent)
    : QObject(parent)
    , m_frameClock(std::make_unique<VLFrameClock>([this] { tick(); }))
{
    m_clock = m_frameClock.get();
}

VLAnimator::~VLAnimator()
{
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it)
        disconnect(it.value());
}

double VLAnimator::currentMediaTime()
{
    return instance()->m_clock->now();
}

void VLAnimator::setClock(VLAnimationClock *clock)
{
    // Null falls back to the frame clock, and installing the current clock changes nothing.
    VLAnimationClock *next = clock ? clock : m_frameClock.get();
    if (next == m_clock)
        return;
    // Start times shift into the new time base: with the old clock at 100.0 and the new at 5.0,
    // delta is -95, so a start at 99.5 becomes 4.5 and the elapsed time stays 0.5 s. Begin times
    // of zero or less are left as they are.
    const double delta = next->now() - m_clock->now();
    // The old clock stops asking for frames; updateFrames then sets the new clock's wish.
    m_clock->setFramesWanted(false);
    for (const RecordPtr &record : m_records) {
        record->animation->m_startTime += delta;
        if (record->animation->m_beginTime > 0.0)
            record->animation->m_beginTime += delta;
    }
    m_clock = next;
    updateFrames();
}

VLAnimator::RecordPtr VLAnimator::find(const QObject *target, const QString &key) const
{
    for (const RecordPtr &record : m_records) {
        // Gone records still in the list are skipped, so a stopped record never shadows its
        // replacement; Kept records are found.
        if (record->identity == target && record->key == key && record->state != Record::State::Gone)
            return record;
    }
    return nullptr;
}

void VLAnimator::addAnimationForKey(QObject *target, VLAnimationPtr animation, const QString &key)
{
    instance()->add(target, std::move(animation), key);
}

void VLAnimator::add(QObject *target, VLAnimationPtr animation, const QString &key)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!target || !animation)
        return;
    if (animation->isRunning()) {
        platform::log(QStringLiteral("Warning! An animation that is already running was added again; ignored."));
        return;
    }
    // An empty key gets a fresh generated key such as "_vl_anonymous_3", so unnamed animations
    // never replace one another.
    const QString usedKey = key.isEmpty() ? QStringLiteral("_vl_anonymous_%1").arg(++m_anonymousKeys) : key;
    if (RecordPtr previous = find(target, usedKey))
        stop(previous, false);

    const double now = m_clock->now();
    VLAnimation &a = *animation;
    a.m_completionDelivered = false;
    // A future begin time leaves the animation waiting for tick; any other begin time starts it
    // now, with its start time set to now.
    if (a.m_beginTime > now) {
        a.m_state = VLAnimation::State::Waiting;
    } else {
        // Starting reads the start values now, before anything else can change them.
        a.m_state = VLAnimation::State::Running;
        a.m_startTime = now;
        // A failed start adds no record and watches nothing: the animation is Done, and its
        // completion, with finished false, waits for the next tick.
        if (a.start(target, now)) {
            m_pendingStarts.push_back(animation);
        } else {
            a.m_state = VLAnimation::State::Done;
            m_pendingCompletions.emplace_back(animation, false);
            updateFrames();
            return;
        }
    }
    auto record = std::make_shared<Record>();
    record->target = target;
    // The raw address stays usable for lookups after the QPointer has gone null during
    // destruction.
    record->identity = target;
    record->key = usedKey;
    record->animation = std::move(animation);
    m_records.push_back(std::move(record));
    watch(target);
    updateFrames();
}

VLAnimationPtr VLAnimator::animationForKey(const QObject *target, const QString &key)
{
    const RecordPtr record = instance()->find(target, key);
    // Finished animations kept in Kept records are returned here as well.
    return record ? record->animation : nullptr;
}

QStringList VLAnimator::animationKeys(const QObject *target)
{
    QStringList keys;
    for (const RecordPtr &record : instance()->m_records) {
        if (record->identity == target && record->state != Record::State::Gone)
            keys.append(record->key);
    }
    return keys;
}

void VLAnimator::removeAnimationForKey(QObject *target, const QString &key)
{
    VLAnimator *self = instance();
    if (RecordPtr record = self->find(target, key))
        self->stop(record, false);
    self->updateFrames();
}

void VLAnimator::removeAllAnimations(QObject *target)
{
    VLAnimator *self = instance();
    const std::vector<RecordPtr> records = self->m_records;
    for (const RecordPtr &record : records) {
        if (record->identity == target && record->state != Record::State::Gone)
            self->stop(record, false);
    }
    self->updateFrames();
}

int VLAnimator::runningAnimationCount() const
{
    // Record state Active covers both waiting and running animations; Kept ones are not counted.
    return int(std::count_if(m_records.cbegin(), m_records.cend(),
                             [](const RecordPtr &record) { return record->state == Record::State::Active; }));
}

void VLAnimator::stop(const RecordPtr &record, bool finished)
{
    // Only an Active record queues a completion, so stopping a Kept record just drops it and never
    // completes it a second time.
    const bool wasActive = record->state == Record::State::Active;
    record->state = Record::State::Gone;
    if (wasActive) {
        record->animation->m_state = VLAnimation::State::Done;
        m_pendingCompletions.emplace_back(record->animation, finished);
    }
}

void VLAnimator::watch(QObject *target)
{
    if (m_watched.contains(target))
        return;
    // One destroyed connection per target, however many animations it has; the handle lets the
    // destructor disconnect it.
    m_watched.insert(target, connect(target, &QObject::destroyed, this, [this, target] { targetDestroyed(target); }));
}

void VLAnimator::targetDestroyed(QObject *target)
{
    // The object is half destroyed: only its address is used here.
    m_watched.remove(target);
    for (const RecordPtr &record : m_records) {
        // Stopped records are only marked Gone here; they are erased at the end of the next tick's
        // delivery.
        if (record->identity == target && record->state != Record::State::Gone)
            stop(record, false);
    }
    updateFrames();
}

void VLAnimator::tick()
{
    Q_ASSERT(QThread::currentThread() == thread());
    const double now = m_clock->now();

    // Writes first, over a snapshot: animations added by callbacks start on the next tick.
    const std::vector<RecordPtr> snapshot = m_records;
    for (const RecordPtr &record : snapshot) {
        if (record->state != Record::State::Active)
            continue;
        QObject *target = record->target.data();
        // A target gone without its destroyed signal reaching this object is stopped like a
        // destroyed one.
        if (!target) {
            stop(record, false);
            continue;
        }
        VLAnimation &a = *record->animation;
        if (a.m_state == VLAnimation::State::Waiting) {
            if (now < a.m_beginTime)
                continue;
            a.m_state = VLAnimation::State::Running;
            // The start time is the begin time, not now, so a tick arriving 30 ms late advances
            // the animation as already 30 ms in.
            a.m_startTime = a.m_beginTime;
            if (!a.start(target, a.m_startTime)) {
                stop(record, false);
                continue;
            }
            m_pendingStarts.push_back(record->animation);
        }
        // A true result means the animation reached its end; false keeps it running for later
        // ticks.
        if (!a.advance(target, now))
            continue;
        // The write may have removed this very animation; only a still active one finishes.
        if (record->state != Record::State::Active)
            continue;
        a.m_state = VLAnimation::State::Done;
        // With removedOnCompletion false the record stays Kept, so animationForKey still returns
        // the finished animation.
        record->state = a.m_removedOnCompletion ? Record::State::Gone : Record::State::Kept;
        m_pendingCompletions.emplace_back(record->animation, true);
    }
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [](const RecordPtr &record) { return record->state == Record::State::Gone; }),
                    m_records.end());

    deliverCompletions();
    // What the frame wrote to windows (a window's opacity) shows with the frame, not whenever
    // the window system next has an event for the application.
    platform::flushWindowSystem();
    updateFrames();
}

void VLAnimator::deliverCompletions()
{
    // Callbacks may stop further animations; those are delivered in the same round.
    for (int round = 0; round < 64 && (!m_pendingStarts.empty() || !m_pendingCompletions.empty()); ++round) {
        // Within a round, starts go out before completions, so an animation that starts and ends
        // in one tick reports its start first.
        const std::vector<VLAnimationPtr> starts = std::exchange(m_pendingStarts, {});
        for (const VLAnimationPtr &animation : starts) {
            if (animation->m_delegate)
                animation->m_delegate->animationDidStart(animation.get());
        }
        const auto completions = std::exchange(m_pendingCompletions, {});
        for (const auto &[animation, finished] : completions) {
            // An animation queued twice, by stop and by finishing, completes only once.
            if (animation->m_completionDelivered)
                continue;
            animation->m_completionDelivered = true;
            if (animation->m_delegate)
                animation->m_delegate->animationDidStopFinished(animation.get(), finished);
            if (animation->m_completion) {
                // Keep the callback alive while it runs, even if it replaces itself.
                const VLAnimation::CompletionBlock completion = animation->m_completion;
                completion(animation.get(), finished);
            }
        }
    }
    // Callbacks may have stopped further records; those are erased now rather than one tick later.
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [](const RecordPtr &record) { return record->state == Record::State::Gone; }),
                    m_records.end());
}

void VLAnimator::discardAll()
{
    // Only the state changes: no delegate or completion block is called.
    for (const RecordPtr &record : m_records)
        record->animation->m_state = VLAnimation::State::Done;
    m_records.clear();
    m_pendingCompletions.clear();
    m_pendingStarts.clear();
    updateFrames();
}

void VLAnimator::updateFrames()
{
    // Pending starts and completions keep frames wanted even with nothing running, so the next
    // tick delivers them.
    const bool wanted = runningAnimationCount() > 0 || !m_pendingCompletions.empty() || !m_pendingStarts.empty();
    m_clock->setFramesWanted(wanted);
}
