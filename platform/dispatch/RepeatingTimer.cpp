/*
 * Backs RepeatingTimer with one of two mechanisms: a QTimer on the event loop, or, while a
 * ManualTimers is current, an Entry that the timer object owns and that the ManualTimers' list
 * watches only through weak pointers. make clamps the interval and picks the mechanism;
 * ManualTimers objects stack through s_manual and m_previous; advance fires the due entries in the
 * order of their due times, then sets the clock to the end.
 */
#include "platform/dispatch/RepeatingTimer.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// The newest ManualTimers, or null when there is none.
ManualTimers *s_manual = nullptr;

class EventLoopTimer final : public RepeatingTimer
{
public:
    EventLoopTimer(std::chrono::milliseconds interval, bool once, std::function<void()> tick)
    {
        m_timer.setTimerType(Qt::PreciseTimer); // never a tick before the full interval
        m_timer.setSingleShot(once);
        m_timer.setInterval(interval);
        // Using the timer as the context object ends the connection with the timer, so no tick
        // runs once an EventLoopTimer is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

struct ManualTimers::Entry
{
    std::chrono::milliseconds interval;
    std::chrono::milliseconds due;
    std::function<void()> tick;
    bool once = false;
};

class ManualRepeatingTimer final : public RepeatingTimer
{
public:
    explicit ManualRepeatingTimer(std::shared_ptr<ManualTimers::Entry> entry) : m_entry(std::move(entry)) {}

private:
    // Owned here; the timeline only looks, so a destroyed timer never ticks again.
    std::shared_ptr<ManualTimers::Entry> m_entry;
};

std::unique_ptr<RepeatingTimer> RepeatingTimer::start(std::chrono::milliseconds interval, std::function<void()> tick)
{
    return make(interval, false, std::move(tick));
}

std::unique_ptr<RepeatingTimer> RepeatingTimer::startOnce(std::chrono::milliseconds interval,
                                                          std::function<void()> tick)
{
    return make(interval, true, std::move(tick));
}

std::unique_ptr<RepeatingTimer> RepeatingTimer::make(std::chrono::milliseconds interval, bool once,
                                                     std::function<void()> tick)
{
    // A zero or negative interval becomes 1 ms. A manual timer with interval 0 would stay due at
    // the same instant, and advance would never reach its end.
    interval = std::max(interval, std::chrono::milliseconds(1));
    if (ManualTimers *manual = ManualTimers::current()) {
        auto entry = std::make_shared<ManualTimers::Entry>(
            ManualTimers::Entry{interval, manual->m_now + interval, std::move(tick), once});
        manual->m_entries.push_back(entry);
        return std::make_unique<ManualRepeatingTimer>(std::move(entry));
    }
    return std::make_unique<EventLoopTimer>(interval, once, std::move(tick));
}

ManualTimers::ManualTimers() : m_previous(s_manual)
{
    s_manual = this;
}

ManualTimers::~ManualTimers()
{
    // Only the current one restores its predecessor as the current one.
    if (s_manual == this)
        s_manual = m_previous;
}

ManualTimers *ManualTimers::current()
{
    return s_manual;
}

int ManualTimers::activeTimers() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto &entry) { return !entry.expired(); }));
}

void ManualTimers::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds end = m_now + by;
    for (;;) {
        // Drops the entries of destroyed timers before the search.
        std::erase_if(m_entries, [](const auto &entry) { return entry.expired(); });
        // The earliest due tick up to the end; a tick may start or destroy timers.
        std::shared_ptr<Entry> next;
        for (const auto &weak : m_entries) {
            const std::shared_ptr<Entry> entry = weak.lock();
            // The strict comparison keeps the earlier entry in the list when two are due at the
            // same instant.
            if (entry && entry->due <= end && (!next || entry->due < next->due))
                next = entry;
        }
        if (!next)
            break;
        m_now = next->due;
        // Example: interval 100, due 300, advance(250) from 200 (end 450): ticks at 300 and at
        // 400, then due 500 > 450 ends the loop. A one-shot entry gets max() and is never due
        // again.
        next->due = next->once ? std::chrono::milliseconds::max() : next->due + next->interval;
        const std::function<void()> tick = next->tick;
        // The tick is copied and the entry let go first, so a tick that destroys its own timer
        // both expires the entry and keeps the running function alive.
        next.reset();
        tick();
    }
    // The clock reaches the end even when nothing ticked.
    m_now = end;
}

} // namespace platform
