// The whole wizard as a Windows program under Wine: a new customer signs up in Arabic and installs,
// then the installation is uninstalled. The SFTP and SMTP test servers run on the Linux side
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
#include "WinShell.h"

#include "e2e/WizardRun.h"
#include "mail/QuotedPrintableDecode.h"
#include "wizard/WizardFixture.h"

#include <QApplication>
#include <QDir>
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
