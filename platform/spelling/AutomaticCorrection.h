#pragma once

#include <QChar>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace platform {

// The characters a dictionary spells its words with, as its affix file declares them (the
// letters it tries in suggestions and the other characters of its words), in both cases.
class SpellingAlphabet final
{
public:
    SpellingAlphabet() = default;
    explicit SpellingAlphabet(QStringView characters);

    // A dictionary that declares none: nothing is known to be written in it.
    bool isEmpty() const { return m_characters.isEmpty(); }
    // Every character of the word is one of the alphabet's.
    bool spells(QStringView word) const;
    // Whether the word is in the alphabet's writing at all: one of its letters belongs to a
    // script the alphabet has letters of. Any word is, for an empty alphabet.
    bool sharesScriptWith(QStringView word) const;

private:
    QSet<char32_t> m_characters;
    QSet<QChar::Script> m_scripts;
};

// The slips of typing that are corrected without asking, from the least to the most certain.
enum class TypingSlip {
    None,
    // A letter typed once where the word has it twice, in a word in lower case ("occured").
    DoubledLetterTypedOnce,
    // Two neighbouring characters typed the wrong way round ("teh", "recieve").
    NeighboursSwapped,
    // A misspelling of the whole word that the dictionary lists with its correction ("alot").
    ListedMisspelling,
};

// The slip that turns the word meant into the one typed; None when it is none of the above.
TypingSlip typingSlipBetween(QStringView typed, QStringView meant);

// The correction that replaces a misspelled word without asking, or nothing. A hint or a name
// the user typed must come back as typed, so only a plain slip of typing is corrected: the word
// has at least three letters and at most one capital (never an acronym or a code), is written in
// the dictionary's alphabet and in one script, and the dictionary's first suggestion is reached
// by such a slip, more surely than any other suggestion. A word of another language written in
// those letters is a misspelling like any other: when it is such a slip away from a word of the
// dictionary ("oder" from "doer"), it is corrected.
// `listedCorrection` is what the dictionary's own table of misspellings gives for the word.
QString automaticCorrection(QStringView word, const QStringList &suggestions, const SpellingAlphabet &alphabet,
                            const QString &listedCorrection);

// Whether two different words are one insertion, deletion, substitution or transposition of
// neighbours apart (counted in characters, not UTF-16 units).
bool isOneEditOrTranspositionApart(QStringView word, QStringView other);

} // namespace platform
