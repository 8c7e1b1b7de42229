/*
 * Builds Measurement Protocol hits from events, timings, screen views and a purchase. It turns
 * each hit into a GET address with fixed query fields and hands that to one HTTP sender, which
 * queues it, sends it synchronously within a deadline, or holds it in memory. Every hit passes
 * through sendAnalyticsWithParameters, which decides from m_enabled, m_postponed and the stored
 * decision whether the hit is sent, held or dropped, and copies it to extra property identifiers.
 * Held hits leave later, one at a time on the queue after consent or all together before quitting,
 * each with its held time added as "qt". A recursive mutex guards the consent state and the held
 * list, because a defaults change stored under the lock calls back into the tracker on the same
 * thread.
 */
#include "companion/SWAnalyticsTracker.h"

#include "companion/VLABTester.h"
#include "engine/files/NSStringAdditions.h"
#include "platform/core/Log.h"
#include "platform/net/HttpSender.h"
#include "platform/settings/Defaults.h"
#include "platform/view/DisplayMetrics.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace {

// sendAnalyticsWithParameters compares against these hit types: event hits are announced through
// SWAnalyticsEvents, and view hits may be copied to the views identifier.
const QString eventHit = QStringLiteral("event");
const QString viewHit = QStringLiteral("appview");

// What is left of a deadline that has not passed, at least a millisecond.
std::chrono::milliseconds remainingTime(QDeadlineTimer deadline)
{
    // The remaining time is rounded up, so 0.4 ms left gives 1 ms, and an expired deadline still
    // gives 1 ms rather than zero; callers check hasExpired before they get here.
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
}

QByteArray escaped(const QString &text)
{
    // Only unreserved characters stay as they are, so a space becomes %20, and an "&" or "="
    // inside a key or value cannot split the query.
    return QUrl::toPercentEncoding(text);
}

bool isNullValue(const QVariant &value)
{
    // An invalid QVariant and one holding std::nullptr_t both count as null;
    // filteredDictionaryForParameters removes keys holding either.
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

} // namespace

SWAnalyticsEvents &SWAnalyticsEvents::center()
{
    static SWAnalyticsEvents events;
    return events;
}

namespace {
// A QPointer turns null when its tracker is destroyed, so a replacement deleted without being
// reset makes defaultTracker fall back to the standard tracker.
QPointer<SWAnalyticsTracker> &replacedDefaultTracker()
{
    static QPointer<SWAnalyticsTracker> tracker;
    return tracker;
}
} // namespace

void SWAnalyticsTracker::setDefaultTracker(SWAnalyticsTracker *tracker)
{
    replacedDefaultTracker() = tracker;
}

SWAnalyticsTracker &SWAnalyticsTracker::defaultTracker()
{
    if (SWAnalyticsTracker *replaced = replacedDefaultTracker())
        return *replaced;
    // Owned by the application object, so its worker thread stops before the application goes.
    static SWAnalyticsTracker *tracker = new SWAnalyticsTracker(Configuration{}, QCoreApplication::instance());
    return *tracker;
}

SWAnalyticsTracker::SWAnalyticsTracker(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_environment(m_configuration.environment.value_or(SWTrackingEnvironment::current()))
    , m_defaults(m_configuration.defaults ? *m_configuration.defaults : platform::Defaults::standard())
    , m_abTester(m_configuration.abTester ? *m_configuration.abTester : VLABTester::instance())
    , m_connectionQueue(std::make_unique<platform::HttpSender>())
{
    // A machine without a serial number writes the text for a missing object, as the links do.
    m_cid = NSStringAdditions::md5Hash(m_environment.serialNumber.value_or(SWNilText) + m_environment.userName);
    // Any 'b' in the lowercased build version marks a beta, so both "3B12" and "1.0b2" count.
    m_isBeta = m_environment.buildVersion.toLower().contains(u'b');
    m_enabled = m_defaults.boolValue(SWAnalyticsTrackAppKey);
    // Without a stored decision the tracker starts by holding hits, and m_postponed stays set
    // until consent is given.
    m_postponed = !hasDecided();
    // Direct, so that a change stored from inside setEnabled is applied before it returns.
    connect(&m_defaults, &platform::Defaults::changed, this, &SWAnalyticsTracker::defaultsChanged,
            Qt::DirectConnection);
    // The filter goes on the application object so that it sees the window state changes of every
    // widget, which the full-screen count needs.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

SWAnalyticsTracker::~SWAnalyticsTracker() = default;

// Events

QVariantMap SWAnalyticsTracker::eventParameters(const QString &category, const QString &action, const QString &label,
                                                int value)
{
    // "ev" is always present and defaults to 1; a null label is left out, but an empty, non-null
    // one is still sent as "el=".
    QVariantMap parameters{{SWAnalyticsKey::eventCategory, category},
                           {SWAnalyticsKey::eventAction, action},
                           {SWAnalyticsKey::eventValue, value}};
    if (!label.isNull())
        parameters.insert(SWAnalyticsKey::eventLabel, label);
    return parameters;
}

void SWAnalyticsTracker::trackEvent(const QString &category, const QString &action, const QString &label, int value)
{
    trackEventWithParameters(eventParameters(category, action, label, value));
}

void SWAnalyticsTracker::trackSynchronouslyEvent(const QString &category, const QString &action, const QString &label,
                                                 int value)
{
    trackSynchronouslyEventWithParameters(eventParameters(category, action, label, value));
}

void SWAnalyticsTracker::trackEventWithParameters(const QVariantMap &parameters)
{
    // Event hits carry the current screen as "cd", while timing hits get none.
    sendAnalyticsWithParameters(filteredDictionaryForParameters(parameters, eventHit, true), false);
}

void SWAnalyticsTracker::trackSynchronouslyEventWithParameters(const QVariantMap &parameters)
{
    // Each call gets a fresh deadline of its own; sends that must share one quit deadline use the
    // overload.
    QDeadlineTimer deadline = synchronousDeadlineFromNow();
    trackSynchronouslyEventWithParameters(parameters, deadline);
}

void SWAnalyticsTracker::trackSynchronouslyEventWithParameters(const QVariantMap &parameters, QDeadlineTimer &deadline)
{
    sendAnalyticsWithParameters(filteredDictionaryForParameters(parameters, eventHit, true), true, &deadline);
}

QDeadlineTimer SWAnalyticsTracker::synchronousDeadlineFromNow() const
{
    return QDeadlineTimer(m_configuration.synchronousDeadline);
}

void SWAnalyticsTracker::trackTimingWithParameters(const QVariantMap &parameters)
{
    sendAnalyticsWithParameters(filteredDictionaryForParameters(parameters, QStringLiteral("timing"), false), false);
}

// Screens

void SWAnalyticsTracker::trackView(const QString &name)
{
    m_currentScreen = name;
    // Views go straight to sending without filtering, so they get no screen added and no null keys
    // removed.
    sendAnalyticsWithParameters({{SWAnalyticsKey::hitType, viewHit},
                                 {SWAnalyticsKey::contentDescription, name.isNull() ? QStringLiteral("") : name}},
                                false);
}

void SWAnalyticsTracker::trackModalView(const QString &name)
{
    // The modal stack holds each name once, so reopening a name already on it sends nothing.
    // Prepending keeps the newest name at the front, where contentDescription reads it.
    if (m_modalScreens.contains(name))
        return;
    m_modalScreens.prepend(name);
    sendAnalyticsWithParameters({{SWAnalyticsKey::hitType, viewHit}, {SWAnalyticsKey::contentDescription, name}},
                                false);
}

void SWAnalyticsTracker::switchToModalView(const QString &name)
{
    // The front name is replaced without sending a view hit; an empty stack gets its first entry
    // this way.
    if (m_modalScreens.isEmpty())
        m_modalScreens.prepend(name);
    else
        m_modalScreens.first() = name;
}

void SWAnalyticsTracker::stopTrackingModalView()
{
    // Example: a stack [B, A] pops to [A] with no hit; the next call empties it and sends the
    // stored current screen again.
    if (!m_modalScreens.isEmpty())
        m_modalScreens.removeFirst();
    if (m_modalScreens.isEmpty())
        trackView(m_currentScreen);
}

QString SWAnalyticsTracker::contentDescription() const
{
    return m_modalScreens.isEmpty() ? m_currentScreen : m_modalScreens.first();
}

// Extra properties

void SWAnalyticsTracker::duplicateEventsForCategoryToGAID(const QString &category, const QString &gaid)
{
    // Null arguments are ignored, and a second call for the same category replaces its identifier.
    if (!category.isNull() && !gaid.isNull())
        m_additionalIdentifiers.insert(category, gaid);
}

void SWAnalyticsTracker::stopDuplicatingEventsForCategory(const QString &category)
{
    if (!category.isNull())
        m_additionalIdentifiers.remove(category);
}

void SWAnalyticsTracker::duplicateViewsToGAID(const QString &gaid)
{
    if (!gaid.isNull())
        m_additionalViewsIdentifier = gaid;
}

void SWAnalyticsTracker::stopDuplicatingViews()
{
    m_additionalViewsIdentifier.clear();
}

void SWAnalyticsTracker::trackPurchase()
{
    // The transaction identifier is built from the client id, so every purchase from this machine
    // and user carries the same one. Both hits share it and the currency, which ties the item hit
    // to the transaction hit.
    const QString transaction = QStringLiteral("NBCRYPTIQUE-") + m_cid;
    const QString currency = QStringLiteral("USD");
    sendAnalyticsWithParameters({{SWAnalyticsKey::hitType, QStringLiteral("transaction")},
                                 {QStringLiteral("ti"), transaction},
                                 {QStringLiteral("tr"), 39.95},
                                 {QStringLiteral("cu"), currency}},
                                false);
    sendAnalyticsWithParameters({{SWAnalyticsKey::hitType, QStringLiteral("item")},
                                 {QStringLiteral("ti"), transaction},
                                 {QStringLiteral("in"), QStringLiteral("Cryptique")},
                                 {QStringLiteral("ic"), QStringLiteral("com.nimbrel.Cryptique")},
                                 {QStringLiteral("ip"), 39.95},
                                 {QStringLiteral("iq"), 1},
                                 {QStringLiteral("cu"), currency}},
                                false);
}

// Hits

QVariantMap SWAnalyticsTracker::filteredDictionaryForParameters(const QVariantMap &parameters, const QString &hitType,
                                                                bool includeContentDescription) const
{
    QVariantMap filtered = parameters;
    // The given hit type overrides any "t" the caller supplied.
    filtered.insert(SWAnalyticsKey::hitType, hitType);
    const QString screen = contentDescription();
    // A "cd" supplied by the caller wins over the screen.
    if (includeContentDescription && !screen.isNull() && !filtered.contains(SWAnalyticsKey::contentDescription))
        filtered.insert(SWAnalyticsKey::contentDescription, screen);
    // Example: {"ec":"Menu","el":null} with the modal "Prefs" on top becomes
    // {"cd":"Prefs","ec":"Menu","t":"event"}.
    for (auto it = filtered.begin(); it != filtered.end();)
        it = isNullValue(it.value()) ? filtered.erase(it) : std::next(it);
    return filtered;
}

QString SWAnalyticsTracker::applicationVersion() const
{
    const QMutexLocker locker(&m_lock);
    // The version is built once under the lock and kept until defaultsChanged resets it when the
    // tester's values change; a short version of "2.1" gives "2.1-" followed by the tester's text.
    if (!m_applicationVersion)
        m_applicationVersion = m_environment.shortVersion + u'-' + m_abTester.humanReadableValues();
    return *m_applicationVersion;
}

QByteArray SWAnalyticsTracker::requestURLFor(const QString &gaid, const QVariantMap &parameters) const
{
    // The fixed fields come first, then the hit's own keys in QVariantMap's sorted order, then the
    // screen size, window size and language.
    QByteArray query = "v=1&tid=" + escaped(gaid) + "&an=" + escaped(applicationName)
                       + "&av=" + escaped(applicationVersion()) + "&cid=" + escaped(m_cid);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        query += '&' + escaped(it.key()) + '=' + escaped(SWQueryValueText(it.value()));
    const QSize screen = platform::mainScreenSize();
    const QSize window = platform::mainWindowSize();
    query += "&sr=" + QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height());
    query += "&vp=" + QByteArray::number(window.width()) + 'x' + QByteArray::number(window.height());
    // value(0) gives an empty string when no language is listed, which sends "ul=".
    query += "&ul=" + escaped(m_environment.preferredLanguages.value(0));
    // The endpoint and the query are both already encoded, which is why requestFor parses the
    // result with fromEncoded.
    return m_configuration.collectEndpoint.toEncoded() + '?' + query;
}

platform::HttpRequest SWAnalyticsTracker::requestFor(const QByteArray &url) const
{
    const platform::SystemVersion version = m_environment.systemVersion.value_or(platform::SystemVersion{});
    const QString agent = QStringLiteral("%1/%2 (Macintosh; Intel Mac OS X %3_%4_%5)")
                              .arg(applicationName, applicationVersion())
                              .arg(version.major)
                              .arg(version.minor)
                              .arg(version.patch);
    // In StrictMode a bad encoding yields an invalid QUrl, which sendAnalyticsWithParameters
    // checks before it sends anything.
    platform::HttpRequest request(QUrl::fromEncoded(url, QUrl::StrictMode), {{"User-Agent", agent.toUtf8()}});
    request.timeout = std::chrono::seconds(60);
    return request;
}

void SWAnalyticsTracker::sendAnalyticsWithParameters(const QVariantMap &parameters, bool useSynchronousRequest,
                                                     QDeadlineTimer *deadline)
{
    // Example: with no stored decision and tracking off, hits are held; with a stored false,
    // hasDecided is true, so holding is false and the hit is dropped.
    const QMutexLocker locker(&m_lock);
    // Hits are held only while the user has not decided; once declined, they are dropped.
    const bool holding = !m_enabled && m_postponed && !hasDecided();
    if (!m_enabled && !holding)
        return;
    // A negative "ev" drops the hit, while a hit without "ev" reads as 0 and passes.
    if (parameters.value(SWAnalyticsKey::eventValue).toLongLong() < 0)
        return;

    // The configured property always gets the hit, plus at most one extra identifier, where the
    // category's takes precedence over the views one.
    QStringList identifiers{m_configuration.propertyIdentifier};
    const QString category = parameters.value(SWAnalyticsKey::eventCategory).toString();
    const bool isView = parameters.value(SWAnalyticsKey::hitType) == viewHit;
    if (!category.isNull() && m_additionalIdentifiers.contains(category))
        identifiers << m_additionalIdentifiers.value(category);
    else if (isView && !m_additionalViewsIdentifier.isEmpty())
        identifiers << m_additionalViewsIdentifier;

    for (const QString &gaid : identifiers) {
        const QByteArray url = requestURLFor(gaid, parameters);
        const platform::HttpRequest request = requestFor(url);
        // A malformed address skips only this identifier's copy.
        if (!request.url.isValid()) {
            platform::log(QStringLiteral("[Analytics]: malformed hit address, nothing sent"));
            continue;
        }
        // Event hits are announced whether they are held or sent, and "postponed" tells which.
        if (parameters.value(SWAnalyticsKey::hitType) == eventHit)
            debugEventIsPostponedForGAID(parameters, holding, gaid);
        if (holding) {
            // The stored address has no "qt" yet; the elapsed age is added when the hit finally
            // leaves.
            PostponedHit hit{url, {}};
            hit.age.start();
            m_postponedRequests << hit;
        } else if (useSynchronousRequest) {
            QDeadlineTimer own = synchronousDeadlineFromNow();
            // Without a shared deadline, this send gets a fresh one of its own.
            QDeadlineTimer &shared = deadline ? *deadline : own;
            if (shared.hasExpired()) {
                platform::log(QStringLiteral("[Analytics]: hit not sent: no time left before quitting"));
                // Returning here also skips the remaining identifiers, whose sends would face the
                // same expired deadline.
                return;
            }
            const platform::HttpResponse response = m_connectionQueue->sendSynchronously(request,
                                                                                         remainingTime(shared));
            if (!response.answered()) {
                platform::log(QStringLiteral("[Analytics]: hit not sent: ") + response.errorString);
                // The service is out of reach: what shares the deadline would only wait it out too.
                shared = QDeadlineTimer(0);
                return; // the next property's copy would only wait out the same failure
            }
        } else {
            // The request is only queued on the sender; no response is looked at here.
            m_connectionQueue->send(request);
        }
    }
}

void SWAnalyticsTracker::debugEventIsPostponedForGAID(const QVariantMap &parameters, bool postponed,
                                                      const QString &gaid)
{
    QVariantMap userInfo = parameters;
    userInfo.insert(QStringLiteral("gaid"), gaid);
    userInfo.insert(QStringLiteral("postponed"), postponed);
    emit SWAnalyticsEvents::center().analyticsEvent(userInfo);
}

// Consent

void SWAnalyticsTracker::setEnabled(bool enabled)
{
    setEnabledNotifyUserDefaults(enabled, true);
}

void SWAnalyticsTracker::setEnabledNotifyUserDefaults(bool enabled, bool notifyUserDefaults)
{
    const QMutexLocker locker(&m_lock);
    // This is set before the held hits start, because sendNextPostponedRequest clears the held
    // list whenever m_enabled is false.
    m_enabled = enabled;
    if (enabled && m_postponed) {
        sendPostponedRequests();
        // This is cleared before setValue below. The direct connection re-enters this method
        // through defaultsChanged on the same thread, and the recursive mutex lets it lock again;
        // that nested call finds m_postponed false and does not start the held hits a second time.
        m_postponed = false;
    }
    if (notifyUserDefaults)
        m_defaults.setValue(SWAnalyticsTrackAppKey, enabled);
}

void SWAnalyticsTracker::sendPostponedRequests()
{
    // Never on the caller's thread: it is the interface's, answering the consent.
    if (!m_sendingPostponed)
        sendNextPostponedRequest();
}

void SWAnalyticsTracker::sendNextPostponedRequest()
{
    const QMutexLocker locker(&m_lock);
    // This is reset first, so an early return leaves no chain marked as running.
    m_sendingPostponed = false;
    // Consent taken back meanwhile: what is still held is never sent.
    if (!m_enabled)
        m_postponedRequests.clear();
    if (m_postponedRequests.isEmpty())
        return;
    // One held hit at a time, the next once this one is answered, so that each one's age is
    // taken as it leaves and a failure costs one deadline, not one per hit.
    const PostponedHit hit = m_postponedRequests.takeFirst();
    // Example: a hit held for 4200 ms leaves with "&qt=4200" appended.
    platform::HttpRequest request = requestFor(hit.url + "&qt=" + QByteArray::number(quint64(hit.age.elapsed())));
    // Held hits get the synchronous deadline as their timeout instead of the 60 seconds that
    // requestFor sets.
    request.timeout = m_configuration.synchronousDeadline;
    m_sendingPostponed = true;
    // Each answered hit takes the next one from the list, so the chain ends when the list is empty
    // or when consent was withdrawn in the meantime.
    m_connectionQueue->send(std::move(request), this, [this](const platform::HttpResponse &response) {
        if (response.answered()) {
            sendNextPostponedRequest();
            return;
        }
        const QMutexLocker failed(&m_lock);
        m_sendingPostponed = false;
        // Example: with three held hits and the second failing, one hit is still in the list, so
        // the log says 2 dropped, counting the failed one.
        platform::log(QStringLiteral("[Analytics]: held hits not sent (%1 dropped): %2")
                          .arg(m_postponedRequests.size() + 1)
                          .arg(response.errorString));
        m_postponedRequests.clear();
    });
}

void SWAnalyticsTracker::sendPostponedRequestsBeforeQuitting()
{
    QDeadlineTimer deadline = synchronousDeadlineFromNow();
    sendPostponedRequestsBeforeQuitting(deadline);
}

void SWAnalyticsTracker::sendPostponedRequestsBeforeQuitting(QDeadlineTimer &deadline)
{
    const QMutexLocker locker(&m_lock);
    // Nothing goes out while consent is missing or the hits are still held for a decision.
    if (!m_enabled || m_postponed)
        return;
    // Taking the whole list empties it, so a queued chain that gets its answer later finds nothing
    // left and stops.
    const QList<PostponedHit> hits = std::exchange(m_postponedRequests, {});
    for (qsizetype i = 0; i < hits.size(); ++i) {
        if (deadline.hasExpired()) {
            // Example: with five hits, if the third fails or finds the deadline gone, i is 2, so 3
            // are reported dropped.
            platform::log(QStringLiteral("[Analytics]: held hits not sent (%1 dropped): no time left before quitting")
                              .arg(hits.size() - i));
            return;
        }
        const PostponedHit &hit = hits.at(i);
        const QByteArray url = hit.url + "&qt=" + QByteArray::number(quint64(hit.age.elapsed()));
        const platform::HttpResponse response = m_connectionQueue->sendSynchronously(requestFor(url),
                                                                                     remainingTime(deadline));
        if (!response.answered()) {
            platform::log(QStringLiteral("[Analytics]: held hits not sent (%1 dropped): %2")
                              .arg(hits.size() - i)
                              .arg(response.errorString));
            // Spending the shared deadline makes a quit hit that shares it skip its send.
            deadline = QDeadlineTimer(0);
            return;
        }
    }
}

bool SWAnalyticsTracker::isEnabled() const
{
    const QMutexLocker locker(&m_lock);
    return m_enabled;
}

bool SWAnalyticsTracker::hasDecided() const
{
    // Any stored value, true or false, counts as decided; only removing the key undoes it.
    return m_defaults.contains(SWAnalyticsTrackAppKey);
}

bool SWAnalyticsTracker::hasPostponed() const
{
    const QMutexLocker locker(&m_lock);
    return m_postponed;
}

int SWAnalyticsTracker::postponedCount() const
{
    const QMutexLocker locker(&m_lock);
    // The count leaves out a held hit that has already been taken off the list and put on the
    // queue.
    return int(m_postponedRequests.size());
}

void SWAnalyticsTracker::defaultsChanged(const QString &key)
{
    // This also runs for changes stored by setEnabledNotifyUserDefaults itself, through the direct
    // connection; passing false stops it from writing the key again.
    if (key == SWAnalyticsTrackAppKey) {
        // A removed value reads as off.
        setEnabledNotifyUserDefaults(m_defaults.boolValue(SWAnalyticsTrackAppKey), false);
    } else if (key == VLABTester::valuesDefaultsKey) {
        const QMutexLocker locker(&m_lock);
        // The next applicationVersion call rebuilds the version with the new tester values.
        m_applicationVersion.reset();
    }
}

// Application moments

void SWAnalyticsTracker::applicationDidFinishLaunching()
{
    m_launchDate = QDateTime::currentDateTime();
}

void SWAnalyticsTracker::windowWillEnterFullScreen()
{
    // The event's label is the screen in front: the top modal view if there is one, otherwise the
    // current screen.
    trackEvent(QStringLiteral("Interaction"), QStringLiteral("Full Screen"), contentDescription());
}

bool SWAnalyticsTracker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWindow()) {
            // The state change can be reported more than once per transition; count each entry once.
            static const char mark[] = "vl_analyticsFullScreen";
            // Example: a window going full screen that is reported twice has no mark the first
            // time, so it is marked and counted; the second report matches the mark and is
            // ignored. Leaving full screen clears the mark without sending an event.
            const bool fullScreen = widget->windowState() & Qt::WindowFullScreen;
            const bool marked = widget->property(mark).toBool();
            if (fullScreen != marked) {
                widget->setProperty(mark, fullScreen);
                if (fullScreen)
                    windowWillEnterFullScreen();
            }
        }
    }
    // The filter never consumes an event, so every event still reaches its target.
    return QObject::eventFilter(watched, event);
}
