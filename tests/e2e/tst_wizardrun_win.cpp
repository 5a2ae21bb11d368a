// The whole wizard as a Windows program under Wine: a new customer signs up in Arabic and installs,
// the installation is loaded again over itself while the file layer refuses the swap, then it is
// uninstalled. The SFTP and SMTP test servers run on the Linux side
// (wine-wizardrun.py starts them, prepares the served folder and checks the mails afterwards);
// this program gets their settings file in ZELVOR_SETUP_SETTINGS, the served folder in
// ZELVOR_E2E_SERVED and the folder of received mails in ZELVOR_E2E_MAIL. Everything is installed
// where Windows puts it (the Wine prefix's Program Files, AppData, desktop and registry) and read
// back from there: the files, USERINF.CFG, the .lnk files, the registry value, and the entry in the
// list of installed programs with the setup program kept for it.
#include "Application.h"
#include "InstallLocations.h"
#include "Options.h"
#include "Platform.h"
#include "Registration.h"
#include "Settings.h"
#include "SftpSession.h"
#include "StagedInstall.h"
#include "WinShell.h"

#include "e2e/RefusedSwap.h"
#include "e2e/WizardRun.h"
#include "mail/QuotedPrintableDecode.h"
#include "wizard/WizardFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSettings>
#include <QTest>

namespace {
// The entry as the registry holds it, read with Qt's own registry access in the 64-bit view. Qt
// creates the key when it is missing, so this reads only an entry that is there.
QSettings ProgramsListEntry() {
    return QSettings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                         UninstallKeyName,
                     QSettings::Registry64Format);
}

QString folderFromEnvironment(const char* name) {
    return QDir::fromNativeSeparators(qEnvironmentVariable(name));
}

// The received mails (raw, as the server saved them), oldest first.
QStringList receivedMails(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// The text of a single-part mail's quoted-printable body.
QString QuotedPrintableText(const QByteArray& mail) {
    const qsizetype start = mail.indexOf("\r\n\r\n");
    return start < 0 ? QString() : QString::fromUtf8(DecodeQuotedPrintable(mail.mid(start + 4)));
}
} // namespace

class TestWizardRunWindows : public QObject {
    Q_OBJECT

private:
    QString served;
    QString mailFolder;
    const NewCustomer carol;

    QString table() const { return served + QStringLiteral("/DBsT.CDS"); }

    // Answers the mailed-code question with the code in the newest mail.
    ModalDriver::Answer typeMailedCode(QString* code) {
        return TypeMailedCode(
            [this] {
                const QStringList mails = receivedMails(mailFolder);
                return mails.isEmpty() ? QString() : QuotedPrintableText(ReadWhole(mails.last()));
            },
            code);
    }

private slots:
    void initTestCase() {
        served = folderFromEnvironment("ZELVOR_E2E_SERVED");
        mailFolder = folderFromEnvironment("ZELVOR_E2E_MAIL");
        QVERIFY2(!served.isEmpty() && !mailFolder.isEmpty() && !qEnvironmentVariableIsEmpty("ZELVOR_SETUP_SETTINGS"),
                 "run by wine-wizardrun.py, which starts the servers");
        QVERIFY(QFile::exists(table()));
        QApplication::setQuitOnLastWindowClosed(false);
        ReloadAppSettings();
        ReloadInstallLocations();
        QVERIFY(ProgramFolder().startsWith(QStringLiteral("C:\\"), Qt::CaseInsensitive));

        // What an earlier run in this Wine prefix left.
        for (const QString& folder : {ProgramFolder(), DataFolder(), LocalFolder(), KeptSetupFolder()})
            QDir(folder).removeRecursively();
        QVERIFY(CurrentPlatform().RemoveUninstallEntry(UninstallKeyName));
        QVERIFY(!CurrentPlatform().ReadUninstallEntry(UninstallKeyName));
        for (const QString& link : AllLinks)
            QFile::remove(ShortcutFile(link));
        QSettings(QStringLiteral("HKEY_CURRENT_USER\\") + CashRegisterKey(carol.database), QSettings::NativeFormat)
            .remove(QStringLiteral("Opened"));
        QVERIFY(!CurrentPlatform().ReadUserDword(ProfileUser(), CashRegisterKey(carol.database),
                                                 QStringLiteral("Opened")));
        QVERIFY(QDir().mkpath(DownloadsFolder()));
    }

    void cleanup() {
        ServerSession().Disconnect();
        ResetWizardState();
    }

    void arabicSignUpInstalls() {
        const QList<SubscriptionRecord> before = ServerTable(table());
        const qsizetype mailsBefore = receivedMails(mailFolder).size();
        ModalDriver driver;
        ShownDialogs seen;
        const auto started = StartIn(QStringLiteral("عربي"), driver, seen);
        TForm1& form = *started;
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(CurrentLanguage, 1);
        QCOMPARE(form.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(CurrentPage, 1);
        QString code;
        SignUpInArabic(form, driver, seen, carol, typeMailedCode(&code));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!code.isEmpty());
        ExpectSignedUp(before, ServerTable(table()), carol);
        // The code and the completion mail (their contents are read on the Linux side).
        QCOMPARE(receivedMails(mailFolder).size(), mailsBefore + 2);

        ExpectInstalledFor(carol);
        QVERIFY(ProgramFolder().contains(QStringLiteral("\\Morvane\\ZelvorCloud")));
        // The shortcuts as the Windows shell reads them back.
        for (qsizetype i = 0; i < AllLinks.size(); ++i) {
            const std::optional<winshell::ShortcutInfo> link =
                winshell::ReadShortcut(ShortcutFile(AllLinks[i]).toStdWString());
            QVERIFY2(link, qPrintable(ShortcutFile(AllLinks[i])));
            QCOMPARE(QString::fromStdWString(link->target),
                     ProgramFolder() + QLatin1Char('\\') + LinkPrograms[i]);
            QCOMPARE(QString::fromStdWString(link->workingFolder), ProgramFolder());
            QCOMPARE(QString::fromStdWString(link->description), AllLinks[i]);
        }
        // The entry once more, through another reader of the registry.
        QSettings entry = ProgramsListEntry();
        QCOMPARE(entry.value(QStringLiteral("DisplayName")).toString(), QStringLiteral("زلفور السحابي"));
        QCOMPARE(entry.value(QStringLiteral("UninstallString")).toString(),
                 QLatin1Char('"') + KeptSetupProgram() + QStringLiteral("\" /uninstall"));
        QVERIFY(KeptSetupProgram().startsWith(QStringLiteral("C:\\Program Files\\Morvane\\"), Qt::CaseInsensitive));
        QCOMPARE(entry.value(QStringLiteral("InstallLocation")).toString(), ProgramFolder());
        QCOMPARE(entry.value(QStringLiteral("NoModify")).toInt(), 1);
        QCOMPARE(entry.value(QStringLiteral("NoRepair")).toInt(), 1);
        QVERIFY(entry.value(QStringLiteral("EstimatedSize")).toInt() > 0);
    }

    // The installation is loaded again over itself (learn only: nothing is uploaded or mailed) while
    // the file layer refuses the swap's renames or the backup's removal, as a running client, an
    // antivirus scan or the indexer does on a real PC. The user's Retry swaps again; a passing
    // refusal is waited out; a backup that cannot go is moved out of the way. The probe's way back
    // refused and the question to close the client cancelled: the next start finds the
    // installation whole.
    void refusedSwapOverTheInstallation_data() {
        QTest::addColumn<QString>(
            "refused"); // "move:program", "move:staging", "remove:backup", "move:backup"
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("passing");
        QTest::addColumn<int>("retries"); // Retry answers the user gives
        QTest::addColumn<int>("tries");   // of the refused call
        QTest::newRow("first rename refused, Retry") << "move:program" << 1 << false << 1 << 2;
        QTest::newRow("second rename refused, Retry twice") << "move:staging" << 2 << false << 2 << 3;
        QTest::newRow("refused twice, then allowed") << "move:program" << 2 << true << 0 << 3;
        QTest::newRow("backup removal refused") << "remove:backup" << 1000 << false << 0 << 1;
        QTest::newRow("way back of the probe refused, Cancel, next start")
            << "move:backup" << 1000 << false << 0 << 1;
    }

    void refusedSwapOverTheInstallation() {
        QFETCH(QString, refused);
        QFETCH(int, times);
        QFETCH(bool, passing);
        QFETCH(int, retries);
        QFETCH(int, tries);
        QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
        const QString kind = refused.section(QLatin1Char(':'), 0, 0);
        const bool wayBack = refused == QStringLiteral("move:backup");
        RefusingPlatform platform;
        // The backup's removal stops half way.
        RefuseSwapStep(platform, refused, QStringLiteral("BKOFF_E.EXE"), times, passing);
        // Beside the program folder: nothing, or the backup moved aside, which the next start removes.
        const auto beside = [] {
            QStringList names = QDir(QFileInfo(ProgramFolder()).absolutePath())
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            names.removeOne(QFileInfo(ProgramFolder()).fileName());
            names.removeOne(QFileInfo(KeptSetupFolder()).fileName());
            return names;
        };

        CurrentLanguage = 2;
        auto form = std::make_unique<TForm1>(nullptr, TForm1::StartMode::Manual);
        form->DBsT = std::make_unique<SubscriptionTable>();
        ServerSession().Connect();
        SignIn(*form, carol.mail, carol.password);
        form->LearnDownload->setChecked(true);
        form->Contact->setText(QStringLiteral("Carol Contact"));
        form->Phone->setText(QStringLiteral("0509998887"));
        form->EstName->setText(QStringLiteral("Carol Est."));
        form->DatabaseName->setText(carol.database);
        form->POSUserCount->setValue(0);
        CurrentPage = 5;
        form->ShowPage(1);
        form->show();
        ShownDialogs seen;
        {
            ModalDriver driver;
            for (int i = 0; i < retries; ++i)
                driver.Queue(Press("RetryButton", &seen));
            driver.Queue(Press(wayBack ? "CancelButton" : "OkButton", &seen));
            SetCurrentPlatform(&platform);
            form->NxtBtn->click();
            SetCurrentPlatform(nullptr);
            QCOMPARE(driver.Unexpected(), 0);
            QCOMPARE(driver.Answered(), retries + 1);
        }
        QCOMPARE(platform.tries.value(platform.refused[0]), tries);
        if (wayBack) {
            QVERIFY2(seen[0].text.endsWith(RefusingPlatform::Text()), qPrintable(seen[0].text));
            form.reset();
            QVERIFY(!QFileInfo::exists(ProgramFolder()));
            StartFindsTheInstallation();
            QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
            QCOMPARE(beside(), QStringList());
            return;
        }
        for (int i = 0; i < retries; ++i)
            QVERIFY2(seen[i].text.contains(RefusingPlatform::Text()), qPrintable(seen[i].text));
        QCOMPARE(seen.last().text, QStringLiteral("Setup successfully completed"));
        QVERIFY(!form->isVisible());
        QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);

        if (kind == QStringLiteral("remove")) {
            const QStringList aside = beside();
            QCOMPARE(aside.size(), 1);
            QVERIFY2(aside[0].startsWith(QFileInfo(BackupFolderOf(ProgramFolder())).fileName() + QLatin1Char('-')),
                     qPrintable(aside[0]));
            RecoverInstallation(ProgramFolder());
        }
        QCOMPARE(beside(), QStringList());
    }

    void uninstallRemovesTheInstallation() {
        QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
        UninstallFromTheStart();
    }
};

int main(int argc, char** argv) {
    ZelvorApplication app(argc, argv);
    TestWizardRunWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wizardrun_win.moc"
