// Signing the Windows program: scripts/sign with a throwaway certificate (tests/fixtures/
// codesign_cert.sh), checked by `osslsigncode verify` with the throwaway CA as the only trust.
//   ZELVOR_SIGN_TEST_PROGRAM  a Windows program to sign copies of (signing, verify)
//   ZELVOR_SIGNED_PROGRAM, ZELVOR_SIGNED_TRUST  the Windows build's program, signed by its build
//                             step, and the folder of the certificate it was signed with
//                             (builtProgramIsSigned)
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Run {
    int status = -1;
    QString output;
};

// Runs `program` to its end (bounded), with `env` added to this process's environment.
Run RunProcess(const QString& program, const QStringList& args, const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ZELVOR_SIGN_CERT", "ZELVOR_SIGN_KEY", "ZELVOR_SIGN_KEY_PASSWORD_FILE",
                             "ZELVOR_SIGN_TIMESTAMP_URL"})
        e.remove(QString::fromLatin1(name));
    for (const QString& pair : env)
        e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        run.output = QStringLiteral("did not end: ") + program;
        return run;
    }
    run.output = QString::fromLocal8Bit(p.readAll());
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

QString Source(const QString& relative) {
    return qEnvironmentVariable("ZELVOR_SOURCE_DIR") + QLatin1Char('/') + relative;
}

// A fresh throwaway CA and signer in `folder`.
bool MakeCertificate(const QString& folder) {
    const Run run = RunProcess(Source(QStringLiteral("tests/fixtures/codesign_cert.sh")), {folder});
    if (run.status != 0)
        qWarning("%s", qPrintable(run.output));
    return run.status == 0;
}

QByteArray ReadWhole(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Run Verify(const QString& program, const QString& trustFolder) {
    return RunProcess(QStringLiteral("osslsigncode"),
                      {QStringLiteral("verify"), QStringLiteral("-CAfile"),
                       trustFolder + QStringLiteral("/ca.pem"), QStringLiteral("-in"), program});
}

// What a good signature of ours shows: the test publisher and the program's name.
void ExpectVerified(const Run& verify) {
    QVERIFY2(verify.status == 0, qPrintable(verify.output));
    QVERIFY(verify.output.contains(QStringLiteral("Signature verification: ok")));
    QVERIFY(verify.output.contains(QStringLiteral("Subject: /CN=Morvane Test Publisher/O=Morvane")));
    QVERIFY(verify.output.contains(QStringLiteral("Text description: Morvane Cloud Zelvor Setup")));
}

// A loopback port held bound but not listening, so a connection there is refused.
class RefusingPort {
public:
    RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return port_; }

private:
    int fd_;
    quint16 port_ = 0;
};

} // namespace

class TestCodeSign : public QObject {
    Q_OBJECT

private:
    QTemporaryDir trust_;      // the throwaway certificate
    QTemporaryDir otherTrust_; // another CA, not the signer's
    std::unique_ptr<QTemporaryDir> work_;
    QString unsigned_;

    QString copyToSign() const { return work_->filePath(QStringLiteral("Setup.exe")); }

private slots:
    void initTestCase() {
        unsigned_ = qEnvironmentVariable("ZELVOR_SIGN_TEST_PROGRAM");
        if (unsigned_.isEmpty())
            return; // builtProgramIsSigned needs no certificate of its own
        QVERIFY(QFile::exists(unsigned_));
        QVERIFY(trust_.isValid() && otherTrust_.isValid());
        QVERIFY(MakeCertificate(trust_.path()));
        QVERIFY(MakeCertificate(otherTrust_.path()));
    }

    void init() {
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_->isValid());
        if (!unsigned_.isEmpty())
            QVERIFY(QFile::copy(unsigned_, copyToSign()));
    }

    // scripts/sign with the variables of each row: a signed program verifies; after a failure the
    // program is byte for byte what it was and no signed copy is left beside it.
    void signing_data() {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<bool>("unreachableTimestamp");
        QTest::addColumn<bool>("signs");
        QTest::newRow("certificate and key") << "cert.pem"
                                             << "key.pem" << false << false << true;
        QTest::newRow("key under a password") << "cert.pem"
                                              << "key-locked.pem" << true << false << true;
        QTest::newRow("no certificate named") << ""
                                              << "key.pem" << false << false << false;
        QTest::newRow("no key named") << "cert.pem"
                                      << "" << false << false << false;
        QTest::newRow("certificate file missing") << "missing.pem"
                                                  << "key.pem" << false << false << false;
        QTest::newRow("key of another certificate") << "cert.pem"
                                                    << "ca-key.pem" << false << false << false;
        QTest::newRow("timestamp server unreachable") << "cert.pem"
                                                      << "key.pem" << false << true << false;
    }

    void signing() {
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(bool, withPassword);
        QFETCH(bool, unreachableTimestamp);
        QFETCH(bool, signs);
        const auto file = [this](const QString& name) {
            return name.isEmpty() ? name : trust_.filePath(name);
        };
        QStringList env{QStringLiteral("ZELVOR_SIGN_CERT=") + file(cert),
                        QStringLiteral("ZELVOR_SIGN_KEY=") + file(key)};
        if (withPassword)
            env << QStringLiteral("ZELVOR_SIGN_KEY_PASSWORD_FILE=") +
                       file(QStringLiteral("key-password.txt"));
        std::optional<RefusingPort> refusing;
        if (unreachableTimestamp) {
            refusing.emplace();
            QVERIFY(refusing->port() != 0);
            env << QStringLiteral("ZELVOR_SIGN_TIMESTAMP_URL=http://127.0.0.1:%1/").arg(refusing->port());
        }
        const QByteArray before = ReadWhole(copyToSign());

        const Run sign = RunProcess(Source(QStringLiteral("scripts/sign")), {copyToSign()}, env);

        QCOMPARE(QDir(work_->path()).entryList(QDir::Files), QStringList{QStringLiteral("Setup.exe")});
        if (signs) {
            QVERIFY2(sign.status == 0, qPrintable(sign.output));
            QVERIFY(ReadWhole(copyToSign()) != before);
            ExpectVerified(Verify(copyToSign(), trust_.path()));
        } else {
            QVERIFY2(sign.status != 0, qPrintable(sign.output));
            QVERIFY(sign.output.contains(QStringLiteral("sign: ")));
            QCOMPARE(ReadWhole(copyToSign()), before);
            QVERIFY(Verify(copyToSign(), trust_.path()).status != 0);
        }
    }

    // The check itself refuses what it must: another trust, a changed byte.
    void verify_data() {
        QTest::addColumn<bool>("otherTrust");
        QTest::addColumn<bool>("changeByte");
        QTest::addColumn<bool>("verifies");
        QTest::newRow("the signer's CA") << false << false << true;
        QTest::newRow("another CA") << true << false << false;
        QTest::newRow("a byte changed after signing") << false << true << false;
    }

    void verify() {
        QFETCH(bool, otherTrust);
        QFETCH(bool, changeByte);
        QFETCH(bool, verifies);
        const Run sign =
            RunProcess(Source(QStringLiteral("scripts/sign")), {copyToSign()},
                       {QStringLiteral("ZELVOR_SIGN_CERT=") + trust_.filePath(QStringLiteral("cert.pem")),
                        QStringLiteral("ZELVOR_SIGN_KEY=") + trust_.filePath(QStringLiteral("key.pem"))});
        QVERIFY2(sign.status == 0, qPrintable(sign.output));
        if (changeByte) {
            // A byte of the code, well inside the signed part of the file.
            QFile f(copyToSign());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(f.size() / 3));
            char c = 0;
            QVERIFY(f.getChar(&c));
            QVERIFY(f.seek(f.size() / 3));
            QVERIFY(f.putChar(char(c ^ 0x5a)));
        }
        const Run check = Verify(copyToSign(), otherTrust ? otherTrust_.path() : trust_.path());
        if (verifies)
            ExpectVerified(check);
        else
            QVERIFY2(check.status != 0, qPrintable(check.output));
    }

    // The Windows build signs its program after the link when given a certificate.
    void builtProgramIsSigned() {
        const QString program = qEnvironmentVariable("ZELVOR_SIGNED_PROGRAM");
        const QString trust = qEnvironmentVariable("ZELVOR_SIGNED_TRUST");
        QVERIFY2(!program.isEmpty() && !trust.isEmpty(), "run by CTest as windows_program_signature");
        ExpectVerified(Verify(program, trust));
    }
};

QTEST_GUILESS_MAIN(TestCodeSign)
#include "tst_codesign.moc"
