#include "platform/spelling/AutomaticCorrection.h"

#include <algorithm>
#include <optional>

namespace platform {

namespace {

constexpr qsizetype shortestCorrectedWord = 3;

// The script a character is written in, for telling writings apart; none for the characters
// that every writing shares (digits, punctuation, combining marks).
std::optional<QChar::Script> writingOf(char32_t c)
{
    const QChar::Script script = QChar::script(c);
    if (script == QChar::Script_Common || script == QChar::Script_Inherited || script == QChar::Script_Unknown)
        return std::nullopt;
    return script;
}

qsizetype letterCount(const QList<uint> &characters)
{
    return std::count_if(characters.cbegin(), characters.cend(), [](uint c) { return QChar::isLetter(char32_t(c)); });
}

bool isInOneScript(const QList<uint> &characters)
{
    std::optional<QChar::Script> seen;
    for (const uint c : characters) {
        const std::optional<QChar::Script> script = writingOf(char32_t(c));
        if (!script)
            continue;
        if (seen && *seen != *script)
            return false;
        seen = script;
    }
    return true;
}

bool isCapital(uint c)
{
    return QChar::isUpper(char32_t(c)) || QChar::isTitleCase(char32_t(c));
}

bool hasUpperCase(const QList<uint> &characters)
{
    return std::any_of(characters.cbegin(), characters.cend(), isCapital);
}

} // namespace

SpellingAlphabet::SpellingAlphabet(QStringView characters)
{
    for (const uint c : characters.toUcs4()) {
        if (QChar::isSpace(char32_t(c)))
            continue;
        m_characters.insert(char32_t(c));
        m_characters.insert(QChar::toLower(char32_t(c)));
        m_characters.insert(QChar::toUpper(char32_t(c)));
        if (const std::optional<QChar::Script> script = writingOf(char32_t(c)))
            m_scripts.insert(*script);
    }
}

bool SpellingAlphabet::spells(QStringView word) const
{
    const QList<uint> characters = word.toUcs4();
    return !m_characters.isEmpty() && std::all_of(characters.cbegin(), characters.cend(), [this](uint c) {
        return m_characters.contains(char32_t(c));
    });
}

bool SpellingAlphabet::sharesScriptWith(QStringView word) const
{
    if (m_scripts.isEmpty())
        return true;
    for (const uint c : word.toUcs4()) {
        const std::optional<QChar::Script> script = writingOf(char32_t(c));
        if (script && m_scripts.contains(*script))
            return true;
    }
    return false;
}

TypingSlip typingSlipBetween(QStringView typed, QStringView meant)
{
    const QList<uint> a = typed.toUcs4();
    const QList<uint> b = meant.toUcs4();
    const auto firstDifference = std::mismatch(a.cbegin(), a.cend(), b.cbegin(), b.cend());
    const qsizetype at = firstDifference.first - a.cbegin();
    if (a.size() == b.size() && at + 1 < a.size() && a[at] == b[at + 1] && a[at + 1] == b[at]
        && std::equal(a.cbegin() + at + 2, a.cend(), b.cbegin() + at + 2)) {
        return TypingSlip::NeighboursSwapped;
    }
    // In a capitalised word, a single letter where the dictionary has two is as likely a name
    // spelt its own way ("Jenifer") as a slip.
    if (b.size() == a.size() + 1 && at < b.size() && at > 0 && b[at] == b[at - 1] && !hasUpperCase(a)
        && std::equal(a.cbegin() + at, a.cend(), b.cbegin() + at + 1)) {
        return TypingSlip::DoubledLetterTypedOnce;
    }
    return TypingSlip::None;
}

QString automaticCorrection(QStringView word, const QStringList &suggestions, const SpellingAlphabet &alphabet,
                            const QString &listedCorrection)
{
    const QList<uint> characters = word.toUcs4();
    // A letter or two is an initial, an abbreviation or a letter of another language, never
    // clearly a misspelling; a character the dictionary does not spell with, or a mix of
    // scripts, says the word is not of the dictionary's language.
    if (letterCount(characters) < shortestCorrectedWord || !alphabet.spells(word) || !isInOneScript(characters))
        return {};
    // Two capitals or more make an acronym or a code ("ACL", "AGP"), written as meant: another
    // word of the same letters is not what was meant.
    if (std::count_if(characters.cbegin(), characters.cend(), isCapital) >= 2)
        return {};
    if (suggestions.isEmpty() || !isOneEditOrTranspositionApart(word, suggestions.first()))
        return {};
    const auto slipTo = [&](const QString &suggestion) {
        if (!listedCorrection.isEmpty() && suggestion == listedCorrection)
            return TypingSlip::ListedMisspelling;
        return typingSlipBetween(word, suggestion);
    };
    const TypingSlip slip = slipTo(suggestions.first());
    if (slip == TypingSlip::None)
        return {};
    // "wiht" is "with" or "whit" swapped alike: no suggestion is clearly the one meant.
    const bool rivalled = std::any_of(suggestions.cbegin() + 1, suggestions.cend(),
                                      [&](const QString &other) { return slipTo(other) >= slip; });
    return rivalled ? QString() : suggestions.first();
}

bool isOneEditOrTranspositionApart(QStringView word, QStringView other)
{
    const QList<uint> a = word.toUcs4();
    const QList<uint> b = other.toUcs4();
    if (a == b)
        return false;
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    // What differs once the common ends are set aside.
    const qsizetype restA = a.size() - prefix - suffix;
    const qsizetype restB = b.size() - prefix - suffix;
    if (restA <= 1 && restB <= 1)
        return true;
    return restA == 2 && restB == 2 && a[prefix] == b[prefix + 1] && a[prefix + 1] == b[prefix];
}

} // namespace platform
