/*
 * Exercises the spell checker end to end: each case sends text through its asynchronous request
 * call, waits for the answer and compares it, flattened by describe into a short string, with an
 * expected one. Most cases share one checker over the system dictionaries, built once in
 * initTestCase with its settings file in a temporary folder. Cases that need a particular
 * dictionary write small .aff and .dic files into their own temporary folder and build a local
 * checker and Defaults on it. The remaining cases call the dictionary chooser, the guess lookup,
 * the typing-slip classifier and the one-edit test directly, with no request round trip.
 */
#include "platform/settings/Defaults.h"
#include "platform/spelling/AutomaticCorrection.h"
#include "platform/spelling/HunspellDictionary.h"
#include "platform/spelling/SpellChecker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

using platform::Defaults;
using platform::SpellChecker;
using platform::TextCheckingResult;
using platform::TextCheckingType;
using platform::TextCheckingTypes;

// Registers the flags type with Qt's metatype system so QTest data rows can carry it as a column
// and QFETCH can read it back.
Q_DECLARE_METATYPE(TextCheckingTypes)

namespace {

// Single-flag sets, and both flags together, used as the types column of the data rows and as
// request arguments.
constexpr auto spelling = TextCheckingTypes(TextCheckingType::Spelling);
constexpr auto correction = TextCheckingTypes(TextCheckingType::Correction);
constexpr auto both = TextCheckingType::Spelling | TextCheckingType::Correction;

// One callback's arguments captured together with the thread the callback ran on, so tests can
// check both what was delivered and where. A default-constructed Answer, with sequence number 0
// and no results, stands for no answer at all.
struct Answer
{
    qint64 sequenceNumber = 0;
    QList<TextCheckingResult> results;
    QString orthography;
    int wordCount = 0;
    // Taken inside the callback, so it names the answering thread rather than the waiting one.
    std::thread::id thread;
};

// Asks the checker and waits, with a deadline, for its answer.
Answer checkAndWait(SpellChecker &checker, const QString &text, TextCheckingTypes types, qsizetype location = 0,
                    qsizetype length = -1)
{
    // The promise is held through a shared pointer copied into the callback, so a callback that
    // runs after this function has already returned on a timeout still finds a live promise.
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    // A negative length sends text.size(), which with the default location of 0 covers the whole
    // text, e.g. "alot" is sent as 0 and 4.
    const qint64 asked = checker.requestChecking(
        text, location, length < 0 ? text.size() : length, types,
        [promise](qint64 number, const QList<TextCheckingResult> &results, const QString &orthography, int words) {
            promise->set_value({number, results, orthography, words, std::this_thread::get_id()});
        });
    // After 20 seconds without an answer the default Answer is returned; its sequence number 0
    // fails the callers' "> 0" checks.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return {};
    Answer received = answer.get();
    // An answer carrying a different number from the one the request returned is turned into -1,
    // so the same "> 0" checks fail on it too.
    if (received.sequenceNumber != asked)
        received.sequenceNumber = -1;
    return received;
}

// "S 10+4; C 0+3 the": kind, location, length and replacement of each result.
QString describe(const QList<TextCheckingResult> &results)
{
    QStringList parts;
    for (const TextCheckingResult &result : results) {
        // Result types other than Spelling and Correction are shown as "R"; the replacement is
        // appended only when it is non-empty, so spelling results stay in the "S location+length"
        // form.
        QString part = result.resultType == TextCheckingType::Spelling     ? QStringLiteral("S")
                       : result.resultType == TextCheckingType::Correction ? QStringLiteral("C")
                                                                           : QStringLiteral("R");
        part += u' ' + QString::number(result.location) + u'+' + QString::number(result.length);
        if (!result.replacementString.isEmpty())
            part += u' ' + result.replacementString;
        parts << part;
    }
    // No results give an empty string, which compares equal to the QString() that rows use for
    // "nothing reported".
    return parts.join(u"; ");
}

// QVERIFY and QCOMPARE here record a failure and return from this helper only, so the calling test
// carries on after a failed write.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

} // namespace

class TestSpellChecker : public QObject
{
    Q_OBJECT

private:
    // Declared before m_defaults because the settings file lives inside it; members are destroyed
    // in reverse order, so the folder outlasts the Defaults built on it.
    QTemporaryDir m_dir;
    std::unique_ptr<Defaults> m_defaults;
    // Declared last, so it is destroyed before the Defaults object it was given.
    std::unique_ptr<SpellChecker> m_checker;

private slots:
    // Builds the shared checker with "en-US" as the only preferred language. The check on
    // language() shows that the dash of the tag comes back as the underscore form "en_US", and a
    // failure here stops every later test function.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_defaults = std::make_unique<Defaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
        m_checker = std::make_unique<SpellChecker>(SpellChecker::systemDictionaryFolder(),
                                                   QStringList{QStringLiteral("en-US")}, *m_defaults);
        QCOMPARE(m_checker->language(), QStringLiteral("en_US"));
    }

    void findsMisspellingsAndCorrections_data()
    {
        // Each expected string lists the results in describe's form, in text order. Locations
        // count UTF-16 units, so in the emoji row "brwn" sits at 3: two units for the emoji and
        // one for the space.
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextCheckingTypes>("types");
        QTest::addColumn<QString>("expected");

        QTest::newRow("known words") << u"hello there, world"_qs << both << QString();
        QTest::newRow("a misspelling") << u"the quick brwn fox"_qs << spelling << u"S 10+4"_qs;
        QTest::newRow("punctuation is not part of the word") << u"(brwn), fox."_qs << spelling << u"S 1+4"_qs;
        // A correctable word yields two results over the same range, the Spelling mark first and
        // then the Correction with its replacement.
        QTest::newRow("transposition is corrected") << u"teh cat"_qs << both << u"S 0+3; C 0+3 the"_qs;
        QTest::newRow("one insertion is corrected") << u"alot"_qs << both << u"S 0+4; C 0+4 a lot"_qs;
        QTest::newRow("two edits away is only marked") << u"helo"_qs << both << u"S 0+4"_qs;
        QTest::newRow("corrections alone") << u"teh cat"_qs << correction << u"C 0+3 the"_qs;
        QTest::newRow("no suggestion, no correction") << u"qzxjkvw"_qs << both << u"S 0+7"_qs;
        // Asking only for replacements gives nothing, even for a word that would otherwise be
        // corrected.
        QTest::newRow("no replacements on this desktop")
            << u"teh"_qs << TextCheckingTypes(TextCheckingType::Replacement) << QString();
        // A dotted name passes as a whole when its parts are words, and only the misspelled part
        // is marked, "secrt" at 0+5, with the extension left alone.
        QTest::newRow("a file name with its extension") << u"secret.vault"_qs << spelling << QString();
        QTest::newRow("a misspelled part of a dotted name") << u"secrt.vault"_qs << spelling << u"S 0+5"_qs;
        QTest::newRow("apostrophes, straight and curly") << u"don't won\u2019t"_qs << spelling << QString();
        QTest::newRow("words with digits") << u"file2 abc123 2024"_qs << spelling << QString();
        QTest::newRow("UTF-16 units after an emoji") << u"\U0001F600 brwn"_qs << spelling << u"S 3+4"_qs;
        // "brwn" at 0+4 is marked only, while "teh" at 9+3 is marked and then corrected, and the
        // results keep that left-to-right order.
        QTest::newRow("in order") << u"brwn fox teh"_qs << both << u"S 0+4; S 9+3; C 9+3 the"_qs;
        // Only plain slips of typing are corrected without asking.
        QTest::newRow("neighbours swapped") << u"recieve"_qs << both << u"S 0+7; C 0+7 receive"_qs;
        QTest::newRow("a doubled letter typed once") << u"occured"_qs << both << u"S 0+7; C 0+7 occurred"_qs;
        // A doubled letter typed once inside a capitalised word is only marked, while the swap in
        // "Recieve" below is corrected with its capital kept; the typingSlips rows show the same
        // rule with "Jenifer".
        QTest::newRow("a doubled letter in a capitalised word") << u"Tomorow"_qs << both << u"S 0+7"_qs;
        // Two capitals or more make an acronym or a code, written as meant.
        QTest::newRow("acronyms in capitals") << u"ACL AGP TEH"_qs << correction << QString();
        QTest::newRow("a code with two capitals") << u"RecIeve"_qs << correction << QString();
        QTest::newRow("a capitalised slip") << u"Recieve"_qs << correction << u"C 0+7 Receive"_qs;
        QTest::newRow("a letter left out") << u"brwn"_qs << both << u"S 0+4"_qs;
        QTest::newRow("a letter too many") << u"Gabriella"_qs << both << u"S 0+9"_qs;
        QTest::newRow("two swaps alike") << u"wiht"_qs << both << u"S 0+4"_qs;
        QTest::newRow("a letter of the alphabet left out") << u"na\u00efve"_qs << both << u"S 0+5"_qs;
        QTest::newRow("an accent taken off") << u"cr\u00e8me"_qs << both << u"S 0+5"_qs;
        QTest::newRow("a letter the dictionary does not spell with")
            << u"Stra\u00dfe Zo\u00eb"_qs << both << u"S 0+6; S 7+3"_qs;
        QTest::newRow("a combining accent") << u"nai\u0308ve"_qs << both << u"S 0+6"_qs;
        // Each letter and each space is one UTF-16 unit here, so the four marks land at 0, 2, 4
        // and 6.
        QTest::newRow("single letters") << u"\u00ef \u00e9 \u00f1 \u00df"_qs << both
                                        << u"S 0+1; S 2+1; S 4+1; S 6+1"_qs;
        QTest::newRow("two letters") << u"ot"_qs << both << u"S 0+2"_qs;
        QTest::newRow("another script is not judged")
            << u"\u65e5\u672c\u8a9e \u03a9 \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac "
               u"\u043a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430 \u05e2\u05d1\u05e8\u05d9\u05ea"_qs
            << both << QString();
        // A word that mixes scripts is marked across all three units instead of being skipped as
        // another script, and it gets no correction.
        QTest::newRow("a mix of scripts") << u"t\u0435h"_qs << both << u"S 0+3"_qs;
    }

    void findsMisspellingsAndCorrections()
    {
        QFETCH(QString, text);
        QFETCH(TextCheckingTypes, types);
        QFETCH(QString, expected);
        // The sequence-number check shows that an answer arrived within the deadline and matched
        // the request before the results are compared.
        const Answer answer = checkAndWait(*m_checker, text, types);
        QVERIFY(answer.sequenceNumber > 0);
        QCOMPARE(describe(answer.results), expected);
    }

    // Words of other languages typed where English is checked are at most marked, never changed.
    void otherLanguagesAreNeverCorrected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("French") << u"na\u00efve cr\u00e8me br\u00fbl\u00e9e \u00eatre tr\u00e8s d\u00e9j\u00e0 "
                                   u"gar\u00e7on fran\u00e7ais \u00e9l\u00e8ve f\u00eate voil\u00e0 c\u0153ur"_qs;
        QTest::newRow("German") << u"G\u00e4rtner Stra\u00dfe sch\u00f6n M\u00e4dchen Gr\u00fc\u00dfe \u00fcber "
                                   u"m\u00fcde T\u00fcr Schl\u00fcssel Wohnung Geburtstag"_qs;
        QTest::newRow("Spanish and Portuguese") << u"ma\u00f1ana ni\u00f1o est\u00e1 qu\u00e9 n\u00e3o "
                                                   u"cora\u00e7\u00e3o cumplea\u00f1os"_qs;
        QTest::newRow("Nordic and Italian") << u"f\u00f6r \u00e4ven Bj\u00f6rk \u00e5r perch\u00e9 "
                                               u"citt\u00e0 K\u00f8benhavn"_qs;
        // Names close to English words may be marked but, by the test below, never changed.
        QTest::newRow("names") << u"Jonn Bobb Sarra Carrol Thom Kristof Stefani Rebeca Maddie Filip Mariane Colen"_qs;
        QTest::newRow("other scripts")
            << u"\u65e5\u672c\u8a9e \u3072\u3089\u304c\u306a \ud55c\uad6d\uc5b4 "
               u"\u0928\u092e\u0938\u094d\u0924\u0947 \u0e20\u0e32\u0e29\u0e32 "
               u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u03a9\u03bc\u03ad\u03b3\u03b1"_qs;
    }

    void otherLanguagesAreNeverCorrected()
    {
        QFETCH(QString, text);
        // Only the result type is checked, so any number of marks is allowed; a failure prints the
        // offending result in describe's form.
        const Answer answer = checkAndWait(*m_checker, text, both);
        QVERIFY(answer.sequenceNumber > 0);
        for (const TextCheckingResult &result : answer.results)
            QVERIFY2(result.resultType == TextCheckingType::Spelling, qPrintable(describe({result})));
    }

    // A dictionary of another alphabet corrects its own words and leaves English alone.
    void followsTheDictionarysAlphabet()
    {
        QTemporaryDir folder;
        // The TRY line lists the letters this dictionary spells with; the .dic file starts with
        // its entry count, 2, followed by the two words.
        writeFile(folder.filePath(u"ru_RU.aff"_qs), u"SET UTF-8\nTRY \u043e\u0435\u0430\u0438\u043d\u0442"
                                                    u"\u0441\u0440\u0432\u043b\u043a\u043c\u0434\u043f\u0443"
                                                    u"\u044f\u044b\u044c\u0433\u0437\u0431\u0447\u0439\n"_qs.toUtf8());
        writeFile(folder.filePath(u"ru_RU.dic"_qs),
                  u"2\n\u043f\u0440\u0438\u0432\u0435\u0442\n\u043c\u0438\u0440\n"_qs.toUtf8());
        Defaults defaults(folder.filePath(QStringLiteral("d.ini")));
        SpellChecker checker(folder.path(), {u"ru-RU"_qs}, defaults);
        QCOMPARE(checker.language(), u"ru_RU"_qs);
        // "пирвет" is "привет" with two letters swapped; "teh" is not Russian at all.
        const Answer answer = checkAndWait(checker, u"\u043f\u0438\u0440\u0432\u0435\u0442 teh \u043c\u0438\u0440"_qs,
                                           both);
        // Only the swapped Cyrillic word is marked and corrected; "teh" at 7 gets nothing, and the
        // correct last word gets nothing.
        QCOMPARE(describe(answer.results), u"S 0+6; C 0+6 \u043f\u0440\u0438\u0432\u0435\u0442"_qs);
    }

    // A dictionary that does not say which letters it spells with marks words but corrects none.
    void aDictionaryWithoutAnAlphabetOnlyMarks()
    {
        QTemporaryDir folder;
        // The affix file names an encoding but has no TRY line.
        writeFile(folder.filePath(u"en_US.aff"_qs), "SET UTF-8\n");
        writeFile(folder.filePath(u"en_US.dic"_qs), "2\nthe\ncat\n");
        Defaults defaults(folder.filePath(QStringLiteral("d.ini")));
        SpellChecker checker(folder.path(), {u"en-US"_qs}, defaults);
        QCOMPARE(checker.language(), u"en_US"_qs);
        // Here the Greek word at 8+5 is marked, whereas with the system dictionary the "another
        // script" row reports nothing, and "teh" is marked with no correction.
        QCOMPARE(describe(checkAndWait(checker, u"teh cat \u03a9\u03bc\u03ad\u03b3\u03b1"_qs, both).results),
                 u"S 0+3; S 8+5"_qs);
        // Guesses are still offered on request, even though this dictionary corrects nothing on
        // its own.
        QVERIFY(checker.guessesForWordRange(0, 3, u"teh"_qs).contains(u"the"_qs));
    }

    // The dictionary's own list of whole-word misspellings; entries inside words are not taken.
    void correctsTheMisspellingsTheDictionaryLists()
    {
        QTemporaryDir folder;
        // In REP entries an underscore in the replacement stands for a space, and ^ and $ tie a
        // pattern to the whole word; "ph f" matches inside words only, so "phlat" is left alone
        // although "flat" is listed.
        writeFile(folder.filePath(u"en_US.aff"_qs), "SET UTF-8\nTRY esianrtolcdugmphbyfvkw\nREP 3\n"
                                                    "REP alot a_lot\nREP ^wich$ which\nREP ph f\n");
        writeFile(folder.filePath(u"en_US.dic"_qs), "5\na\nlot\nwhich\nwick\nflat\n");
        Defaults defaults(folder.filePath(QStringLiteral("d.ini")));
        SpellChecker checker(folder.path(), {u"en-US"_qs}, defaults);
        QCOMPARE(describe(checkAndWait(checker, u"alot wich phlat"_qs, correction).results),
                 u"C 0+4 a lot; C 5+4 which"_qs);
    }

    void checksOnlyTheRange()
    {
        // Location 5 and length 4 cover only the middle "brwn". The result keeps its position in
        // the whole text, 5 and not 0, and only that one word is counted.
        const Answer answer = checkAndWait(*m_checker, u"brwn brwn brwn"_qs, spelling, 5, 4);
        QCOMPARE(describe(answer.results), u"S 5+4"_qs);
        QCOMPARE(answer.wordCount, 1);
    }

    void answersOnItsOwnThreadWithTheRequestsNumber()
    {
        const Answer first = checkAndWait(*m_checker, u"one two three"_qs, spelling);
        const Answer second = checkAndWait(*m_checker, u"one two"_qs, spelling);
        QVERIFY(first.sequenceNumber > 0);
        // Each request gets a larger sequence number than the one before it; the orthography
        // reported is the dictionary's language name, and three words are counted in "one two
        // three".
        QVERIFY(second.sequenceNumber > first.sequenceNumber);
        QVERIFY(first.thread != std::this_thread::get_id());
        QCOMPARE(first.orthography, u"en_US"_qs);
        QCOMPARE(first.wordCount, 3);
    }

    void answersEveryRequestOnceInOrder()
    {
        std::mutex mutex;
        QList<qint64> asked;
        QList<qint64> answered;
        // Twenty requests are sent without waiting for any answer. The callback runs on the
        // checker's thread, so answered is only touched under the mutex; the final comparison
        // shows that each request is answered exactly once and in the order it was asked.
        for (int i = 0; i < 20; ++i) {
            asked << m_checker->requestChecking(
                u"brwn fox"_qs, 0, 8, both,
                [&](qint64 number, const QList<TextCheckingResult> &, const QString &, int) {
                    const std::lock_guard lock(mutex);
                    answered << number;
                });
        }
        // The macro re-evaluates the locked count while processing events, for up to 20000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const std::lock_guard lock(mutex);
                                     return answered.size() == asked.size();
                                 }()),
                                 20000);
        const std::lock_guard lock(mutex);
        QCOMPARE(answered, asked);
    }

    void guessesForAWord()
    {
        const QString text = u"hello wrld"_qs;
        // Arguments are location, length and text. "wrld" at 6+4 yields "world", a correct word at
        // 0+5 yields nothing, a word with no near words yields nothing, and 8+4 runs past the end
        // of the 10-unit text and also yields nothing.
        QVERIFY(m_checker->guessesForWordRange(6, 4, text).contains(u"world"_qs));
        QVERIFY(m_checker->guessesForWordRange(0, 5, text).isEmpty());
        QVERIFY(m_checker->guessesForWordRange(0, 7, u"qzxjkvw"_qs).isEmpty());
        QVERIFY(m_checker->guessesForWordRange(8, 4, text).isEmpty());
    }

    void automaticCorrectionIsOnUntilSwitchedOff()
    {
        // The inner block destroys the first checker and its Defaults, after synchronize has
        // written the setting, before a new pair is made on the same file; a fresh file gives
        // correction on and replacement off, and the empty language list does not affect those
        // settings.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("d.ini"));
        {
            Defaults defaults(file);
            SpellChecker checker(SpellChecker::systemDictionaryFolder(), {}, defaults);
            QVERIFY(checker.isAutomaticSpellingCorrectionEnabled());
            QVERIFY(!checker.isAutomaticTextReplacementEnabled());
            checker.setAutomaticSpellingCorrectionEnabled(false);
            defaults.synchronize();
        }
        Defaults reloaded(file);
        SpellChecker checker(SpellChecker::systemDictionaryFolder(), {}, reloaded);
        QVERIFY(!checker.isAutomaticSpellingCorrectionEnabled());
        QVERIFY(!reloaded.boolValue(QString::fromLatin1(SpellChecker::automaticSpellingCorrectionKey)));
    }

    void choosesTheDictionary_data()
    {
        // A name without ".aff" stands for a full dictionary and gets both files, while a name
        // ending in ".aff" gets only that file.
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");

        const QStringList german{u"de_AT"_qs, u"de_DE"_qs, u"en_US"_qs};
        QTest::newRow("language and region") << german << QStringList{u"de-AT"_qs} << u"de_AT"_qs;
        // No dictionary exists for de-CH, so the same language's own region, de_DE, is taken ahead
        // of the later "en" preference.
        QTest::newRow("the language's own region") << german << QStringList{u"de-CH"_qs, u"en"_qs} << u"de_DE"_qs;
        QTest::newRow("the only region of a language")
            << QStringList{u"pt_BR"_qs, u"en_US"_qs} << QStringList{u"pt"_qs} << u"pt_BR"_qs;
        QTest::newRow("a later preference") << german << QStringList{u"fr-FR"_qs, u"de"_qs} << u"de_DE"_qs;
        // The first preference has no dictionary; en-US then takes the only installed English,
        // en_GB.
        QTest::newRow("English for an English writer")
            << QStringList{u"en_GB"_qs, u"fr_FR"_qs} << QStringList{u"de"_qs, u"en-US"_qs} << u"en_GB"_qs;
        // English is never taken for a language the user does not write.
        QTest::newRow("none of the user's languages") << german << QStringList{u"fr-FR"_qs} << QString();
        QTest::newRow("no languages at all") << QStringList{u"en_GB"_qs} << QStringList{} << QString();
        QTest::newRow("nothing to use") << QStringList{u"de_DE"_qs} << QStringList{u"fr"_qs} << QString();
        QTest::newRow("an affix file without its words")
            << QStringList{u"fr_FR.aff"_qs, u"en_US"_qs} << QStringList{u"fr"_qs} << QString();
        // A matching region is not enough when the language differs, so nothing is chosen.
        QTest::newRow("a region of another language")
            << QStringList{u"en_CA"_qs, u"fr_CA"_qs} << QStringList{u"de-CA"_qs} << QString();
    }

    void choosesTheDictionary()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, preferred);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        for (const QString &name : installed) {
            if (name.endsWith(u".aff")) {
                // Empty files are enough for every row; only which files exist varies between
                // rows.
                writeFile(folder.filePath(name), {});
                continue;
            }
            writeFile(folder.filePath(name + u".aff"), {});
            writeFile(folder.filePath(name + u".dic"), {});
        }
        QCOMPARE(SpellChecker::dictionaryNameForLanguages(folder.path(), preferred), expected);
    }

    // A German writer with only English installed: nothing marked, nothing corrected into English.
    void withoutADictionaryOfTheUsersLanguagesNothingIsReported()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(u"en_US.aff"_qs), "TRY esiarntolcdugmphbyfvkw\n");
        writeFile(folder.filePath(u"en_US.dic"_qs), "2\nthe\nbrown\n");
        Defaults defaults(folder.filePath(QStringLiteral("d.ini")));
        // Only English is installed for a writer who prefers German. No dictionary is chosen, yet
        // the automatic-correction setting still reads on; the answer still arrives but is empty,
        // and no guesses are given.
        SpellChecker checker(folder.path(), {u"de-DE"_qs, u"de"_qs}, defaults);
        QVERIFY(checker.isAutomaticSpellingCorrectionEnabled());
        QCOMPARE(checker.language(), QString());
        const Answer answer = checkAndWait(checker, u"teh brwn Schl\u00fcssel"_qs, both);
        QVERIFY(answer.sequenceNumber > 0);
        QVERIFY(answer.results.isEmpty());
        QVERIFY(checker.guessesForWordRange(0, 3, u"teh"_qs).isEmpty());
    }

    void withoutADictionaryNothingIsReported()
    {
        QTemporaryDir folder;
        // An empty folder: the checker is built with no dictionary and still answers each request.
        Defaults defaults(folder.filePath(QStringLiteral("d.ini")));
        SpellChecker checker(folder.path(), {u"en"_qs}, defaults);
        QCOMPARE(checker.language(), QString());
        const Answer answer = checkAndWait(checker, u"teh brwn"_qs, both);
        QVERIFY(answer.sequenceNumber > 0);
        QVERIFY(answer.results.isEmpty());
        QVERIFY(checker.guessesForWordRange(0, 3, u"teh"_qs).isEmpty());
    }

    // A dictionary in a legacy encoding gets and gives words in that encoding.
    void speaksTheDictionarysEncoding()
    {
        QTemporaryDir folder;
        // Both files are written as single-byte ISO 8859-1, as their SET line declares, not as
        // UTF-8.
        writeFile(folder.filePath(u"fr_FR.aff"_qs), "SET ISO8859-1\nTRY a\xe9\xe8\xefnvcfi\n");
        writeFile(folder.filePath(u"fr_FR.dic"_qs), "2\ncaf\xe9\nna\xefve\n");
        Defaults defaults(folder.filePath(QStringLiteral("d.ini")));
        SpellChecker checker(folder.path(), {u"fr-FR"_qs}, defaults);
        QCOMPARE(checker.language(), u"fr_FR"_qs);
        // The two listed words pass. "cafè" at 11+4, with a different accent, is marked only,
        // while "cfaé" at 16+4, with neighbours swapped, is also corrected. The Cyrillic word at
        // the end gets no result.
        QCOMPARE(
            describe(
                checkAndWait(checker, u"caf\u00e9 na\u00efve caf\u00e8 cfa\u00e9 \u0436\u0443\u043a"_qs, both).results),
            u"S 11+4; S 16+4; C 16+4 caf\u00e9"_qs);
        // Guesses come back as Qt strings converted from the dictionary's encoding, with the
        // listed word first.
        QCOMPARE(checker.guessesForWordRange(0, 4, u"caf\u00e8"_qs).value(0), u"caf\u00e9"_qs);
    }

    void goesAwayWithRequestsPending()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("d.ini")));
        // Atomic because the callbacks run on the checker's thread while the test thread reads the
        // count.
        std::atomic<int> answered{0};
        {
            SpellChecker checker(SpellChecker::systemDictionaryFolder(), {u"en"_qs}, defaults);
            for (int i = 0; i < 50; ++i) {
                checker.requestChecking(
                    u"brwn teh alot"_qs, 0, 13, both,
                    [&](qint64, const QList<TextCheckingResult> &, const QString &, int) { ++answered; });
            }
        }
        // Destroying the checker at the end of the block with fifty requests queued must return,
        // and not every queued callback may have run by then.
        QVERIFY(answered < 50);
    }

    void typingSlips_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("meant");
        QTest::addColumn<int>("slip");

        // The enum values are stored as int so the rows can carry them without registering the
        // enum type.
        const int swapped = int(platform::TypingSlip::NeighboursSwapped);
        const int doubled = int(platform::TypingSlip::DoubledLetterTypedOnce);
        const int none = int(platform::TypingSlip::None);
        QTest::newRow("swapped") << u"teh"_qs << u"the"_qs << swapped;
        QTest::newRow("swapped at the start") << u"hte"_qs << u"the"_qs << swapped;
        QTest::newRow("swapped capitals") << u"TEH"_qs << u"THE"_qs << swapped;
        // Only adjacent letters swapped once count as a swap; a distant swap or two swaps give
        // None.
        QTest::newRow("swapped apart") << u"abc"_qs << u"cba"_qs << none;
        QTest::newRow("swapped twice") << u"abcd"_qs << u"badc"_qs << none;
        QTest::newRow("doubled") << u"occured"_qs << u"occurred"_qs << doubled;
        QTest::newRow("doubled at the end") << u"bel"_qs << u"bell"_qs << doubled;
        // Meant must have one letter doubled where typed has it once; a capitalised word, an extra
        // doubled letter as in "untill" and any other edit give None.
        QTest::newRow("doubled, capitalised") << u"Jenifer"_qs << u"Jennifer"_qs << none;
        QTest::newRow("a letter left out") << u"brwn"_qs << u"brown"_qs << none;
        QTest::newRow("a doubled letter too many") << u"untill"_qs << u"until"_qs << none;
        QTest::newRow("an accent taken off") << u"cr\u00e8me"_qs << u"creme"_qs << none;
        QTest::newRow("same") << u"the"_qs << u"the"_qs << none;
    }

    void typingSlips()
    {
        QFETCH(QString, typed);
        QFETCH(QString, meant);
        QFETCH(int, slip);
        QCOMPARE(int(platform::typingSlipBetween(typed, meant)), slip);
    }

    void editDistance_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("oneApart");

        // Identical words are zero edits apart, so the answer is false.
        QTest::newRow("same") << u"word"_qs << u"word"_qs << false;
        QTest::newRow("substitution") << u"wrld"_qs << u"weld"_qs << true;
        QTest::newRow("insertion") << u"alot"_qs << u"a lot"_qs << true;
        QTest::newRow("deletion at the end") << u"catt"_qs << u"cat"_qs << true;
        QTest::newRow("deletion in a run") << u"aaa"_qs << u"aa"_qs << true;
        QTest::newRow("transposition") << u"teh"_qs << u"the"_qs << true;
        QTest::newRow("transposition at the start") << u"ab"_qs << u"ba"_qs << true;
        QTest::newRow("two substitutions") << u"helo"_qs << u"hole"_qs << false;
        QTest::newRow("distant transposition") << u"abc"_qs << u"cba"_qs << false;
        QTest::newRow("two insertions") << u"ab"_qs << u"abcd"_qs << false;
        // The two emoji differ in one UTF-16 unit and in one code point alike, so the pair counts
        // as one substitution either way.
        QTest::newRow("one character outside the BMP") << u"a\U0001F600b"_qs << u"a\U0001F601b"_qs << true;
    }

    void editDistance()
    {
        QFETCH(QString, word);
        QFETCH(QString, other);
        QFETCH(bool, oneApart);
        QCOMPARE(platform::isOneEditOrTranspositionApart(word, other), oneApart);
        // Each pair is checked in both directions, so every deletion row also covers the matching
        // insertion.
        QCOMPARE(platform::isOneEditOrTranspositionApart(other, word), oneApart);
    }
};

// Gives a main with a QCoreApplication and no GUI; the moc include supplies the Q_OBJECT code for
// a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSpellChecker)
#include "tst_spellchecker.moc"
