// The wizard's first show against the test SFTP server: the language question, the action question
// when the client is installed or the program was started with the uninstall switch, the uninstall,
// and the stop when the server cannot be reached.
#include "Setup.h"

#include "AbortFlag.h"
#include "Application.h"
#include "CommandLine.h"
#include "InstallLocations.h"
#include "LangText.h"
#include "Platform.h"
#include "Registration.h"
#include "Settings.h"
#include "SftpSession.h"
#include "Shortcuts.h"

#include "dialogs/DialogAnswers.h"
#include "dialogs/ModalDriver.h"
#include "install/FolderHeldPlatform.h"
#include "install/UndeletableFile.h"
#include "server/SftpTestServer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#ifndef Q_OS_WIN
#include <cstdio>
#include <unistd.h>
#endif

#include <memory>

namespace {
// Chooses `entry` in the input dialog's drop-down list (cancels when empty).
ModalDriver::Answer choose(const QString& entry, ShownDialogs* seen) {
    // Every question in these tests is a drop-down input dialog, so one helper serves both the
    // language and the action answers; the empty QString in a data row is how a row asks for
    // Cancel.
    return entry.isEmpty() ? CancelInput(seen) : Choose(entry, seen);
}

// Creates the parent folders first, because QFile::open does not create them; the nested
// TILL_A.EXE path relies on this. The content is only a marker.
void writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("installed");
}

// A start that ends the program leaves the wizard off the screen: the form was minimised within its
// first show, so its window came up (if at all) minimised, never at full size with its captions.
void expectEndedOffScreen(const TForm1& form) {
    QVERIFY(ProgramEnding);
    QVERIFY(form.isMinimized());
    // The handle is checked before its states are read, so a form that never got a native window
    // fails here instead of dereferencing null on the next line.
    QVERIFY(form.windowHandle());
    QVERIFY(form.windowHandle()->windowStates().testFlag(Qt::WindowMinimized));
}

// Both the Arabic and the English shortcut names are created whatever language a test picks, so an
// uninstall is checked to remove all four, not just those of the chosen language.
const QStringList shortcutNames = {QStringLiteral("زلفور السحابي"), QStringLiteral("Zelvor Cloud"),
                                   QStringLiteral("نقاط بيع زلفور السحابي"),
                                   QStringLiteral("Zelvor Cloud POS")};
} // namespace

// Qt Test runs each private slot as a test, calling init() before it and cleanup() after it,
// against one SFTP server started once in initTestCase().
class TestWizardStart : public QObject {
    Q_OBJECT

private:
    // The directory the test SFTP server serves.
    QTemporaryDir serverRoot;
    QTemporaryDir machine; // stands for the PC: program files, profile
    SftpTestServer server;
    // The settings file the wizard reads. init() rewrites it before each test.
    QString ini() const { return machine.filePath(QStringLiteral("setup.ini")); }

    // Shows a fresh wizard; FormShow runs inside show() and answers come from the driver.
    std::unique_ptr<TForm1> start() {
        // No event loop runs here: FormShow, its modal dialogs and their queued answers all
        // complete inside show(), so the caller can check the outcome as soon as this returns.
        auto form = std::make_unique<TForm1>();
        form->show();
        return form;
    }

    // The entry in the list of installed programs and the kept setup program, as an installation
    // leaves them.
    void registerInstallation() {
        // RegisterInstallation reports success with an empty string, and any other text is the
        // error.
        QCOMPARE(RegisterInstallation(), QString());
        QVERIFY(CurrentPlatform().ReadUninstallEntry(UninstallKeyName));
        QVERIFY(QFile::exists(KeptSetupProgram()));
    }

    void expectUnregistered() {
        QVERIFY(!CurrentPlatform().ReadUninstallEntry(UninstallKeyName));
        QVERIFY(!QFileInfo::exists(KeptSetupProgram()));
        QVERIFY(!QFileInfo::exists(KeptSetupFolder()));
    }

    // One program file sits two folders deep, so an uninstall that deletes only the top level of
    // the program folder leaves it behind and fails the checks.
    void installClient() {
        writeFile(ProgramFolder() + QStringLiteral("/BKOFF_A.EXE"));
        writeFile(ProgramFolder() + QStringLiteral("/sub/deeper/TILL_A.EXE"));
        for (const QString& name : shortcutNames)
            CreateShortcut(QStringLiteral("BKOFF_A.EXE"), name);
        for (const QString& name : shortcutNames)
            QVERIFY(QFile::exists(ShortcutFile(name)));
    }

private slots:
    void initTestCase() {
        QVERIFY(serverRoot.isValid());
        QVERIFY(machine.isValid());
        // The location variables point into the temporary machine folder so nothing touches the
        // real profile; ReloadInstallLocations must follow, or paths computed earlier would still
        // be used.
        qputenv("ProgramW6432", machine.filePath(QStringLiteral("Programs")).toUtf8());
        qputenv("ProgramData", machine.filePath(QStringLiteral("Data")).toUtf8());
        qputenv("LOCALAPPDATA", machine.filePath(QStringLiteral("Local")).toUtf8());
        qputenv("USERPROFILE", machine.filePath(QStringLiteral("Profile")).toUtf8());
        qputenv("XDG_CONFIG_HOME", machine.filePath(QStringLiteral("config")).toUtf8());
        ReloadInstallLocations();
        SftpTestServer::Options options;
        options.root = serverRoot.path();
        QString error;
        QVERIFY2(server.Start(options, &error), qPrintable(error));
    }

    void init() {
        // Rewriting the settings file before every test means the unused port written by
        // serverDownStopsBeforeAnyQuestion lasts only for that test.
        QVERIFY(server.WriteSettings(ini()));
        QDir(ProgramFolder()).removeRecursively();
        QDir(UserProfile()).removeRecursively();
        QDir(KeptSetupFolder()).removeRecursively();
        // Each test starts with no uninstall entry, so only the tests that call
        // registerInstallation() have one.
        QVERIFY(CurrentPlatform().RemoveUninstallEntry(UninstallKeyName));
    }

    void cleanup() {
        // The wizard keeps its state in globals shared by all tests. Without these resets, a test
        // would inherit the previous test's language, page, end flag or uninstall switch, and its
        // open server session.
        ServerSession().Disconnect();
        CurrentLanguage = 0;
        CurrentPage = 0;
        AbortFlag = false;
        ProgramEnding = false;
        UninstallStart = false;
        // An Arabic run switches the whole application to right-to-left, and the English rows
        // check for left-to-right.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // The kept setup program is the program that was started, even when another file has taken its
    // name in the folder it was started from since (Downloads is the user's to write).
    void keptCopyIsTheStartedProgram() {
#ifdef Q_OS_WIN
        QSKIP("the Unix build renames its own running file here");
#else
        // The hard link keeps the started program's bytes under a second name. The scope guard
        // renames that link back over the executable's path, so the test binary is restored even
        // when a check returns early.
        const QString self = QCoreApplication::applicationFilePath();
        const QString started = self + QStringLiteral(".started");
        QFile::remove(started);
        QCOMPARE(::link(QFile::encodeName(self).constData(), QFile::encodeName(started).constData()), 0);
        const auto restore = qScopeGuard(
            [&] { ::rename(QFile::encodeName(started).constData(), QFile::encodeName(self).constData()); });
        QFile original(started);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray startedBytes = original.readAll();
        const QString foreign = machine.filePath(QStringLiteral("foreign"));
        writeFile(foreign);
        // Renaming over the path replaces only its directory entry, and the running process keeps
        // its image. KeptSetupProgram() must therefore match the bytes that were started, not
        // whatever file now has the name.
        QCOMPARE(::rename(QFile::encodeName(foreign).constData(), QFile::encodeName(self).constData()), 0);
        registerInstallation();
        QFile kept(KeptSetupProgram());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll() == startedBytes);
#endif
    }

    // CurrentLanguage is 1 for Arabic and 2 for English, and 0 while no language has been chosen.
    void noInstallationAsksOnlyTheLanguage_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("next");
        QTest::newRow("Arabic") << "عربي" << 1 << "التالي";
        QTest::newRow("English") << "English" << 2 << "Next";
    }

    void noInstallationAsksOnlyTheLanguage() {
        QFETCH(QString, answer);
        QFETCH(int, language);
        QFETCH(QString, next);
        ModalDriver driver;
        ShownDialogs seen;
        // Only one answer is queued. An action question or any other dialog would go unanswered
        // and raise Unexpected().
        driver.Queue(choose(answer, &seen));
        auto form = start();
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(driver.Unexpected(), 0);
        // The language dialog is asked before any language is known, so its title and label carry
        // both languages.
        QCOMPARE(seen[0].title, QStringLiteral("اختر لغة التحميل / Select setup language"));
        QCOMPARE(seen[0].text, QStringLiteral("لغة التحميل / Setup language"));
        QCOMPARE(CurrentLanguage, language);
        QVERIFY(!ProgramEnding);
        QVERIFY(!form->isMinimized());
        // The connection is already open after the first show, so the server is contacted during
        // start-up and not when the first page is used.
        QVERIFY(ServerSession().IsConnected());
        QCOMPARE(CurrentPage, 1);
        QVERIFY(form->Panel1->isVisible());
        QCOMPARE(form->NxtBtn->text(), next);
        QCOMPARE(form->focusWidget(), form->email);
        QVERIFY(form->DBsT);
        QVERIFY(form->OtpRandom);
        QCOMPARE(QGuiApplication::layoutDirection(), language == 1 ? Qt::RightToLeft : Qt::LeftToRight);
        // The Arabic row expects 191 (536 − 145 − 200), while the English row expects 145.
        QCOMPARE(form->email->x(), language == 1 ? 536 - 145 - 200 : 145);
        // After the language is applied, no caption or window title may still contain a '~'.
        QVERIFY(!form->Label14->text().contains(QLatin1Char('~')));
        QVERIFY(!form->windowTitle().contains(QLatin1Char('~')));
    }

    void installedClientSetupLeadsToPageOne_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("title");
        QTest::newRow("Arabic") << "عربي"
                                << "تحميل"
                                << "العملية";
        QTest::newRow("English") << "English"
                                 << "Setup"
                                 << "Action";
    }

    void installedClientSetupLeadsToPageOne() {
        QFETCH(QString, language);
        QFETCH(QString, setup);
        QFETCH(QString, title);
        // With the client files and shortcuts present, the wizard asks a second question, the
        // action, after the language.
        installClient();
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(choose(language, &seen));
        driver.Queue(choose(setup, &seen));
        auto form = start();
        QCOMPARE(driver.Answered(), 2);
        QCOMPARE(driver.Unexpected(), 0);
        // The action dialog, the second one seen, is titled in the language just chosen.
        QCOMPARE(seen[1].title, title);
        QVERIFY(!ProgramEnding);
        QVERIFY(!form->isMinimized());
        QCOMPARE(CurrentPage, 1);
        QVERIFY(form->Panel1->isVisible());
        QVERIFY(QFile::exists(ProgramFolder() + QStringLiteral("/BKOFF_A.EXE")));
        for (const QString& name : shortcutNames)
            QVERIFY(QFile::exists(ShortcutFile(name)));
    }

    void installedClientUninstall_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("uninstall");
        QTest::addColumn<QString>("message");
        QTest::newRow("Arabic") << "عربي"
                                << "حذف"
                                << "تم حذف زلفور السحابي";
        QTest::newRow("English") << "English"
                                 << "Uninstall"
                                 << "Zelvor Cloud uninstalled";
    }

    void installedClientUninstall() {
        QFETCH(QString, language);
        QFETCH(QString, uninstall);
        QFETCH(QString, message);
        installClient();
        registerInstallation();
        // Another file on the desktop is not the wizard's.
        writeFile(UserProfile() + QStringLiteral("/Desktop/notes.txt"));
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(choose(language, &seen));
        driver.Queue(choose(uninstall, &seen));
        // The third answer acknowledges the message that reports the uninstall.
        driver.Queue(Acknowledge(&seen));
        auto form = start();
        QCOMPARE(driver.Answered(), 3);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(seen[2].text, message);
        expectEndedOffScreen(*form);
        for (const QString& name : shortcutNames)
            QVERIFY2(!QFile::exists(ShortcutFile(name)), qPrintable(name));
        QVERIFY(QFile::exists(UserProfile() + QStringLiteral("/Desktop/notes.txt")));
        QVERIFY(!QFile::exists(ProgramFolder() + QStringLiteral("/BKOFF_A.EXE")));
        QVERIFY(!QFile::exists(ProgramFolder() + QStringLiteral("/sub/deeper/TILL_A.EXE")));
        expectUnregistered();
    }

    // Started from the list of installed programs: the action question offers the uninstall, also
    // when the program files are gone already, and accepting it removes the entry with the rest.
    void uninstallSwitchPreselectsUninstall_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("uninstall");
        QTest::addColumn<QString>("message");
        QTest::newRow("Arabic") << "عربي" << true << "حذف"
                                << "تم حذف زلفور السحابي";
        QTest::newRow("English") << "English" << true << "Uninstall"
                                 << "Zelvor Cloud uninstalled";
        // Only the registration exists here, and no client files or shortcuts, yet the uninstall
        // is still offered and completes.
        QTest::newRow("program files gone") << "English" << false << "Uninstall"
                                            << "Zelvor Cloud uninstalled";
    }

    void uninstallSwitchPreselectsUninstall() {
        QFETCH(QString, language);
        QFETCH(bool, installed);
        QFETCH(QString, uninstall);
        QFETCH(QString, message);
        if (installed)
            installClient();
        registerInstallation();
        // Set as the uninstall switch would set it, before the form is shown.
        UninstallStart = true;
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(choose(language, &seen));
        // Pressing OK without choosing accepts whatever the action dialog preselected, which must
        // be the uninstall entry.
        driver.Queue(Press("OkButton", &seen)); // the entry as offered
        driver.Queue(Acknowledge(&seen));
        auto form = start();
        QCOMPARE(driver.Answered(), 3);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(seen[1].value, uninstall);
        // The action list offers two entries in every row.
        QCOMPARE(seen[1].choices.size(), 2);
        QCOMPARE(seen[2].text, message);
        QVERIFY(ProgramEnding);
        QVERIFY(!QFile::exists(ProgramFolder() + QStringLiteral("/BKOFF_A.EXE")));
        for (const QString& name : shortcutNames)
            QVERIFY2(!QFile::exists(ShortcutFile(name)), qPrintable(name));
        expectUnregistered();
    }

    // The client runs from the program folder, or a file of it cannot be deleted: the uninstall asks
    // to close the client, naming what holds it, and never reports success over what is left.
    void uninstallWhileTheClientRuns_data() {
        // Each number names one folder-in-use probe, counted from 1, that the platform double
        // reports as refused.
        QTest::addColumn<QList<int>>("refused");  // the probes refused, from 1
        QTest::addColumn<QStringList>("answers"); // to the questions, in order
        QTest::addColumn<bool>("stuckFile");
        QTest::addColumn<QString>("end"); // "uninstalled", "kept", "files left"
        QTest::newRow("refused, Cancel") << QList<int>{1} << QStringList{"CancelButton"} << false << "kept";
        QTest::newRow("refused, Retry")
            << QList<int>{1} << QStringList{"RetryButton"} << false << "uninstalled";
        QTest::newRow("refused twice, then allowed")
            << QList<int>{1, 2} << QStringList{"RetryButton", "RetryButton"} << false << "uninstalled";
        // No probe is refused here. Instead a file under sub cannot be deleted, so deleting the
        // program folder fails part way.
        QTest::newRow("a file cannot be deleted") << QList<int>{} << QStringList{} << true << "files left";
    }

    void uninstallWhileTheClientRuns() {
        QFETCH(QList<int>, refused);
        QFETCH(QStringList, answers);
        QFETCH(bool, stuckFile);
        QFETCH(QString, end);
        installClient();
        registerInstallation();
        UndeletableFile stuck;
        if (stuckFile)
            QVERIFY(stuck.Create(ProgramFolder() + QStringLiteral("/sub")));
        // The platform double stands in for the real one for the length of this test. It is set
        // back right after start(), so no check below returns with the global still pointing at
        // this stack object.
        FolderHeldPlatform platform(ProgramFolder());
        platform.refused = refused;
        // The holder names reported for a refused probe. They must appear in the question's text.
        platform.holders = {QStringLiteral("Zelvor Cloud (4242)")};
        SetCurrentPlatform(&platform);
        ModalDriver driver;
        ShownDialogs seen;
        QStringList questions;
        driver.Queue(choose(QStringLiteral("English"), &seen));
        driver.Queue(choose(QStringLiteral("Uninstall"), &seen));
        // Six handlers cover the most dialogs any row produces. Each handler records its dialog
        // and answers the folder-in-use questions with the row's buttons in order. Anything else,
        // including the final message, gets OK. In the "refused twice" row: question 1 → Retry,
        // question 2 → Retry, probe 3 allowed, then the success message → OK.
        for (int i = 0; i < 6; ++i) {
            driver.Queue([&](QWidget* modal) {
                seen.append(Describe(modal));
                const bool question = seen.last().text.startsWith(FolderInUseText);
                if (question)
                    questions << seen.last().text;
                // questions already includes this dialog, so index size() − 1 is the row's answer
                // for it.
                ClickButton(modal, question && questions.size() <= answers.size()
                                       ? qPrintable(answers[questions.size() - 1])
                                       : "OkButton");
            });
        }
        auto form = start();
        SetCurrentPlatform(nullptr);
        QCOMPARE(driver.Unexpected(), 0);
        expectEndedOffScreen(*form);
        // Exactly one question per listed answer means the wizard asked once for each refused
        // probe and never again after Cancel or a final allowed probe.
        QCOMPARE(questions.size(), answers.size());
        for (const QString& text : questions)
            QCOMPARE(text,
                     FolderInUseText +
                         QStringLiteral("\nPrograms using them: Zelvor Cloud (4242)\nAccess is denied."));
        // Both client programs are probed, top-level first, whenever a question was asked.
        if (!answers.isEmpty())
            QCOMPARE(platform.asked,
                     QStringList({ProgramFolder() + QStringLiteral("/BKOFF_A.EXE"),
                                  ProgramFolder() + QStringLiteral("/sub/deeper/TILL_A.EXE")}));
        const bool uninstalled = end == QStringLiteral("uninstalled");
        // The success message may be the last dialog only in the uninstalled rows, never over
        // files that were left.
        QCOMPARE(seen.last().text == QStringLiteral("Zelvor Cloud uninstalled"), uninstalled);
        for (const QString& name : shortcutNames)
            QVERIFY2(QFile::exists(ShortcutFile(name)) == (end == QStringLiteral("kept")), qPrintable(name));
        // BKOFF_A.EXE is deleted in the "files left" row too, since only the sub folder holds the
        // undeletable file.
        QCOMPARE(QFile::exists(ProgramFolder() + QStringLiteral("/BKOFF_A.EXE")),
                 end == QStringLiteral("kept"));
        if (uninstalled) {
            expectUnregistered();
            return;
        }
        // Whenever the uninstall does not complete, the entry and the kept setup program stay, so
        // it can be run again.
        QVERIFY(CurrentPlatform().ReadUninstallEntry(UninstallKeyName));
        QVERIFY(QFile::exists(KeptSetupProgram()));
        if (end == QStringLiteral("kept")) {
            // After Cancel, no message follows the questions: only the language and action dialogs
            // and one dialog per answer were shown.
            QCOMPARE(seen.size(), 2 + answers.size());
            QVERIFY(QFile::exists(ProgramFolder() + QStringLiteral("/sub/deeper/TILL_A.EXE")));
        } else {
            QVERIFY(stuck.Exists());
            // The folder is named with native separators in the failure message.
            QCOMPARE(seen.last().text,
                     QStringLiteral("Some files of Zelvor Cloud could not be deleted from the folder \"") +
                         QDir::toNativeSeparators(ProgramFolder()) + QStringLiteral("\"."));
        }
    }

    // Cancel, and the setup choice, leave the installation and its entry as they are.
    void uninstallSwitchSetupOrCancelKeepsTheEntry_data() {
        QTest::addColumn<QString>("action"); // empty: Cancel
        QTest::newRow("Cancel") << QString();
        QTest::newRow("Setup") << "Setup";
    }

    void uninstallSwitchSetupOrCancelKeepsTheEntry() {
        QFETCH(QString, action);
        installClient();
        registerInstallation();
        UninstallStart = true;
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(choose(QStringLiteral("English"), &seen));
        driver.Queue(choose(action, &seen));
        auto form = start();
        QCOMPARE(driver.Answered(), 2);
        QCOMPARE(driver.Unexpected(), 0);
        // Cancel ends the program while Setup goes on, yet the page is 1 in both cases. The files,
        // the entry and the kept setup program are untouched either way.
        QCOMPARE(ProgramEnding, action.isEmpty());
        QCOMPARE(CurrentPage, 1);
        QVERIFY(QFile::exists(ProgramFolder() + QStringLiteral("/BKOFF_A.EXE")));
        QVERIFY(CurrentPlatform().ReadUninstallEntry(UninstallKeyName));
        QVERIFY(QFile::exists(KeptSetupProgram()));
    }

    // Without the uninstall switch, cancelling the action question ends the program and still
    // deletes nothing.
    void cancelledActionChangesNothing() {
        installClient();
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(choose(QStringLiteral("English"), &seen));
        driver.Queue(choose(QString(), &seen));
        auto form = start();
        QCOMPARE(driver.Answered(), 2);
        QCOMPARE(driver.Unexpected(), 0);
        expectEndedOffScreen(*form);
        QVERIFY(QFile::exists(ProgramFolder() + QStringLiteral("/BKOFF_A.EXE")));
        for (const QString& name : shortcutNames)
            QVERIFY(QFile::exists(ShortcutFile(name)));
    }

    void cancelledLanguageEnds() {
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(choose(QString(), &seen));
        auto form = start();
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(driver.Unexpected(), 0);
        expectEndedOffScreen(*form);
        // Cancelling the first question leaves the language unset.
        QCOMPARE(CurrentLanguage, 0);
    }

    void serverDownStopsBeforeAnyQuestion() {
        {
            // The inner scope destroys the QSettings object, which writes the port to the file
            // before ReloadAppSettings reads it.
            QSettings settings(ini(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("server/port"), SftpTestServer::UnusedPort());
        }
        ReloadAppSettings();
        ModalDriver driver;
        ShownDialogs seen;
        // Only the stop message is answered. A language question would be Unexpected, since it
        // must never appear when the server is unreachable.
        driver.Queue(Acknowledge(&seen));
        auto form = start();
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(driver.Unexpected(), 0);
        QVERIFY2(seen[0].text.endsWith(QStringLiteral(" Program stopped")), qPrintable(seen[0].text));
        // The message has to carry text before " Program stopped", not only the fixed ending.
        QVERIFY(seen[0].text.size() > QStringLiteral(" Program stopped").size());
        expectEndedOffScreen(*form);
        QCOMPARE(CurrentLanguage, 0);
        QVERIFY(!ServerSession().IsConnected());
        // The first show ran before the message loop; the loop, once started, ends at once.
        QTimer guard;
        guard.setSingleShot(true);
        // If the event loop did not end by itself, the timer would end it with 7 after 20 s,
        // failing the comparison instead of hanging the run.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

int main(int argc, char** argv) {
    // The application object must exist before any widget is created by the tests.
    ZelvorApplication app(argc, argv);
    TestWizardStart test;
    // qExec returns the number of failed tests, which becomes the exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wizardstart.moc"
