/*
 * Tests how a VLTextField checks spelling: red dotted marks, correction of a slip when a typed
 * space ends it, and guesses and "Change Back" in its context menu. It also checks that pasted,
 * preselected, capitalised, secure and stale text is left as it stands. Each test builds a
 * Harness, shows and focuses it, and drives the field with real key and mouse events through
 * QTest. Checks come back later than the edit that asks for them, so tests call settle() before
 * reading the text, marks or caret. titles, actionTitled and clickItem read and press menu items;
 * initTestCase fixes the language, and init turns automatic correction back on before each test.
 */
#include "ControlTestSupport.h"

#include "controls/VLLayer.h"
#include "controls/VLTextField.h"
#include "controls/VLTextFieldLayer.h"
#include "platform/core/Log.h"
#include "platform/core/SystemInfo.h"
#include "platform/spelling/SpellChecker.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextCharFormat>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// A window with a field to type in and a line edit that takes the focus first.
struct Harness
{
    // Declared first so it is built before, and destroyed after, the two children parented to it;
    // QWidget deletes its children, so the raw pointers below are never deleted by hand.
    QWidget window;
    QLineEdit *sink = new QLineEdit(&window);
    VLTextField *field = new VLTextField(&window);

    Harness()
    {
        window.resize(420, 80);
        // The sink sits below the field (y 46 against the field's 10 to 34), so no point the tests
        // click on the field can land on it.
        sink->setGeometry(10, 46, 100, 24);
        field->setGeometry(10, 10, 400, 24);
    }
    // Returns false if the window never becomes active, so a test stops at QVERIFY(h.show())
    // instead of typing into a field without focus.
    bool show()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        // Focus is set only after activation, because hasFocus stays false while the window is
        // inactive.
        field->setFocus(Qt::OtherFocusReason);
        return field->hasFocus();
    }
    QString text() const { return field->text(); }
    // With a caret the selected range has length zero and its location is the caret's index, as
    // setSelectedRange({7, 0}) uses it below.
    qsizetype caret() const { return field->renderer().selectedRange().location; }

    // Waits until the field's checks have come back and been applied (a correction asks again).
    bool settle() const
    {
        // qWaitFor keeps processing events while it polls and gives up after 10000 ms, returning
        // false, so a check that never ends fails the test instead of hanging it.
        return QTest::qWaitFor([this] { return !field->isSpellCheckPending(); }, 10000);
    }

    // The ranges of the misspelling marks, "start+length".
    QStringList marks() const
    {
        QStringList found;
        // Only ranges underlined with a red dotted line count, so other formatting in the text is
        // skipped; "helo" in "say helo there" gives "4+4".
        for (const QTextLayout::FormatRange &range : field->attributedText().formats) {
            if (range.format.underlineStyle() == QTextCharFormat::DotLine && range.format.underlineColor() == Qt::red)
                found << QString::number(range.start) + u'+' + QString::number(range.length);
        }
        return found;
    }

    // The middle of a character of the text, in window coordinates.
    QPoint pointAtIndex(qsizetype index) const
    {
        // The character's rect is shifted by the frame origins of the text layer and of its
        // superlayer, then mapped from field to window coordinates, because the click is sent to
        // the window's handle.
        const QRectF rect = field->renderer().firstRectForCharacterRange({index, 1});
        const QPointF inField = rect.center() + field->textLayer()->superlayer()->frame().topLeft()
                                + field->textLayer()->frame().topLeft();
        return field->mapTo(&window, inField.toPoint());
    }

    // Right-clicks a character with real mouse events and answers the menu that opens.
    QMenu *rightClick(qsizetype index)
    {
        // Sent to the window rather than to the field, so the press goes through the same dispatch
        // as a real click; the menu is read back from the field.
        QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, pointAtIndex(index));
        return field->contextMenu();
    }

    // Reddish pixels inside the field as drawn.
    int redPixels()
    {
        // Grabs only the field's rectangle and converts it to ARGB32, so pixelColor reads every
        // pixel the same way whatever format the grab used.
        const QImage image = window.grab(field->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Strong red with little green and blue counts; black or grey text fails the green
                // and blue bounds, so only the marks' red adds up.
                count += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            }
        }
        return count;
    }
};

// Separators become "-", so a whole menu layout can be compared as one list, such as {"No
// guesses", "-", "Cut", ...}.
QStringList titles(const QMenu *menu)
{
    QStringList found;
    for (const QAction *action : menu->actions())
        found << (action->isSeparator() ? u"-"_s : action->text());
    return found;
}

// Searches depth first, into submenus too, and answers the first action with that exact text, or
// nullptr when none has it.
QAction *actionTitled(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
        if (action->menu()) {
            if (QAction *inner = actionTitled(action->menu(), title))
                return inner;
        }
    }
    return nullptr;
}

// A failing QVERIFY2 returns only from this helper; the test is marked failed, but its caller
// keeps running.
void clickItem(QMenu *menu, const QString &title)
{
    QAction *action = actionTitled(menu, title);
    QVERIFY2(action, qPrintable(title));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

} // namespace

class TestTextFieldSpelling : public QObject
{
    Q_OBJECT

private slots:
    // The checker is shared by the whole process, so the language is fixed once for all tests; it
    // reports the tag in the "en_US" form.
    void initTestCase()
    {
        // English, whatever language the machine's user prefers.
        platform::setPreferredLanguagesOverride(QStringList{u"en-US"_s});
        QCOMPARE(platform::SpellChecker::shared().language(), u"en_US"_s);
    }

    // Runs before every test function and data row; tests that turn correction off on the shared
    // checker would otherwise change the tests after them.
    void init() { platform::SpellChecker::shared().setAutomaticSpellingCorrectionEnabled(true); }

    void typedWordIsCorrectedWhenASpaceEndsIt_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("corrected");
        QTest::newRow("same length") << u"teh"_s << u"the"_s;
        // "a lot" is one character longer than "alot", so the caret and the text after it must
        // move by one.
        QTest::newRow("one longer") << u"alot"_s << u"a lot"_s;
    }

    void typedWordIsCorrectedWhenASpaceEndsIt()
    {
        QFETCH(QString, word);
        QFETCH(QString, corrected);
        Harness h;
        QVERIFY(h.show());
        // No space has ended the word yet, so it is neither corrected nor marked after the check
        // returns.
        QTest::keyClicks(h.field, u"I saw "_s + word);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"I saw "_s + word);
        QVERIFY(h.marks().isEmpty());

        QTest::keyClick(h.field, Qt::Key_Space);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"I saw "_s + corrected + u' ');
        QCOMPARE(h.caret(), h.text().size());
        QVERIFY(h.marks().isEmpty());
        // Typing goes on where the caret moved to.
        QTest::keyClicks(h.field, u"it"_s);
        QCOMPARE(h.text(), u"I saw "_s + corrected + u" it"_s);
    }

    // A hint in other languages and scripts comes back exactly as it was typed or pasted: its
    // words are at most marked. Typed, every key is checked before the next one, as a person types.
    void wordsOfOtherLanguagesAreKeptAsTyped_data()
    {
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("text");
        // Each row holds text that must come back unchanged, typed key by key with a check between
        // keys, or pasted in one piece.
        const QString latin = u"na\u00efve \u65e5\u672c\u8a9e G\u00e4rtner \u00ef \u00e9 \u00f1 \u00df \u03a9 "
                              u"cr\u00e8me br\u00fbl\u00e9e Stra\u00dfe Zo\u00eb Bj\u00f6rk Gabriella Jonn "_s;
        const QString scripts = u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u043a\u043e\u0442 "
                                u"\u05e2\u05d1\u05e8\u05d9\u05ea \u0627\u0644\u0628\u064a\u062a "
                                u"\u0928\u092e\u0938\u094d\u0924\u0947 \u0e20\u0e32\u0e29\u0e32 "
                                u"\ud55c\uad6d\uc5b4 \u3072\u3089\u304c\u306a \u4e2d\u6587 "_s;
        QTest::newRow("typed, Latin letters") << false << latin;
        QTest::newRow("pasted, Latin letters") << true << latin;
        QTest::newRow("typed, other scripts") << false << scripts;
        QTest::newRow("pasted, other scripts") << true << scripts + u"\U0001F511 caf\u00e9"_s;
    }

    void wordsOfOtherLanguagesAreKeptAsTyped()
    {
        QFETCH(bool, pasted);
        QFETCH(QString, text);
        Harness h;
        QVERIFY(h.show());
        if (pasted) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(h.field, Qt::Key_V, Qt::ControlModifier);
            QVERIFY(h.settle());
        } else {
            // The callback lets typeAsAPerson wait for each check before the next key, so every
            // intermediate text is checked.
            QVERIFY(typeAsAPerson(h.field, text, [&h] { return h.settle(); }));
        }
        QCOMPARE(h.text().toUtf8(), text.toUtf8());
        // Ending it with a word typed after it changes nothing of what stands before.
        QTest::keyClicks(h.field, u"end "_s);
        QVERIFY(h.settle());
        QCOMPARE(h.text().toUtf8(), (text + u"end "_s).toUtf8());
    }

    // Plain slips of typing are still corrected as a space ends them, and can be changed back.
    void slipsAreCorrectedAndCanBeChangedBack_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("corrected");
        QTest::newRow("swapped letters") << u"teh"_s << u"the"_s;
        QTest::newRow("swapped letters in a longer word") << u"recieve"_s << u"receive"_s;
        // "occured" gains a letter, so the corrected text is one character longer than typed.
        QTest::newRow("a doubled letter typed once") << u"occured"_s << u"occurred"_s;
    }

    void slipsAreCorrectedAndCanBeChangedBack()
    {
        QFETCH(QString, word);
        QFETCH(QString, corrected);
        Harness h;
        QVERIFY(h.show());
        // "crème " takes indexes 0 to 5, so the slip starts at 6 and index 7 below lies inside the
        // corrected word.
        QVERIFY(typeAsAPerson(h.field, u"cr\u00e8me "_s + word + u' ', [&h] { return h.settle(); }));
        QCOMPARE(h.text(), u"cr\u00e8me "_s + corrected + u' ');

        QMenu *menu = h.rightClick(7);
        QVERIFY(menu);
        const QString changeBack = u"Change Back to \"%1\""_s.arg(word);
        // "Change Back" must come first in the menu, above any guesses.
        QCOMPARE(titles(menu).value(0), changeBack);
        clickItem(menu, changeBack);
        QCOMPARE(h.text(), u"cr\u00e8me "_s + word + u' ');
        // After changing back, typing "x" must not correct the restored word again.
        QVERIFY(h.settle());
        QTest::keyClicks(h.field, u"x"_s);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"cr\u00e8me "_s + word + u" x"_s);
    }

    void misspellingElsewhereIsUnderlinedUntilCorrected()
    {
        Harness h;
        QVERIFY(h.show());
        // setText is not typing, so "helo" is only marked, never corrected.
        h.field->setText(u"say helo there"_s);
        QVERIFY(h.settle());
        QCOMPARE(h.marks(), QStringList{u"4+4"_s});
        QVERIFY(h.redPixels() > 0);

        // Caret between "hel" and "o" (h 4, e 5, l 6, o 7), so one "l" makes "hello".
        h.field->renderer().setSelectedRange({7, 0});
        QTest::keyClicks(h.field, u"l"_s);
        QCOMPARE(h.text(), u"say hello there"_s);
        QVERIFY(h.settle());
        QVERIFY(h.marks().isEmpty());
        // Once the mark is gone nothing red is drawn, so the underline comes only from marks.
        QCOMPARE(h.redPixels(), 0);
    }

    void nothingIsShownRightAfterAnApostrophe()
    {
        Harness h;
        QVERIFY(h.show());
        // While the text ends in an apostrophe not even "helo" is marked.
        h.field->setText(u"say helo don'"_s);
        QVERIFY(h.settle());
        QVERIFY(h.marks().isEmpty());
        QTest::keyClicks(h.field, u"t"_s);
        QVERIFY(h.settle());
        // With "don't" complete, "helo" is marked at 4+4 and "don't" is not.
        QCOMPARE(h.marks(), QStringList{u"4+4"_s});
    }

    // The caret moves with a correction before it, and stays where it is for one after it: the
    // caret moved on after the slip was typed, before the check came back.
    void caretFollowsOnlyCorrectionsBeforeIt_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("moves"); // keys pressed after typing, before the check is back
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<int>("newCaret");
        // "before": the caret is at 12, two Lefts take it to 10, and "a lot" adds one character
        // before it, giving 11.
        QTest::newRow("before") << u"alot of cats"_s << QList<int>{Qt::Key_Left, Qt::Key_Left} << u"a lot of cats"_s
                                << 11;
        // "after": Home and two Rights put the caret at 2, before "alot" at 5, so it stays at 2.
        QTest::newRow("after") << u"cats alot "_s << QList<int>{Qt::Key_Home, Qt::Key_Right, Qt::Key_Right}
                               << u"cats a lot "_s << 2;
    }

    void caretFollowsOnlyCorrectionsBeforeIt()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, moves);
        QFETCH(QString, corrected);
        QFETCH(int, newCaret);
        Harness h;
        QVERIFY(h.show());
        QTest::keyClicks(h.field, typed);
        // std::as_const keeps the range loop from detaching the shared list.
        for (const int key : std::as_const(moves))
            QTest::keyClick(h.field, Qt::Key(key));
        QVERIFY(h.settle());
        QCOMPARE(h.text(), corrected);
        QCOMPARE(h.caret(), newCaret);
    }

    // A text the user has not typed in, all selected as the field gains focus (as a file name
    // to rename is), is marked but not corrected, also once the selection gives way to a caret.
    void selectedTextIsOnlyMarked()
    {
        Harness h;
        QVERIFY(h.show());
        h.field->setText(u"teh alot cat"_s);
        // The text is selected before its first check returns, as in a rename field.
        h.field->selectAll();
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"teh alot cat"_s);
        // "teh" at 0+3 and "alot" at 4+4 are marked only, not corrected.
        QCOMPARE(h.marks(), (QStringList{u"0+3"_s, u"4+4"_s}));

        // End turns the selection into a caret; the words are still the user's untyped text and
        // stay as they are.
        QTest::keyClick(h.field, Qt::Key_End);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"teh alot cat"_s);
        QCOMPARE(h.marks(), (QStringList{u"0+3"_s, u"4+4"_s}));
    }

    // Pasted text is kept as it came, slips and all: only a word the user ends by typing is
    // corrected, and a space typed after pasted text ends no typed word.
    void pastedTextIsOnlyMarked_data()
    {
        QTest::addColumn<QString>("before"); // typed first
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after"); // typed then
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("marks");
        QTest::newRow("pasted alone") << QString() << u"teh alot recieve "_s << QString() << u"teh alot recieve "_s
                                      << QStringList{u"0+3"_s, u"4+4"_s, u"9+7"_s};
        // The typed space after pasted "teh" does not correct it, so "teh" stays marked at 3+3.
        QTest::newRow("a space typed after it")
            << QString() << u"my teh"_s << u" end"_s << u"my teh end"_s << QStringList{u"3+3"_s};
        // Typed "teh " becomes "the ", pasted "occured " stays and is marked at 4+7, and typed
        // "alot " becomes "a lot ".
        QTest::newRow("between typed words")
            << u"teh "_s << u"occured "_s << u"alot "_s << u"the occured a lot "_s << QStringList{u"4+7"_s};
    }

    void pastedTextIsOnlyMarked()
    {
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        QFETCH(QStringList, marks);
        Harness h;
        QVERIFY(h.show());
        QVERIFY(typeAsAPerson(h.field, before, [&h] { return h.settle(); }));
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(h.field, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(h.settle());
        QVERIFY(typeAsAPerson(h.field, after, [&h] { return h.settle(); }));
        QVERIFY(h.settle());
        QCOMPARE(h.text(), expected);
        QCOMPARE(h.marks(), marks);
    }

    // A word with two capitals or more is an acronym or a code, typed as meant; a capitalised
    // word is still a word.
    void capitalisedWordsAreKeptAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // All capitals and mixed-case codes stay as typed; only a word whose single capital starts
        // it is corrected, as "Recieve" is.
        QTest::newRow("acronyms") << u"my ACL and AGP card "_s << u"my ACL and AGP card "_s;
        QTest::newRow("a code") << u"code XbR9 and TEH "_s << u"code XbR9 and TEH "_s;
        QTest::newRow("two capitals") << u"the AcL list "_s << u"the AcL list "_s;
        QTest::newRow("one capital at the start") << u"Recieve it "_s << u"Receive it "_s;
    }

    void capitalisedWordsAreKeptAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        Harness h;
        QVERIFY(h.show());
        QVERIFY(typeAsAPerson(h.field, typed, [&h] { return h.settle(); }));
        QCOMPARE(h.text(), expected);
    }

    // Words of another language written in the dictionary's letters are misspellings to it, and
    // one that is a plain slip away from one of its words is corrected as it is typed, as the
    // README says: such a hint is typed with correction switched off, or pasted.
    void wordsOfAnotherLanguageInTheDictionarysLettersMayBeTakenForSlips()
    {
        // Typed three ways: correction on (English words replace some), correction off (kept), and
        // pasted with correction on (kept).
        const QString german = u"Farbe oder Eier mit ihm in den Ferien "_s;
        Harness h;
        QVERIFY(h.show());
        QVERIFY(typeAsAPerson(h.field, german, [&h] { return h.settle(); }));
        QCOMPARE(h.text(), u"Fabre doer Eire mit him in den Ferine "_s);

        // Cleared between passes so each pass starts from an empty field.
        h.field->setText(QString());
        platform::SpellChecker::shared().setAutomaticSpellingCorrectionEnabled(false);
        QVERIFY(typeAsAPerson(h.field, german, [&h] { return h.settle(); }));
        QCOMPARE(h.text(), german);

        h.field->setText(QString());
        platform::SpellChecker::shared().setAutomaticSpellingCorrectionEnabled(true);
        QGuiApplication::clipboard()->setText(german);
        QTest::keyClick(h.field, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), german);
    }

    void changeBackIsKept()
    {
        Harness h;
        QVERIFY(h.show());
        QTest::keyClicks(h.field, u"alot "_s);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"a lot "_s);

        // Index 1 is the space inside "a lot", still within the corrected span, so the menu offers
        // to change it back.
        QMenu *menu = h.rightClick(1);
        QVERIFY(menu);
        QCOMPARE(titles(menu).value(0), u"Change Back to \"alot\""_s);
        clickItem(menu, u"Change Back to \"alot\""_s);
        QCOMPARE(h.text(), u"alot "_s);
        // The caret ends at 5, the end of "alot ", one less than before because the restored word
        // is one character shorter.
        QCOMPARE(h.caret(), 5);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"alot "_s);
        // The restored word is marked at 0+4 but not corrected again.
        QCOMPARE(h.marks(), QStringList{u"0+4"_s});

        QTest::keyClicks(h.field, u"of cats "_s);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"alot of cats "_s);
    }

    void guessesReplaceTheWord()
    {
        Harness h;
        QVERIFY(h.show());
        h.field->setText(u"say helo there"_s);
        QVERIFY(h.settle());
        // Index 5 is the "e" of "helo", inside the mark.
        QMenu *menu = h.rightClick(5);
        QVERIFY(menu);
        QVERIFY(titles(menu).contains(u"hello"_s));
        clickItem(menu, u"hello"_s);
        QCOMPARE(h.text(), u"say hello there"_s);
        // 15 is the length of "say hello there", so the caret ends after the whole text.
        QCOMPARE(h.caret(), 15);
        QVERIFY(h.settle());
        QVERIFY(h.marks().isEmpty());
    }

    void aWordWithoutGuessesSaysSo()
    {
        Harness h;
        QVERIFY(h.show());
        h.field->setText(u"qzxjkvw and more"_s);
        QVERIFY(h.settle());
        // A word with no guesses is still marked, here at 0+7.
        QCOMPARE(h.marks(), QStringList{u"0+7"_s});
        QMenu *menu = h.rightClick(2);
        QVERIFY(menu);
        QCOMPARE(titles(menu).mid(0, 5), (QStringList{u"No guesses"_s, u"-"_s, u"Cut"_s, u"Copy"_s, u"Paste"_s}));
        // "No guesses" is shown but disabled, so it cannot be chosen.
        QVERIFY(!menu->actions().first()->isEnabled());
        // After the editing items come a separator and four submenus, whose titles actionTitled
        // can search.
        QCOMPARE(titles(menu).mid(5), (QStringList{u"-"_s, u"Spelling and Grammar"_s, u"Substitutions"_s,
                                                   u"Transformations"_s, u"Speech"_s}));
    }

    void editingItemsFollowTheSelection_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QStringList>("expectedTitles");
        QTest::addColumn<QList<bool>>("enabled");

        const QStringList secureTitles{u"Cut"_s, u"Copy"_s, u"Paste"_s, u"Delete"_s, u"Select All"_s};
        // In secure rows Cut and Copy stay disabled even with a selection; Delete follows the
        // selection.
        QTest::newRow("secure, caret") << true << false << secureTitles << QList<bool>{false, false, true, false, true};
        QTest::newRow("secure, selection")
            << true << true << secureTitles << QList<bool>{false, false, true, true, true};
        const QStringList plainTitles{u"Cut"_s, u"Copy"_s, u"Paste"_s};
        // In a plain field Copy is enabled with a caret alone; Cut needs a selection.
        QTest::newRow("plain, caret") << false << false << plainTitles << QList<bool>{false, true, true};
        QTest::newRow("plain, selection") << false << true << plainTitles << QList<bool>{true, true, true};
    }

    void editingItemsFollowTheSelection()
    {
        QFETCH(bool, secure);
        QFETCH(bool, selection);
        QFETCH(QStringList, expectedTitles);
        QFETCH(QList<bool>, enabled);
        Harness h;
        QVERIFY(h.show());
        h.field->setSecure(secure);
        QTest::keyClicks(h.field, u"open sesame"_s);
        if (selection)
            h.field->renderer().setSelectedRange({0, 4});
        QVERIFY(h.settle());
        QMenu *menu = h.rightClick(2);
        QVERIFY(menu);
        QCOMPARE(titles(menu).mid(0, expectedTitles.size()), expectedTitles);
        if (secure)
            QCOMPARE(titles(menu).size(), expectedTitles.size());
        for (qsizetype i = 0; i < enabled.size(); ++i)
            QCOMPARE(menu->actions().at(i)->isEnabled(), enabled.at(i));
    }

    // A password stays away from the checker, also once it is shown with Show.
    void secureTextIsNeverChecked()
    {
        Harness h;
        QVERIFY(h.show());
        h.field->setSecure(true);
        // The token must not change; an equal token is how the test sees that no check was asked
        // for.
        const qint64 token = h.field->spellCheckToken();
        QTest::keyClicks(h.field, u"teh brwn "_s);
        QCOMPARE(h.field->spellCheckToken(), token);

        // Shown in the open, the field still asks for no check: "teh " stays as typed and nothing
        // is marked.
        h.field->setSecure(false);
        QTest::keyClicks(h.field, u"teh "_s);
        QCOMPARE(h.text(), u"teh brwn teh "_s);
        QCOMPARE(h.field->spellCheckToken(), token);
        QVERIFY(h.field->hasHeldSecureText());
        QVERIFY(h.marks().isEmpty());
        const QStringList menu = titles(h.rightClick(1));
        QVERIFY(!menu.contains(u"No guesses"_s));
        QVERIFY(!menu.contains(u"the"_s));
        // No guesses and no "No guesses" item: the menu starts with Cut.
        QCOMPARE(menu.value(0), u"Cut"_s);

        // Cleared and typed again, it is still the password field shown in the open.
        h.field->setText(QString());
        // Clearing the text does not end that state: typing again still asks for nothing.
        QTest::keyClicks(h.field, u"teh "_s);
        QCOMPARE(h.field->spellCheckToken(), token);
        QCOMPARE(h.text(), u"teh "_s);
    }

    void aFieldMadeSecureDropsTheAnswerUnderWay()
    {
        Harness h;
        QVERIFY(h.show());
        h.field->setText(u"teh brwn "_s);
        // setText has asked for a check, and its answer is still under way.
        QVERIFY(h.field->isSpellCheckPending());
        // Made secure while the answer is under way; settle waits for the answer, which must
        // change nothing and mark nothing.
        h.field->setSecure(true);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"teh brwn "_s);
        QVERIFY(h.marks().isEmpty());
    }

    // Text changed without a new check: the old answer no longer fits and is neither applied
    // nor offered.
    void staleResultsAreIgnored_data()
    {
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("current");
        // The checked text is replaced before its answer arrives, so the answer's ranges point
        // into text that has moved or ended.
        QTest::newRow("words moved") << u"we teh helo on"_s << u"we cat dog tehhelo on"_s;
        QTest::newRow("text shortened") << u"we teh helo on"_s << u"we"_s;
    }

    void staleResultsAreIgnored()
    {
        QFETCH(QString, checked);
        QFETCH(QString, current);
        QStringList log;
        // The sink captures log lines so the message that refuses the stale answer can be checked.
        platform::setLogSink([&log](const QString &line) { log << line; });
        Harness h;
        QVERIFY(h.show());
        h.field->setText(checked);
        h.field->setAttributedText({current, {}});
        QVERIFY(h.settle());
        // Reset before any QCOMPARE can return early, so the sink never outlives the local list it
        // writes to.
        platform::setLogSink({});
        QCOMPARE(h.text(), current);
        QCOMPARE(h.marks(), QStringList());
        QVERIFY(!log.filter(u"Autocorrection result that's out of range"_s).isEmpty());
        // Clicks index 4, or the last character when the text is shorter: index 1 for "we".
        QMenu *menu = h.rightClick(std::min<qsizetype>(4, current.size() - 1));
        QVERIFY(menu);
        // The stale answer's guesses must not be offered: Cut comes first.
        QCOMPARE(titles(menu).value(0), u"Cut"_s);
    }

    void automaticCorrectionCanBeSwitchedOff()
    {
        Harness h;
        QVERIFY(h.show());
        QTest::keyClicks(h.field, u"teh"_s);
        QVERIFY(h.settle());
        QMenu *menu = h.rightClick(0);
        QVERIFY(menu);
        QAction *toggle = actionTitled(menu, u"Correct Spelling Automatically"_s);
        QVERIFY(toggle);
        QVERIFY(toggle->isEnabled());
        QVERIFY(toggle->isChecked());
        // trigger flips the checked action without a click; the menu is then closed by hand.
        toggle->trigger();
        menu->close();
        // The setting belongs to the shared checker, so it stays off for later tests until init
        // turns it on again.
        QVERIFY(!platform::SpellChecker::shared().isAutomaticSpellingCorrectionEnabled());

        QTest::keyClicks(h.field, u" cat"_s);
        QVERIFY(h.settle());
        QCOMPARE(h.text(), u"teh cat"_s);
        // With correction off, the space ends "teh" without correcting it, and it is only marked
        // at 0+3.
        QCOMPARE(h.marks(), QStringList{u"0+3"_s});
        // Index 5 is the "a" of "cat"; the new menu's item must now be unchecked.
        QVERIFY(!actionTitled(h.rightClick(5), u"Correct Spelling Automatically"_s)->isChecked());
    }
};

QTEST_MAIN(TestTextFieldSpelling)
#include "tst_textfieldspelling.moc"
