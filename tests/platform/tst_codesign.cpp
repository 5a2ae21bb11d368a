// Signing the Windows program: scripts/sign with a throwaway certificate (tests/fixtures/
// codesign_cert.sh), its key in a file or on a SoftHSM token, timestamped by a local timestamp
// server; checked by `osslsigncode verify` and scripts/verify-signature with the throwaway CA as
// the only trust.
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

// status stays -1 when the process did not end within the time bound or did not exit normally, so
// -1 never means an exit code.
struct Run {
    int status = -1;
    QString output;
};

// Runs `program` to its end (bounded), with `env` added to this process's environment.
Run RunProcess(const QString& program, const QStringList& args, const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The signing variables of the surrounding environment are removed first, so a row sees only
    // the variables it lists and a developer's own signing setup cannot turn a failing row into a
    // passing one.
    for (const char* name : {"ZELVOR_SIGN_CERT", "ZELVOR_SIGN_KEY", "ZELVOR_SIGN_KEY_PASSWORD_FILE",
                             "ZELVOR_SIGN_TIMESTAMP_URL", "ZELVOR_SIGN_PKCS11_MODULE",
                             "ZELVOR_SIGN_VERIFY_CAFILE", "ZELVOR_SIGN_TIMESTAMP_CAFILE", "SOFTHSM2_CONF"})
        e.remove(QString::fromLatin1(name));
    for (const QString& pair : env)
        e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    // Merged channels put the scripts' error lines into output, where the tests look for the
    // "sign: " and "release: " prefixes.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run run;
    // Waits at most 120 s; a hung process is killed and reported by name, with status still -1.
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
    // Joins ZELVOR_SOURCE_DIR and the relative path; an unset variable gives a path from the root.
    return qEnvironmentVariable("ZELVOR_SOURCE_DIR") + QLatin1Char('/') + relative;
}

// A fresh throwaway CA, signer and timestamp authority in `folder`, with a token holding the
// signer's key when `token`.
bool MakeCertificate(const QString& folder, bool token) {
    QStringList args{folder};
    if (token)
        args << QStringLiteral("token");
    // codesign_cert.sh gets the folder and, for a token, a second argument "token".
    const Run run = RunProcess(Source(QStringLiteral("tests/fixtures/codesign_cert.sh")), args);
    // The script's output is printed only on failure, for diagnosis.
    if (run.status != 0)
        qWarning("%s", qPrintable(run.output));
    return run.status == 0;
}

QByteArray ReadWhole(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only ca.pem of the given folder is passed as CA file, so a signature from any other CA fails to
// verify.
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
    // Binding to port 0 gets a free loopback port, and getsockname reads which one; the socket
    // never listens, so connections are refused while the port stays reserved and cannot be taken
    // by another process. port_ stays 0 if any step fails, which signing checks.
    RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    // Closing the socket releases the reserved port.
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

// The local timestamp server (tests/fixtures/timestamp_server.py) with the throwaway TSA of `folder`.
class TimestampServer {
public:
    // Polls up to 100 times for 100 ms for a first line and takes everything after its first space
    // as the port, so a line "x 40123" gives 40123. The loop also stops once the process has
    // ended, leaving the port at 0, which initTestCase checks.
    explicit TimestampServer(const QString& folder) {
        // Only stderr is forwarded to the test's output; stdout stays readable for the port line.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("python3"),
                       {Source(QStringLiteral("tests/fixtures/timestamp_server.py")), folder});
        for (int i = 0; i < 100 && port_ == 0 && process_.state() != QProcess::NotRunning; ++i) {
            process_.waitForReadyRead(100);
            if (process_.canReadLine())
                port_ = QString::fromLatin1(process_.readLine())
                            .section(QLatin1Char(' '), 1)
                            .trimmed()
                            .toUShort();
        }
    }
    // Kills the server process and waits up to 5 s for it to end.
    ~TimestampServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    TimestampServer(const TimestampServer&) = delete;
    TimestampServer& operator=(const TimestampServer&) = delete;
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// PKCS#11 URIs of the throwaway token's objects (codesign_cert.sh ... token).
const QString tokenKey =
    QStringLiteral("pkcs11:token=Zelvor%20Test%20Token;object=Morvane%20Test%20Publisher;type=private");
// The same token object as tokenKey, addressed as its certificate instead of its private key.
const QString tokenCert =
    QStringLiteral("pkcs11:token=Zelvor%20Test%20Token;object=Morvane%20Test%20Publisher;type=cert");
// The module path is filled into rows through the {module} placeholder.
const QString softHsmModule = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");

} // namespace

class TestCodeSign : public QObject {
    Q_OBJECT

private:
    // Made once with a token; otherTrust_ is made without one and serves only as an unrelated CA.
    QTemporaryDir trust_;      // the throwaway certificate, TSA and token
    QTemporaryDir otherTrust_; // another CA, not the signer's
    // Recreated in init for each test and row, so every row signs a fresh copy in a folder of its
    // own.
    std::unique_ptr<QTemporaryDir> work_;
    // Null when ZELVOR_SIGN_TEST_PROGRAM is unset, since initTestCase then returns before creating
    // it.
    std::unique_ptr<TimestampServer> timestamps_;
    QString unsigned_;

    QString copyToSign() const { return work_->filePath(QStringLiteral("Setup.exe")); }

    // A row's variables with {trust}, {other}, {module} and {timestamps} filled in.
    QStringList variables(const QStringList& row, quint16 refusedPort = 0) const {
        QStringList env;
        // Each pair is taken by value, so the replacements change a copy and not the row's data;
        // {refused} becomes a URL on refusedPort, port 0 when none is given.
        for (QString pair : row)
            env << pair.replace(QStringLiteral("{trust}"), trust_.path())
                       .replace(QStringLiteral("{other}"), otherTrust_.path())
                       .replace(QStringLiteral("{module}"), softHsmModule)
                       .replace(QStringLiteral("{timestamps}"), timestamps_->url())
                       .replace(QStringLiteral("{refused}"),
                                QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort));
        return env;
    }

    Run sign(const QStringList& env) const {
        return RunProcess(Source(QStringLiteral("scripts/sign")), {copyToSign()}, env);
    }

    // "--timestamped" goes before the program path, so the script also requires a timestamp.
    Run verifySignature(const QStringList& env, bool timestamped) const {
        QStringList args{copyToSign()};
        if (timestamped)
            args.prepend(QStringLiteral("--timestamped"));
        return RunProcess(Source(QStringLiteral("scripts/verify-signature")), args, env);
    }

private slots:
    void initTestCase() {
        unsigned_ = qEnvironmentVariable("ZELVOR_SIGN_TEST_PROGRAM");
        // With no program to sign, no certificates or timestamp server are made.
        if (unsigned_.isEmpty())
            return; // builtProgramIsSigned needs no certificate of its own
        QVERIFY(QFile::exists(unsigned_));
        QVERIFY(trust_.isValid() && otherTrust_.isValid());
        // Only the signer's CA gets a token; the other CA serves only to be untrusted.
        QVERIFY(MakeCertificate(trust_.path(), true));
        QVERIFY(MakeCertificate(otherTrust_.path(), false));
        timestamps_ = std::make_unique<TimestampServer>(trust_.path());
        QVERIFY(timestamps_->port() != 0);
    }

    // Stops the timestamp server process at the end of the run rather than at the object's
    // destruction.
    void cleanupTestCase() { timestamps_.reset(); }

    void init() {
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_->isValid());
        if (!unsigned_.isEmpty())
            QVERIFY(QFile::copy(unsigned_, copyToSign()));
    }

    // scripts/sign with the variables of each row: a signed program verifies (with its timestamp
    // when one was asked for); after a failure the program is byte for byte what it was and no
    // signed copy is left beside it.
    void signing_data() {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<bool>("signs");
        QTest::addColumn<bool>("timestamped");
        const QString cert = QStringLiteral("ZELVOR_SIGN_CERT={trust}/cert.pem");
        const QString key = QStringLiteral("ZELVOR_SIGN_KEY={trust}/key.pem");
        const QString module = QStringLiteral("ZELVOR_SIGN_PKCS11_MODULE={module}");
        const QString pin = QStringLiteral("ZELVOR_SIGN_KEY_PASSWORD_FILE={trust}/token-pin.txt");
        const QString timestamps = QStringLiteral("ZELVOR_SIGN_TIMESTAMP_URL={timestamps}");
        const QString onToken = QStringLiteral("ZELVOR_SIGN_KEY=") + tokenKey;
        QTest::newRow("certificate and key") << QStringList{cert, key} << true << false;
        QTest::newRow("key under a password")
            << QStringList{cert, QStringLiteral("ZELVOR_SIGN_KEY={trust}/key-locked.pem"),
                           QStringLiteral("ZELVOR_SIGN_KEY_PASSWORD_FILE={trust}/key-password.txt")}
            << true << false;
        QTest::newRow("timestamped") << QStringList{cert, key, timestamps} << true << true;
        QTest::newRow("key on a token, timestamped")
            << QStringList{cert, onToken, module, pin, timestamps} << true << true;
        QTest::newRow("key and certificate on a token")
            << QStringList{QStringLiteral("ZELVOR_SIGN_CERT=") + tokenCert, onToken, module, pin} << true
            << false;
        // The key's password file is used as the PIN, which the token does not accept.
        QTest::newRow("token with a wrong PIN")
            << QStringList{cert, onToken, module,
                           QStringLiteral("ZELVOR_SIGN_KEY_PASSWORD_FILE={trust}/key-password.txt")}
            << false << false;
        QTest::newRow("token without its PIN") << QStringList{cert, onToken, module} << false << false;
        QTest::newRow("token without its module") << QStringList{cert, onToken, pin} << false << false;
        QTest::newRow("no certificate named") << QStringList{key} << false << false;
        QTest::newRow("no key named") << QStringList{cert} << false << false;
        QTest::newRow("certificate file missing")
            << QStringList{QStringLiteral("ZELVOR_SIGN_CERT={trust}/missing.pem"), key} << false << false;
        QTest::newRow("key of another certificate")
            << QStringList{cert, QStringLiteral("ZELVOR_SIGN_KEY={trust}/ca-key.pem")} << false << false;
        // {refused} is filled with the refusing port of the row, so the timestamp request is
        // refused at once instead of timing out.
        QTest::newRow("timestamp server unreachable")
            << QStringList{cert, key, QStringLiteral("ZELVOR_SIGN_TIMESTAMP_URL={refused}")} << false
            << false;
    }

    void signing() {
        QFETCH(QStringList, env);
        QFETCH(bool, signs);
        QFETCH(bool, timestamped);
        // A port of its own for each row; it must be non-zero for {refused} to be a usable URL.
        RefusingPort refusing;
        QVERIFY(refusing.port() != 0);
        env = variables(env, refusing.port());
        // SOFTHSM2_CONF is added to every row after the placeholders are filled, so the token is
        // found whenever a row names the module.
        env << QStringLiteral("SOFTHSM2_CONF=") + trust_.filePath(QStringLiteral("token/softhsm2.conf"));
        // The file's bytes before signing, for the checks of change and of no change.
        const QByteArray before = ReadWhole(copyToSign());

        const Run signing = sign(env);

        // Whether signing works or fails, the work folder must hold only Setup.exe: no temporary
        // or signed copy left beside it.
        QCOMPARE(QDir(work_->path()).entryList(QDir::Files), QStringList{QStringLiteral("Setup.exe")});
        if (signs) {
            QVERIFY2(signing.status == 0, qPrintable(signing.output));
            QVERIFY(ReadWhole(copyToSign()) != before);
            ExpectVerified(Verify(copyToSign(), trust_.path()));
            // Besides osslsigncode, the release's own check must accept the result, with the
            // timestamp required when the row asked for one.
            const Run check = verifySignature(
                variables({QStringLiteral("ZELVOR_SIGN_VERIFY_CAFILE={trust}/ca.pem")}), timestamped);
            QVERIFY2(check.status == 0, qPrintable(check.output));
        } else {
            QVERIFY2(signing.status != 0, qPrintable(signing.output));
            QVERIFY(signing.output.contains(QStringLiteral("sign: ")));
            // After a failure the program must be exactly what it was, and still not verify
            // against the signer's CA.
            QCOMPARE(ReadWhole(copyToSign()), before);
            QVERIFY(Verify(copyToSign(), trust_.path()).status != 0);
        }
    }

    // The release's check (scripts/verify-signature) refuses what it must: another trust, a changed
    // byte, a missing timestamp when one is required, a timestamp from an authority not trusted
    // (osslsigncode itself ends with success there).
    void verify_data() {
        QTest::addColumn<bool>("timestampAtSigning");
        QTest::addColumn<QStringList>("trust");
        QTest::addColumn<bool>("requireTimestamp");
        QTest::addColumn<bool>("changeByte");
        QTest::addColumn<bool>("verifies");
        const QString ours = QStringLiteral("ZELVOR_SIGN_VERIFY_CAFILE={trust}/ca.pem");
        const QString others = QStringLiteral("ZELVOR_SIGN_VERIFY_CAFILE={other}/ca.pem");
        // Each row: timestamp at signing, verify variables, --timestamped, byte changed, expected
        // result.
        QTest::newRow("the signer's CA") << false << QStringList{ours} << false << false << true;
        QTest::newRow("the signer's CA, timestamped") << true << QStringList{ours} << true << false << true;
        QTest::newRow("another CA") << false << QStringList{others} << false << false << false;
        QTest::newRow("a byte changed after signing") << false << QStringList{ours} << false << true << false;
        QTest::newRow("no timestamp where one is required")
            << false << QStringList{ours} << true << false << false;
        QTest::newRow("timestamp authority not trusted")
            << true << QStringList{ours, QStringLiteral("ZELVOR_SIGN_TIMESTAMP_CAFILE={other}/ca.pem")}
            << false << false << false;
    }

    void verify() {
        QFETCH(bool, timestampAtSigning);
        QFETCH(QStringList, trust);
        QFETCH(bool, requireTimestamp);
        QFETCH(bool, changeByte);
        QFETCH(bool, verifies);
        // Every row signs with the plain file key, adding a timestamp only for the rows that want
        // one.
        QStringList env{QStringLiteral("ZELVOR_SIGN_CERT={trust}/cert.pem"),
                        QStringLiteral("ZELVOR_SIGN_KEY={trust}/key.pem")};
        if (timestampAtSigning)
            env << QStringLiteral("ZELVOR_SIGN_TIMESTAMP_URL={timestamps}");
        const Run signing = sign(variables(env));
        QVERIFY2(signing.status == 0, qPrintable(signing.output));
        if (changeByte) {
            // A byte of the code, well inside the signed part of the file.
            QFile f(copyToSign());
            QVERIFY(f.open(QIODevice::ReadWrite));
            // A third of the way into the file; XOR with 0x5a changes every byte, so 0x00 becomes
            // 0x5a.
            QVERIFY(f.seek(f.size() / 3));
            char c = 0;
            QVERIFY(f.getChar(&c));
            // The second seek is needed because getChar moved the position one byte past the one
            // to change.
            QVERIFY(f.seek(f.size() / 3));
            QVERIFY(f.putChar(char(c ^ 0x5a)));
        }
        // trust holds the row's verify variables, filled in like those of signing.
        const Run check = verifySignature(variables(trust), requireTimestamp);
        // Success needs both exit status 0 and the script's own message; failure needs a non-zero
        // status and its "verify-signature: " prefix.
        if (verifies)
            QVERIFY2(check.status == 0 && check.output.contains(QStringLiteral("signature verified")),
                     qPrintable(check.output));
        else
            QVERIFY2(check.status != 0 && check.output.contains(QStringLiteral("verify-signature: ")),
                     qPrintable(check.output));
    }

    // scripts/release refuses before it builds anything when the artefact could not be a customer's:
    // no settings to embed, the settings of the repository, a signature without a timestamp.
    void releaseRefuses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("reason");
        const QStringList signing{QStringLiteral("ZELVOR_SIGN_CERT={trust}/cert.pem"),
                                  QStringLiteral("ZELVOR_SIGN_KEY={trust}/key.pem")};
        const QString settings = QStringLiteral("{trust}/settings.ini");
        // Each row gives the script arguments, its environment and a text the refusal must
        // contain.
        QTest::newRow("no settings file") << QStringList{} << signing << QStringLiteral("no settings file");
        QTest::newRow("settings file missing")
            << QStringList{QStringLiteral("--settings"), QStringLiteral("{trust}/missing.ini")} << signing
            << QStringLiteral("cannot read the settings file");
        QTest::newRow("settings of the repository")
            << QStringList{QStringLiteral("--settings"),
                           Source(QStringLiteral("tests/startup/embedded_settings.ini"))}
            << signing << QStringLiteral("is in the repository");
        QTest::newRow("no timestamp server") << QStringList{QStringLiteral("--settings"), settings} << signing
                                             << QStringLiteral("ZELVOR_SIGN_TIMESTAMP_URL is not set");
        QTest::newRow("no certificate")
            << QStringList{QStringLiteral("--settings"), settings}
            << QStringList{QStringLiteral("ZELVOR_SIGN_TIMESTAMP_URL={timestamps}")}
            << QStringLiteral("ZELVOR_SIGN_CERT is not set");
    }

    void releaseRefuses() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(QString, reason);
        // A minimal settings file in the trust folder, outside the repository, so the rows that
        // pass the settings checks reach the later refusals.
        QFile settings(trust_.filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[server]\nhost=127.0.0.1\n");
        settings.close();
        const QString build = work_->filePath(QStringLiteral("build"));
        QStringList filled;
        // Placeholders are filled in each argument on its own, so arguments keep their positions.
        for (const QString& arg : args)
            filled << variables({arg}).constFirst();
        const Run release =
            RunProcess(Source(QStringLiteral("scripts/release")),
                       filled + QStringList{QStringLiteral("--build-dir"), build}, variables(env));
        QVERIFY2(release.status != 0 && release.output.contains(QStringLiteral("release: ")) &&
                     release.output.contains(reason),
                 qPrintable(release.output));
        // The build folder must not exist: the refusal has to come before any building starts.
        QVERIFY(!QFileInfo::exists(build));
    }

    // The Windows build signs its program after the link when given a certificate.
    void builtProgramIsSigned() {
        // Needs no certificate of its own: the program and the folder of its trust come from the
        // environment, and initTestCase may have skipped all setup.
        const QString program = qEnvironmentVariable("ZELVOR_SIGNED_PROGRAM");
        const QString trust = qEnvironmentVariable("ZELVOR_SIGNED_TRUST");
        QVERIFY2(!program.isEmpty() && !trust.isEmpty(), "run by CTest as windows_program_signature");
        ExpectVerified(Verify(program, trust));
    }
};

// A test without widgets: it only starts processes and opens sockets.
QTEST_GUILESS_MAIN(TestCodeSign)
#include "tst_codesign.moc"
