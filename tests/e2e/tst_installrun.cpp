// Installation runs of the real wizard against the test SFTP and SMTP servers: the page-6 "Load"
// from a wizard whose earlier pages are filled in, with the install locations and the desktop in a
// temporary folder; then the uninstall of what the installation made.
#include "InstallTexts.h"
#include "Setup.h"

#include "AbortFlag.h"
#include "Application.h"
#include "ClientConfig.h"
#include "Controls.h"
#include "DailySignature.h"
#include "EstablishmentPage.h"
#include "InstallLocations.h"
#include "LangText.h"
#include "MailTexts.h"
#include "Options.h"
#include "PackageSignature.h"
#include "Platform.h"
#include "Registration.h"
#include "ServerFileTexts.h"
#include "ServerFiles.h"
#include "Settings.h"
#include "SetupLog.h"
#include "SftpSession.h"
#include "Shortcuts.h"
#include "SignupTexts.h"
#include "StagedInstall.h"
#include "SubscriptionTable.h"

#include "dialogs/DialogAnswers.h"
#include "dialogs/ModalDriver.h"
#include "e2e/RefusedSwap.h"
#include "e2e/WizardRun.h"
#include "install/FolderHeldPlatform.h"
#include "mail/SmtpTestServer.h"
#include "platform/ForwardingPlatform.h"
#include "server/SftpTestServer.h"
#include "wizard/WizardFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {
SubscriptionRecord sample(const QString& db, const QString& mail, const QString& pwd, bool paused,
                          qint16 pos) {
    SubscriptionRecord r;
    r.DB = db;
    r.Company = db + QStringLiteral(" Est.");
    r.UserCount = 2;
    r.PosUsers = pos;
    r.ControlPwd = pwd;
    r.StartDate = QDate(2026, 1, 10);
    r.ExpiryDate = QDate(2027, 1, 10);
    r.PaymentDate = QDate(2026, 11, 1);
    r.Paused = paused;
    r.PauseReason = paused ? QStringLiteral("Options or users changed") : QString();
    // As the modules page stores journal and financial reports: unchanged when passed again.
    r.SYSOPTIONS = OptionsMask(ModuleMarks().set(0).set(1), pos);
    r.email = mail;
    r.Country = QStringLiteral("SA");
    r.Address = QStringLiteral("Olaya Street");
    r.Contact = QStringLiteral("Contact of ") + db;
    r.Phone = QStringLiteral("0501112223");
    r.RegNbr = QStringLiteral("10") + QString::number(db.size());
    r.VATNbr = QStringLiteral("3000000000000") + QString::number(db.size());
    return r;
}

const QList<SubscriptionRecord> serverRecords = {
    sample(QStringLiteral("AliceTrading"), QStringLiteral("alice@zelvor.test"), QStringLiteral("Alice2024"),
           false, 2),
    sample(QStringLiteral("BobBakery"), QStringLiteral("bob@zelvor.test"), QStringLiteral("BobPass1"), true,
           0),
};

void writeAll(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// An installation from an earlier run, with contents of its own, so that a run that must not touch
// it can be checked file by file.
const QMap<QString, QByteArray> earlierFiles = {
    {QStringLiteral("BKOFF_A.EXE"), "earlier back office"},
    {QStringLiteral("BKOFF_E.EXE"), "earlier back office, English"},
    {QStringLiteral("Help/README.TXT"), "earlier help"},
    {QStringLiteral("EARLIER.DLL"), "only in the earlier installation"},
};

QMap<QString, QByteArray> contentsBelow(const QString& folder) {
    QMap<QString, QByteArray> contents;
    for (const QString& file : FilesBelow(folder))
        contents.insert(file, ReadWhole(folder + QLatin1Char('/') + file));
    return contents;
}

// The earlier installation as it was, and nothing beside it (no staging or backup folder) but the
// folder of the kept setup program.
void expectEarlierInstallation() {
    QCOMPARE(contentsBelow(ProgramFolder()), earlierFiles);
    QStringList beside =
        QDir(QFileInfo(ProgramFolder()).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    beside.removeOne(QFileInfo(KeptSetupFolder()).fileName());
    QCOMPARE(beside, QStringList{QFileInfo(ProgramFolder()).fileName()});
}

// "Load" answered with one OK: exactly that one message box, nothing unexpected, showing `text`
// (any text when null).
void loadShowingOnce(TForm1& form, ModalDriver& driver, ShownDialogs& seen, const QString& text) {
    driver.Queue(Press("OkButton", &seen));
    form.NxtBtn->click();
    QCOMPARE(driver.Unexpected(), 0);
    QCOMPARE(driver.Answered(), 1);
    if (text.isNull())
        QVERIFY(!seen[0].text.isEmpty());
    else
        QCOMPARE(seen[0].text, text);
}

// Cancel, its question confirmed: the wizard closes.
void confirmCancel(TForm1& form, ModalDriver& driver, ShownDialogs& seen) {
    driver.Queue(Press("OkButton", &seen));
    form.CnlBtn->click();
    QCOMPARE(driver.Unexpected(), 0);
    QCOMPARE(seen.last().text, QStringLiteral("Cancel setup?"));
    QVERIFY(!form.isVisible());
}

// Runs `action` once, as soon as the page says it prepares the target folder (the extraction pumps
// messages at its progress reports, so `timer` fires while it runs); `done` tells whether it ran.
void onceWhenPreparing(QTimer& timer, TForm1& form, bool& done, std::function<void()> action) {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&form, &done, action] {
        if (!done && form.CurrentlyProcessing->text() == QStringLiteral("Preparing target folder files")) {
            done = true;
            action();
        }
    });
    timer.start();
}
// Presses "Load" and, while the page says it downloads, Cancel once `when` holds (asked every
// `everyMs`); Cancel's question, asked before the bar has moved, is confirmed. Returns the time from
// the press to the end of "Load", or -1 when Cancel was never pressed.
qint64 loadCancelling(TForm1& form, ModalDriver& driver, ShownDialogs& seen, int everyMs,
                      const std::function<bool()>& when) {
    QElapsedTimer sinceCancel;
    QTimer canceller;
    canceller.setInterval(everyMs);
    QObject::connect(&canceller, &QTimer::timeout, &canceller, [&] {
        if (sinceCancel.isValid() || form.CurrentlyProcessing->text() != LangText(DownloadingText) || !when())
            return;
        if (form.ProgressBar1->value() == 0)
            driver.Queue(Press("OkButton", &seen)); // Cancel asks before the bar has moved
        sinceCancel.start();
        QTest::mouseClick(form.CnlBtn, Qt::LeftButton);
    });
    canceller.start();
    form.NxtBtn->click();
    canceller.stop();
    return sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
}

// The native platform, except that the shortcut described as `failing` cannot be made (a failure
// other than saving it).
class ShortcutFailingPlatform : public ForwardingPlatform {
public:
    QString failing;
    ShortcutResult CreateShortcut(const QString& path, const QString& target, const QString& folder,
                                  const QString& description) override {
        if (description == failing)
            return ShortcutResult::Failed;
        return NativePlatform().CreateShortcut(path, target, folder, description);
    }
};

// The native platform, except that another package takes the downloaded package's name in
// Downloads once it has been checked: at the first removal of the program folder's mark after the
// download, which the staging's recovery makes just before the extraction opens the package.
class PackageSwappingPlatform : public ForwardingPlatform {
public:
    QString foreignZip;
    bool swapped = false;
    FileOutcome RemovePath(const QString& path) override {
        if (!swapped && QFileInfo(path).fileName() == QLatin1String(CompleteMarkName) &&
            QFileInfo(path).absolutePath() == QFileInfo(ProgramFolder()).absoluteFilePath() &&
            QFile::exists(LocalPackagePath())) {
            const QString other = LocalPackagePath() + QStringLiteral(".other");
            swapped = QFile::copy(foreignZip, other) &&
                      std::rename(QFile::encodeName(other).constData(),
                                  QFile::encodeName(LocalPackagePath()).constData()) == 0;
        }
        return NativePlatform().RemovePath(path);
    }
};

// The native platform, except that a scanner takes a file of the staged installation away once the
// extraction has marked it whole: at the removal of the program folder's mark that the probe of the
// swap before the upload makes.
class StagedFileQuarantiningPlatform : public ForwardingPlatform {
public:
    QString file; // below the staging folder
    bool taken = false;
    FileOutcome RemovePath(const QString& path) override {
        const QString staged = StagingFolderOf(ProgramFolder());
        if (!taken && QFileInfo(path).fileName() == QLatin1String(CompleteMarkName) &&
            QFile::exists(staged + QLatin1Char('/') + QLatin1String(CompleteMarkName)))
            taken = QFile::remove(staged + QLatin1Char('/') + file);
        return NativePlatform().RemovePath(path);
    }
};
} // namespace

class TestInstallRun : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work;
    SftpTestServer sftp;
    SmtpTestServer smtp;
    PackageKeyPair keys;
    QString signatureKey = QStringLiteral("e2e-signature-key");
    QString packageZip;
    int mailsBefore = 0;

    QString ini() const { return work.filePath(QStringLiteral("setup.ini")); }
    std::unique_ptr<QTemporaryDir> servedRoot; // chroot-safe, so sshd can serve it as well
    QString served(const QString& name) const { return servedRoot->filePath(name); }
    QList<SubscriptionRecord> serverNow() const { return ServerTable(served(QStringLiteral("DBsT.CDS"))); }

    bool startSftp(SftpTestServer::Kind kind = SftpTestServer::Kind::Python, const QStringList& faults = {}) {
        SftpTestServer::Options options;
        options.extraArgs = faults;
        options.root = servedRoot->path();
        options.kind = kind;
        options.hostKeyFile = work.filePath(QStringLiteral("host_key"));
        QString error;
        if (!sftp.Start(options, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return sftp.WriteSettings(ini());
    }

    void publish(const QString& zip) {
        QFile::remove(served(QStringLiteral("ZelvorCloudX.zip")));
        QVERIFY(QFile::copy(zip, served(QStringLiteral("ZelvorCloudX.zip"))));
        QString error;
        const QByteArray signature = SignPackageFile(zip, keys.privateKeyPem, &error);
        QVERIFY2(!signature.isEmpty(), qPrintable(error));
        writeAll(served(QStringLiteral("ZelvorCloudX.zip.sig")), signature);
    }

    // Publishes the package `name` that Python's zipfile writes with `entries` (lines that write
    // into `z`), for archives the test's own maker does not make; returns its path.
    QString publishWritten(const QString& name, const QString& entries) {
        const QString zip = work.filePath(name);
        const QString script = QStringLiteral("import os, sys, zipfile\n"
                                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n") +
                               entries;
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, zip}) != 0)
            qWarning("python3 could not write %s", qPrintable(zip));
        publish(zip);
        return zip;
    }

    // A wizard on the installation page, as the earlier pages leave it: connected, table fetched,
    // fields filled, the chosen subscription current.
    std::unique_ptr<TForm1> onInstallPage(const QString& mail, const QString& pwd, const QString& db,
                                          bool learn, int posUsers) {
        auto form = std::make_unique<TForm1>(nullptr, TForm1::StartMode::Manual);
        form->DBsT = std::make_unique<SubscriptionTable>();
        ServerSession().Connect();
        QString offer;
        if (!learn && !FetchServerFiles(*form->DBsT, offer))
            return nullptr;
        SignIn(*form, mail, pwd);
        form->LearnDownload->setChecked(learn);
        form->Contact->setText(QStringLiteral("Dana Contact"));
        form->Phone->setText(QStringLiteral("0509998887"));
        form->EstName->setText(db + QStringLiteral(" Est."));
        form->RegNbr->setText(QStringLiteral("4030201010"));
        form->VATNbr->setText(QStringLiteral("300123456700003"));
        form->DatabaseName->setText(db);
        form->POSUserCount->setValue(posUsers);
        form->FinalMonthlyCharge->setText(QStringLiteral("172.50"));
        CurrentPage = 5;
        form->ShowPage(1);
        form->show();
        return form;
    }

    std::unique_ptr<TForm1> aliceOnInstallPage() {
        return onInstallPage(QStringLiteral("ALICE@zelvor.test"), QStringLiteral("Alice2024"),
                             QStringLiteral("AliceTrading"), false, 2);
    }
    std::unique_ptr<TForm1> bobOnInstallPage() {
        return onInstallPage(QStringLiteral("bob@zelvor.test"), QStringLiteral("BobPass1"),
                             QStringLiteral("BobBakery"), false, 0);
    }

    // Answers the mailed-code question with the code from the last mail sent (kept in `code`).
    ModalDriver::Answer typeMailedCode(QString* code, Input input = Input::Direct) {
        return TypeMailedCode(
            [this] {
                const QStringList mails = smtp.Messages();
                return mails.isEmpty()
                           ? QString()
                           : SmtpTestServer::Decode(mails.last())[QStringLiteral("body")].toString();
            },
            code, input);
    }

    // What a failed run must leave alone: the server's table, the mail, the desktop.
    void expectNothingSentOrLinked() const {
        QCOMPARE(serverNow(), serverRecords);
        QVERIFY(newMails().isEmpty());
        QVERIFY(!QFile::exists(ShortcutFile(BackOfficeEnglishLink)));
    }

    void installEarlier() {
        for (auto it = earlierFiles.begin(); it != earlierFiles.end(); ++it)
            writeAll(ProgramFolder() + QLatin1Char('/') + it.key(), it.value());
    }

    QList<QJsonObject> newMails() const {
        QList<QJsonObject> mails;
        const QStringList all = smtp.Messages();
        for (qsizetype i = mailsBefore; i < all.size(); ++i)
            mails << SmtpTestServer::Decode(all[i]);
        return mails;
    }

private slots:
    void initTestCase() {
        QVERIFY(work.isValid());
        QApplication::setQuitOnLastWindowClosed(false);
        qputenv("ProgramW6432", work.filePath(QStringLiteral("pc/Programs")).toUtf8());
        qputenv("ProgramData", work.filePath(QStringLiteral("pc/Data")).toUtf8());
        qputenv("LOCALAPPDATA", work.filePath(QStringLiteral("pc/Local")).toUtf8());
        qputenv("USERPROFILE", work.filePath(QStringLiteral("pc/Profile")).toUtf8());
        qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("pc/config")).toUtf8());
        ReloadInstallLocations();
        servedRoot = SftpTestServer::NewRoot();
        QVERIFY(servedRoot->isValid());
        QVERIFY(startSftp());
        QString error;
        QVERIFY2(smtp.Start(SmtpServerOptions(), &error), qPrintable(error));
        QVERIFY(smtp.WriteSettings(ini()));
        keys = GeneratePackageKeyPair(&error);
        QVERIFY2(!keys.privateKeyPem.isEmpty(), qPrintable(error));
        {
            QSettings s(ini(), QSettings::IniFormat);
            s.setValue(QStringLiteral("signature/key"), signatureKey);
            s.setValue(QStringLiteral("package/publicKey"), keys.publicKeyBase64);
        }
        ReloadAppSettings();
        // The demo's sample package: the four programs, a help file and the configuration template.
        packageZip = work.filePath(QStringLiteral("package.zip"));
        const QString maker =
            qEnvironmentVariable("ZELVOR_SOURCE_DIR") + QStringLiteral("/scripts/demo-package.py");
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/python3"), {maker, packageZip}), 0);
    }

    void init() {
        CurrentLanguage = 2;
        for (const QString& folder : {ProgramFolder(), DataFolder(), LocalFolder(), UserProfile()})
            QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(DownloadsFolder()));
        SubscriptionTable table;
        for (const SubscriptionRecord& r : serverRecords)
            table.Append(r);
        table.EncodeServerForm();
        table.SaveToFile(served(QStringLiteral("DBsT.CDS")));
        writeAll(served(QStringLiteral("Nux.sig")),
                 DailySignatureFileText(QDate::currentDate(), signatureKey.toUtf8()).toLatin1());
        writeAll(served(QStringLiteral("Offer.SL")), QByteArray("\xEF\xBB\xBF") + "عرض~Offer");
        publish(packageZip);
        mailsBefore = int(smtp.Messages().size());
    }

    void cleanup() {
        ServerSession().Disconnect();
        if (sftp.Running() != SftpTestServer::Kind::Python)
            QVERIFY(startSftp());
        ResetWizardState();
        KnownDatabases.clear();
    }

    // The whole run from the language question: a new customer signs up in Arabic with
    // point-of-sale users, confirms the address with the mailed code, names a new database, picks
    // a module, accepts, and installs.
    void newArabicSubscriptionFromTheStart_data() {
        QTest::addColumn<bool>("openSsh");
        QTest::addColumn<Input>("input");
        QTest::newRow("test server") << false << Input::Direct;
        // The same run against OpenSSH's sshd (internal-sftp, chroot), as a real server is.
        QTest::newRow("sshd") << true << Input::Direct;
        // The whole run with the keyboard alone: the questions, the pages, the final message.
        QTest::newRow("keyboard only") << false << Input::Keyboard;
    }

    void newArabicSubscriptionFromTheStart() {
        QFETCH(bool, openSsh);
        QFETCH(Input, input);
        if (openSsh) {
            QString why;
            if (!SftpTestServer::OpenSshAvailable(&why))
                QSKIP(qPrintable(why));
            ServerSession().Disconnect();
            QVERIFY(startSftp(SftpTestServer::Kind::OpenSsh));
            QCOMPARE(sftp.Running(), SftpTestServer::Kind::OpenSsh);
        }
        const NewCustomer carol;
        ModalDriver driver;
        ShownDialogs seen;
        const auto started = StartIn(QStringLiteral("عربي"), driver, seen, input);
        TForm1& form = *started;
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(CurrentLanguage, 1);
        QCOMPARE(CurrentPage, 1);
        QString code;
        SignUpInArabic(form, driver, seen, carol, typeMailedCode(&code, input), input);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!code.isEmpty());
        ExpectSignedUp(serverRecords, serverNow(), carol);

        // The mails: the code, then the Arabic completion mail with the sales copy.
        const QList<QJsonObject> mails = newMails();
        QCOMPARE(mails.size(), 2);
        QCOMPARE(mails[1][QStringLiteral("subject")].toString(),
                 QStringLiteral("تم إضافة نظام زلفور السحابي على جهازك"));
        QVERIFY(mails[1][QStringLiteral("cc")].toString().contains(QStringLiteral("sales@zelvor.test")));
        const QString body = mails[1][QStringLiteral("body")].toString();
        QVERIFY(body.contains(carol.database));
        QVERIFY(body.contains(carol.controlUser));
        QVERIFY(!body.contains(carol.password));

        ExpectInstalledFor(carol);
    }

    // An existing customer in English picks an unchanged subscription: no control user question,
    // the short message, no completion mail, the server's table as it was.
    void englishUnchangedSubscriptionFromTheStart() {
        const QString mail = QStringLiteral("alice@zelvor.test");
        const QString password = QStringLiteral("Alice2024");
        ModalDriver driver;
        ShownDialogs seen;
        const auto started = StartIn(QStringLiteral("English"), driver, seen);
        TForm1& form = *started;
        QCOMPARE(CurrentLanguage, 2);
        SignIn(form, mail, password);
        QString code;
        driver.Queue(typeMailedCode(&code));
        driver.Queue(Choose(QStringLiteral("AliceTrading"), &seen));
        form.NxtBtn->click();
        QVERIFY2(CurrentPage == 2, qPrintable(seen.isEmpty() ? QString() : seen.last().text));
        QCOMPARE(form.DatabaseName->text(), QStringLiteral("AliceTrading"));
        QCOMPARE(form.EstName->text(), serverRecords[0].Company);
        for (int page = 3; page <= 6; ++page) {
            if (page == 6)
                form.AgreeAccept->click();
            form.NxtBtn->click();
            QVERIFY2(CurrentPage == page, qPrintable(seen.isEmpty() ? QString() : seen.last().text));
        }
        driver.Queue(Press("OkButton", &seen));
        form.NxtBtn->click();
        QStringList texts;
        for (const ShownDialog& shown : seen)
            texts << shown.text;
        QVERIFY2(driver.Unexpected() == 0, qPrintable(texts.join(QStringLiteral(" | "))));
        QCOMPARE(seen.last().text, QStringLiteral("Setup successfully completed"));
        QVERIFY(!form.isVisible());
        QCOMPARE(serverNow(), serverRecords);
        // Only the one-time password was mailed.
        const QList<QJsonObject> mails = newMails();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0][QStringLiteral("subject")].toString(),
                 QStringLiteral("ZelvorCloud email confirmation"));
        QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
        QCOMPARE(LinksOnDesktop(AllLinks), AllLinks);
    }

    void learnOnlyRun() {
        const QByteArray tableBefore = ReadWhole(served(QStringLiteral("DBsT.CDS")));
        auto form = onInstallPage(QStringLiteral("learner@zelvor.test"), QStringLiteral("Learn123"),
                                  LearnOnlyDatabase, true, 0);
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        loadShowingOnce(*form, driver, seen, QStringLiteral("Setup successfully completed"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!form->isVisible());
        QVERIFY(!ServerSession().IsConnected());
        // No table read or written.
        QCOMPARE(ReadWhole(served(QStringLiteral("DBsT.CDS"))), tableBefore);
        QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
        QVERIFY(!QFile::exists(LocalPackagePath()));
        const QStringList config = InstalledConfig();
        QVERIFY(config.contains(QStringLiteral("DATABASE USED=LearnZelvor")));
        QCOMPARE(config.filter(QStringLiteral("DATABASE_")),
                 QStringList{QStringLiteral("DATABASE_LearnZelvor")});
        QCOMPARE(LinksOnDesktop(AllLinks), BackOfficeLinks);
        const QList<QJsonObject> mails = newMails();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(
            mails[0][QStringLiteral("subject")].toString(),
            QStringLiteral("ZelvorCloud for you to learn Zelvor completed installation on your computer"));
        QVERIFY(mails[0][QStringLiteral("to")].toString().contains(QStringLiteral("learner@zelvor.test")));
        QVERIFY(mails[0][QStringLiteral("cc")].toString().contains(QStringLiteral("sales@zelvor.test")));
        QVERIFY(mails[0][QStringLiteral("body")].toString().contains(QStringLiteral("Dana Contact")));
    }

    void existingUnchangedSubscription() {
        // An earlier installation on this PC recorded another database.
        QVERIFY(QDir().mkpath(DataFolder()));
        QVERIFY(QDir().mkpath(LocalFolder()));
        writeAll(
            LocalFolder() + QStringLiteral("USERINF.CFG"),
            EncodeClientConfig(ClientConfigLines(QStringLiteral("OldBooks"), {QStringLiteral("OldBooks")})
                                   .join(QStringLiteral("\r\n")) +
                               QStringLiteral("\r\n")));
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        // No control user question.
        loadShowingOnce(*form, driver, seen, QStringLiteral("Setup successfully completed"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!form->isVisible());
        QCOMPARE(serverNow(), serverRecords);
        QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
        const QStringList config = InstalledConfig();
        QVERIFY(config.contains(QStringLiteral("DATABASE USED=AliceTrading")));
        QCOMPARE(config.filter(QStringLiteral("DATABASE_")),
                 (QStringList{QStringLiteral("DATABASE_OldBooks"), QStringLiteral("DATABASE_AliceTrading")}));
        QVERIFY(QDir(DataFolder() + QStringLiteral("/AliceTrading")).exists());
        QVERIFY(QDir(LocalFolder() + QStringLiteral("AliceTrading")).exists());
        QCOMPARE(LinksOnDesktop(AllLinks), AllLinks);
        QVERIFY(newMails().isEmpty());
    }

    void pausedSubscriptionAsksControlUser() {
        auto form = bobOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(TypeOrCancel(QStringLiteral("1boss"), &seen));
        driver.Queue(Press("OkButton", &seen));
        driver.Queue(TypeOrCancel(QStringLiteral("Boss1"), &seen));
        driver.Queue(Press("OkButton", &seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(driver.Answered(), 4);
        QCOMPARE(seen[0].text, QStringLiteral("Control user name"));
        QCOMPARE(seen[1].text, LangText(ControlUserRefusedText));
        QCOMPARE(seen[3].text, LangText(FinalPausedText));
        QVERIFY(!form->isVisible());
        QCOMPARE(serverNow(), serverRecords);
        const QList<QJsonObject> mails = newMails();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0][QStringLiteral("subject")].toString(),
                 QStringLiteral("ZelvorCloud completed installation on your computer"));
        const QString body = mails[0][QStringLiteral("body")].toString();
        QVERIFY(body.contains(QStringLiteral("Boss1")));
        QVERIFY(body.contains(QStringLiteral("BobBakery")));
        QVERIFY2(!body.contains(QStringLiteral("BobPass1")), "the control password never travels by mail");
        QCOMPARE(LinksOnDesktop(PosLinks), QStringList());
    }

    void controlUserCancelLeavesThePage() {
        auto form = bobOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(TypeOrCancel(QString(), &seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(CurrentPage, 6);
        QVERIFY(form->NxtBtn->isVisible());
        QVERIFY(form->PrvBtn->isVisible());
        QVERIFY(!QDir(ProgramFolder()).exists());
        QVERIFY(ServerSession().IsConnected());
    }

    void cancelDuringExtraction() {
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        // Cancel is pressed while the package is extracted.
        QTimer canceller;
        bool pressed = false;
        onceWhenPreparing(canceller, *form, pressed, [&] {
            // Before the bar has moved, Cancel asks first; either way the extraction stops.
            if (form->ProgressBar1->value() == 0)
                driver.Queue(Press("OkButton", &seen));
            form->CnlBtn->click();
        });
        form->NxtBtn->click();
        canceller.stop();
        QVERIFY(pressed);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(CurrentPage, 5);
        QVERIFY(!AbortFlag);
        QCOMPARE(FilesBelow(ProgramFolder()), QStringList());
        QVERIFY(form->isVisible());
        QVERIFY(newMails().isEmpty());
        QCOMPARE(serverNow(), serverRecords);

        // Next on the agreement page, then "Load" again: this time it completes.
        form->NxtBtn->click();
        QCOMPARE(CurrentPage, 6);
        seen.clear();
        driver.Queue(Press("OkButton", &seen));
        form->NxtBtn->click();
        QVERIFY2(driver.Unexpected() == 0, qPrintable(seen.isEmpty() ? QString() : seen.last().text));
        QCOMPARE(seen.last().text, QStringLiteral("Setup successfully completed"));
        QVERIFY(!form->isVisible());
        QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
    }

    void failingDownload_data() {
        QTest::addColumn<bool>("packageMissing");
        QTest::newRow("package missing") << true;
        QTest::newRow("bad signature") << false;
    }

    void failingDownload() {
        QFETCH(bool, packageMissing);
        if (packageMissing) {
            QVERIFY(QFile::remove(served(QStringLiteral("ZelvorCloudX.zip"))));
        } else {
            // A signature made for another file: the package must never be opened.
            QString error;
            writeAll(work.filePath(QStringLiteral("other.bin")), "another file");
            writeAll(served(QStringLiteral("ZelvorCloudX.zip.sig")),
                     SignPackageFile(work.filePath(QStringLiteral("other.bin")), keys.privateKeyPem, &error));
        }
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        loadShowingOnce(*form, driver, seen, QString());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(CurrentPage, 5);
        QVERIFY(!AbortFlag);
        QVERIFY(form->isVisible());
        QCOMPARE(FilesBelow(ProgramFolder()), QStringList());
        QVERIFY(!QFile::exists(LocalPackagePath()));
        QVERIFY(!QFile::exists(LocalFolder() + QStringLiteral("USERINF.CFG")));
        expectNothingSentOrLinked();
    }

    // A run over a working installation that stops before its end, in any of these ways, leaves
    // that installation exactly as it was.
    void earlierInstallationSurvives_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"package missing", "bad signature", "extraction error",
                                "cancel during extraction", "upload given up"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }

    void earlierInstallationSurvives() {
        QFETCH(QString, how);
        installEarlier();
        if (how == QStringLiteral("package missing")) {
            QVERIFY(QFile::remove(served(QStringLiteral("ZelvorCloudX.zip"))));
        } else if (how == QStringLiteral("bad signature")) {
            QString error;
            writeAll(work.filePath(QStringLiteral("other.bin")), "another file");
            writeAll(served(QStringLiteral("ZelvorCloudX.zip.sig")),
                     SignPackageFile(work.filePath(QStringLiteral("other.bin")), keys.privateKeyPem, &error));
        } else if (how == QStringLiteral("extraction error")) {
            const QString bad = work.filePath(QStringLiteral("late-error.zip"));
            const QString script = QStringLiteral("import sys, zipfile\n"
                                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                  "    z.writestr('BKOFF_A.EXE', b'new' * 1000)\n"
                                                  "    z.writestr('BKOFF_E.EXE', b'payload ' * 1000)\n");
            QCOMPARE(
                QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, bad}),
                0);
            // The second entry's data is damaged after the first entry was written.
            QByteArray raw = ReadWhole(bad);
            const qsizetype at = raw.lastIndexOf("payload ");
            QVERIFY(at > 0);
            raw[at] = char(raw[at] ^ 0xFF);
            writeAll(bad, raw);
            publish(bad);
        }
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ShownDialogs seen;
        {
            ModalDriver driver;
            QTimer during;
            bool done = false;
            if (how == QStringLiteral("cancel during extraction")) {
                onceWhenPreparing(during, *form, done, [&] {
                    if (form->ProgressBar1->value() == 0)
                        driver.Queue(Press("OkButton", &seen));
                    form->CnlBtn->click();
                });
            } else if (how == QStringLiteral("upload given up")) {
                onceWhenPreparing(during, *form, done, [&] { sftp.Stop(); });
            }
            // Every message is acknowledged; the upload's retry question is answered Cancel.
            for (int i = 0; i < 8; ++i) {
                driver.Queue([&](QWidget* modal) {
                    seen.append(Describe(modal));
                    ClickButton(modal,
                                seen.last().text == LangText(UploadRetryText) ? "CancelButton" : "OkButton");
                });
            }
            form->NxtBtn->click();
            during.stop();
        }
        for (const ShownDialog& shown : seen)
            QVERIFY2(!shown.text.startsWith(QStringLiteral("Setup successfully completed")),
                     qPrintable(shown.text));
        QVERIFY(form->isVisible());
        expectEarlierInstallation();
        QVERIFY(!QFile::exists(LocalPackagePath())); // nothing left in Downloads either
        if (QTest::currentTestFailed())
            return;
        // And Cancel, confirmed, leaves it too.
        ModalDriver driver;
        confirmCancel(*form, driver, seen);
        expectEarlierInstallation();
        if (how == QStringLiteral("upload given up")) {
            form.reset();
            ServerSession().Disconnect();
            QVERIFY(startSftp());
        }
    }

    // A line that stops delivering in the middle of the package: Cancel stops the download at once
    // (the form stays live for it) and undoes as a cancel during the extraction does, with no
    // error message; the earlier installation stays.
    void cancelDuringDownload() {
        installEarlier();
        const QString big = work.filePath(QStringLiteral("big.zip"));
        const QString script = QStringLiteral("import os, sys, zipfile\n"
                                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                              "    z.writestr('BKOFF_A.EXE', os.urandom(2 << 20))\n");
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, big}),
                 0);
        publish(big);
        sftp.Stop();
        QVERIFY(startSftp(SftpTestServer::Kind::Python, {QStringLiteral("--stall-after"), QStringLiteral("65536"),
                           QStringLiteral("--fault-file"), QStringLiteral("ZelvorCloudX.zip")}));
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        QElapsedTimer downloading;
        const qint64 stoppedAfter = loadCancelling(*form, driver, seen, 20, [&] {
            if (!downloading.isValid())
                downloading.start();
            return form->ProgressBar1->value() != 0 || downloading.elapsed() >= 3000;
        });
        QVERIFY(stoppedAfter >= 0);
        qInfo("download stopped %lld ms after Cancel", stoppedAfter);
        // The stalled line would never deliver the rest: only the stop ends the wait.
        QVERIFY2(stoppedAfter < 5000, qPrintable(QString::number(stoppedAfter)));
        QCOMPARE(driver.Unexpected(), 0);
        for (const ShownDialog& shown : seen)
            QCOMPARE(shown.text, QStringLiteral("Cancel setup?"));
        QCOMPARE(CurrentPage, 5);
        QVERIFY(!AbortFlag);
        QVERIFY(form->isVisible());
        QVERIFY(!QFile::exists(LocalPackagePath()));
        expectEarlierInstallation();
        form.reset();
        ServerSession().Disconnect();
        sftp.Stop();
        QVERIFY(startSftp());
    }

    // Cancel while the package's signature is checked: the check runs off the user-interface
    // thread, so the press is handled during it and the run stops as during the download.
    void cancelDuringSignatureCheck() {
        const QString big = publishWritten(QStringLiteral("big.zip"),
                                           QStringLiteral("    z.writestr('BKOFF_A.EXE', os.urandom(96 << 20))\n"));
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        // The signature file's local copy is there from the end of its download until it has been
        // read; the check starts right after it is deleted, with no event processed in between.
        const QString sigCopy = LocalPackagePath() + QStringLiteral(".sig");
        bool sigSeen = false;
        const qint64 stoppedAfter = loadCancelling(*form, driver, seen, 5, [&] {
            sigSeen = sigSeen || QFile::exists(sigCopy);
            return sigSeen && !QFile::exists(sigCopy);
        });
        QVERIFY2(stoppedAfter >= 0, "Cancel was never handled during the check");
        qInfo("check stopped %lld ms after Cancel", stoppedAfter);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(CurrentPage, 5);
        QVERIFY(!AbortFlag);
        QVERIFY(form->isVisible());
        QCOMPARE(FilesBelow(ProgramFolder()), QStringList());
        QVERIFY(!QFile::exists(LocalPackagePath()));
        expectNothingSentOrLinked();
        QFile::remove(big);
    }

    // The support log of the whole Arabic sign-up: each step is in it, and none of the run's
    // secrets.
    void supportLogOfAWholeRun() {
        QVERIFY(OpenSetupLog());
        const QString file = SetupLogFile();
        QVERIFY(file.startsWith(LocalFolder() + QStringLiteral("Logs/setup-")));
        const NewCustomer carol;
        ModalDriver driver;
        ShownDialogs seen;
        const auto started = StartIn(QStringLiteral("عربي"), driver, seen);
        QString code;
        SignUpInArabic(*started, driver, seen, carol, typeMailedCode(&code));
        CloseSetupLog();
        if (QTest::currentTestFailed())
            return;
        const QString log = QString::fromUtf8(ReadWhole(file));
        const QStringList steps = {
            QStringLiteral("start: ZelvorCloudSetup"),
            QStringLiteral("server: connect to 127.0.0.1:%1: ok").arg(sftp.Port()),
            QStringLiteral("start: language Arabic"),
            QStringLiteral("page 1 shown"),
            QStringLiteral("Next on page 1"),
            QStringLiteral("mail: \"") + OneTimePasswordMail(0).subject + QStringLiteral("\" to ") +
                carol.mail + QStringLiteral(": sent"),
            QStringLiteral("server: download Nux.sig: ok"),
            QStringLiteral("server: fetch of the table: ok"),
            QStringLiteral("Next on page 2"),
            QStringLiteral("Next on page 3"),
            QStringLiteral("page 6 shown"),
            QStringLiteral("Next on page 6"),
            QStringLiteral("install: database ") + carol.database + QStringLiteral(", new or changed"),
            QStringLiteral("server: download ZelvorCloudX.zip: ok"),
            QStringLiteral("package: signature check: good"),
            QStringLiteral("server: package download: ok"),
            QStringLiteral("install: extraction done"),
            QStringLiteral("server: upload of the table: ok"),
            QStringLiteral("server: disconnected"),
            QStringLiteral("message (Information): ") + LangText(FinalPausedText),
            QStringLiteral("install: complete"),
        };
        qsizetype at = 0;
        for (const QString& step : steps) {
            const qsizetype found = log.indexOf(step, at);
            QVERIFY2(found >= 0,
                     qPrintable(QStringLiteral("not in order: ") + step + QStringLiteral("\n") + log));
            at = found;
        }
        const Settings& settings = AppSettings();
        for (const QString& secret :
             {carol.password, settings.server.password, settings.mail.password, settings.signatureKey})
            QVERIFY2(!secret.isEmpty() && !log.contains(secret), qPrintable(secret));
        for (const QByteArray& line : keys.privateKeyPem.split('\n'))
            if (!line.startsWith("-----") && !line.isEmpty())
                QVERIFY(!log.contains(QString::fromLatin1(line)));
        // The code is four digits: it must not stand as a number of its own outside the times, the
        // durations and the byte counts.
        QString words = log;
        words.remove(QRegularExpression(QStringLiteral("^\\S+ \\S+ |\\d+ ms\\b|\\d+ bytes\\b"),
                                        QRegularExpression::MultilineOption));
        QVERIFY(!code.isEmpty());
        QVERIFY2(!words.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(code))), qPrintable(code));
    }

    // A run killed after moving the earlier installation aside left it under its backup name: the
    // next start puts it back before it looks for an installation, so the action question comes.
    // The backup holds the completeness mark the swap gives it before the rename.
    void nextStartPutsTheEarlierInstallationBack() {
        installEarlier();
        writeAll(ProgramFolder() + QLatin1Char('/') + QLatin1String(CompleteMarkName), {});
        QVERIFY(QDir().rename(ProgramFolder(), BackupFolderOf(ProgramFolder())));
        writeAll(StagingFolderOf(ProgramFolder()) + QStringLiteral("/BKOFF_A.EXE"), "half of a new one");
        StartFindsTheInstallation();
        expectEarlierInstallation();
    }

    // Package copies that runs killed before their clean-up left in Downloads go at the next start;
    // files of other names stay.
    void leftPackagesRemovedAtStart() {
        const QStringList left{QStringLiteral("ZelvorCloud-4242.zip"),
                               QStringLiteral("ZelvorCloud-4242.zip.sig"),
                               QStringLiteral("ZelvorCloud-17.zip")};
        const QStringList others{QStringLiteral("ZelvorCloud-notes.zip"), QStringLiteral("ZelvorCloudX.zip"),
                                 QStringLiteral("ZelvorCloud-17.zip.txt")};
        for (const QString& name : left + others)
            writeAll(DownloadsFolder() + name, "left");
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(Choose(QStringLiteral("English"), &seen));
        TForm1 form;
        form.show();
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(CurrentPage, 1);
        QStringList stayed = QDir(DownloadsFolder()).entryList(QDir::Files);
        QStringList expected = others;
        stayed.sort();
        expected.sort();
        QCOMPARE(stayed, expected);
    }

    // Another package takes the package's name in Downloads after its check (the user may write
    // there): the package that was checked is the one installed, nothing of the other.
    void packageReplacedAfterTheCheck() {
        PackageSwappingPlatform platform;
        platform.foreignZip = publishWritten(QStringLiteral("foreign.zip"),
                                             QStringLiteral("    z.writestr('FOREIGN.EXE', b'foreign')\n"));
        publish(packageZip);
        installEarlier();
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(Press("OkButton", &seen));
        SetCurrentPlatform(&platform);
        form->NxtBtn->click();
        SetCurrentPlatform(nullptr);
        QVERIFY(platform.swapped);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(seen.last().text, QStringLiteral("Setup successfully completed"));
        QStringList files = ClientFiles;
        files << QStringLiteral("EARLIER.DLL");
        files.sort();
        QCOMPARE(FilesBelow(ProgramFolder()), files);
    }

    // A scanner quarantines a file of the extracted client while the subscription goes to the
    // server: the swap is refused, naming the file, and Cancel keeps the earlier installation.
    void fileQuarantinedBeforeTheSwap() {
        installEarlier();
        StagedFileQuarantiningPlatform platform;
        platform.file = QStringLiteral("BKOFF_E.EXE");
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(Press("CancelButton", &seen));
        SetCurrentPlatform(&platform);
        form->NxtBtn->click();
        SetCurrentPlatform(nullptr);
        QVERIFY(platform.taken);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(seen[0].text,
                 QStringLiteral(
                     "A file of the program package is missing after its extraction or is not whole; an "
                     "antivirus program may have quarantined it: \"BKOFF_E.EXE\".\n") +
                     LangText(SwapRetryText));
        QVERIFY(form->isVisible());
        expectEarlierInstallation();
    }

    // A signed package that cannot be extracted (an entry climbing out of the folder): the error is
    // shown and the page can be left: "Load" and Previous come back, and Cancel asks and closes.
    void extractionErrorLeavesThePageOpen() {
        publishWritten(QStringLiteral("bad.zip"), QStringLiteral("    z.writestr('BKOFF_A.EXE', b'x' * 1000)\n"
                                                                 "    z.writestr('../outside.txt', b'climbs out')\n"));
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        loadShowingOnce(*form, driver, seen, QString());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(CurrentPage, 6);
        QVERIFY(form->isVisible());
        QVERIFY(form->NxtBtn->isVisible());
        QVERIFY(form->PrvBtn->isVisible());
        QVERIFY(form->CnlBtn->isVisible());
        QVERIFY(!form->InstallRunning);
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("pc/Programs/Morvane/outside.txt"))));
        expectNothingSentOrLinked();
        if (QTest::currentTestFailed())
            return;

        // Cancel now asks its question and, confirmed, empties the program folder and closes.
        confirmCancel(*form, driver, seen);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(FilesBelow(ProgramFolder()), QStringList());
    }

    // The desktop cannot take shortcuts (a file stands where its folder should be): a link that
    // cannot be saved is ignored, and the installation completes.
    void shortcutSaveFailureIsIgnored() {
        writeAll(UserProfile() + QStringLiteral("/Desktop"), "a file, not a folder");
        auto form = bobOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(TypeOrCancel(QStringLiteral("Boss1"), &seen));
        driver.Queue(Press("OkButton", &seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(driver.Answered(), 2);
        QCOMPARE(seen[1].text, LangText(FinalPausedText));
        QVERIFY(!form->isVisible());
        QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
        QCOMPARE(newMails().size(), 1);
    }

    // Any other shortcut failure stops before the final message and the mail, says which shortcut
    // could not be made and where the program is, and keeps the installation: the files, the
    // configuration and the subscription on the server stay, also after Cancel.
    void shortcutFailureKeepsTheInstallation() {
        ShortcutFailingPlatform platform;
        platform.failing = BackOfficeEnglishLink;
        SetCurrentPlatform(&platform);
        auto form = bobOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(TypeOrCancel(QStringLiteral("Boss1"), &seen));
        driver.Queue(Press("OkButton", &seen));
        form->NxtBtn->click();
        SetCurrentPlatform(nullptr);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(driver.Answered(), 2);
        QCOMPARE(seen[1].text, QStringLiteral("Cannot create the shortcut \"") + BackOfficeEnglishLink +
                                   QStringLiteral("\". The program is installed in \"") +
                                   QDir::toNativeSeparators(ProgramFolder()) + QStringLiteral("\"."));
        QVERIFY(form->isVisible());
        QVERIFY(form->CnlBtn->isVisible());
        QVERIFY(!form->NxtBtn->isVisible());
        QVERIFY(!form->PrvBtn->isVisible());
        QVERIFY(newMails().isEmpty());
        const auto kept = [this] {
            QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
            QVERIFY(InstalledConfig().contains(QStringLiteral("DATABASE USED=BobBakery")));
            QCOMPARE(serverNow(), serverRecords);
        };
        kept();
        confirmCancel(*form, driver, seen);
        kept();
    }

    // Refusals at the file layer during the swap, after the subscription is on the server. A passing
    // one is tried again without asking; any other asks Retry/Cancel with the system's reason, and
    // Retry tries only the swap again (nothing is downloaded or extracted again); Cancel leaves
    // the earlier installation as it was and nothing beside it. The probe of the swap before the
    // download whose way back is refused asks to close the client; Cancel leaves the installation
    // under the backup name, and the next start finds it whole.
    void refusedSwap_data() {
        QTest::addColumn<QString>(
            "refused"); // "move:program", "move:staging", "remove:backup", "move:backup"
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("passing");
        QTest::addColumn<QStringList>("answers"); // to the Retry/Cancel question, in turn
        QTest::addColumn<int>("tries");           // of the refused call
        QTest::newRow("first rename refused, Retry")
            << "move:program" << 1 << false << QStringList{"RetryButton"} << 2;
        QTest::newRow("second rename refused, Retry")
            << "move:staging" << 2 << false << QStringList{"RetryButton", "RetryButton"} << 3;
        QTest::newRow("refused twice, then allowed") << "move:program" << 2 << true << QStringList{} << 3;
        QTest::newRow("backup removal refused") << "remove:backup" << 1000 << false << QStringList{} << 1;
        QTest::newRow("first rename refused, Cancel")
            << "move:program" << 1000 << false << QStringList{"RetryButton", "CancelButton"} << 2;
        QTest::newRow("way back of the probe refused, Cancel, next start")
            << "move:backup" << 1000 << false << QStringList{"CancelButton"} << 1;
    }

    void refusedSwap() {
        QFETCH(QString, refused);
        QFETCH(int, times);
        QFETCH(bool, passing);
        QFETCH(QStringList, answers);
        QFETCH(int, tries);
        installEarlier();
        const QString kind = refused.section(QLatin1Char(':'), 0, 0);
        RefusingPlatform platform;
        // The backup's removal stops half way.
        RefuseSwapStep(platform, refused, QStringLiteral("Help/README.TXT"), times, passing);
        const bool cancelled = answers.contains(QStringLiteral("CancelButton"));
        auto form = aliceOnInstallPage();
        QVERIFY(form);
        ShownDialogs seen;
        {
            ModalDriver driver;
            for (const QString& answer : answers)
                driver.Queue(
                    Press(answer == QStringLiteral("RetryButton") ? "RetryButton" : "CancelButton", &seen));
            if (!cancelled)
                driver.Queue(Press("OkButton", &seen));
            SetCurrentPlatform(&platform);
            form->NxtBtn->click();
            SetCurrentPlatform(nullptr);
            QCOMPARE(driver.Unexpected(), 0);
            QCOMPARE(driver.Answered(), int(answers.size()) + (cancelled ? 0 : 1));
        }
        QCOMPARE(platform.tries.value(platform.refused[0]), tries);
        if (refused == QStringLiteral("move:backup")) {
            QCOMPARE(seen.size(), 1);
            QVERIFY2(seen[0].text.startsWith(FolderInUseText), qPrintable(seen[0].text));
            QVERIFY2(seen[0].text.endsWith(RefusingPlatform::Text()), qPrintable(seen[0].text));
            QCOMPARE(CurrentPage, 6);
            expectNothingSentOrLinked();
            form.reset();
            QVERIFY(!QFileInfo::exists(ProgramFolder()));
            StartFindsTheInstallation();
            expectEarlierInstallation();
            return;
        }
        for (qsizetype i = 0; i < answers.size(); ++i) {
            QVERIFY2(seen[i].text.startsWith(QStringLiteral("Cannot replace the program folder \"") +
                                             QDir::toNativeSeparators(ProgramFolder()) +
                                             QStringLiteral("\": ") + RefusingPlatform::Text() +
                                             QStringLiteral(".\n")),
                     qPrintable(seen[i].text));
            QVERIFY2(seen[i].text.endsWith(LangText(SwapRetryText)), qPrintable(seen[i].text));
        }
        // The subscription was on the server before the swap, whatever the user answered.
        QCOMPARE(serverNow(), serverRecords);
        if (cancelled) {
            QVERIFY(form->isVisible());
            expectEarlierInstallation();
            QVERIFY(!QFile::exists(ShortcutFile(BackOfficeEnglishLink)));
            ModalDriver driver;
            confirmCancel(*form, driver, seen);
            expectEarlierInstallation();
            return;
        }
        QCOMPARE(seen.last().text, QStringLiteral("Setup successfully completed"));
        QVERIFY(!form->isVisible());
        // The package's files, and the earlier one it does not bring, as an overwrite in place left it.
        QStringList files = ClientFiles;
        files << QStringLiteral("EARLIER.DLL");
        files.sort();
        QCOMPARE(FilesBelow(ProgramFolder()), files);
        QCOMPARE(ReadWhole(ProgramFolder() + QStringLiteral("/EARLIER.DLL")),
                 earlierFiles[QStringLiteral("EARLIER.DLL")]);
        QStringList beside = QDir(QFileInfo(ProgramFolder()).absolutePath())
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        beside.removeOne(QFileInfo(ProgramFolder()).fileName());
        beside.removeOne(QFileInfo(KeptSetupFolder()).fileName());
        if (kind == QStringLiteral("remove")) {
            // Moved aside, out of the next update's way; the next start removes it.
            QCOMPARE(beside.size(), 1);
            QVERIFY2(beside[0].startsWith(QFileInfo(BackupFolderOf(ProgramFolder())).fileName() +
                                          QLatin1Char('-')),
                     qPrintable(beside[0]));
            RecoverInstallation(ProgramFolder());
            beside = QDir(QFileInfo(ProgramFolder()).absolutePath())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            beside.removeOne(QFileInfo(ProgramFolder()).fileName());
            beside.removeOne(QFileInfo(KeptSetupFolder()).fileName());
        }
        QCOMPARE(beside, QStringList());
        QCOMPARE(LinksOnDesktop(AllLinks), AllLinks);
    }

    void failedUploadIsNotSuccess() {
        auto form = bobOnInstallPage();
        QVERIFY(form);
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(TypeOrCancel(QStringLiteral("Boss1"), &seen));
        // The server goes away while the package is extracted, so the upload after it fails.
        QTimer stopper;
        bool stopped = false;
        onceWhenPreparing(stopper, *form, stopped, [&] { sftp.Stop(); });
        // Every error box is acknowledged; the retry question is answered Retry once, then Cancel.
        int retryQuestions = 0;
        for (int i = 0; i < 8; ++i) {
            driver.Queue([&](QWidget* modal) {
                seen.append(Describe(modal));
                if (seen.last().text == LangText(UploadRetryText))
                    ClickButton(modal, ++retryQuestions == 1 ? "RetryButton" : "CancelButton");
                else
                    ClickButton(modal, "OkButton");
            });
        }
        form->NxtBtn->click();
        stopper.stop();
        QVERIFY(stopped);
        QCOMPARE(retryQuestions, 2);
        for (const ShownDialog& s : seen)
            QVERIFY2(!s.text.startsWith(QStringLiteral("Setup successfully completed")), qPrintable(s.text));
        QCOMPARE(CurrentPage, 5);
        QVERIFY(form->isVisible());
        QVERIFY(form->CnlBtn->isVisible());
        QCOMPARE(FilesBelow(ProgramFolder()), QStringList());
        QVERIFY(newMails().isEmpty());
        QVERIFY(!QFile::exists(ShortcutFile(BackOfficeEnglishLink)));
        // The server (back again for the following tests) still has its old table.
        form.reset();
        ServerSession().Disconnect();
        QVERIFY(startSftp());
        QCOMPARE(serverNow(), serverRecords);
    }

    // The client runs from the earlier installation when "Load" is pressed, or is started during
    // the download: the swap is tried (renamed and back) before the download and again before the
    // upload, and a refusal asks to close the client, naming what holds it, until the user retries
    // with it closed or cancels.
    void clientRunningAsksToCloseIt_data() {
        QTest::addColumn<QList<int>>("refused");  // the probes refused, from 1
        QTest::addColumn<QStringList>("answers"); // to the questions, in order
        QTest::addColumn<QString>("end");         // "installed", "page stays", "undone"
        QTest::newRow("before the download, Retry")
            << QList<int>{1} << QStringList{"RetryButton"} << "installed";
        QTest::newRow("refused twice, then allowed")
            << QList<int>{1, 2} << QStringList{"RetryButton", "RetryButton"} << "installed";
        QTest::newRow("before the download, Cancel")
            << QList<int>{1} << QStringList{"CancelButton"} << "page stays";
        QTest::newRow("before the upload, Retry")
            << QList<int>{2} << QStringList{"RetryButton"} << "installed";
        QTest::newRow("before the upload, Cancel")
            << QList<int>{2} << QStringList{"CancelButton"} << "undone";
    }

    void clientRunningAsksToCloseIt() {
        QFETCH(QList<int>, refused);
        QFETCH(QStringList, answers);
        QFETCH(QString, end);
        installEarlier();
        FolderHeldPlatform platform(ProgramFolder());
        platform.refused = refused;
        platform.holders = {QStringLiteral("Zelvor Cloud POS (4242)"), QStringLiteral("Zelvor Cloud (77)")};
        SetCurrentPlatform(&platform);
        auto form = bobOnInstallPage();
        QVERIFY(form);
        // An upload writes the table again even when the record reads the same.
        const QDateTime tableWritten = QFileInfo(served(QStringLiteral("DBsT.CDS"))).lastModified();
        ModalDriver driver;
        ShownDialogs seen;
        QStringList questions;
        for (int i = 0; i < 8; ++i) {
            driver.Queue([&](QWidget* modal) {
                const ShownDialog shown = Describe(modal);
                if (shown.text == LangText(ControlUserText))
                    return TypeText(QStringLiteral("Boss1"), &seen)(modal);
                seen.append(shown);
                if (shown.text.startsWith(FolderInUseText))
                    questions << shown.text;
                ClickButton(modal,
                            shown.text.startsWith(FolderInUseText) && questions.size() <= answers.size()
                                ? qPrintable(answers[questions.size() - 1])
                                : "OkButton");
            });
        }
        form->NxtBtn->click();
        SetCurrentPlatform(nullptr);
        QCOMPARE(questions.size(), answers.size());
        for (const QString& question : questions)
            QCOMPARE(question, FolderInUseText +
                                   QStringLiteral("\nPrograms using them: Zelvor Cloud POS (4242), Zelvor "
                                                  "Cloud (77)\nAccess is denied."));
        QCOMPARE(platform.asked, QStringList({ProgramFolder() + QStringLiteral("/BKOFF_A.EXE"),
                                              ProgramFolder() + QStringLiteral("/BKOFF_E.EXE"),
                                              ProgramFolder() + QStringLiteral("/EARLIER.DLL")}));
        if (end == QStringLiteral("installed")) {
            QCOMPARE(seen.last().text, LangText(FinalPausedText));
            // The package's files, and the earlier one it does not bring, carried over.
            QStringList files = ClientFiles;
            files << QStringLiteral("EARLIER.DLL");
            files.sort();
            QCOMPARE(FilesBelow(ProgramFolder()), files);
            QVERIFY(QFileInfo(served(QStringLiteral("DBsT.CDS"))).lastModified() != tableWritten);
            return;
        }
        for (const ShownDialog& shown : seen)
            QVERIFY2(!shown.text.startsWith(QStringLiteral("Setup successfully completed")),
                     qPrintable(shown.text));
        // Nothing was sent; a Cancel before the download downloaded nothing either.
        QVERIFY(form->isVisible());
        QCOMPARE(CurrentPage, end == QStringLiteral("page stays") ? 6 : 5);
        QCOMPARE(form->NxtBtn->isVisible(), end == QStringLiteral("page stays"));
        QVERIFY(form->CnlBtn->isVisible());
        QCOMPARE(seen.size(), answers.size() + (end == QStringLiteral("undone") ? 1 : 0));
        QVERIFY(!QFile::exists(LocalPackagePath()));
        expectEarlierInstallation();
        expectNothingSentOrLinked();
        QCOMPARE(QFileInfo(served(QStringLiteral("DBsT.CDS"))).lastModified(), tableWritten);
    }

    void renamedNewDatabase_data() {
        QTest::addColumn<int>("posUsers");
        QTest::newRow("point-of-sale users") << 2;
        QTest::newRow("no point-of-sale users") << 0;
    }

    // Another customer takes a new database's name between the fetch and the upload: the user names
    // it again, the record goes out under the new name, and the point-of-sale client's registry
    // value goes with it.
    void renamedNewDatabase() {
        QFETCH(int, posUsers);
        const QString taken = QStringLiteral("DanaShop%1").arg(posUsers);
        const QString renamed = QStringLiteral("DanaStore%1").arg(posUsers);
        const QString mail = QStringLiteral("dana@zelvor.test");
        const auto opened = [](const QString& db) {
            return CurrentPlatform().ReadUserDword(ProfileUser(), CashRegisterKey(db),
                                                   QStringLiteral("Opened"));
        };

        // Pages 2 to 5 of a new subscription, through their Next.
        auto form = std::make_unique<TForm1>(nullptr, TForm1::StartMode::Manual);
        form->DBsT = std::make_unique<SubscriptionTable>();
        ServerSession().Connect();
        QString offer;
        QVERIFY(FetchServerFiles(*form->DBsT, offer));
        SignIn(*form, mail, QStringLiteral("Dana2026"));
        form->show();
        CurrentPage = 0;
        form->ShowPage(1);
        PrepareNewSubscription(*form);
        QCOMPARE(CurrentPage, 2);
        form->Phone->setText(QStringLiteral("0551239999"));
        form->Contact->setText(QStringLiteral("Dana"));
        form->EstName->setText(QStringLiteral("Dana Est."));
        form->RegNbr->setText(QStringLiteral("6060606060"));
        form->VATNbr->setText(QStringLiteral("300888888800003"));
        form->Address->setText(QStringLiteral("King Road"));
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(TypeText(taken, &seen));
        form->NxtBtn->click();
        QCOMPARE(CurrentPage, 3);
        form->Sel->item(0)->setCheckState(Qt::Checked);
        form->POSUserCount->setValue(posUsers);
        form->NxtBtn->click();
        form->NxtBtn->click();
        form->AgreeAccept->click();
        form->NxtBtn->click();
        QCOMPARE(CurrentPage, 6);
        QCOMPARE(opened(taken).has_value(), posUsers > 0);

        const SubscriptionRecord theirs =
            sample(taken, QStringLiteral("erin@zelvor.test"), QStringLiteral("Erin2026"), true, 0);
        // Another customer's run replaced the table meanwhile, which raised its generation.
        SubscriptionTable before;
        before.LoadFromFile(served(QStringLiteral("DBsT.CDS")));
        SubscriptionTable table;
        for (const SubscriptionRecord& r : serverRecords + QList<SubscriptionRecord>{theirs})
            table.Append(r);
        table.EncodeServerForm();
        table.SetGeneration(before.Generation() + 1);
        table.SaveToFile(served(QStringLiteral("DBsT.CDS")));

        driver.Queue(TypeText(QStringLiteral("DanaAdmin"), &seen));
        driver.Queue(Press("OkButton", &seen));
        driver.Queue(TypeText(renamed, &seen));
        driver.Queue(Press("OkButton", &seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(driver.Pending(), 0);
        QCOMPARE(seen[2].text, LangText(ServerFileText::DatabaseNameTaken));
        QCOMPARE(seen.last().text, LangText(FinalPausedText));
        const QList<SubscriptionRecord> now = serverNow();
        QCOMPARE(now.size(), serverRecords.size() + 2);
        QCOMPARE(now[serverRecords.size()], theirs);
        QCOMPARE(now.last().DB, renamed);
        QCOMPARE(now.last().email, mail);
        QCOMPARE(opened(renamed), posUsers > 0 ? std::optional<quint32>(0) : std::nullopt);
        QVERIFY(!opened(taken));
    }

    void numberTakenMeanwhile_data() {
        QTest::addColumn<bool>("registration"); // else the VAT number
        QTest::addColumn<bool>("cancel");       // the question for another number cancelled
        QTest::newRow("registration number, another given") << true << false;
        QTest::newRow("VAT number, another given") << false << false;
        QTest::newRow("VAT number, question cancelled") << false << true;
    }

    // Another subscription got the registration or VAT number this run gave on page 2 between the
    // fetch and the upload: as for a database name taken meanwhile, the page's message is shown
    // and the user gives another number, which the record, the page and the mail take; cancelled,
    // the installation is undone and nothing is sent.
    void numberTakenMeanwhile() {
        QFETCH(bool, registration);
        QFETCH(bool, cancel);
        auto form = bobOnInstallPage();
        QVERIFY(form);
        QLineEdit* box = registration ? form->RegNbr : form->VATNbr;
        const QString taken = box->text();
        const QString other = registration ? QStringLiteral("4030201011") : QStringLiteral("300123456700013");
        // The record as page 2 leaves it, with the page's numbers.
        SubscriptionTable& table = *form->DBsT;
        table.SetDatabaseFilter(QStringLiteral("BobBakery"));
        SubscriptionRecord bob = *table.Current();
        bob.RegNbr = form->RegNbr->text();
        bob.VATNbr = form->VATNbr->text();
        table.Post(bob);
        table.ClearFilter();

        // Meanwhile another run gave Alice's subscription the number, which raised the generation.
        SubscriptionTable before;
        before.LoadFromFile(served(QStringLiteral("DBsT.CDS")));
        QList<SubscriptionRecord> now = serverRecords;
        (registration ? now[0].RegNbr : now[0].VATNbr) = taken;
        SubscriptionTable replaced;
        for (const SubscriptionRecord& r : now)
            replaced.Append(r);
        replaced.EncodeServerForm();
        replaced.SetGeneration(before.Generation() + 1);
        replaced.SaveToFile(served(QStringLiteral("DBsT.CDS")));

        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(TypeText(QStringLiteral("Boss1"), &seen));
        driver.Queue(Press("OkButton", &seen));
        driver.Queue(cancel ? CancelInput(&seen) : TypeText(other, &seen));
        if (!cancel)
            driver.Queue(Press("OkButton", &seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(driver.Pending(), 0);
        QCOMPARE(seen[1].text, LangText(registration ? RegNbrUsedText : VatUsedText));
        QCOMPARE(seen[2].text, LangText(registration ? RegNbrCaptionText : VatNbrCaptionText));
        QCOMPARE(seen[2].value, taken);
        if (cancel) {
            QCOMPARE(CurrentPage, 5);
            QCOMPARE(FilesBelow(ProgramFolder()), QStringList());
            QCOMPARE(serverNow(), now);
            QVERIFY(newMails().isEmpty());
            return;
        }
        QCOMPARE(seen.last().text, LangText(FinalPausedText));
        QCOMPARE(box->text(), other);
        const QList<SubscriptionRecord> after = serverNow();
        QCOMPARE(after.size(), now.size());
        QCOMPARE(after[0], now[0]);
        QCOMPARE(after[1].RegNbr, registration ? other : form->RegNbr->text());
        QCOMPARE(after[1].VATNbr, registration ? form->VATNbr->text() : other);
        const QList<QJsonObject> mails = newMails();
        QCOMPARE(mails.size(), 1);
        QVERIFY(mails[0][QStringLiteral("body")].toString().contains(other));
    }

    void installThenUninstall() {
        {
            auto form = aliceOnInstallPage();
            QVERIFY(form);
            ModalDriver driver;
            ShownDialogs seen;
            driver.Queue(Press("OkButton", &seen));
            form->NxtBtn->click();
            QCOMPARE(driver.Unexpected(), 0);
            QVERIFY(!form->isVisible());
        }
        ServerSession().Disconnect();
        CurrentLanguage = 0;
        CurrentPage = 0;
        QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
        writeAll(UserProfile() + QStringLiteral("/Desktop/notes.txt"), "not the wizard's");

        UninstallFromTheStart();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFile::exists(UserProfile() + QStringLiteral("/Desktop/notes.txt")));
    }
};

int main(int argc, char** argv) {
    ZelvorApplication app(argc, argv);
    TestInstallRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_installrun.moc"
