#include "controls/VLRoundedButton.h"
#include "engine/files/KXAdditions.h"
#include "engine/files/VLTempCleaner.h"
#include "platform/core/Library.h"
#include "platform/view/ViewFrame.h"
#include "screens/VLDropViewController.h"
#include "screens/decrypt/VLDecryptCompletedViewController.h"
#include "screens/decrypt/VLDecryptViewController.h"
#include "screens/decrypt/VLDecryptedViewController.h"
#include "tests/screens/FlowTestSupport.h"
#include "tests/support/SmallTmpfs.h"
#include "windowing/windows/VLAlert.h"
#include "windowing/windows/VLSavePanel.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

using namespace Qt::StringLiterals;

// The decrypt flow as a user meets it: the program's main window, real key presses and clicks,
// the real job and the real animation clock.
namespace {

// Types the text and Return as key presses into the window, which hands them to its focus.
void typeIntoWindow(QWidget *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
}

// Shows the program's main window and drops the container on it: the password screen that
// follows, once it has the focus (null when it never comes).
VLDecryptViewController *dropContainer(VLContentWindowController &controller, const QUrl &container)
{
    controller.showWindow();
    if (!QTest::qWaitForWindowExposed(controller.window()))
        return nullptr;
    controller.processAddedFiles(QStringList{container.toLocalFile()});
    VLDecryptViewController *password = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            password = qobject_cast<VLDecryptViewController *>(
                controller.navigationController()->topViewController().get());
            return password && QApplication::focusWidget() == password->passwordTextField();
        },
        5000);
    return shown ? password : nullptr;
}

// The regular files below root whose content holds the bytes.
QStringList filesHolding(const QString &root, const QByteArray &bytes)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            found << file.fileName();
    }
    return found;
}

} // namespace

class TestDecryptProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        platform::setApplicationIdentity();
        VLContentWindowController::setRootViewControllerFactory(
            [] { return VLViewControllerPtr(VLViewController::create<VLDropViewController>()); });
    }

    void cleanupTestCase() { VLContentWindowController::setRootViewControllerFactory({}); }

    void aContainerIsRestoredAndSaved()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(u"Letters"_s);
        QVERIFY(writeTestFile(source + u"/2024/june.txt"_s, "Dear June"));
        QVERIFY(writeTestFile(source + u"/2024/july.txt"_s, QByteArray(300000, 'j')));
        QVERIFY(writeTestFile(source + u"/readme.md"_s, "# letters"));
        const QUrl container = makeContainer({QUrl::fromLocalFile(source)}, dir.filePath(u"letters.vault"_s),
                                             u"open sesame"_s, u"a phrase"_s);
        QVERIFY(container.isValid());
        VLTempCleaner::sharedInstance().sync_clean();

        VLContentWindowController controller;
        VLDecryptViewController *password = dropContainer(controller, container);
        QVERIFY(password);
        QWidget *window = controller.window();
        QCOMPARE(password->passwordHintTextField()->text(), u"Hint: a phrase"_s);

        // A wrong password: the window shakes and nothing is restored.
        const QRectF home = vlFrame(window);
        double leftmost = 0.0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &sampler,
                         [&] { leftmost = std::min(leftmost, vlFrame(window).x() - home.x()); });
        sampler.start(5);
        typeIntoWindow(window, u"open sesam"_s);
        QVERIFY(VLAnimator::animationForKey(window, VLDecryptViewController::postShakeAnimationKey));
        QTRY_VERIFY(!VLAnimator::animationForKey(window, VLDecryptViewController::postShakeAnimationKey));
        sampler.stop();
        QVERIFY(leftmost < -1.0);
        QCOMPARE(vlFrame(window), home);
        QCOMPARE(controller.navigationController()->topViewController().get(), password);
        QVERIFY(QDir(VLTempCleaner::workFolderArea()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

        // The right one: the text is selected, so typing replaces it.
        typeIntoWindow(window, u"open sesame"_s);
        VLDecryptedViewController *result = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((result = qobject_cast<VLDecryptedViewController *>(
                                      controller.navigationController()->topViewController().get())),
                                 30000);
        QCOMPARE(treeListing(result->decryptedItemURL().toLocalFile()), treeListing(source));

        // Save As through the save panel.
        QTemporaryDir target;
        const QString saved = target.filePath(u"Letters restored"_s);
        VLSavePanel::setNextFileName(saved);
        QTRY_VERIFY(controller.navigationController()->canNavigate());
        QTest::mouseClick(result->saveButton(), Qt::LeftButton);
        VLDecryptCompletedViewController *completed = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((completed = qobject_cast<VLDecryptCompletedViewController *>(
                                      controller.navigationController()->topViewController().get())),
                                 10000);
        QCOMPARE(completed->url(), QUrl::fromLocalFile(saved));
        QCOMPARE(treeListing(saved), treeListing(source));
        QCOMPARE(qobject_cast<QLabel *>(completed->titleLabel())->text(), u"Folder Decrypted and Saved!"_s);

        // Start Over returns to the start screen.
        QTRY_VERIFY(controller.navigationController()->canNavigate());
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        QTRY_COMPARE(controller.navigationController()->viewControllers().size(), 1);
    }

    // Once the user is done with a restored tree (discarded it, or saved it and left its screen),
    // not one of its bytes stays in the work folders while the program runs on; another job's
    // work folder stays as it was.
    void aRestoredTreeThatIsDoneWithLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Start Over, Don't Save") << u"discard"_s;
        QTest::newRow("Start Over, Save") << u"save"_s;
        QTest::newRow("Save As, then Start Over") << u"save as"_s;
    }

    void aRestoredTreeThatIsDoneWithLeavesNothingBehind()
    {
        QFETCH(QString, how);
        const QByteArray shadow = "root:$6$Tq0x4mYVb1$V2dQ7sPq:19700:0:99999:7:::\n";
        QTemporaryDir dir;
        const QString source = dir.filePath(u"etc"_s);
        QVERIFY(writeTestFile(source + u"/shadow"_s, shadow));
        QVERIFY(writeTestFile(source + u"/hostname"_s, "vault-host\n"));
        QVERIFY(writeTestFile(source + u"/ssl/private/host.key"_s, "-----BEGIN PRIVATE KEY-----"));
        QVERIFY(QFile::setPermissions(source + u"/ssl/private"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QUrl container = makeContainer({QUrl::fromLocalFile(source)}, dir.filePath(u"etc.vault"_s), u"pw"_s);
        QVERIFY(container.isValid());
        VLTempCleaner::sharedInstance().sync_clean();
        const QString otherJob = KXAdditions::com_nimbrel_vaultine_createUniqueDirectoryAtTempPath();
        QVERIFY(writeTestFile(otherJob + u"/Other.vault"_s, "another job's container"));
        const auto cleanUp = qScopeGuard([&] {
            QFile::setPermissions(source + u"/ssl/private"_s,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            VLTempCleaner::sharedInstance().sync_clean();
        });

        VLContentWindowController controller;
        VLDecryptViewController *password = dropContainer(controller, container);
        QVERIFY(password);
        QWidget *window = controller.window();
        typeIntoWindow(window, u"pw"_s);
        VLDecryptedViewController *result = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((result = qobject_cast<VLDecryptedViewController *>(
                                      controller.navigationController()->topViewController().get())),
                                 30000);
        const QString area = VLTempCleaner::workFolderArea();
        const QString workFolder = QFileInfo(result->decryptedItemURL().toLocalFile()).path();
        QCOMPARE(filesHolding(area, shadow), QStringList{workFolder + u"/etc/shadow"_s});

        QTemporaryDir target;
        const QString saved = target.filePath(u"etc restored"_s);
        QTRY_VERIFY(controller.navigationController()->canNavigate());
        if (how == u"save as") {
            VLSavePanel::setNextFileName(saved);
            QTest::mouseClick(result->saveButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VLDecryptCompletedViewController *>(
                                         controller.navigationController()->topViewController().get()),
                                     10000);
            QTRY_VERIFY(controller.navigationController()->canNavigate());
            // The completed screen still stands on the result's: its work folder waits too.
            QVERIFY(QFileInfo::exists(workFolder));
        } else {
            VLAlertHandler::clearLastAlert();
            VLAlertHandler::setNextAnswer(how == u"save" ? VLAlert::defaultReturn : VLAlert::alternateReturn);
            if (how == u"save")
                VLSavePanel::setNextFileName(saved);
        }
        QTest::mouseClick(how == u"save as" ? qobject_cast<VLDecryptCompletedViewController *>(
                                                  controller.navigationController()->topViewController().get())
                                                  ->startOverButton()
                                            : result->startOverButton(),
                          Qt::LeftButton);
        if (how != u"save as")
            QTRY_COMPARE(VLAlertHandler::lastAlert()->informativeText(),
                         u"This file will be lost if you start over before saving it to a location."_s);
        QTRY_COMPARE_WITH_TIMEOUT(controller.navigationController()->viewControllers().size(), 1, 10000);
        QVERIFY(qobject_cast<VLDropViewController *>(controller.navigationController()->topViewController().get()));

        QTRY_VERIFY(!QFileInfo::exists(workFolder));
        QCOMPARE(filesHolding(area, shadow), QStringList());
        QCOMPARE(QDir(area).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(otherJob).fileName()});
        QFile other(otherJob + u"/Other.vault"_s);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("another job's container"));
        if (how == u"discard")
            QVERIFY(!QFileInfo::exists(saved));
        else
            QCOMPARE(filesHolding(saved, shadow), QStringList{saved + u"/shadow"_s});
    }

    // One flipped byte inside an item's data: one alert, and once it is answered nothing that
    // the failed decryption restored is left, the damaged item's unchecked bytes included.
    void aDamagedItemLeavesNothingRestored()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(u"Papers"_s);
        QVERIFY(writeTestFile(source + u"/a.txt"_s, "first"));
        QByteArray noise(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 2654435761u) >> 13);
        QVERIFY(writeTestFile(source + u"/b.bin"_s, noise));
        QVERIFY(writeTestFile(source + u"/c.txt"_s, "last"));
        const QUrl container = makeContainer({QUrl::fromLocalFile(source)}, dir.filePath(u"papers.vault"_s), u"pw"_s);
        QVERIFY(container.isValid());
        {
            // The middle of the container lies inside the large item's section.
            QFile file(container.toLocalFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 middle = file.size() / 2;
            QVERIFY(file.seek(middle));
            const char byte = file.read(1).at(0);
            QVERIFY(file.seek(middle));
            QVERIFY(file.putChar(char(byte ^ 0x20)));
        }
        VLTempCleaner::sharedInstance().sync_clean();

        VLContentWindowController controller;
        VLDecryptViewController *password = dropContainer(controller, container);
        QVERIFY(password);
        QWidget *window = controller.window();

        // The one alert is answered as it comes; a second one would stay open on the window.
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(VLAlert::defaultReturn);
        typeIntoWindow(window, u"pw"_s);
        QTRY_VERIFY_WITH_TIMEOUT(VLAlertHandler::lastAlert(), 30000);
        // The damaged bytes break the item's compressed stream before its check is reached.
        QCOMPARE(VLAlertHandler::lastAlert()->messageText(), u"\"papers.vault\" is corrupted."_s);
        QTRY_COMPARE(controller.navigationController()->topViewController().get(), password);
        QTRY_VERIFY(controller.navigationController()->canNavigate());
        QVERIFY(!VLAlertHandler::isSheetOpen(window));
        QTRY_VERIFY(
            QDir(VLTempCleaner::workFolderArea()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // Restoring onto a full disk says so: the container is whole, and the alert must not make
    // the user believe otherwise.
    void aFullDiskIsReportedAsAFullDisk()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(u"Scans"_s);
        QByteArray random(2 << 20, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        QVERIFY(writeTestFile(source + u"/scan.bin"_s, random));
        QVERIFY(writeTestFile(source + u"/note.txt"_s, "scanned"));
        const QUrl container = makeContainer({QUrl::fromLocalFile(source)}, dir.filePath(u"scans.vault"_s), u"pw"_s,
                                             QString());
        QVERIFY(container.isValid());
        VLTempCleaner::sharedInstance().sync_clean();
        const auto digest = [&container] {
            QFile file(container.toLocalFile());
            QCryptographicHash hash(QCryptographicHash::Sha256);
            return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
        };
        const QByteArray before = digest();

        SmallTmpfs disk(VLTempCleaner::workFolderArea(), 512 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.reason()));
        VLContentWindowController::setRootViewControllerFactory(
            [] { return VLViewControllerPtr(VLViewController::create<VLDropViewController>()); });
        const auto resetFactory = qScopeGuard([] { VLContentWindowController::setRootViewControllerFactory({}); });
        VLContentWindowController controller;
        controller.showWindow();
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        VLAlertHandler::clearLastAlert();
        VLAlertHandler::setNextAnswer(1);
        controller.processAddedFiles(QStringList{container.toLocalFile()});
        VLDecryptViewController *password = nullptr;
        QTRY_VERIFY((password = qobject_cast<VLDecryptViewController *>(
                         controller.navigationController()->topViewController().get())));
        QTRY_COMPARE(QApplication::focusWidget(), password->passwordTextField());
        typeIntoWindow(window, u"pw"_s);

        QTRY_VERIFY_WITH_TIMEOUT(VLAlertHandler::lastAlert().has_value(), 30000);
        const VLAlert alert = *VLAlertHandler::lastAlert();
        QCOMPARE(alert.messageText(), u"There is not enough free space on the disk."_s);
        QVERIFY2(!alert.informativeText().contains(u"damaged"_s), qPrintable(alert.informativeText()));
        QCOMPARE(digest(), before);
        QVERIFY(
            !qobject_cast<VLDecryptedViewController *>(controller.navigationController()->topViewController().get()));
    }
};

QTEST_MAIN(TestDecryptProgram)
#include "tst_decryptprogram.moc"
