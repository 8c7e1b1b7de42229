/*
 * Tests the rating prompter through an alert handler that records alerts and can be given answers
 * in advance, and through an https URL handler that catches opened links. Each test builds a
 * prompter over a fresh defaults file with makePrompter, counts uses with applicationLaunched,
 * then calls promptIfAllCriteriaMet. Links opened by a "rate" answer land in m_links through
 * openLink. The prompter may only prompt while the main window is available, so m_window is shown
 * before each test.
 */
#include "companion/VLRatingPrompter.h"
#include "platform/settings/Defaults.h"
#include "windowing/windows/VLAlertHandler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

class TestVLRatingPrompter : public QObject
{
    Q_OBJECT

public slots:
    // Registered for https in initTestCase, so opening a rating link appends it here and no
    // browser starts.
    void openLink(const QUrl &url) { m_links << url; }

private:
    // A prompter set up as the application delegate sets it up, over fresh defaults.
    std::unique_ptr<VLRatingPrompter> makePrompter()
    {
        // Each call gets a new file name (rating-1.ini, rating-2.ini, ...), so no test sees the
        // uses or answers an earlier one stored.
        m_defaults = std::make_unique<platform::Defaults>(
            m_dir.filePath(QStringLiteral("rating-%1.ini").arg(++m_count)));
        auto prompter = std::make_unique<VLRatingPrompter>(*m_defaults);
        prompter->setOnlyPromptIfMainWindowIsAvailable(true);
        prompter->setRemindPeriod(2.0);
        prompter->setDaysUntilPrompt(0.0);
        // With zero days and two uses, the second applicationLaunched is the one that meets the
        // criteria.
        prompter->setUsesUntilPrompt(2);
        prompter->setPromptAtLaunch(false);
        prompter->setAppStoreID(QStringLiteral("42"));
        // The provider returns the test's own window, so hiding it takes away the prompt's
        // precondition.
        prompter->setMainWindowProvider([this] { return &m_window; });
        return prompter;
    }

    QTemporaryDir m_dir;
    int m_count = 0;
    std::unique_ptr<platform::Defaults> m_defaults;
    QWidget m_window;
    QList<QUrl> m_links;

private slots:
    void initTestCase()
    {
        // The slot is named as a string, so this must match the public slot openLink.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openLink");
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void init()
    {
        m_links.clear();
        // Resets what lastAlert reports, so each test's null check sees only its own alerts.
        VLAlertHandler::clearLastAlert();
        // Shown again because onlyWithTheMainWindowShown hides it.
        m_window.show();
    }

    void promptsFromTheSecondUse()
    {
        auto prompter = makePrompter();
        prompter->applicationLaunched();
        QVERIFY(!prompter->shouldPromptForRating());
        // After a single use the criteria are unmet, so no alert is recorded.
        prompter->promptIfAllCriteriaMet();
        QVERIFY(!VLAlertHandler::lastAlert());
        prompter->applicationLaunched();
        QCOMPARE(prompter->usesCount(), 2);
        QVERIFY(prompter->shouldPromptForRating());
    }

    void theAnswerDecidesWhatFollows_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opensLink");
        QTest::addColumn<bool>("asksAgainLater");
        QTest::newRow("rate") << VLRatingPrompter::rateReturn << true << false;
        QTest::newRow("remind me later") << VLRatingPrompter::remindReturn << false << false;
        QTest::newRow("no, thanks") << VLRatingPrompter::declineReturn << false << false;
    }

    void theAnswerDecidesWhatFollows()
    {
        QFETCH(int, answer);
        QFETCH(bool, opensLink);
        QFETCH(bool, asksAgainLater);
        auto prompter = makePrompter();
        prompter->applicationLaunched();
        prompter->applicationLaunched();
        // The alert returns this button code without any user input.
        VLAlertHandler::setNextAnswer(answer);
        prompter->promptIfAllCriteriaMet();
        QVERIFY(VLAlertHandler::lastAlert());
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), QStringLiteral("Rate Vaultine"));
        // Polled, since handling the answer may finish after promptIfAllCriteriaMet returns.
        QTRY_VERIFY(!prompter->isPrompting());
        QCOMPARE(m_links.size(), opensLink ? 1 : 0);
        if (opensLink) {
            QCOMPARE(m_links.first().path(), QStringLiteral("/index.php"));
            // The appid comes from setAppStoreID("42") in makePrompter; what follows "product=" is
            // not compared.
            QVERIFY(m_links.first().query().startsWith(QStringLiteral("4&action=rate&appid=42&product=")));
        }
        // Within the remind period, and for a rated or declined version, it does not ask again.
        QCOMPARE(prompter->shouldPromptForRating(), asksAgainLater);
        if (answer == VLRatingPrompter::remindReturn) {
            // A reminder three days back is past the two-day remind period, since 3 > 2, so the
            // prompt is due again.
            m_defaults->setValue(VLRatingPrompter::lastRemindedKey, QDateTime::currentDateTimeUtc().addDays(-3));
            QVERIFY(prompter->shouldPromptForRating());
        }
        // A new version asks again, whatever the answer was.
        prompter->setApplicationVersion(QStringLiteral("9.9"));
        // Removing the reminder time keeps the remind period from blocking the check for the new
        // version.
        m_defaults->remove(VLRatingPrompter::lastRemindedKey);
        QVERIFY(prompter->shouldPromptForRating());
    }

    // The prompt comes on its own shortly after launch: a Return meant for the main window must
    // neither rate nor answer it. Only a button the user picked answers it.
    void onlyAChosenButtonAnswersThePrompt_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("rated");
        QTest::newRow("Return") << QString() << int(Qt::Key_Return) << false << false;
        QTest::newRow("Enter") << QString() << int(Qt::Key_Enter) << false << false;
        QTest::newRow("Return on Rate Now") << QStringLiteral("Rate Now") << int(Qt::Key_Return) << false << false;
        QTest::newRow("Return on No, Thanks") << QStringLiteral("No, Thanks") << int(Qt::Key_Return) << false << false;
        QTest::newRow("Space on Rate Now") << QStringLiteral("Rate Now") << int(Qt::Key_Space) << true << true;
        QTest::newRow("Space on Remind Me Later")
            << QStringLiteral("Remind Me Later") << int(Qt::Key_Space) << true << false;
    }

    void onlyAChosenButtonAnswersThePrompt()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, answered);
        QFETCH(bool, rated);
        auto prompter = makePrompter();
        prompter->applicationLaunched();
        prompter->applicationLaunched();
        prompter->promptIfAllCriteriaMet();
        // Polled, because here the answer comes from real key events and the box must be on screen
        // first.
        QTRY_VERIFY(VLAlertHandler::currentAlert(&m_window) && VLAlertHandler::currentAlert(&m_window)->isVisible());
        QMessageBox *box = VLAlertHandler::currentAlert(&m_window);
        QVERIFY(QTest::qWaitForWindowActive(box));
        // Without a chosen button, the key goes to whatever holds focus in the box, or to the box
        // itself.
        QWidget *target = box->focusWidget() ? box->focusWidget() : box;
        if (!focus.isEmpty()) {
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == focus)
                    target = button;
            }
            // Confirms that a button with the row's label was found and is the target.
            QCOMPARE(qobject_cast<QAbstractButton *>(target)->text(), focus);
            target->setFocus(Qt::TabFocusReason);
        }
        // The int column is turned back into a key for the click.
        QTest::keyClick(target, Qt::Key(key));
        if (answered) {
            QTRY_VERIFY(!prompter->isPrompting());
            QCOMPARE(prompter->ratedThisVersion(), rated);
            QCOMPARE(m_links.size(), rated ? 1 : 0);
            return;
        }
        // A pressed button would have closed the box at once.
        QVERIFY(box->isVisible());
        // Lets queued handling of the key run, so an answer that arrives late would still show in
        // the checks below.
        QCoreApplication::processEvents();
        QVERIFY(prompter->isPrompting());
        QVERIFY(!prompter->ratedThisVersion());
        QVERIFY(!prompter->declinedThisVersion());
        QVERIFY(m_links.isEmpty());
        // Answered with the mouse, it goes.
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == u"Remind Me Later")
                QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_VERIFY(!prompter->isPrompting());
        QVERIFY(!prompter->ratedThisVersion());
        QVERIFY(m_links.isEmpty());
    }

    void onlyWithTheMainWindowShown()
    {
        auto prompter = makePrompter();
        prompter->applicationLaunched();
        prompter->applicationLaunched();
        m_window.hide();
        // Two uses meet the criteria, so only the hidden window keeps the alert away.
        prompter->promptIfAllCriteriaMet();
        QVERIFY(!VLAlertHandler::lastAlert());
        QVERIFY(!prompter->isPrompting());
    }
};

QTEST_MAIN(TestVLRatingPrompter)
#include "tst_vlratingprompter.moc"
