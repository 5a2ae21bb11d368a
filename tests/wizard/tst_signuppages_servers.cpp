// The account page, and whole sign-ups from page 1 to the agreement page, against the real test
// SFTP server (a served folder prepared with the table, signature and offer) and the real test SMTP
// server, from which the mailed one-time password is read back.
#include "Setup.h"

#include "Controls.h"
#include "SignupTexts.h"

#include "AbortFlag.h"
#include "Application.h"
#include "DailySignature.h"
#include "InstallLocations.h"
#include "LangText.h"
#include "NameRules.h"
#include "Platform.h"
#include "Settings.h"
#include "SftpSession.h"
#include "SubscriptionTable.h"

#include "dialogs/DialogAnswers.h"
#include "dialogs/RecordingPlatform.h"
#include "mail/ExpectedMail.h"
#include "mail/SmtpTestServer.h"
#include "server/SftpTestServer.h"
#include "wizard/WizardFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Written to setup.ini as signature/key in initTestCase and used by publish to sign the daily
// Nux.sig, so the signature the form fetches matches the key it reads from the settings.
const QByteArray SignatureKey = "daily-key-for-signup-tests";
// Holds both language halves around the tilde; the tests expect the offer label to show what
// LangText makes of this text for the current language.
const QString OfferBilingual = QString::fromUtf8("عرض الشهر: شهر مجاني~Offer of the month: one month free");

// Records every DWORD write as "key|name|value" without touching anything and always reports
// success, so fullSignup can check the exact list of writes.
class RegistryPlatform : public RecordingPlatform {
public:
    QStringList written;
    bool WriteUserDword(const QString&, const QString& key, const QString& name, quint32 value) override {
        written.append(key + u'|' + name + u'|' + QString::number(value));
        return true;
    }
};

// Succeeds only when the file opens and every byte is written; a short write counts as failure.
// WriteOnly truncates any file already there.
bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Builds one served record whose fields are all derived from the database name, so customers can
// check which record filled the page by comparing against "Company ", "Street of " and "Contact "
// plus that name.
SubscriptionRecord Stored(const QString& db, const QString& email, const QString& pwd, const QString& country,
                          qint32 options) {
    SubscriptionRecord r = NewSubscriptionRecord(db, email, pwd, QDate(2026, 3, 1));
    r.Company = QStringLiteral("Company ") + db;
    // Distinct numbers per database, the same in every run.
    const qint64 number = 1000000000 + db.size() * 1000 + db.front().unicode() * 7 + db.back().unicode();
    r.RegNbr = QString::number(number);
    // The 10-digit number is padded to 14 digits and prefixed with 3, giving 15 characters;
    // "Alpha" gets 300001000005552.
    r.VATNbr = QStringLiteral("3") + QString::number(number).rightJustified(14, u'0');
    r.Country = country;
    r.Address = QStringLiteral("Street of ") + db;
    r.Contact = QStringLiteral("Contact ") + db;
    // "Alpha" gets 05555, one more digit for each longer name.
    r.Phone = QStringLiteral("0555") + QString::number(db.size());
    r.SYSOPTIONS = options;
    // Two users and an unpaused state give fullSignup a visible change when the chosen record is
    // later paused and given other counts.
    r.UserCount = 2;
    r.Paused = false;
    r.PauseReason.clear();
    return r;
}

// Published before every test by init. Order matters: fullSignup takes Bravo at index 1 and
// expects a new record at the end. Three entries share one address and password, one shares the
// address with another password, and the last two carry names with backslashes or a space.
QList<SubscriptionRecord> ServedRecords() {
    return {
        Stored(QStringLiteral("Alpha"), QStringLiteral("ann@example.com"), QStringLiteral("Pw-alpha-1"),
               QStringLiteral("SA"), 0x3),
        Stored(QStringLiteral("Bravo"), QStringLiteral("bob@example.com"), QStringLiteral("bob-pass-1"),
               QString(), 0x100 | 0x2),
        Stored(QStringLiteral("Alpha2"), QStringLiteral("ann@example.com"), QStringLiteral("Pw-alpha-1"),
               QStringLiteral("AE"), 0x4000 | 0xC00 | 0x7F00000),
        Stored(QStringLiteral("AlphaOld"), QStringLiteral("ann@example.com"), QStringLiteral("Other-pw-9"),
               QStringLiteral("EG"), 0x1),
        // Names the database-name rule refuses, as a table edited by hand could hold them: they
        // would become folder and registry key names.
        Stored(QStringLiteral("..\\..\\Windows"), QStringLiteral("ann@example.com"),
               QStringLiteral("Pw-alpha-1"), QStringLiteral("SA"), 0x1),
        Stored(QStringLiteral("Dan Shop"), QStringLiteral("dan@example.com"), QStringLiteral("dan-pass-1"),
               QStringLiteral("SA"), 0x1),
    };
}

// A generator whose first four digits are 0, 0, 7 and 3 (bounded search over seeds).
std::optional<quint32> SeedFor0073() {
    // Each seed gets a fresh generator, and the four draws run left to right with
    // short-circuiting; a seed passes only when its first four draws are 0, 0, 7 and 3.
    for (quint32 seed = 0; seed < 5000000; ++seed) {
        QRandomGenerator g(seed);
        if (g.bounded(10) == 0 && g.bounded(10) == 0 && g.bounded(10) == 7 && g.bounded(10) == 3)
            return seed;
    }
    // Reached only when none of the five million seeds fits; codeMailedAndAskedBack then fails at
    // its QVERIFY.
    return std::nullopt;
}

} // namespace

// Every test starts from a freshly published served folder (init). cleanup destroys the form,
// disconnects the session and clears the platform and the wizard state, so no test sees another's
// pages.
class TestSignupPagesServers : public QObject {
    Q_OBJECT

private:
    // Holds setup.ini and the folders that initTestCase points the environment variables at.
    QTemporaryDir machine;
    // The folder the SFTP server serves; publish writes the table, the signature and the offer
    // into it.
    QTemporaryDir served;
    // Both servers are started once in initTestCase and shared by every test; their settings go
    // into setup.ini.
    SftpTestServer sftp;
    SmtpTestServer smtp;
    // Installed as the current platform in init and removed in cleanup.
    RegistryPlatform platform;
    // Recreated by each test through openAccount or directly, and reset first in cleanup so the
    // form is gone before the session disconnects.
    std::unique_ptr<TForm1> form;
    // A member rather than a local because form->OtpRandom keeps its address, and the generator
    // must live until the clicks that draw from it.
    QRandomGenerator seeded;

    // The settings file the form reads; both servers write their connection settings here, and
    // mailRefusedAsksNothing overwrites and restores the mail part.
    QString ini() const { return machine.filePath(QStringLiteral("setup.ini")); }

    // The table is encoded into its server form before saving, the signature is made for today
    // with SignatureKey, and the offer is written as UTF-8. A failed QVERIFY here returns from
    // publish and marks the test failed.
    void publish(const QList<SubscriptionRecord>& records) {
        SubscriptionTable t;
        for (const auto& r : records)
            t.Append(r);
        t.EncodeServerForm();
        t.SaveToFile(served.filePath(QStringLiteral("DBsT.CDS")));
        QVERIFY(WriteFile(served.filePath(QStringLiteral("Nux.sig")),
                          DailySignatureFileText(QDate::currentDate(), SignatureKey).toLatin1()));
        QVERIFY(WriteFile(served.filePath(QStringLiteral("Offer.SL")), OfferBilingual.toUtf8()));
    }

    // Loads and decodes the served table again, so fullSignup can show the server copy was left
    // unchanged.
    QList<SubscriptionRecord> servedRecords() {
        SubscriptionTable t;
        t.LoadFromFile(served.filePath(QStringLiteral("DBsT.CDS")));
        t.DecodeServerForm();
        return t.Records();
    }

    // The page-1 form as the start leaves it, connected to the server.
    void openAccount(int language) {
        form = StartedForm(language);
        form->DBsT = std::make_unique<SubscriptionTable>();
        form->OtpRandom = QRandomGenerator::system();
        fillAccount(QStringLiteral("ann@example.com"), QStringLiteral("Pw-alpha-1"));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        ServerSession().Connect();
        QVERIFY(ServerSession().IsConnected());
        CurrentPage = 0;
        form->ShowPage(1);
    }

    // Both address fields and both password fields get the same values, so the confirmation checks
    // pass.
    void fillAccount(const QString& email, const QString& password) {
        form->email->setText(email);
        form->confirmemail->setText(email);
        form->Password->setText(password);
        form->ConfirmPassword->setText(password);
    }

    // With no message yet, an empty object is returned, so later value lookups give empty strings
    // instead of failing.
    QJsonObject lastMail() const {
        const QStringList messages = smtp.Messages();
        return messages.isEmpty() ? QJsonObject() : SmtpTestServer::Decode(messages.last());
    }

    // The code of the last mail, as the customer reads it.
    QString mailedCode() const {
        const QString body = lastMail().value(QStringLiteral("body")).toString();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)\\s*$")).match(body);
        return m.hasMatch() ? m.captured(1) : QStringLiteral("no code in the mail");
    }

    // The lambda reads the mail only when the code dialog appears, after the press has sent it;
    // reading it at queue time would find the previous mail or none.
    ModalDriver::Answer typeMailedCode(ShownDialogs* seen) {
        return TypeText([this] { return mailedCode(); }, seen);
    }

    // Indexes of the checked rows of Sel, in ascending order.
    QList<int> checkedRows() const {
        QList<int> rows;
        for (int row = 0; row < form->Sel->count(); ++row)
            if (form->Sel->item(row)->checkState() == Qt::Checked)
                rows.append(row);
        return rows;
    }

private slots:
    // The environment variables are set before ReloadInstallLocations so the install paths are
    // derived from them and land inside the temporary folder.
    void initTestCase() {
        QVERIFY(machine.isValid() && served.isValid());
        const QString profile = machine.filePath(QStringLiteral("Profile"));
        QVERIFY(QDir().mkpath(profile + QStringLiteral("/Downloads")));
        qputenv("ProgramW6432", machine.filePath(QStringLiteral("Programs")).toUtf8());
        qputenv("ProgramData", machine.filePath(QStringLiteral("Data")).toUtf8());
        qputenv("LOCALAPPDATA", machine.filePath(QStringLiteral("Local")).toUtf8());
        qputenv("USERPROFILE", profile.toUtf8());
        ReloadInstallLocations();
        {
            QSettings settings(ini(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("signature/key"), QString::fromLatin1(SignatureKey));
        }
        QString error;
        // Start fills error on failure, and QVERIFY2 prints it.
        QVERIFY2(sftp.Start({served.path()}, &error), qPrintable(error));
        QVERIFY2(smtp.Start(SmtpServerOptions(), &error), qPrintable(error));
        QVERIFY(sftp.WriteSettings(ini()));
        QVERIFY(smtp.WriteSettings(ini()));
        // Shows the key written above is the one the application reads, which publish's signature
        // depends on.
        QCOMPARE(AppSettings().signatureKey, QString::fromLatin1(SignatureKey));
    }

    // Republishing every time undoes a removed signature or a changed table left by the previous
    // test.
    void init() {
        publish(ServedRecords());
        SetCurrentPlatform(&platform);
    }

    // The form is destroyed before the session disconnects and the platform is cleared. The
    // recorded writes are emptied so fullSignup sees only its own.
    void cleanup() {
        form.reset();
        ServerSession().Disconnect();
        SetCurrentPlatform(nullptr);
        platform.written.clear();
        ResetWizardState();
    }

    // Language 1 rows give the expected message as shown; other rows give a text that the test
    // passes through LangText first.
    void refusedEntries_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmPassword");
        QTest::addColumn<QString>("message");
        // shownAfter shows which fields were trimmed: each field is trimmed when its check runs,
        // and checks stop at the first failure. In "confirmation in other case" the password " x "
        // stays untrimmed because the address check stopped first.
        QTest::addColumn<QStringList>("shownAfter"); // the four fields afterwards

        const QString pw = QStringLiteral("Pw-alpha-1");
        // The address is trimmed and then refused for its one-letter top-level domain.
        QTest::newRow("one-letter domain")
            << 2 << " ann@example.c "
            << "ann@example.c" << pw << pw << "Password empy or e-mail format not valid"
            << QStringList{"ann@example.c", "ann@example.c", pw, pw};
        // Blank spaces trim to an empty address, which fails the first check.
        QTest::newRow("empty ar") << 1 << "   "
                                  << "" << pw << pw << "الإيميل فارغ أو نمط الإيميل غير صحيح"
                                  << QStringList{"", "", pw, pw};
        // The confirmation is trimmed but not case-folded, so it differs from the address.
        QTest::newRow("confirmation in other case")
            << 2 << "ann@example.com"
            << " Ann@example.com"
            << " x " << pw << "Email mot same as its confirmation"
            << QStringList{"ann@example.com", "Ann@example.com", " x ", pw};
        QTest::newRow("7 characters")
            << 2 << "ann@example.com"
            << "ann@example.com"
            << "1234567"
            << "1234567"
            << "Password must be at least 8 chars. long"
            << QStringList{"ann@example.com", "ann@example.com", "1234567", "1234567"};
        // Trimming leaves 7 characters, so the length check fails. Only the first password field
        // shows the trimmed value, because the check stops before its confirmation is trimmed.
        QTest::newRow("8 with a leading space ar")
            << 1 << "ann@example.com"
            << "ann@example.com"
            << " 1234567"
            << " 1234567"
            << "كلمة المرور يجب أن تتكون من 8 أحرف على الأقل"
            << QStringList{"ann@example.com", "ann@example.com", "1234567", " 1234567"};
        QTest::newRow("confirmation differs")
            << 2 << "ann@example.com"
            << "ann@example.com"
            << "12345678"
            << "12345679"
            << "Password not same as its confirmation"
            << QStringList{"ann@example.com", "ann@example.com", "12345678", "12345679"};
        // Twelve characters pass the length check and both fields match, yet the entry is still
        // refused with PasswordNotStorableText.
        QTest::newRow("password the server cannot keep")
            << 2 << "ann@example.com"
            << "ann@example.com" << QString::fromUtf8("كلمةمرور1234") << QString::fromUtf8("كلمةمرور1234")
            << LangText(PasswordNotStorableText)
            << QStringList{"ann@example.com", "ann@example.com", QString::fromUtf8("كلمةمرور1234"),
                           QString::fromUtf8("كلمةمرور1234")};
    }

    // The checks in order, each on its trimmed field; no mail goes out.
    void refusedEntries() {
        QFETCH(int, language);
        QFETCH(QString, email);
        QFETCH(QString, confirm);
        QFETCH(QString, password);
        QFETCH(QString, confirmPassword);
        QFETCH(QString, message);
        QFETCH(QStringList, shownAfter);
        openAccount(language);
        form->email->setText(email);
        form->confirmemail->setText(confirm);
        form->Password->setText(password);
        form->ConfirmPassword->setText(confirmPassword);
        // The count is taken before the press, so the last comparison shows no mail went out.
        const qsizetype mails = smtp.Messages().size();
        ModalDriver driver;
        ShownDialogs seen;
        // Exactly one acknowledgement is queued; Unexpected 0 and one seen dialog show a single
        // message box appeared.
        driver.Queue(Acknowledge(&seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(seen.size(), 1);
        // Language 1 rows already hold the shown text; other languages compare against LangText of
        // the stored message.
        QCOMPARE(seen[0].text, language == 1 ? message : LangText(message));
        QCOMPARE(CurrentPage, 1);
        QCOMPARE(smtp.Messages().size(), mails);
        QCOMPARE((QStringList{form->email->text(), form->confirmemail->text(), form->Password->text(),
                              form->ConfirmPassword->text()}),
                 shownAfter);
    }

    // The code is mailed to the address and asked back; a wrong answer is refused, and the next
    // Next mails a new code. 0, 0, 7, 3 goes out as 73 and 0073 is not it.
    void codeMailedAndAskedBack() {
        // The seed is found before the form exists, so a failed search stops the test before
        // anything is sent.
        const std::optional<quint32> seed = SeedFor0073();
        QVERIFY(seed);
        openAccount(2);
        seeded = QRandomGenerator(*seed);
        // The form draws the code from the member generator, whose first four digits are 0, 0, 7
        // and 3.
        form->OtpRandom = &seeded;
        // The address carries a display name and surrounding spaces; the confirmation matches it
        // once trimmed, and the mail's recipient must still contain the bare address.
        fillAccount(QStringLiteral("  Ann Owner <ann@example.com>  "), QStringLiteral("Pw-alpha-1"));
        form->confirmemail->setText(QStringLiteral("Ann Owner <ann@example.com>"));
        const qsizetype mails = smtp.Messages().size();
        ModalDriver driver;
        ShownDialogs seen;
        // The first answer goes to the code question and the acknowledgement to the refusal that
        // follows.
        driver.Queue(TypeText(QStringLiteral("0073"), &seen));
        driver.Queue(Acknowledge(&seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(smtp.Messages().size(), mails + 1);
        const QJsonObject mail = lastMail();
        QCOMPARE(mail.value(QStringLiteral("subject")).toString(), ExpectedMail::OtpSubject(false));
        QVERIFY2(mail.value(QStringLiteral("to")).toString().contains(QStringLiteral("ann@example.com")),
                 qPrintable(mail.value(QStringLiteral("to")).toString()));
        QCOMPARE(mail.value(QStringLiteral("body")).toString().trimmed(),
                 ExpectedMail::OtpBody(false, QStringLiteral("73")));
        QCOMPARE(seen[0].title, ExpectedMail::OtpTitle(false));
        QCOMPARE(seen[0].text, QStringLiteral("Confirmation password sent to your email"));
        // The code question opens with an empty input.
        QVERIFY(seen[0].value.isEmpty());
        QCOMPARE(seen[1].text, QStringLiteral("Incorrect password"));
        QCOMPARE(CurrentPage, 1);
        // A wrong code stops before anything is fetched from the server.
        QCOMPARE(form->DBsT->TotalCount(), 0); // nothing fetched

        // One attempt per code: the next press mails another one, which is then accepted.
        form->OtpRandom = QRandomGenerator::system();
        fillAccount(QStringLiteral("ann@example.com"), QStringLiteral("Pw-alpha-1"));
        // Reads the second mail's code when its dialog appears.
        driver.Queue(typeMailedCode(&seen));
        driver.Queue(CancelInput(&seen)); // the database choice
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(smtp.Messages().size(), mails + 2);
        // Two dialogs from the first press plus the code question and the database choice from the
        // second.
        QCOMPARE(seen.size(), 4);
        // Only databases for this address and this password whose names pass the rule are offered,
        // plus the new-database entry; AlphaOld and the path-like name are left out.
        QCOMPARE(seen[3].choices, (QStringList{"Alpha", "Alpha2", "(New database)"}));
        QCOMPARE(CurrentPage, 1); // the choice was cancelled
    }

    // Cancelling the code question in language 1 leaves page 1, though the mail with the matching
    // subject has already gone out.
    void codeDialogCancelled() {
        openAccount(1);
        fillAccount(QStringLiteral("ann@example.com"), QStringLiteral("Pw-alpha-1"));
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(CancelInput(&seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, ExpectedMail::OtpTitle(true));
        QCOMPARE(lastMail().value(QStringLiteral("subject")).toString(), ExpectedMail::OtpSubject(true));
        QCOMPARE(CurrentPage, 1);
    }

    // A mail the server refuses is reported by the mail sender; no code is asked for.
    void mailRefusedAsksNothing() {
        // A second mail server that refuses one recipient; its settings replace the shared
        // server's in setup.ini for this press only.
        SmtpTestServer refusing;
        SmtpServerOptions options;
        options.rejectRecipients = {QStringLiteral("blocked@example.com")};
        QString error;
        QVERIFY2(refusing.Start(options, &error), qPrintable(error));
        QVERIFY(refusing.WriteSettings(ini()));
        openAccount(2);
        fillAccount(QStringLiteral("blocked@example.com"), QStringLiteral("Pw-alpha-1"));
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(Acknowledge(&seen));
        form->NxtBtn->click();
        // Unexpected is read before the shared server's settings are restored. The restore comes
        // before any QCOMPARE, because a failed compare returns at once and would leave this
        // server's settings in setup.ini after it is destroyed.
        const int unexpected = driver.Unexpected();
        QVERIFY(smtp.WriteSettings(ini()));
        QCOMPARE(unexpected, 0);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, QStringLiteral("Error")); // the error box, not the code question
        QVERIFY(!seen[0].text.isEmpty());
        // The refusing server kept no message for the blocked address.
        QVERIFY(refusing.Messages().isEmpty());
        QCOMPARE(CurrentPage, 1);
        QCOMPARE(form->DBsT->TotalCount(), 0);
    }

    // A learn-only run reads nothing from the server: here a fetch would even fail.
    void learnOnlyFetchesNothing() {
        // Without the signature a fetch fails, as fetchFailureStops shows, so reaching page 2
        // proves none was made; init republishes it for the next test.
        QVERIFY(QFile::remove(served.filePath(QStringLiteral("Nux.sig"))));
        openAccount(2);
        form->LearnDownload->setChecked(true);
        fillAccount(QStringLiteral("learner@example.com"), QStringLiteral("learning-1"));
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(typeMailedCode(&seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(seen.size(), 1);
        // Only the code question appears before the move to page 2, with no database choice and no
        // error.
        QCOMPARE(CurrentPage, 2);
        QCOMPARE(form->DBsT->TotalCount(), 0);
        // The offer stays empty because it was never read.
        QVERIFY(form->OfferText->text().isEmpty());
    }

    void fetchFailureStops() {
        // With the signature gone, the fetch that follows a correct code fails.
        QVERIFY(QFile::remove(served.filePath(QStringLiteral("Nux.sig"))));
        openAccount(2);
        fillAccount(QStringLiteral("ann@example.com"), QStringLiteral("Pw-alpha-1"));
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(typeMailedCode(&seen));
        driver.Queue(Acknowledge(&seen)); // the fetch's own message
        driver.Queue(Acknowledge(&seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        // The code question, the fetch's own message and the final failure text, in that order.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[2].text, QStringLiteral("Failed to load data from the server"));
        QCOMPARE(CurrentPage, 1);
    }

    // A row with empty choices queues no Choose answer; an empty database means a new
    // subscription, whose fields start empty.
    void customers_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("choices"); // empty: nothing asked
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("database"); // empty: a new subscription
        QTest::addColumn<QString>("country");
        QTest::addColumn<QList<int>>("rows");

        const QStringList ann{"Alpha", "Alpha2", "(New database)"};
        QTest::newRow("unknown address") << 2 << "new@example.com"
                                         << "New-pass-1" << QStringList{} << ""
                                         << ""
                                         << "SA=Saudi Arabia" << QList<int>{};
        // The only database for this address has a name the rule refuses, so nothing is offered
        // and a new subscription follows.
        QTest::newRow("only a name the rule refuses") << 2 << "dan@example.com"
                                                      << "dan-pass-1" << QStringList{} << ""
                                                      << ""
                                                      << "SA=Saudi Arabia" << QList<int>{};
        // A known address with a password matching none of its records is treated like an unknown
        // one.
        QTest::newRow("known address, wrong password") << 2 << "ann@example.com"
                                                       << "Wrong-pass" << QStringList{} << ""
                                                       << ""
                                                       << "SA=Saudi Arabia" << QList<int>{};
        // The stored record has no country: the selection stays as it was.
        QTest::newRow("one subscription") << 2 << "bob@example.com"
                                          << "bob-pass-1" << QStringList{"Bravo", "(New database)"} << "Bravo"
                                          << "Bravo"
                                          << "AD=Andorra" << QList<int>{7};
        // The chosen record's country replaces the stale selection, and its option rows replace
        // the row checked beforehand.
        QTest::newRow("several subscriptions") << 2 << "ann@example.com"
                                               << "Pw-alpha-1" << ann << "Alpha2"
                                               << "Alpha2"
                                               << "AE=United Arab Emirates" << QList<int>{11};
        // The address matches regardless of letter case and still offers Alpha and Alpha2.
        QTest::newRow("other letter case") << 2 << "ANN@Example.COM"
                                           << "Pw-alpha-1" << ann << "Alpha"
                                           << "Alpha"
                                           << "SA=Saudi Arabia" << QList<int>{0};
        QTest::newRow("new database chosen") << 2 << "ann@example.com"
                                             << "Pw-alpha-1" << ann << "(New database)"
                                             << ""
                                             << "SA=Saudi Arabia" << QList<int>{};
        QTest::newRow("new database chosen ar")
            << 1 << "ann@example.com"
            << "Pw-alpha-1" << QStringList{"Alpha", "Alpha2", QString::fromUtf8("(قاعدة بيانات جديدة)")}
            << QString::fromUtf8("(قاعدة بيانات جديدة)") << ""
            << "SA=Saudi Arabia" << QList<int>{};
        // With the other password only AlphaOld is offered; the language 1 new-database entry is
        // checked as shown.
        QTest::newRow("other password's database")
            << 1 << "ann@example.com"
            << "Other-pw-9" << QStringList{"AlphaOld", QString::fromUtf8("(قاعدة بيانات جديدة)")}
            << "AlphaOld"
            << "AlphaOld"
            << "EG=Egypt" << QList<int>{0};
    }

    // Each row starts from deliberately stale pages, so the checks show what the Next press
    // replaces or clears.
    void customers() {
        QFETCH(int, language);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QStringList, choices);
        QFETCH(QString, answer);
        QFETCH(QString, database);
        QFETCH(QString, country);
        QFETCH(QList<int>, rows);
        openAccount(language);
        // What an earlier pass left in the pages.
        form->Country->setCurrentIndex(0);
        form->EstName->setText(QStringLiteral("left over"));
        form->Sel->item(3)->setCheckState(Qt::Checked);
        fillAccount(email, password);
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(typeMailedCode(&seen));
        // The choice is queued only when one is expected; Pending 0 then proves every queued
        // answer was used, so the choice appears exactly when expected.
        if (!choices.isEmpty())
            driver.Queue(Choose(answer, &seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(driver.Pending(), 0);
        QCOMPARE(CurrentPage, 2);
        if (!choices.isEmpty()) {
            QCOMPARE(seen[1].title, LangText(ChoiceCaptionText));
            QCOMPARE(seen[1].text, LangText(NameYourDatabaseText));
            QCOMPARE(seen[1].choices, choices);
            // The choice opens with its first entry selected.
            QCOMPARE(seen[1].value, choices.first());
        }
        QCOMPARE(form->OfferText->text(), LangText(OfferBilingual));
        // The whole served table is fetched, whichever record is chosen.
        QCOMPARE(form->DBsT->TotalCount(), ServedRecords().size());
        // An address without subscriptions leaves its e-mail filter for the next page to replace.
        QCOMPARE(form->DBsT->Filtered(), email == QStringLiteral("new@example.com"));
        QCOMPARE(form->DatabaseName->text(), database);
        QCOMPARE(form->Country->currentText(), country);
        QCOMPARE(checkedRows(), rows);
        // A new subscription clears the stale establishment name and starts with one user.
        if (database.isEmpty()) {
            QVERIFY(form->EstName->text().isEmpty());
            QCOMPARE(form->UserCount->value(), 1);
        } else {
            QCOMPARE(form->EstName->text(), QStringLiteral("Company ") + database);
            QCOMPARE(form->Address->text(), QStringLiteral("Street of ") + database);
            QCOMPARE(form->Contact->text(), QStringLiteral("Contact ") + database);
        }
    }

    // The language column is the text picked at the language question asked on the form's first
    // show.
    void fullSignup_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("existing");
        QTest::newRow("new customer, English") << "English" << false;
        QTest::newRow("new customer, Arabic") << QString::fromUtf8("عربي") << false;
        QTest::newRow("existing customer, English") << "English" << true;
        QTest::newRow("existing customer, Arabic") << QString::fromUtf8("عربي") << true;
    }

    // The wizard from its start to the agreement page, through the real first show.
    void fullSignup() {
        QFETCH(QString, language);
        QFETCH(bool, existing);
        const bool arabic = language != QStringLiteral("English");
        const qsizetype mails = smtp.Messages().size();
        ModalDriver driver;
        ShownDialogs seen;
        // Queued before the form exists, because that question appears while the form is first
        // shown; Answered 1 confirms it was asked exactly once.
        driver.Queue(Choose(language, &seen));
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(CurrentPage, 1);

        const QString email =
            existing ? QStringLiteral("bob@example.com") : QStringLiteral("carol@example.com");
        const QString password = existing ? QStringLiteral("bob-pass-1") : QStringLiteral("Carol-pw-7");
        fillAccount(email, password);
        // For an existing customer the database choice follows the code question on the same
        // press.
        driver.Queue(typeMailedCode(&seen));
        if (existing)
            driver.Queue(Choose(QStringLiteral("Bravo"), &seen));
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(CurrentPage, 2);
        QCOMPARE(smtp.Messages().size(), mails + 1);
        const QJsonObject mail = lastMail();
        QCOMPARE(mail.value(QStringLiteral("subject")).toString(), ExpectedMail::OtpSubject(arabic));
        QVERIFY(mail.value(QStringLiteral("to")).toString().contains(email));

        if (!existing) {
            form->EstName->setText(QStringLiteral("Carol Foods"));
            form->RegNbr->setText(QStringLiteral("7070707070"));
            form->VATNbr->setText(QStringLiteral("310000000000003"));
            form->Contact->setText(QStringLiteral("Carol"));
            form->Phone->setText(QStringLiteral("0509999999"));
            form->Address->setText(QStringLiteral("Dammam"));
            // Only a new customer is asked for a database name on page 2's Next.
            driver.Queue(TypeText(QStringLiteral("CarolFoods"), &seen));
        } else {
            form->Phone->setText(QStringLiteral("0501111111"));
        }
        form->NxtBtn->click();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(CurrentPage, 3);
        const QString database = existing ? QStringLiteral("Bravo") : QStringLiteral("CarolFoods");
        // The page-3 label puts the language's word for database before the name.
        QCOMPARE(form->DBName->text(), arabic ? QString::fromUtf8("قاعدة البيانات ") + database
                                              : QStringLiteral("Database ") + database);

        form->Sel->item(12)->setCheckState(Qt::Checked); // stock reports
        form->POSUserCount->setValue(2);
        if (existing)
            form->UserCount->setValue(1);
        // Page 3 still offers Next before the move to the totals page.
        QVERIFY(form->NxtBtn->isVisible());
        form->NxtBtn->click();
        QCOMPARE(CurrentPage, 4);
        QVERIFY(form->TotalsTitle->text().contains(u'"' + database + u'"'));
        QCOMPARE(form->OfferText->text(), LangText(OfferBilingual));
        const QString vatPart = arabic ? QString::fromUtf8(". الضريبة: ") : QStringLiteral(". VAT: ");
        QVERIFY2(form->FinalMonthlyCharge->text().contains(vatPart),
                 qPrintable(form->FinalMonthlyCharge->text()));
        // Moving to page 4 writes exactly one registry value under the database's own key; nothing
        // earlier writes one.
        QCOMPARE(platform.written, QStringList{QStringLiteral("Software\\Morvane\\ZelvorCloud\\") + database +
                                               QStringLiteral("\\POS\\CashRegister|Opened|0")});

        form->NxtBtn->click();
        QCOMPARE(CurrentPage, 5);
        // The last page hides Next, so the wizard cannot go past the agreement.
        QVERIFY(form->Panel5->isVisible());
        QVERIFY(!form->NxtBtn->isVisible());
        QCOMPARE(driver.Unexpected(), 0);

        // The table in memory: the new record or the changed one, paused for the changed choice;
        // the others as the server has them, and nothing sent yet.
        QList<SubscriptionRecord> expected = ServedRecords();
        const QList<SubscriptionRecord> records = form->DBsT->Records();
        const qsizetype served = ServedRecords().size();
        // An existing customer's record is changed in place; a new one is appended after the
        // served records.
        QCOMPARE(records.size(), existing ? served : served + 1);
        SubscriptionRecord chosen;
        if (existing) {
            chosen = expected[1];
            chosen.Phone = QStringLiteral("0501111111");
            chosen.UserCount = 1;
        } else {
            // A new record is dated today, unlike the served ones.
            chosen = NewSubscriptionRecord(database, email, password, QDate::currentDate());
            chosen.Company = QStringLiteral("Carol Foods");
            chosen.RegNbr = QStringLiteral("7070707070");
            chosen.VATNbr = QStringLiteral("310000000000003");
            chosen.Contact = QStringLiteral("Carol");
            chosen.Phone = QStringLiteral("0509999999");
            chosen.Address = QStringLiteral("Dammam");
            chosen.Country = QStringLiteral("SA");
            expected.append(chosen);
        }
        // Stock reports added to what the record held (Bravo: fixed assets).
        chosen.SYSOPTIONS = 0x7F90C00 | (existing ? 0x102 : 0);
        chosen.PosUsers = 2;
        // Paused with OptionsChangedReason because the options chosen on page 3 differ from the
        // stored ones.
        chosen.Paused = true;
        chosen.PauseReason = OptionsChangedReason;
        // Bravo sits at index 1; a new record sits right after the served ones.
        expected[existing ? 1 : served] = chosen;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // The expected record is cut to the table's field sizes before comparing, so overlong
            // values compare as the table keeps them.
            const SubscriptionRecord want = CutToFieldSizes(expected[i]);
            QCOMPARE(records[i].DB, want.DB);
            QCOMPARE(records[i].Company, want.Company);
            QCOMPARE(records[i].UserCount, want.UserCount);
            QCOMPARE(records[i].PosUsers, want.PosUsers);
            QCOMPARE(records[i].ControlPwd, want.ControlPwd);
            QCOMPARE(records[i].StartDate, want.StartDate);
            QCOMPARE(records[i].ExpiryDate, want.ExpiryDate);
            QCOMPARE(records[i].PaymentDate, want.PaymentDate);
            QCOMPARE(records[i].Paused, want.Paused);
            QCOMPARE(records[i].PauseReason, want.PauseReason);
            QCOMPARE(records[i].SYSOPTIONS, want.SYSOPTIONS);
            QCOMPARE(records[i].email, want.email);
            QCOMPARE(records[i].Country, want.Country);
            QCOMPARE(records[i].Address, want.Address);
            QCOMPARE(records[i].Contact, want.Contact);
            QCOMPARE(records[i].Phone, want.Phone);
            QCOMPARE(records[i].RegNbr, want.RegNbr);
            QCOMPARE(records[i].VATNbr, want.VATNbr);
        }
        // The server copy equals what was published, so nothing has been uploaded yet.
        QCOMPARE(servedRecords(), ServedRecords());
        // Only the code mail went out during the whole sign-up.
        QCOMPARE(smtp.Messages().size(), mails + 1);
    }
};

// Creates the application the widget tests need and runs every private slot in order.
QTEST_MAIN(TestSignupPagesServers)
#include "tst_signuppages_servers.moc"
