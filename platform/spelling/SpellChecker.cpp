/*
 * Checks text ranges against one lazily loaded Hunspell dictionary and decides which misspellings
 * may be corrected without asking. requestChecking() queues a Request under m_queueMutex, and the
 * single worker in run() takes requests in order. For each one, it holds m_dictionaryMutex while
 * check() splits the range into words and checkWord() marks misspellings and asks correctionFor()
 * for a correction. The caller-thread methods language() and guessesForWordRange() take the same
 * dictionary mutex, because dictionary() loads on first use from whichever thread gets there
 * first.
 */
#include "platform/spelling/SpellChecker.h"

#include "platform/core/SystemInfo.h"
#include "platform/settings/Defaults.h"
#include "platform/spelling/AutomaticCorrection.h"
#include "platform/spelling/HunspellDictionary.h"

#include <QDir>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

// Once full, the cache is emptied whole before the next insert, so it never holds more than 512
// words.
constexpr qsizetype suggestionCacheLimit = 512;

// Shared by every checker in the process and atomic, so concurrent requests never get the same
// number; pre-increment makes the first number 1.
std::atomic<qint64> lastSequenceNumber{0};

QString defaultsKey()
{
    return QString::fromLatin1(SpellChecker::automaticSpellingCorrectionKey);
}

// Both scans go by code point, so a letter outside the Basic Multilingual Plane, held in a
// surrogate pair, still counts.
bool hasLetter(QStringView text)
{
    for (const uint c : text.toUcs4()) {
        if (QChar::isLetter(char32_t(c)))
            return true;
    }
    return false;
}

bool hasDigit(QStringView text)
{
    for (const uint c : text.toUcs4()) {
        if (QChar::isDigit(char32_t(c)))
            return true;
    }
    return false;
}

// "de_DE" from "de-DE" or "de_DE"; the language alone from "de".
QString dictionaryStyleName(const QString &language)
{
    // For example, "de-ch-1996" becomes "de_ch_1996", then "de" plus "_" plus the first region
    // part upper-cased, giving "de_CH"; later subtags are dropped, and "EN" becomes "en".
    QString name = language;
    name.replace(u'-', u'_');
    const qsizetype regionAt = name.indexOf(u'_');
    if (regionAt < 0)
        return name.toLower();
    return name.left(regionAt).toLower() + u'_' + name.mid(regionAt + 1).section(u'_', 0, 0).toUpper();
}

// The installed dictionary for a language name ("de_CH" or "de"): the exact one, else the
// language's own region ("de_DE"), else the first of that language.
QString matchingDictionary(const QStringList &installed, const QString &wanted)
{
    // For example, wanting "de_AT" with "de_CH" and "de_DE" installed gives "de_DE"; with only
    // "de_CH" it falls through to the loop and gives "de_CH".
    if (installed.contains(wanted))
        return wanted;
    const QString language = wanted.section(u'_', 0, 0);
    const QString ownRegion = language + u'_' + language.toUpper();
    if (installed.contains(ownRegion))
        return ownRegion;
    for (const QString &name : installed) {
        if (name.section(u'_', 0, 0) == language)
            return name;
    }
    return {};
}

} // namespace

SpellChecker &SpellChecker::shared()
{
    // A function-local static, so it is built on the first call and its destructor joins the
    // worker at exit.
    static SpellChecker checker(systemDictionaryFolder(), preferredLanguages(), Defaults::standard());
    return checker;
}

SpellChecker::SpellChecker(const QString &dictionaryFolder, const QStringList &preferredLanguages, Defaults &defaults)
    : m_folder(dictionaryFolder)
    , m_languages(preferredLanguages)
    , m_defaults(defaults)
{
    // Automatic correction is on until a false is stored under the key.
    m_defaults.registerDefaults({{defaultsKey(), true}});
    // m_worker is the last member, so everything run() touches is built before the thread starts.
    m_worker = std::thread([this] { run(); });
}

SpellChecker::~SpellChecker()
{
    {
        // The flag and the emptied queue are set under the lock, so the worker either sees them
        // before waiting or is woken by the notify and returns; join() waits for a handler already
        // running.
        const std::lock_guard lock(m_queueMutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_queueChanged.notify_all();
    m_worker.join();
}

QString SpellChecker::systemDictionaryFolder()
{
    return QStringLiteral("/usr/share/hunspell");
}

QString SpellChecker::dictionaryNameForLanguages(const QString &folder, const QStringList &preferredLanguages)
{
    QStringList installed;
    // Sorted by name, so the "first of the language" fallback in matchingDictionary() is the
    // alphabetically first.
    const QStringList affixFiles = QDir(folder).entryList({QStringLiteral("*.aff")}, QDir::Files | QDir::Readable,
                                                          QDir::Name);
    for (const QString &file : affixFiles) {
        const QString name = file.chopped(4);
        if (QFileInfo(QDir(folder).filePath(name + u".dic")).isReadable())
            installed << name;
    }
    // The first language with any match wins, even if a later one matches exactly: ["de-CH",
    // "en-US"] with de_DE and en_US installed gives de_DE.
    for (const QString &language : preferredLanguages) {
        const QString match = matchingDictionary(installed, dictionaryStyleName(language));
        if (!match.isEmpty())
            return match;
    }
    // Never another language: a word of one marked or corrected by another's is wrong.
    return {};
}

QString SpellChecker::language()
{
    // Locked because dictionary() may be loading on the worker at the same moment.
    const std::lock_guard lock(m_dictionaryMutex);
    HunspellDictionary *loaded = dictionary();
    return loaded ? loaded->name() : QString();
}

bool SpellChecker::isAutomaticSpellingCorrectionEnabled() const
{
    return m_defaults.boolValue(defaultsKey());
}

void SpellChecker::setAutomaticSpellingCorrectionEnabled(bool enabled)
{
    m_defaults.setValue(defaultsKey(), enabled);
}

qint64 SpellChecker::requestChecking(const QString &text, qsizetype location, qsizetype length, TextCheckingTypes types,
                                     TextCheckingHandler handler)
{
    const qint64 sequenceNumber = ++lastSequenceNumber;
    {
        const std::lock_guard lock(m_queueMutex);
        m_queue.push_back({sequenceNumber, text, location, length, types, std::move(handler)});
    }
    // Only one thread ever waits on this condition, so waking one is enough.
    m_queueChanged.notify_one();
    return sequenceNumber;
}

QStringList SpellChecker::guessesForWordRange(qsizetype location, qsizetype length, const QString &text)
{
    // A range outside the text, counted in UTF-16 units, gives no guesses rather than a clipped
    // word.
    if (location < 0 || length <= 0 || location + length > text.size())
        return {};
    const QString word = text.mid(location, length);
    const std::lock_guard lock(m_dictionaryMutex);
    HunspellDictionary *loaded = dictionary();
    if (!loaded || loaded->spell(word))
        return {};
    return loaded->suggest(word);
}

void SpellChecker::run()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_queueMutex);
            // The predicate covers spurious wake-ups; m_stopping is tested first, so queued
            // requests are dropped at shutdown.
            m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        int wordCount = 0;
        QList<TextCheckingResult> results;
        QString orthography;
        {
            const std::lock_guard lock(m_dictionaryMutex);
            results = check(request, wordCount);
            // Read under the same lock as the check, so the name matches the dictionary that
            // produced the results.
            orthography = m_dictionary ? m_dictionary->name() : QString();
        }
        // Called with no lock held, so a handler may call requestChecking() or
        // guessesForWordRange() without deadlocking.
        request.handler(request.sequenceNumber, results, orthography, wordCount);
    }
}

HunspellDictionary *SpellChecker::dictionary()
{
    if (!m_dictionaryLoaded) {
        // Set before loading, so a failed load is not retried: m_dictionary stays null and every
        // later check finds nothing.
        m_dictionaryLoaded = true;
        const QString name = dictionaryNameForLanguages(m_folder, m_languages);
        if (!name.isEmpty())
            m_dictionary = HunspellDictionary::load(m_folder, name);
    }
    return m_dictionary.get();
}

QList<TextCheckingResult> SpellChecker::check(const Request &request, int &wordCount)
{
    QList<TextCheckingResult> results;
    // For example, location -5, length 10 and a text of 8 give from 0 and to 5, while location 20
    // gives 8 to 8, an empty range; the lower bound of from keeps to from falling below from.
    const qsizetype from = std::clamp<qsizetype>(request.location, 0, request.text.size());
    const qsizetype to = std::clamp<qsizetype>(request.location + request.length, from, request.text.size());
    const TextCheckingTypes wanted = request.types & (TextCheckingType::Spelling | TextCheckingType::Correction);
    if (from == to || !wanted || !dictionary())
        return results;

    const QString part = request.text.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, part);
    qsizetype start = 0;
    // Every segment between two boundaries is visited, spaces and punctuation included; the letter
    // test below skips those.
    for (qsizetype end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary()) {
        const QStringView word = QStringView(part).mid(start, end - start);
        if (!hasLetter(word))
            continue;
        // Words with digits still count toward wordCount even though they are not checked.
        ++wordCount;
        // Numbers, versions and names with digits ("file2") are not words a dictionary holds.
        if (hasDigit(word))
            continue;
        checkWord(part, start, end - start, wanted, results);
    }
    // Word positions were relative to part, so they are shifted back into offsets in the whole
    // text.
    for (TextCheckingResult &result : results)
        result.location += from;
    return results;
}

void SpellChecker::checkWord(QStringView text, qsizetype location, qsizetype length, TextCheckingTypes types,
                             QList<TextCheckingResult> &results)
{
    const QString word = text.mid(location, length).toString();
    // A word of another writing than the dictionary's ("日", "Ω" for English) is not its to judge.
    if (!m_dictionary->alphabet().sharesScriptWith(word) || m_dictionary->spell(word))
        return;
    // Word breaking keeps "name.vault" and "e.g" together; a dotted word that is not a word of
    // its own is checked part by part, so a file name with its extension passes.
    if (word.contains(u'.')) {
        // For "name.vault" the pieces are "name" at 0 and "vault" at 5, since each step adds the
        // dot's one unit. Empty pieces, as in "e..g", still advance the offset, and since no piece
        // contains a dot the recursion goes one level deep.
        qsizetype partStart = 0;
        for (const QStringView piece : QStringView(word).split(u'.')) {
            if (hasLetter(piece))
                checkWord(text, location + partStart, piece.size(), types, results);
            partStart += piece.size() + 1;
        }
        return;
    }
    // The misspelling and its correction share the word's range; a correction is added only when
    // one was decided.
    if (types.testFlag(TextCheckingType::Spelling))
        results.append({TextCheckingType::Spelling, location, length, {}});
    if (types.testFlag(TextCheckingType::Correction)) {
        const QString correction = correctionFor(word);
        if (!correction.isEmpty())
            results.append({TextCheckingType::Correction, location, length, correction});
    }
}

QString SpellChecker::correctionFor(const QString &word)
{
    // Empty results are cached too, so a word with no correction is not sent through suggest()
    // again.
    const auto cached = m_corrections.constFind(word);
    if (cached != m_corrections.cend())
        return *cached;
    if (m_corrections.size() >= suggestionCacheLimit)
        m_corrections.clear();
    // Suggestions are only worth their cost for a word that may be corrected at all.
    const SpellingAlphabet &alphabet = m_dictionary->alphabet();
    // automaticCorrection() rejects a word outside the alphabet anyway, so the costly suggestions
    // are skipped for it.
    const QStringList suggestions = alphabet.spells(word) ? m_dictionary->suggest(word) : QStringList();
    const QString correction = automaticCorrection(word, suggestions, alphabet, m_dictionary->listedCorrection(word));
    m_corrections.insert(word, correction);
    return correction;
}

} // namespace platform
