// Opening the session with the subscription server: login, refusals, the pinned host key, and the
// small operations the table code uses. Against the real test SFTP server.
#include "SftpTestServer.h"

#include "SftpHostKey.h"
#include "SftpSession.h"

#include "Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
// Connects session; the message of the failure, empty when it connected.
QString connectMessage(SftpSession& session) {
    try {
        session.Connect();
    } catch (const ServerError& e) {
        return e.message();
    }
    return {};
}
// The key of another server: what a pin looks like when the server was swapped.
const QString kOtherKey = OpenSshFingerprint(QByteArray(32, '\x5a'));
} // namespace

class TestSftpSession : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QTemporaryDir work_;
    SftpTestServer server_;

    QString ini() const { return work_.filePath(QStringLiteral("settings.ini")); }

private slots:
    void initTestCase() {
        QVERIFY(root_.isValid() && work_.isValid());
        QString error;
        QVERIFY2(server_.Start({root_.path()}, &error), qPrintable(error));
    }

    void init() { QVERIFY(server_.WriteSettings(ini())); }

    void connectsAndLogsIn() {
        const int loginsBefore = server_.AuthLog().size();
        SftpSession session;
        session.Connect();
        QVERIFY(session.IsConnected());
        QCOMPARE(session.ServerFingerprint(), server_.Fingerprint());
        const QStringList log = server_.AuthLog();
        QCOMPARE(log.size(), loginsBefore + 1);
        QCOMPARE(log.last(), QStringLiteral("password zelvortest accepted"));
        session.Disconnect();
        QVERIFY(!session.IsConnected());
    }

    void refusesConnection_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("passwordsSent");

        QTest::newRow("wrong password") << QString() << QStringLiteral("Wrong-pass1") << false
                                        << QStringLiteral("refused the login") << 1;
        QTest::newRow("nothing listens")
            << QString() << QString() << true << QStringLiteral("Cannot connect") << 0;
        QTest::newRow("other host key")
            << kOtherKey << QString() << false << QStringLiteral("does not match") << 0;
        QTest::newRow("no pinned key")
            << QStringLiteral(" ") << QString() << false << QStringLiteral("No host key") << 0;
    }

    void refusesConnection() {
        QFETCH(QString, pin);
        QFETCH(QString, password);
        QFETCH(bool, closedPort);
        QFETCH(QString, expected);
        QFETCH(int, passwordsSent);

        QVERIFY(server_.WriteSettings(ini(), pin.isNull() ? std::nullopt : std::optional(pin),
                                      password.isNull() ? std::nullopt : std::optional(password)));
        if (closedPort) {
            QSettings s(ini(), QSettings::IniFormat);
            s.setValue(QStringLiteral("server/port"), SftpTestServer::UnusedPort());
            s.sync();
            ReloadAppSettings();
        }
        const int attemptsBefore = server_.AuthLog().size();
        SftpSession session;
        const QString message = connectMessage(session);
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY(!session.IsConnected());
        // Secrets never appear in what the user is shown.
        QVERIFY(!message.contains(server_.Used().password));
        QVERIFY(!message.contains(QStringLiteral("Wrong-pass1")));
        // A host key that is not the pinned one stops the login before any password is sent.
        QCOMPARE(server_.AuthLog().size() - attemptsBefore, passwordsSent);
    }

    // A connection that breaks while it opens (a dropped line, or a PC asleep past the server's
    // login grace time) is tried once more; a second break or a refusal is not.
    void brokenOpeningIsTriedOnce_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<int>("passwordsSent");
        QTest::newRow("handshake broken once") << QStringLiteral("--drop-handshakes") << 1 << true << 1;
        QTest::newRow("handshake broken twice") << QStringLiteral("--drop-handshakes") << 2 << false << 0;
        QTest::newRow("login broken once") << QStringLiteral("--drop-logins") << 1 << true << 2;
        QTest::newRow("login broken twice") << QStringLiteral("--drop-logins") << 2 << false << 2;
    }

    void brokenOpeningIsTriedOnce() {
        QFETCH(QString, fault);
        QFETCH(int, times);
        QFETCH(bool, connects);
        QFETCH(int, passwordsSent);
        // The switches are the Python server's, whichever server the other rows run against.
        QTemporaryDir root;
        SftpTestServer faulty;
        SftpTestServer::Options options;
        options.root = root.path();
        options.kind = SftpTestServer::Kind::Python;
        options.extraArgs = {fault, QString::number(times)};
        QString error;
        QVERIFY2(faulty.Start(options, &error), qPrintable(error));
        QVERIFY(faulty.WriteSettings(ini()));
        SftpSession session;
        const QString message = connectMessage(session);
        QCOMPARE(session.IsConnected(), connects);
        QVERIFY2(connects == message.isEmpty(), qPrintable(message));
        QCOMPARE(faulty.AuthLog().size(), passwordsSent);
        if (connects) {
            QVERIFY(writeFile(root.filePath(QStringLiteral("here.txt")), "here"));
            QVERIFY(session.Stat(QStringLiteral("here.txt")).has_value());
        }
    }

    void smallOperations() {
        QVERIFY(writeFile(root_.filePath(QStringLiteral("table.bin")), QByteArray(12345, 'x')));
        SftpSession session;
        session.Connect();

        QString error;
        const auto info = session.Stat(QStringLiteral("table.bin"), &error);
        QVERIFY2(info.has_value(), qPrintable(error));
        QCOMPARE(info->size, 12345);
        QVERIFY(!session.Stat(QStringLiteral("absent.bin"), &error).has_value());
        QVERIFY2(error.isEmpty(), qPrintable(error)); // missing is not an error

        // Exclusive creation is a lock: the second one fails while the first exists.
        const ServerResult first = session.CreateExclusive(QStringLiteral("table.lock"), "owner-1");
        QVERIFY2(first.ok, qPrintable(first.error));
        QCOMPARE(readAll(root_.filePath(QStringLiteral("table.lock"))), QByteArray("owner-1"));
        const ServerResult second = session.CreateExclusive(QStringLiteral("table.lock"), "owner-2");
        QVERIFY(!second.ok);
        QVERIFY(!second.error.isEmpty());
        QCOMPARE(readAll(root_.filePath(QStringLiteral("table.lock"))), QByteArray("owner-1"));

        // Renaming onto an existing name fails (SFTP version 3, as OpenSSH); onto a free one works.
        const ServerResult onto = session.Rename(QStringLiteral("table.lock"), QStringLiteral("table.bin"));
        QVERIFY(!onto.ok);
        QCOMPARE(readAll(root_.filePath(QStringLiteral("table.bin"))), QByteArray(12345, 'x'));
        const ServerResult moved = session.Rename(QStringLiteral("table.lock"), QStringLiteral("table.old"));
        QVERIFY2(moved.ok, qPrintable(moved.error));
        QVERIFY(QFile::exists(root_.filePath(QStringLiteral("table.old"))));

        const ServerResult removed = session.Remove(QStringLiteral("table.old"));
        QVERIFY2(removed.ok, qPrintable(removed.error));
        QVERIFY(!QFile::exists(root_.filePath(QStringLiteral("table.old"))));
        QVERIFY(!session.Remove(QStringLiteral("table.old")).ok);

        // Names cannot climb out of the served folder.
        QVERIFY(!session.Stat(QStringLiteral("../") + QFileInfo(work_.path()).fileName()).has_value());

        session.Disconnect();
        const ServerResult after = session.Remove(QStringLiteral("table.bin"));
        QVERIFY(!after.ok);
        QVERIFY(QFile::exists(root_.filePath(QStringLiteral("table.bin"))));
    }

    // Against OpenSSH's sshd: a pin that names its key type gets that key whichever the server
    // would offer first (with all three, libssh2 alone takes ECDSA); a pin of a type the server
    // lacks is refused naming both types; a server with only an RSA key gets a message naming
    // the cause and the fix. The password is never sent when the key is refused.
    void hostKeyByTypeAgainstOpenSsh_data() {
        QTest::addColumn<QStringList>("serverKeys");
        QTest::addColumn<QString>("pinType");    // the pin's type prefix, empty for the bare form
        QTest::addColumn<QString>("pinKeyOf");   // whose fingerprint is pinned: "ed25519", "ecdsa", "other"
        QTest::addColumn<QStringList>("refusal"); // empty: connects
        const QStringList all{QStringLiteral("ed25519"), QStringLiteral("ecdsa"), QStringLiteral("rsa")};
        QTest::newRow("ed25519 pinned, all keys") << all << "ssh-ed25519" << "ed25519" << QStringList();
        QTest::newRow("ecdsa pinned, all keys") << all << "ecdsa-sha2-nistp256" << "ecdsa" << QStringList();
        QTest::newRow("bare pin of the preferred key")
            << QStringList{QStringLiteral("ed25519")} << "" << "ed25519" << QStringList();
        QTest::newRow("ed25519 pinned, other fingerprint")
            << all << "ssh-ed25519" << "other" << QStringList{"ssh-ed25519", "does not match"};
        QTest::newRow("type the server lacks")
            << QStringList{QStringLiteral("ed25519")} << "ecdsa-sha2-nistp256" << "other"
            << QStringList{"no ecdsa-sha2-nistp256 host key", "presents ssh-ed25519"};
        QTest::newRow("rsa only")
            << QStringList{QStringLiteral("rsa")} << "ssh-ed25519" << "other"
            << QStringList{"only an RSA host key", "rsa-sha2-256", "ssh-keygen -t ed25519", "ssh-ed25519 SHA256:"};
    }

    void hostKeyByTypeAgainstOpenSsh() {
        QFETCH(QStringList, serverKeys);
        QFETCH(QString, pinType);
        QFETCH(QString, pinKeyOf);
        QFETCH(QStringList, refusal);
        QString why;
        if (!SftpTestServer::OpenSshAvailable(&why))
            QSKIP(qPrintable(why));
        const auto root = SftpTestServer::NewRoot();
        SftpTestServer sshd;
        SftpTestServer::Options options;
        options.root = root->path();
        options.kind = SftpTestServer::Kind::OpenSsh;
        options.hostKeyTypes = serverKeys;
        QString error;
        QVERIFY2(sshd.Start(options, &error), qPrintable(error));
        const QString fingerprint = pinKeyOf == u"other" ? kOtherKey : sshd.FingerprintOf(pinKeyOf);
        QVERIFY(fingerprint.startsWith(QStringLiteral("SHA256:")));
        QVERIFY(sshd.WriteSettings(ini(), pinType.isEmpty() ? fingerprint : pinType + u' ' + fingerprint));

        SftpSession session;
        const QString message = connectMessage(session);
        if (refusal.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QVERIFY(session.IsConnected());
            QCOMPARE(session.ServerFingerprint(), fingerprint);
            QString statError;
            QVERIFY(!session.Stat(QStringLiteral("absent.bin"), &statError).has_value());
            QVERIFY2(statError.isEmpty(), qPrintable(statError));
        } else {
            QVERIFY(!session.IsConnected());
            for (const QString& part : refusal)
                QVERIFY2(message.contains(part), qPrintable(message));
            QVERIFY(!message.contains(sshd.Used().password));
        }
        session.Disconnect();
    }

    void fingerprintForm() {
        // OpenSSH's form: unpadded base64 of the SHA-256 digest.
        const QString f = OpenSshFingerprint(QByteArray(32, '\0'));
        QCOMPARE(f, QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
        QVERIFY(FingerprintMatches(f, f + QStringLiteral("=")));
        QVERIFY(!FingerprintMatches(f, kOtherKey));
        QVERIFY(!FingerprintMatches(f, QString()));
    }
};

QTEST_GUILESS_MAIN(TestSftpSession)
#include "tst_sftpsession.moc"
