/*
 * Drives the save panel through its real file dialog: each test opens a sheet on a shown window,
 * types or pastes a name into the dialog's name field, presses Return and answers any alert by
 * clicking a button by its title. The completion handler appends each result and URL to m_answers,
 * so a test can check that nothing was answered while the panel stays open and that exactly one
 * answer arrives once it closes. init gives every test a fresh temporary folder and window and
 * clears the alert handler's last alert. Folder listings and settings snapshots taken before and
 * after show that a refusal changed nothing on disk or in the toolkit's settings.
 */
#include "engine/files/VLSharedCopies.h"
#include "engine/files/VLTempCleaner.h"
#include "windowing/windows/VLAlert.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLSavePanel.h"
#include "windowing/windows/VLSheetRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// The real panel, typed into: it asks about the name it will write, extension included, before
// anything existing of that name is replaced.
class TestSavePanel : public QObject
{
    Q_OBJECT

    struct Answer
    {
        // -1 is only the member's default; every answer stored by the completion handler carries
        // the panel's own result code.
        int result = -1;
        QUrl url;
    };

    // Parent of every sheet; it is shown and exposed in init before any panel opens.
    std::unique_ptr<QWidget> m_window;
    // Replaced in each init, so names written by one test never exist in the next.
    std::unique_ptr<QTemporaryDir> m_folder;
    // One entry per call of the completion handler, in order; empty means the panel has not
    // answered yet.
    QList<Answer> m_answers;

    QString path(const QString &name) const { return m_folder->filePath(name); }

    // QVERIFY and QCOMPARE return from this helper only, so a failed write marks the test failed
    // but does not stop it.
    void write(const QString &name, const QByteArray &content)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    // A missing or unreadable file reads as an empty array, which is what the broken-link row
    // compares before and after.
    QByteArray contentOf(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A panel in the test's folder with the name typed in place of the proposed one.
    QFileDialog *openPanelAndType(const QString &name, const QString &allowedFileType)
    {
        // The handler captures this, so it must not run after the test object is gone; each call
        // adds one Answer.
        VLSavePanel::beginSheetModalForWindow(m_window.get(), u"Proposed"_s, allowedFileType,
                                              [this](int result, const QUrl &url) {
                                                  m_answers << Answer{result, url};
                                              });
        // A null from the registry, or a sheet that is not a QFileDialog, comes back as nullptr
        // for the caller's QVERIFY to catch.
        auto *panel = qobject_cast<QFileDialog *>(VLSheetRegistry::instance().currentSheet(m_window.get()));
        if (!panel || !QTest::qWaitForWindowExposed(panel))
            return nullptr;
        // Set after the panel opens, so every typed name resolves inside the test's folder rather
        // than wherever the panel started.
        panel->setDirectory(m_folder->path());
        // The name field is found by object name; without it the helper returns nullptr instead of
        // typing into nothing.
        auto *field = panel->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!field)
            return nullptr;
        field->setFocus();
        // Selecting all makes the typed text replace the proposed name; with an empty name nothing
        // is typed and the selection stays, which openPanelAndPaste relies on.
        field->selectAll();
        QTest::keyClicks(field, name);
        return panel;
    }

    static QLineEdit *nameField(QWidget *panel) { return panel->findChild<QLineEdit *>(u"fileNameEdit"_s); }

    // Pastes the text over the whole name, as a user pastes a name copied from elsewhere.
    static void paste(QWidget *panel, const QString &text)
    {
        QLineEdit *field = nameField(panel);
        // Going through the clipboard and Ctrl+V, rather than setText, sends the text down the
        // field's paste path, so whatever the panel does to pasted text is exercised.
        QGuiApplication::clipboard()->setText(text);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }

    // A panel in the folder (the test's folder when empty) with the text pasted as its name.
    QFileDialog *openPanelAndPaste(const QString &text, const QString &allowedFileType,
                                   const QString &folder = QString())
    {
        // An empty typed name leaves the proposed name selected, so the paste below replaces it
        // whole.
        QFileDialog *panel = openPanelAndType(QString(), allowedFileType);
        if (!panel)
            return nullptr;
        // Moving the folder after the panel is open is what the work-area rows need, since the
        // refusal must depend on the folder the panel is in at Return.
        if (!folder.isEmpty())
            panel->setDirectory(folder);
        paste(panel, text);
        return panel;
    }

    // Every entry below the test's folder, with the content of its files.
    QStringList folderListing() const
    {
        // Each entry is its path, a space and its content, with "/" standing for a folder or a
        // file that cannot be opened, so a created, removed or rewritten item changes the list.
        QStringList listing;
        QDirIterator it(m_folder->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            QFile file(entry);
            listing << entry + u' '
                           + QString::fromUtf8(QFileInfo(entry).isDir() || !file.open(QIODevice::ReadOnly)
                                                   ? QByteArray("/")
                                                   : file.readAll());
        }
        // Sorting makes the comparison independent of the iterator's order.
        listing.sort();
        return listing;
    }

    // The toolkit's file dialog settings: every key with its value, empty when there are none.
    static QVariantMap toolkitFileDialogSettings()
    {
        // Organization "QtProject", group "FileDialog": the store Qt's file dialog writes its
        // state into; a missing store gives an empty map.
        QSettings settings(QSettings::UserScope, u"QtProject"_s);
        settings.beginGroup(u"FileDialog"_s);
        QVariantMap values;
        for (const QString &key : settings.allKeys())
            values.insert(key, settings.value(key));
        return values;
    }

    // Only the path is taken; the settings test removes this file before and after it runs.
    static QString toolkitSettingsFile() { return QSettings(QSettings::UserScope, u"QtProject"_s).fileName(); }

    static void pressReturn(QWidget *panel)
    {
        // Return in the name field is the user's way of accepting the panel, and it is what
        // triggers the replace and refusal checks.
        QTest::keyClick(panel->findChild<QLineEdit *>(u"fileNameEdit"_s), Qt::Key_Return);
    }

    // Null while the panel shows no alert, which the QTRY loops poll for.
    QMessageBox *question(QWidget *panel) const { return VLAlertHandler::currentAlert(panel); }

    static void click(QMessageBox *box, const QString &title)
    {
        // Buttons are matched by their exact text; when none matches, QFAIL records the missing
        // title and returns from this helper.
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(u"no button " + title));
    }

private slots:
    // Test mode makes QStandardPaths return test locations for the whole run, so the user's own
    // standard locations are left alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_window = std::make_unique<QWidget>();
        // The window is shown and exposed before any test opens a sheet on it.
        m_window->resize(460, 500);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_answers.clear();
        // Cleared so doesNotAskWithoutAnItemOfThatName can prove that no alert at all was shown
        // during its own run.
        VLAlertHandler::clearLastAlert();
    }

    void cleanup()
    {
        // The window goes first; the events that follow let anything queued by its closing run
        // before the next init.
        m_window.reset();
        QCoreApplication::processEvents();
    }

    // Names with a dot of their own get the extension added after the panel closes; the
    // question is about that name.
    void asksAboutTheNameItWillWrite_data()
    {
        // Each row names the file that exists, the name typed and the extension asked for; the
        // question must name the existing file.
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("extension");
        // Typed "v1.2" with extension "vault" is written as "v1.2.vault", so that is the file
        // asked about, although "v1.2" has a dot of its own.
        QTest::newRow("version") << u"v1.2.vault"_s << u"v1.2"_s << u"vault"_s;
        QTest::newRow("date") << u"Report 2024.01.vault"_s << u"Report 2024.01"_s << u"vault"_s;
        QTest::newRow("no dot") << u"Report.vault"_s << u"Report"_s << u"vault"_s;
        QTest::newRow("typed with the extension") << u"v1.2.vault"_s << u"v1.2.vault"_s << u"vault"_s;
        // "x.VAULT" already ends in the extension, compared without case, so nothing is added and
        // the existing "x.VAULT" is the one asked about.
        QTest::newRow("extension in capitals") << u"x.VAULT"_s << u"x.VAULT"_s << u"vault"_s;
        QTest::newRow("extension in mixed case") << u"notes.Txt"_s << u"notes.Txt"_s << u"txt"_s;
        QTest::newRow("decrypted file") << u"notes.v2.txt"_s << u"notes.v2"_s << u"txt"_s;
        // Here the existing name is a link to an item that does not exist, so a check that follows
        // links alone would not see it.
        QTest::newRow("broken link") << u"v1.2.vault"_s << u"v1.2"_s << u"vault"_s;
    }

    void asksAboutTheNameItWillWrite()
    {
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(QString, extension);
        // Only the broken-link row makes a symbolic link, pointing at "gone", which is never
        // created.
        if (QByteArray(QTest::currentDataTag()) == "broken link")
            QVERIFY(QFile::link(path(u"gone"_s), path(existing)));
        else
            write(existing, "the old file");
        const QByteArray before = contentOf(existing);

        // Held weakly: a panel that closed without asking is gone at once.
        QPointer<QFileDialog> panel = openPanelAndType(typed, extension);
        QVERIFY(panel);
        pressReturn(panel);
        QTRY_VERIFY(panel && question(panel));
        QMessageBox *box = question(panel);
        // The question names the full written name, extension included.
        QCOMPARE(box->text(), u"“%1” already exists. Do you want to replace it?"_s.arg(existing));
        // The informative text names only the last part of the folder's path.
        QCOMPARE(box->informativeText(), u"An item with the same name already exists in “%1”. Replacing it will "
                                         "overwrite its current contents."_s.arg(QDir(m_folder->path()).dirName()));
        // Cancel keeps the panel open and the file as it was.
        QTRY_VERIFY(box->isVisible());
        click(box, VLAlert::cancelTitle());
        QTRY_VERIFY(panel && !question(panel));
        // Lets any queued close of the panel happen before checking that it is still visible.
        QCoreApplication::processEvents();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(m_answers.isEmpty());
        QCOMPARE(contentOf(existing), before);
        // QFileInfo::exists follows links and is false for a broken one, so the link itself is
        // checked too.
        QVERIFY(QFileInfo(path(existing)).isSymLink() || QFileInfo::exists(path(existing)));

        // Asked again, Replace closes the panel with the name that will be written.
        pressReturn(panel);
        QTRY_VERIFY(question(panel));
        box = question(panel);
        QTRY_VERIFY(box->isVisible());
        click(box, u"Replace"_s);
        QTRY_COMPARE(m_answers.size(), 1);
        QCOMPARE(m_answers.first().result, VLSavePanel::okButton);
        // The URL is the file that existed, not the name as typed.
        QCOMPARE(m_answers.first().url, QUrl::fromLocalFile(path(existing)));
        QTRY_VERIFY(!VLSheetRegistry::instance().isSheetOpen(m_window.get()));
    }

    // Nothing of the written name exists: no question, whatever exists under the typed name.
    void doesNotAskWithoutAnItemOfThatName_data()
    {
        // A file exists under the typed name but not under the name that will be written, so no
        // question is due.
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("nothing there") << QString() << u"v1.2"_s << u"v1.2.vault"_s;
        // "v1.2" exists, but "v1.2.vault" is the name written, so the panel answers without
        // asking.
        QTest::newRow("the typed name without extension") << u"v1.2"_s << u"v1.2"_s << u"v1.2.vault"_s;
        // "x.VAULT" already ends in the extension without regard to case, so it is written as is
        // and the existing "x.VAULT.vault" does not matter.
        QTest::newRow("extension in capitals") << u"x.VAULT.vault"_s << u"x.VAULT"_s << u"x.VAULT"_s;
    }

    void proposesTheExtensionOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("added") << u"Report"_s << u"vault"_s << u"Report.vault"_s;
        // The extension is added after the whole name: "v1.2" becomes "v1.2.vault", not
        // "v1.vault".
        QTest::newRow("added after a dot") << u"v1.2"_s << u"vault"_s << u"v1.2.vault"_s;
        QTest::newRow("already there") << u"Report.vault"_s << u"vault"_s << u"Report.vault"_s;
        // Compared without case, so "Report.VAULT" keeps its capitals and gets no second
        // extension.
        QTest::newRow("already there in capitals") << u"Report.VAULT"_s << u"vault"_s << u"Report.VAULT"_s;
        // With no extension asked for, the name comes back unchanged.
        QTest::newRow("no extension asked for") << u"Photos"_s << QString() << u"Photos"_s;
    }

    void proposesTheExtensionOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, proposed);
        // Calls the static naming rule directly, with no panel open.
        QCOMPARE(VLSavePanel::proposedName(name, extension), proposed);
    }

    // A name pasted with a NUL, which the system would cut short (writing over the item of the
    // shorter name unasked), or with another character the field cannot show: the panel says why
    // and stays open, answering nothing; the name mended, it is taken.
    void refusesANameWithAControlCharacter_data()
    {
        QTest::addColumn<QString>("existing"); // a folder when it ends in "/"
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("shown"); // in the alert
        // A lone NUL character, added to the pasted names below so it sits inside or at the end of
        // each name.
        const QChar nul(0);
        QTest::newRow("NUL, over an existing file")
            << u"Thesis.odt"_s << u"Thesis.odt"_s + nul + u" copy"_s << u"vault"_s << u"Thesis.odt␀ copy"_s;
        QTest::newRow("NUL, over an existing folder")
            << u"Docs/"_s << u"Docs"_s + nul + u" new"_s << QString() << u"Docs␀ new"_s;
        QTest::newRow("NUL at the end, over an existing container")
            << u"Report.vault"_s << u"Report.vault"_s + nul << u"vault"_s << u"Report.vault␀"_s;
        QTest::newRow("escape") << QString() << u"Report\x1b[1m"_s << u"vault"_s << u"Report␛[1m"_s;
        QTest::newRow("delete") << QString() << u"Report\x7f"_s << u"vault"_s << u"Report␡"_s;
        // Unlike the rows above, this character is shown as the replacement character in the
        // alert.
        QTest::newRow("C1 control") << QString() << u"Report\x9b"_s << u"vault"_s << u"Report\ufffd"_s;
    }

    void refusesANameWithAControlCharacter()
    {
        QFETCH(QString, existing);
        QFETCH(QString, pasted);
        QFETCH(QString, extension);
        QFETCH(QString, shown);
        // A folder row makes the folder with a file inside it, so the listing would show the
        // folder being replaced or emptied.
        if (existing.endsWith(u'/')) {
            QVERIFY(QDir(m_folder->path()).mkpath(existing));
            write(existing + u"kept.txt"_s, "the user's folder");
        } else if (!existing.isEmpty()) {
            write(existing, "the user's file");
        }
        // Taken before the panel opens; it must be equal after the refusal and again after the
        // mended save.
        const QStringList before = folderListing();

        QPointer<QFileDialog> panel = openPanelAndPaste(pasted, extension);
        QVERIFY(panel);
        // Control characters other than line breaks and tabs stay in the field as pasted; the
        // panel refuses them at Return instead.
        QCOMPARE(nameField(panel)->text(), pasted);
        pressReturn(panel);
        QTRY_VERIFY(panel && question(panel));
        QMessageBox *box = question(panel);
        QCOMPARE(box->text(), u"The name “%1” can't be used."_s.arg(shown));
        QCOMPARE(box->informativeText(), u"A name can’t contain a control character such as a null character: the "
                                         "item would not be saved under the name shown. Please choose another name."_s);
        QTRY_VERIFY(box->isVisible());
        click(box, u"OK"_s);
        QTRY_VERIFY(panel && !question(panel));
        QCoreApplication::processEvents();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(m_answers.isEmpty());
        // After OK the field still holds the pasted name, so the user can mend it in place.
        QCOMPARE(nameField(panel)->text(), pasted);
        QCOMPARE(folderListing(), before);

        // Replacing the whole name with a plain one makes the panel accept it at the next Return.
        paste(panel, u"Mended"_s);
        pressReturn(panel);
        QTRY_COMPARE(m_answers.size(), 1);
        QCOMPARE(m_answers.first().result, VLSavePanel::okButton);
        // The written name gets the extension only when the row asks for one: "Mended.vault" in
        // most rows, plain "Mended" in the folder row.
        QCOMPARE(m_answers.first().url,
                 QUrl::fromLocalFile(path(extension.isEmpty() ? u"Mended"_s : u"Mended."_s + extension)));
        // The panel only answers with a URL; nothing it did left a file behind in the folder.
        QCOMPARE(folderListing(), before);
    }

    // A line break or a tab shows as a space in the field: it becomes that space, so the name
    // shown is the name written and the one a replace question names.
    void aLineBreakBecomesTheSpaceItShows_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("existing");
        QTest::newRow("line feed") << u"Annual\nReport"_s << u"Annual Report"_s << QString();
        // Each character becomes its own space, so CR followed by LF gives two spaces.
        QTest::newRow("carriage return and line feed") << u"Annual\r\nReport"_s << u"Annual  Report"_s << QString();
        QTest::newRow("tab") << u"Annual\tReport"_s << u"Annual Report"_s << QString();
        QTest::newRow("line separator") << u"Annual\u2028Report"_s << u"Annual Report"_s << QString();
        // A trailing line feed becomes a trailing space, which is kept in the written name.
        QTest::newRow("trailing line feed") << u"Annual Report\n"_s << u"Annual Report "_s << QString();
        // The existing container has the name with the space, so the replace question names the
        // shown name.
        QTest::newRow("over an existing container")
            << u"Annual\nReport"_s << u"Annual Report"_s << u"Annual Report.vault"_s;
    }

    void aLineBreakBecomesTheSpaceItShows()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QFETCH(QString, existing);
        if (!existing.isEmpty())
            write(existing, "the old file");
        QPointer<QFileDialog> panel = openPanelAndPaste(pasted, u"vault"_s);
        QVERIFY(panel);
        QCOMPARE(nameField(panel)->text(), shown);
        // Text and display text are both compared, so what the field holds is what it shows.
        QCOMPARE(nameField(panel)->displayText(), shown);
        pressReturn(panel);
        if (!existing.isEmpty()) {
            QTRY_VERIFY(panel && question(panel));
            QMessageBox *box = question(panel);
            QCOMPARE(box->text(), u"“%1” already exists. Do you want to replace it?"_s.arg(existing));
            QTRY_VERIFY(box->isVisible());
            click(box, u"Replace"_s);
        }
        QTRY_COMPARE(m_answers.size(), 1);
        QCOMPARE(m_answers.first().result, VLSavePanel::okButton);
        // The written name is the shown name plus the extension, whether or not a question was
        // asked.
        QCOMPARE(m_answers.first().url, QUrl::fromLocalFile(path(shown + u".vault"_s)));
    }

    // The work folders and the shared copies are emptied by the program itself: a save there
    // is refused with the reason, links or not, and the panel stays open.
    void refusesToSaveInAWorkArea_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a work folder") << u"work folder"_s << true;
        QTest::newRow("the work area itself") << u"work area"_s << true;
        QTest::newRow("a shared copy's folder") << u"shared"_s << true;
        QTest::newRow("a folder of the user's that links to a work folder") << u"link to work folder"_s << true;
        QTest::newRow("the name typed through a link to a work folder") << u"typed through link"_s << true;
        QTest::newRow("a work area moved elsewhere through a link") << u"moved area"_s << true;
        QTest::newRow("a folder of a like name beside the work area") << u"beside"_s << false;
    }

    void refusesToSaveInAWorkArea()
    {
        QFETCH(QString, where);
        QFETCH(bool, refused);
        // The area must be known and present; the work folder is made inside it for the rows that
        // need one.
        const QString area = VLTempCleaner::workFolderArea();
        QVERIFY(!area.isEmpty());
        QVERIFY(QDir().mkpath(area));
        // Named with a fresh upper-case UUID, so each run makes a folder that does not exist yet.
        const QString workFolder = area + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QVERIFY(QDir().mkpath(workFolder));
        // The guards also run when a QVERIFY returns early; putAreaBack is declared later, so it
        // runs first and the work folder is back in place before it is removed.
        const auto removeWorkFolder = qScopeGuard([&] { QDir(workFolder).removeRecursively(); });
        QString folder;
        QString typed = u"Report"_s;
        QString movedArea;
        // Only the moved-area row sets movedArea: the link left at the area's path is removed and
        // the moved folder renamed back.
        const auto putAreaBack = qScopeGuard([&] {
            if (!movedArea.isEmpty()) {
                QFile::remove(area);
                QDir().rename(movedArea, area);
            }
        });
        if (where == u"work folder") {
            folder = workFolder;
        } else if (where == u"work area") {
            folder = area;
        } else if (where == u"shared") {
            folder = VLSharedCopies::area() + u"/Share"_s;
            QVERIFY(QDir().mkpath(folder));
        } else if (where == u"link to work folder") {
            // A link inside the test's folder points at the work folder; the panel is then put in
            // the link, not in the real folder.
            QVERIFY(QFile::link(workFolder, path(u"Into work"_s)));
            folder = path(u"Into work"_s);
        } else if (where == u"typed through link") {
            QVERIFY(QFile::link(workFolder, path(u"Into work"_s)));
            // Here the panel stays in the test's folder and the link shows up only in the typed
            // path, so the check must resolve the name as well as the folder.
            typed = u"Into work/Report"_s;
        } else if (where == u"moved area") {
            movedArea = path(u"Bigger disk/Work"_s);
            QVERIFY(QDir().mkpath(QFileInfo(movedArea).path()));
            // The real area is moved into the test's folder and a link is left at its old path, so
            // the panel's folder lies in the area only when links are resolved.
            QVERIFY(QDir().rename(area, movedArea));
            QVERIFY(QFile::link(movedArea, area));
            folder = movedArea + u'/' + QFileInfo(workFolder).fileName();
        } else {
            // This folder's path begins with the whole of the area's path and goes on with more
            // letters, so a plain string prefix test would refuse it wrongly.
            folder = area + u"orary"_s;
            QVERIFY(QDir().mkpath(folder));
        }
        // Declared after folder is chosen, since it removes only what this row made: the sibling
        // folder or the whole shared-copies area.
        const auto removeBeside = qScopeGuard([&] {
            if (where == u"beside")
                QDir(folder).removeRecursively();
            else if (where == u"shared")
                QDir(VLSharedCopies::area()).removeRecursively();
        });

        QPointer<QFileDialog> panel = openPanelAndPaste(typed, u"vault"_s, folder);
        QVERIFY(panel);
        pressReturn(panel);
        // Not refused: the panel answers at once with Report.vault in the chosen folder and no
        // alert.
        if (!refused) {
            QTRY_COMPARE(m_answers.size(), 1);
            QCOMPARE(m_answers.first().url, QUrl::fromLocalFile(folder + u"/Report.vault"_s));
            return;
        }
        QTRY_VERIFY(panel && question(panel));
        QMessageBox *box = question(panel);
        // The alert names the written name, extension included, not the name typed.
        QCOMPARE(box->text(), u"“Report.vault” can’t be saved in this folder."_s);
        QCOMPARE(box->informativeText(), u"This folder holds Vaultine’s work files, which Vaultine deletes by itself "
                                         "when it no longer needs them. Please choose another location."_s);
        QTRY_VERIFY(box->isVisible());
        click(box, u"OK"_s);
        QTRY_VERIFY(panel && !question(panel));
        QCoreApplication::processEvents();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(m_answers.isEmpty());
        // Rejecting afterwards shows that the panel still answers normally, with the cancel
        // result.
        panel->reject();
        QTRY_COMPARE(m_answers.size(), 1);
        QCOMPARE(m_answers.first().result, VLSavePanel::cancelButton);
    }

    // Qt's file dialog writes the folders it visited into the toolkit's settings file when it is
    // destroyed; the panel leaves that file as it found it, and keeps its history for the
    // session alone.
    void leavesTheToolkitSettingsAsItFoundThem_data()
    {
        QTest::addColumn<bool>("otherProgram");
        QTest::newRow("no settings file") << false;
        QTest::newRow("another program's panel settings") << true;
    }

    void leavesTheToolkitSettingsAsItFoundThem()
    {
        QFETCH(bool, otherProgram);
        const QString file = toolkitSettingsFile();
        // Removed before the test and again by the guard, so every row starts from a known file
        // and leaves none behind.
        QFile::remove(file);
        const auto removeFile = qScopeGuard([&file] { QFile::remove(file); });
        // Only this row writes entries, standing for another program's file dialog state.
        if (otherProgram) {
            QSettings settings(QSettings::UserScope, u"QtProject"_s);
            settings.beginGroup(u"FileDialog"_s);
            settings.setValue(u"history"_s, QStringList{u"file:///srv/elsewhere"_s});
            settings.setValue(u"lastVisited"_s, u"file:///srv/elsewhere"_s);
            settings.setValue(u"shortcuts"_s, QStringList{u"file:"_s, u"file:///srv/bookmark"_s});
            settings.setValue(u"viewMode"_s, u"Detail"_s);
        }
        const QVariantMap before = toolkitFileDialogSettings();
        const QString chosen = path(u"Chosen place"_s);
        QVERIFY(QDir().mkpath(chosen));

        // Two panels in one session: the first in the chosen folder, the second in the test's
        // folder.
        for (int save = 0; save < 2; ++save) {
            QPointer<QFileDialog> panel = openPanelAndPaste(u"Report"_s, u"vault"_s, save == 0 ? chosen : QString());
            QVERIFY(panel);
            // The second panel of the session, opened elsewhere, remembers the first one's folder.
            if (save == 1)
                QVERIFY(panel->history().contains(chosen));
            pressReturn(panel);
            QTRY_COMPARE(m_answers.size(), save + 1);
            // Waits for the panel to be destroyed, since that is when the toolkit writes its
            // settings.
            QTRY_VERIFY(!panel);
            // The file exists afterwards only if it did before; the panel created none of its own.
            QCOMPARE(QFile::exists(file), otherProgram);
            QCOMPARE(toolkitFileDialogSettings(), before);
        }
        // Read raw, so a folder written under a key this map never reads would still be found.
        QFile settings(file);
        if (settings.open(QIODevice::ReadOnly))
            QVERIFY(!settings.readAll().contains("Chosen place"));
    }

    void doesNotAskWithoutAnItemOfThatName()
    {
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        if (!existing.isEmpty())
            write(existing, "another file");
        QFileDialog *panel = openPanelAndType(typed, u"vault"_s);
        QVERIFY(panel);
        pressReturn(panel);
        QTRY_COMPARE(m_answers.size(), 1);
        // The last alert was cleared in init, so any alert shown during this test fails here.
        QVERIFY(!VLAlertHandler::lastAlert().has_value());
        QCOMPARE(m_answers.first().result, VLSavePanel::okButton);
        QCOMPARE(m_answers.first().url, QUrl::fromLocalFile(path(written)));
        // The other file keeps its content: the panel only answers, it writes nothing.
        if (!existing.isEmpty())
            QCOMPARE(contentOf(existing), QByteArray("another file"));
    }
};

// Builds the application object and runs each private slot as a test, with its data rows; the moc
// include is needed because the Q_OBJECT class is in this file.
QTEST_MAIN(TestSavePanel)
#include "tst_savepanel.moc"
