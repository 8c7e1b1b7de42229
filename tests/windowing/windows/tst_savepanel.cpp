#include "windowing/windows/VLAlert.h"
#include "windowing/windows/VLAlertHandler.h"
#include "windowing/windows/VLSavePanel.h"
#include "windowing/windows/VLSheetRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The real panel, typed into: it asks about the name it will write, extension included, before
// anything existing of that name is replaced.
class TestSavePanel : public QObject
{
    Q_OBJECT

    struct Answer
    {
        int result = -1;
        QUrl url;
    };

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<QTemporaryDir> m_folder;
    QList<Answer> m_answers;

    QString path(const QString &name) const { return m_folder->filePath(name); }

    void write(const QString &name, const QByteArray &content)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    QByteArray contentOf(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A panel in the test's folder with the name typed in place of the proposed one.
    QFileDialog *openPanelAndType(const QString &name, const QString &allowedFileType)
    {
        VLSavePanel::beginSheetModalForWindow(m_window.get(), u"Proposed"_s, allowedFileType,
                                              [this](int result, const QUrl &url) {
                                                  m_answers << Answer{result, url};
                                              });
        auto *panel = qobject_cast<QFileDialog *>(VLSheetRegistry::instance().currentSheet(m_window.get()));
        if (!panel || !QTest::qWaitForWindowExposed(panel))
            return nullptr;
        panel->setDirectory(m_folder->path());
        auto *field = panel->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!field)
            return nullptr;
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, name);
        return panel;
    }

    static void pressReturn(QWidget *panel)
    {
        QTest::keyClick(panel->findChild<QLineEdit *>(u"fileNameEdit"_s), Qt::Key_Return);
    }

    QMessageBox *question(QWidget *panel) const { return VLAlertHandler::currentAlert(panel); }

    static void click(QMessageBox *box, const QString &title)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(u"no button " + title));
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_window = std::make_unique<QWidget>();
        m_window->resize(460, 500);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_answers.clear();
        VLAlertHandler::clearLastAlert();
    }

    void cleanup()
    {
        m_window.reset();
        QCoreApplication::processEvents();
    }

    // Names with a dot of their own get the extension added after the panel closes; the
    // question is about that name.
    void asksAboutTheNameItWillWrite_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("extension");
        QTest::newRow("version") << u"v1.2.vault"_s << u"v1.2"_s << u"vault"_s;
        QTest::newRow("date") << u"Report 2024.01.vault"_s << u"Report 2024.01"_s << u"vault"_s;
        QTest::newRow("no dot") << u"Report.vault"_s << u"Report"_s << u"vault"_s;
        QTest::newRow("typed with the extension") << u"v1.2.vault"_s << u"v1.2.vault"_s << u"vault"_s;
        QTest::newRow("extension in capitals") << u"x.VAULT"_s << u"x.VAULT"_s << u"vault"_s;
        QTest::newRow("extension in mixed case") << u"notes.Txt"_s << u"notes.Txt"_s << u"txt"_s;
        QTest::newRow("decrypted file") << u"notes.v2.txt"_s << u"notes.v2"_s << u"txt"_s;
        QTest::newRow("broken link") << u"v1.2.vault"_s << u"v1.2"_s << u"vault"_s;
    }

    void asksAboutTheNameItWillWrite()
    {
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(QString, extension);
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
        QCOMPARE(box->text(), u"“%1” already exists. Do you want to replace it?"_s.arg(existing));
        QCOMPARE(box->informativeText(), u"An item with the same name already exists in “%1”. Replacing it will "
                                         "overwrite its current contents."_s.arg(QDir(m_folder->path()).dirName()));
        // Cancel keeps the panel open and the file as it was.
        QTRY_VERIFY(box->isVisible());
        click(box, VLAlert::cancelTitle());
        QTRY_VERIFY(panel && !question(panel));
        QCoreApplication::processEvents();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(m_answers.isEmpty());
        QCOMPARE(contentOf(existing), before);
        QVERIFY(QFileInfo(path(existing)).isSymLink() || QFileInfo::exists(path(existing)));

        // Asked again, Replace closes the panel with the name that will be written.
        pressReturn(panel);
        QTRY_VERIFY(question(panel));
        box = question(panel);
        QTRY_VERIFY(box->isVisible());
        click(box, u"Replace"_s);
        QTRY_COMPARE(m_answers.size(), 1);
        QCOMPARE(m_answers.first().result, VLSavePanel::okButton);
        QCOMPARE(m_answers.first().url, QUrl::fromLocalFile(path(existing)));
        QTRY_VERIFY(!VLSheetRegistry::instance().isSheetOpen(m_window.get()));
    }

    // Nothing of the written name exists: no question, whatever exists under the typed name.
    void doesNotAskWithoutAnItemOfThatName_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("nothing there") << QString() << u"v1.2"_s << u"v1.2.vault"_s;
        QTest::newRow("the typed name without extension") << u"v1.2"_s << u"v1.2"_s << u"v1.2.vault"_s;
        QTest::newRow("extension in capitals") << u"x.VAULT.vault"_s << u"x.VAULT"_s << u"x.VAULT"_s;
    }

    void proposesTheExtensionOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("added") << u"Report"_s << u"vault"_s << u"Report.vault"_s;
        QTest::newRow("added after a dot") << u"v1.2"_s << u"vault"_s << u"v1.2.vault"_s;
        QTest::newRow("already there") << u"Report.vault"_s << u"vault"_s << u"Report.vault"_s;
        QTest::newRow("already there in capitals") << u"Report.VAULT"_s << u"vault"_s << u"Report.VAULT"_s;
        QTest::newRow("no extension asked for") << u"Photos"_s << QString() << u"Photos"_s;
    }

    void proposesTheExtensionOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, proposed);
        QCOMPARE(VLSavePanel::proposedName(name, extension), proposed);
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
        QVERIFY(!VLAlertHandler::lastAlert().has_value());
        QCOMPARE(m_answers.first().result, VLSavePanel::okButton);
        QCOMPARE(m_answers.first().url, QUrl::fromLocalFile(path(written)));
        if (!existing.isEmpty())
            QCOMPARE(contentOf(existing), QByteArray("another file"));
    }
};

QTEST_MAIN(TestSavePanel)
#include "tst_savepanel.moc"
