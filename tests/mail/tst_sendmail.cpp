// SendMail against a real SMTP server (tests/fixtures/smtp_server.py): what arrives, read back by
// Python's email package, and how each kind of failure is reported.

#include "ExpectedMail.h"
#include "LangText.h"
#include "MailTexts.h"
#include "MsgBox.h"
#include "MsgLabel.h"
#include "SendMail.h"
#include "Settings.h"
#include "SmtpTestServer.h"
#include "dialogs/ModalDriver.h"

#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace ExpectedMail;

namespace {

// Blocked is the one address the server is told to refuse at RCPT in initTestCase; Sales is
// written into the settings as the copy address, which is why completion mail carries it as cc and
// as a second envelope recipient.
const QString Customer = QStringLiteral("customer@example.test");
const QString Sales = QStringLiteral("sales@zelvor.test");
const QString Blocked = QStringLiteral("blocked@example.test");

// Turns CRLF into LF and drops one trailing newline before splitting, so a body "a\r\nb\r\n" gives
// {"a", "b"} and not a trailing empty line that would break the comparison with the expected
// lines.
QStringList BodyLines(const QJsonObject& decoded) {
    QString body = decoded.value(QStringLiteral("body")).toString();
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    return body.split(QLatin1Char('\n'));
}

// A value that is not an array gives an empty list, and non-string items become empty strings, so
// an envelope field of the wrong shape fails the comparison rather than passing.
QStringList Strings(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

// An unreadable path gives an empty array; completion asserts the raw message is not empty so that
// its "does not contain" checks cannot pass on nothing.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What an error box showed.
struct ShownBox {
    QString title;
    QString text;
};

// Answers the next message box with OK and keeps what it showed.
void AnswerBox(ModalDriver& driver, QList<ShownBox>& shown) {
    // The handler captures shown by reference, so the list must outlive the driver's run of
    // SendMail; a failed QVERIFY inside it only leaves the lambda.
    driver.Queue([&shown](QWidget* modal) {
        auto* form = qobject_cast<TMsgForm*>(modal);
        QVERIFY(form);
        // Title and text are recorded before the click, since pressing OK closes the form.
        shown.append({form->windowTitle(), form->MsgText->text()});
        ClickButton(modal, "OkButton");
    });
}

// Counts its paint events while a flag is up.
class PaintCounter : public QWidget {
public:
    // paints only grows while counting is true, so paints from showing and exposing the window
    // before the measured call are not counted.
    bool counting = false;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (counting)
            ++paints;
    }
};

} // namespace

// The server, the temporary folder and its settings file are shared by every test and row; the
// server keeps every message it received, so tests compare counts against a value taken just
// before sending.
class SendMailTest : public QObject {
    Q_OBJECT

private slots:
    // The server starts once for the whole run with Blocked refused; WriteSettings points the
    // program's settings file at it with Sales as the copy address.
    void initTestCase() {
        QVERIFY(dir.isValid());
        ini = dir.filePath(QStringLiteral("settings.ini"));
        SmtpTestServer::Options options;
        options.rejectRecipients = {Blocked};
        QString error;
        QVERIFY2(server.Start(options, &error), qPrintable(error));
        QVERIFY(server.WriteSettings(ini, Sales));
    }

    // failures rows rewrite the port, password, CA file or copy address; rewriting the settings
    // after each row keeps one row's broken setting from failing the next.
    void cleanup() {
        CurrentLanguage = 0;
        QVERIFY(server.WriteSettings(ini, Sales));
    }

    void oneTimePassword_data() { AddOtpRows(); }

    void oneTimePassword() {
        const auto [arabic, code, digits] = FetchOtpRow();
        // Counted before sending, because earlier tests have left their own messages on the shared
        // server.
        const qsizetype before = server.Messages().size();

        // Nothing is queued on the driver, so any box SendMail shows counts as unexpected.
        ModalDriver driver;
        QVERIFY(SendMail(OneTimePasswordMail(code), Customer));
        QCOMPARE(driver.Unexpected(), 0);

        const QStringList messages = server.Messages();
        QCOMPARE(messages.size(), before + 1);
        const QJsonObject mail = SmtpTestServer::Decode(messages.last());
        QCOMPARE(mail.value(QStringLiteral("subject")).toString(), OtpSubject(arabic));
        const QStringList lines = BodyLines(mail);
        QCOMPARE(lines, QStringList{OtpBody(arabic, digits)});
        // Checks separately that the code's digits end the first line, after a space.
        QVERIFY(lines.first().endsWith(QLatin1Char(' ') + digits));
        QCOMPARE(mail.value(QStringLiteral("from")).toString(),
                 QStringLiteral("ZelvorCloudSetup <") + server.Used().user + QLatin1Char('>'));
        QCOMPARE(mail.value(QStringLiteral("to")).toString(), Customer);
        // A one-time password mail carries no copy, unlike the completion mails.
        QVERIFY(mail.value(QStringLiteral("cc")).isNull());
        QCOMPARE(mail.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
        QCOMPARE(mail.value(QStringLiteral("transfer_encoding")).toString(),
                 QStringLiteral("quoted-printable"));
        QCOMPARE(mail.value(QStringLiteral("defects")).toArray().size(), 0);

        // The envelope is what the SMTP dialogue carried, apart from the headers: the login and
        // MAIL FROM are both the configured user.
        const QJsonObject envelope = SmtpTestServer::Envelope(messages.last());
        QCOMPARE(Strings(envelope.value(QStringLiteral("rcpt_tos"))), QStringList{Customer});
        QCOMPARE(envelope.value(QStringLiteral("mail_from")).toString(), server.Used().user);
        QCOMPARE(envelope.value(QStringLiteral("login")).toString(), server.Used().user);
    }

    void completion_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("learn");
        QTest::addColumn<bool>("tildes");
        QTest::addColumn<QString>("recipient");
        QTest::newRow("english subscription") << 2 << false << false << Customer;
        QTest::newRow("arabic subscription") << 1 << false << false << Customer;
        QTest::newRow("english learn-only") << 2 << true << false << Customer;
        QTest::newRow("arabic learn-only") << 1 << true << false << Customer;
        QTest::newRow("english, values with tildes, named recipient")
            << 2 << false << true << QStringLiteral("Sami Haddad <customer@example.test>");
        QTest::newRow("arabic, values with tildes") << 1 << false << true << Customer;
    }

    void completion() {
        QFETCH(int, language);
        QFETCH(bool, learn);
        QFETCH(bool, tildes);
        QFETCH(QString, recipient);
        // Rows use 1 for Arabic and 2 for English; cleanup resets the language to 0 afterwards.
        CurrentLanguage = language;
        const bool arabic = language == 1;
        const CompletionDetails details = tildes ? TildeDetails() : SampleDetails();
        const qsizetype before = server.Messages().size();

        ModalDriver driver;
        QVERIFY(
            SendMail(learn ? LearnCompletionMail(details) : SubscriptionCompletionMail(details), recipient));
        QCOMPARE(driver.Unexpected(), 0);

        const QStringList messages = server.Messages();
        QCOMPARE(messages.size(), before + 1);
        const QJsonObject mail = SmtpTestServer::Decode(messages.last());
        QCOMPARE(mail.value(QStringLiteral("subject")).toString(),
                 learn ? LearnSubject(arabic) : SubscriptionSubject(arabic));
        QCOMPARE(BodyLines(mail), learn ? LearnLines(arabic, details) : SubscriptionLines(arabic, details));
        // The To header keeps the recipient as given, display name included, while the envelope
        // below holds only the bare address followed by the copy address.
        QCOMPARE(mail.value(QStringLiteral("to")).toString(), recipient);
        QCOMPARE(mail.value(QStringLiteral("cc")).toString(), Sales);
        QCOMPARE(mail.value(QStringLiteral("defects")).toArray().size(), 0);
        QCOMPARE(Strings(SmtpTestServer::Envelope(messages.last()).value(QStringLiteral("rcpt_tos"))),
                 (QStringList{Customer, Sales}));

        // The control password travels nowhere: neither decoded nor in any encoding on the wire.
        QVERIFY(!mail.value(QStringLiteral("body")).toString().contains(details.controlPwd));
        // Reads the stored message file itself, so the password is also looked for before any
        // decoding.
        const QByteArray raw = ReadAll(messages.last());
        QVERIFY(!raw.isEmpty());
        QVERIFY(!raw.contains(details.controlPwd.toUtf8()));
        QVERIFY(!raw.contains(details.controlPwd.toUtf8().toBase64()));
    }

    void failures_data() {
        QTest::addColumn<QString>("failure");
        // The fragment is matched case-insensitively against the text of the error box.
        QTest::addColumn<QString>("fragment"); // part of the library's message
        QTest::newRow("server down") << "down"
                                     << "connect";
        QTest::newRow("wrong password") << "password"
                                        << "login denied (535";
        QTest::newRow("recipient rejected")
            << "recipient"
            << "rcpt failed: 550 (550 5.1.1 <blocked@example.test>: recipient address rejected)";
        QTest::newRow("copy rejected")
            << "copy"
            << "rcpt failed: 550 (550 5.1.1 <blocked@example.test>: recipient address rejected)";
        QTest::newRow("certificate from another CA") << "ca"
                                                     << "certificate";
        QTest::newRow("certificate for another host") << "host"
                                                      << "certificate";
        // A quoted local part may hold a line break; it must not reach the SMTP dialogue.
        QTest::newRow("line break in the recipient") << "crlf"
                                                     << "control character";
        // No CA file: the system's store, which does not know the test CA.
        QTest::newRow("system store") << "store"
                                      << "certificate";
    }

    // Each row breaks one thing and then expects SendMail to fail with exactly one error box and
    // nothing delivered.
    void failures() {
        QFETCH(QString, failure);
        QFETCH(QString, fragment);
        CurrentLanguage = 2;
        const CompletionDetails details = SampleDetails();
        MailText mail = SubscriptionCompletionMail(details);
        QString recipient = Customer;
        // A second server, started only for the "down" and "host" rows, so that the shared
        // server's settings and messages stay intact.
        SmtpTestServer other;

        if (failure == QLatin1String("down")) {
            // A port that was just in use and is closed now.
            QVERIFY(other.Start());
            const quint16 port = other.Port();
            other.Stop();
            SetMailValue(QStringLiteral("mail/port"), port);
        } else if (failure == QLatin1String("password")) {
            // The third argument replaces the password written into the settings.
            QVERIFY(server.WriteSettings(ini, Sales, QStringLiteral("not-the-password")));
        } else if (failure == QLatin1String("recipient")) {
            recipient = Blocked;
        } else if (failure == QLatin1String("copy")) {
            // Here the copy address is the refused one, so the customer is accepted but the cc is
            // rejected at RCPT.
            QVERIFY(server.WriteSettings(ini, Blocked));
        } else if (failure == QLatin1String("ca")) {
            const QString unrelated = dir.filePath(QStringLiteral("unrelated-ca.pem"));
            QVERIFY(SmtpTestServer::MakeUnrelatedCa(unrelated));
            QVERIFY(server.WriteSettings(ini, Sales, std::nullopt, unrelated));
        } else if (failure == QLatin1String("crlf")) {
            // The quoted local part holds CRLF followed by a full RCPT command for Blocked; the
            // expected message says control character, so SendMail has to refuse the address
            // before the SMTP dialogue.
            recipient = QStringLiteral("\"x\r\nRCPT TO:<%1>\"@example.test").arg(Blocked);
        } else if (failure == QLatin1String("store")) {
            // An empty CA path leaves the system's certificate store to judge the test server's
            // certificate.
            QVERIFY(server.WriteSettings(ini, Sales, std::nullopt, QString()));
        } else if (failure == QLatin1String("host")) {
            SmtpTestServer::Options options;
            options.certHosts = {QStringLiteral("mail.elsewhere.test")};
            QString error;
            QVERIFY2(other.Start(options, &error), qPrintable(error));
            // The settings now point at other, whose certificate names a different host, so the
            // shared server gets no connection.
            QVERIFY(other.WriteSettings(ini, Sales));
        }
        const qsizetype before = server.Messages().size();

        ModalDriver driver;
        QList<ShownBox> shown;
        AnswerBox(driver, shown);
        QVERIFY(!SendMail(mail, recipient));

        // Exactly one box answered and none unexpected: a failure must be reported once, not
        // silently and not twice.
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("Error"));
        const QString text = shown.first().text;
        // Logs the box text so that every row's wording shows in the test output.
        qInfo("box: %s", qPrintable(text));
        QVERIFY2(text.contains(fragment, Qt::CaseInsensitive), qPrintable(text));
        // The error text must carry neither the SMTP password nor the customer's control password.
        QVERIFY2(!text.contains(server.Used().password), qPrintable(text));
        QVERIFY(!text.contains(details.controlPwd));
        // Neither server stored a message; for the "host" row this shows the certificate check
        // came before any mail was sent.
        QCOMPARE(server.Messages().size(), before);
        QCOMPARE(other.Messages().size(), 0);
    }

    // The window keeps painting while the mail is under way, and the call still returns only once
    // the server has answered.
    void windowStaysPainted() {
        SmtpTestServer slow;
        SmtpTestServer::Options options;
        // Delaying the DATA answer by one second keeps SendMail busy long enough for about fifty
        // 20 ms timer ticks.
        options.dataDelaySeconds = 1.0;
        QString error;
        QVERIFY2(slow.Start(options, &error), qPrintable(error));
        QVERIFY(slow.WriteSettings(ini, Sales));

        PaintCounter window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTimer repaint;
        // The timer only asks for repaints; they arrive only if SendMail keeps the event loop
        // running while it waits.
        QObject::connect(&repaint, &QTimer::timeout, &window, [&window] { window.update(); });
        repaint.start(20);

        ModalDriver driver;
        window.counting = true;
        // Counting covers just this call, so any paint counted happened while the mail was under
        // way.
        const bool sent = SendMail(OneTimePasswordMail(42), Customer);
        window.counting = false;
        QVERIFY(sent);
        QCOMPARE(driver.Unexpected(), 0);
        QVERIFY(window.paints > 0);
        // A fresh server, so exactly one message shows the call returned only after the delayed
        // DATA was accepted.
        QCOMPARE(slow.Messages().size(), 1);
    }

private:
    // The inner scope destroys the QSettings, which writes the value to the file before
    // ReloadAppSettings reads it back.
    void SetMailValue(const QString& key, const QVariant& value) {
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(key, value);
        }
        ReloadAppSettings();
    }

    QTemporaryDir dir;
    QString ini;
    SmtpTestServer server;
};

QTEST_MAIN(SendMailTest)
#include "tst_sendmail.moc"
