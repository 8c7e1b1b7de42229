/*
 * Decides when to ask the user to rate the application and shows the question as a sheet on the
 * main window. The use count, the first-use time, the last reminder time and the versions rated or
 * declined all persist in the Defaults store. applicationLaunched updates them and may prompt,
 * shouldPromptForRating checks them, and answered records the user's choice and emits one signal
 * per outcome. Rated and declined answers are stored with the current short version, so once the
 * version changes they stop counting.
 */
#include "companion/VLRatingPrompter.h"

#include "companion/SWLinkBuilder.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/Log.h"
#include "platform/settings/Defaults.h"
#include "windowing/windows/VLAlertHandler.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QWidget>

namespace {

constexpr double secondsPerDay = 24.0 * 60.0 * 60.0;

// An invalid moment gives 0 days, so a missing first-use date fails any positive day threshold. A
// moment 36 hours ago gives 129600 / 86400 = 1.5 days.
double daysSince(const QDateTime &moment)
{
    if (!moment.isValid())
        return 0.0;
    return double(moment.secsTo(QDateTime::currentDateTimeUtc())) / secondsPerDay;
}

} // namespace

VLRatingPrompter &VLRatingPrompter::sharedInstance()
{
    // Created once on first use and parented to the application object, which is null if no
    // application exists yet.
    static VLRatingPrompter *prompter = new VLRatingPrompter(platform::Defaults::standard(),
                                                             QCoreApplication::instance());
    return *prompter;
}

VLRatingPrompter::VLRatingPrompter(platform::Defaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_applicationVersion(QString::fromLatin1(platform::bundle::shortVersion))
{
}

void VLRatingPrompter::applicationLaunched()
{
    // The first-use time is only written on the first launch; the use count grows by one on every
    // launch.
    if (!m_defaults.contains(firstUsedKey))
        m_defaults.setValue(firstUsedKey, QDateTime::currentDateTimeUtc());
    m_defaults.setValue(useCountKey, usesCount() + 1);
    if (m_promptAtLaunch)
        promptIfAllCriteriaMet();
}

int VLRatingPrompter::usesCount() const
{
    return int(m_defaults.integerValue(useCountKey));
}

bool VLRatingPrompter::ratedThisVersion() const
{
    // True only when the stored version string equals the current one; an answer stored under any
    // other version does not count.
    return m_defaults.stringValue(ratedVersionKey) == m_applicationVersion;
}

void VLRatingPrompter::setRatedThisVersion(bool rated)
{
    // Clearing removes the key only when it holds the current version, so an answer stored under
    // another version stays.
    if (rated)
        m_defaults.setValue(ratedVersionKey, m_applicationVersion);
    else if (ratedThisVersion())
        m_defaults.remove(ratedVersionKey);
}

bool VLRatingPrompter::declinedThisVersion() const
{
    return m_defaults.stringValue(declinedVersionKey) == m_applicationVersion;
}

void VLRatingPrompter::setDeclinedThisVersion(bool declined)
{
    if (declined)
        m_defaults.setValue(declinedVersionKey, m_applicationVersion);
    else if (declinedThisVersion())
        m_defaults.remove(declinedVersionKey);
}

// The checks run in order: an answer for this version, the use count, days since first use, then
// the reminder period. For example, 5 uses against a threshold of 10 returns false, whatever the
// dates are.
bool VLRatingPrompter::shouldPromptForRating() const
{
    if (ratedThisVersion() || declinedThisVersion())
        return false;
    if (usesCount() < m_usesUntilPrompt)
        return false;
    if (daysSince(m_defaults.value(firstUsedKey).toDateTime()) < m_daysUntilPrompt)
        return false;
    const QDateTime reminded = m_defaults.value(lastRemindedKey).toDateTime();
    // Never having been reminded counts as the reminder period having passed.
    return !reminded.isValid() || daysSince(reminded) >= m_remindPeriod;
}

QWidget *VLRatingPrompter::mainWindow() const
{
    return m_mainWindow ? m_mainWindow() : VLAlertHandler::mainWindow();
}

void VLRatingPrompter::promptIfAllCriteriaMet()
{
    // m_prompting keeps a second alert from opening while one is still waiting for an answer.
    if (m_prompting || !shouldPromptForRating())
        return;
    QWidget *window = mainWindow();
    // When this option is set, a main window that is missing or hidden skips the prompt for now; a
    // later call may still prompt.
    if (m_onlyPromptIfMainWindowIsAvailable && (!window || !window->isVisible()))
        return;
    promptForRating();
}

void VLRatingPrompter::promptForRating()
{
    if (m_prompting)
        return;
    m_prompting = true;
    VLAlert alert = VLAlert::withMessageText(
        tr("Rate Vaultine"), tr("Rate Now"), tr("Remind Me Later"), tr("No, Thanks"),
        tr("If Vaultine keeps your files safe, would you take a moment to rate it? It takes no more than a minute. "
           "Thank you for your support!"));
    // It appears on its own shortly after launch: a Return meant for the main window must not
    // rate.
    alert.setHasDefaultButton(false);
    // The completion may run after this object is gone; the QPointer turns it into a no-op then.
    QPointer<VLRatingPrompter> self(this);
    VLAlertHandler::beginSheetModalForWindowWithAlertCompletionHandler(mainWindow(), alert, [self](int returnCode) {
        if (self)
            self->answered(returnCode);
    });
}

void VLRatingPrompter::answered(int returnCode)
{
    // Cleared first so a later call may prompt again. Any return code other than rate or decline,
    // the reminder button included, records the reminder time.
    m_prompting = false;
    switch (returnCode) {
    case rateReturn:
        emit userDidAttemptToRateApp();
        openRatingsPageInAppStore();
        setRatedThisVersion(true);
        break;
    case declineReturn:
        emit userDidDeclineToRateApp();
        setDeclinedThisVersion(true);
        break;
    default:
        emit userDidRequestReminderToRateApp();
        m_defaults.setValue(lastRemindedKey, QDateTime::currentDateTimeUtc());
        break;
    }
}

QUrl VLRatingPrompter::ratingsURL() const
{
    QVariantMap params;
    // The app id parameter is added only when one is set.
    if (!m_appStoreID.isEmpty())
        params.insert(QStringLiteral("appid"), m_appStoreID);
    return SWLinkBuilder::standartTdsURLWithActionParams(QStringLiteral("rate"), params);
}

void VLRatingPrompter::openRatingsPageInAppStore()
{
    const QUrl url = ratingsURL();
    // A URL that fails to open is only logged; the version is still marked as rated by answered.
    if (!QDesktopServices::openUrl(url))
        platform::log(QStringLiteral("[Rating]: could not open %1").arg(url.toString()));
}
