/*
 * Starts and tears down a local SFTP server for tests, either a Python script or a real sshd, and
 * reads what the server recorded. Start always calls Stop first, then picks the kind and fills
 * port_ and fingerprint_, which WriteSettings later hands to the application through an INI file
 * and an environment variable. The sshd path creates a throwaway uid-0 account, host keys and a
 * config in a temporary folder, and Stop deletes that account and folder again. The Python path
 * reads a JSON line with port and fingerprint from the script's output. The query methods all
 * re-read the script's log files on each call, so they reflect the latest state on disk.
 */
#include "SftpTestServer.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QRandomGenerator>

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kStartTimeoutMs = 20000;
// Every sshd account of this fixture starts with this; the digits after it are the owning test
// process's id.
constexpr auto kAccountPrefix = QLatin1StringView("zelvorsftp");

// Each of the 24 characters is drawn from the system generator; the bound excludes the array's
// terminating NUL so it is never picked.
QString RandomPassword() {
    static constexpr char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    QString password;
    for (int i = 0; i < 24; ++i)
        password += QLatin1Char(kChars[QRandomGenerator::system()->bounded(int(sizeof kChars - 1))]);
    return password;
}

// Declared here, with its default argument, because RemoveStaleAccounts calls it before the later
// namespace block defines it.
bool RunQuietly(const QString& program, const QStringList& args, const QByteArray& input = {});

// Accounts left by a test process that ended without its clean-up (killed, crashed): its id is
// in the name, and no such process runs any more. A live process's accounts are left alone, as
// tests may run side by side.
void RemoveStaleAccounts() {
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(passwd.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString name = line.section(u':', 0, 0);
        if (!name.startsWith(kAccountPrefix))
            continue;
        bool ok = false;
        // For a name such as zelvorsftp1234x2 the text after the prefix is 1234x2 and the part
        // before the x gives pid 1234; a name that does not parse is removed too.
        const qint64 pid = name.mid(kAccountPrefix.size()).section(u'x', 0, 0).toLongLong(&ok);
        if (ok && pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            continue;
        RunQuietly(QStringLiteral("userdel"), {QStringLiteral("-f"), name});
    }
}
} // namespace

SftpTestServer::~SftpTestServer() {
    Stop();
}

QString SftpTestServer::ScriptPath() {
    // The environment variable overrides the folder fixed at build time.
    QString dir = qEnvironmentVariable("ZELVOR_FIXTURES");
    if (dir.isEmpty())
        dir = QStringLiteral(ZELVOR_FIXTURES_DIR);
    return dir + QStringLiteral("/sftp_server.py");
}

quint16 SftpTestServer::UnusedPort() {
    // Binding to port 0 lets the kernel choose a free port, which is read back and released at
    // once; 0 is returned if any step fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

SftpTestServer::Kind SftpTestServer::DefaultKind() {
    // Only the exact value openssh selects sshd; an unset or other value gives the Python server.
    return qEnvironmentVariable("ZELVOR_SFTP_SERVER") == u"openssh" ? Kind::OpenSsh : Kind::Python;
}

namespace {
// sshd accepts a chroot folder only when it and every folder above it belong to root and are
// writable by no one else.
bool FitForChroot(const QString& folder) {
    // Walks from the folder up to /, checking each level; a cdUp that fails counts as unfit.
    for (QDir dir(folder);; ) {
        const QFileInfo info(dir.absolutePath());
        if (info.ownerId() != 0 || (info.permissions() & (QFile::WriteGroup | QFile::WriteOther)))
            return false;
        if (dir.isRoot())
            return true;
        if (!dir.cdUp())
            return false;
    }
}
} // namespace

std::unique_ptr<QTemporaryDir> SftpTestServer::NewRoot() {
    // Below the test program's folder, unless a folder above it (a checkout under /tmp, say) would
    // make sshd refuse the chroot; then in a folder of root's own.
    QString base = QCoreApplication::applicationDirPath();
    // Without root the sshd server cannot run at all, so only root needs the check.
    if (::geteuid() == 0 && !FitForChroot(base))
        base = QStringLiteral("/var/lib/zelvor-sftp-tests");
    else
        base += QStringLiteral("/served");
    QDir().mkpath(base);
    // The base gets mode 0755, and QTemporaryDir adds a unique suffix in place of XXXXXX and
    // removes the folder when destroyed.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return std::make_unique<QTemporaryDir>(base + QStringLiteral("/root-XXXXXX"));
}

bool SftpTestServer::OpenSshAvailable(QString* why) {
    // The checks run in order and the first failure wins; an empty reason means available, and it
    // is written to why even then.
    QString reason;
    if (::geteuid() != 0)
        reason = QStringLiteral("the OpenSSH test server needs root");
    else if (!QFileInfo(QStringLiteral("/usr/sbin/sshd")).isExecutable())
        reason = QStringLiteral("no /usr/sbin/sshd");
    else if (QStandardPaths::findExecutable(QStringLiteral("useradd")).isEmpty())
        reason = QStringLiteral("no useradd");
    if (why)
        *why = reason;
    return reason.isEmpty();
}

QString SftpTestServer::FingerprintOf(const QString& type) const {
    if (!sshdDir_)
        return {};
    QProcess p;
    p.start(QStringLiteral("ssh-keygen"),
            {QStringLiteral("-lf"), sshdDir_->filePath(QStringLiteral("host_%1.pub").arg(type)),
             QStringLiteral("-E"), QStringLiteral("sha256")});
    if (!p.waitForFinished(10000))
        return {};
    // ssh-keygen prints size, fingerprint and comment separated by spaces, so field 1 is the
    // SHA256:... part; a timeout or a missing key file gives an empty string.
    return QString::fromLatin1(p.readAllStandardOutput()).section(u' ', 1, 1);
}

bool SftpTestServer::Start(const Options& options, QString* error) {
    // Stopping first ends any previous server and deletes its account before options_ is replaced.
    Stop();
    options_ = options;
    kind_ = options.kind.value_or(DefaultKind());
    return kind_ == Kind::OpenSsh ? StartOpenSsh(options, error) : StartPython(options, error);
}

namespace {
bool RunQuietly(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    if (!input.isEmpty())
        p.write(input);
    // Closing stdin lets a program that reads it, like chpasswd, see the end of input; success
    // needs a normal exit with code 0 within 20 seconds.
    p.closeWriteChannel();
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool Listening(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // A blocking connect succeeds only once something accepts on the port, which is how the
    // start-up loop knows sshd is ready.
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}
} // namespace

bool SftpTestServer::StartOpenSsh(const Options& options, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
            // The log is read before Stop, because Stop deletes sshdDir_ and the log with it.
            if (sshdDir_) {
                QFile log(sshdDir_->filePath(QStringLiteral("sshd.log")));
                if (log.open(QIODevice::ReadOnly))
                    *error += QLatin1Char(' ') + QString::fromLocal8Bit(log.readAll());
            }
        }
        Stop();
        return false;
    };
    QString why;
    if (!OpenSshAvailable(&why))
        return fail(why);
    // Holds the host keys, sshd_config, the pid file and sshd.log for this run.
    sshdDir_ = std::make_unique<QTemporaryDir>();
    QDir().mkpath(QStringLiteral("/run/sshd"));

    // A throwaway account named after this process, with a password of this run only, so the
    // uid-0 login it opens is useless outside this test and no run can reuse another's.
    RemoveStaleAccounts();
    // Counts starts within this process, so two starts by pid 1234 give zelvorsftp1234x1 and
    // zelvorsftp1234x2.
    static int counter = 0;
    account_ = QStringLiteral("%1%2x%3").arg(kAccountPrefix).arg(QCoreApplication::applicationPid()).arg(++counter);
    password_ = RandomPassword();
    // Settings written later must log in with this generated account, not the user passed in
    // options.
    options_.user = account_;
    options_.password = password_;
    // -o with -u 0 and -g 0 allows a second account with root's user and group id; -M creates no
    // home folder.
    if (!RunQuietly(QStringLiteral("useradd"), {QStringLiteral("-o"), QStringLiteral("-u"), QStringLiteral("0"),
                                                 QStringLiteral("-g"), QStringLiteral("0"), QStringLiteral("-M"),
                                                 QStringLiteral("-d"), QStringLiteral("/"), QStringLiteral("-s"),
                                                 QStringLiteral("/bin/sh"), account_})) {
        // Cleared so Stop does not try to delete an account that was never created.
        account_.clear();
        return fail(QStringLiteral("useradd failed"));
    }
    // chpasswd reads name:password lines from its input; on failure account_ stays set, so Stop
    // removes the account.
    if (!RunQuietly(QStringLiteral("chpasswd"), {}, (account_ + u':' + password_ + u'\n').toUtf8()))
        return fail(QStringLiteral("chpasswd failed"));

    QStringList hostKeys;
    for (const QString& type : options.hostKeyTypes) {
        const QString key = sshdDir_->filePath(QStringLiteral("host_") + type);
        // An empty -N gives keys without passphrase; each key becomes a HostKey line of the
        // config.
        if (!RunQuietly(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), type,
                                                       QStringLiteral("-N"), QString(), QStringLiteral("-f"), key}))
            return fail(QStringLiteral("ssh-keygen failed for ") + type);
        hostKeys << QStringLiteral("HostKey ") + key;
    }
    port_ = UnusedPort();
    const QString config = sshdDir_->filePath(QStringLiteral("sshd_config"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write the sshd configuration"));
        QString text = QStringLiteral("Port %1\nListenAddress 127.0.0.1\n").arg(port_);
        text += hostKeys.join(u'\n') + u'\n';
        text += QStringLiteral("PidFile %1\n").arg(sshdDir_->filePath(QStringLiteral("sshd.pid")));
        // Only password login for this one account on loopback, confined by ForceCommand and
        // ChrootDirectory to the SFTP subsystem in options.root; PermitRootLogin is needed because
        // the account's uid is 0.
        text += QStringLiteral("PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM no\n"
                               "PubkeyAuthentication no\nStrictModes no\nPermitRootLogin yes\n"
                               "AllowUsers %1\nSubsystem sftp internal-sftp\nForceCommand internal-sftp\n"
                               "ChrootDirectory %2\nMaxStartups 200\nMaxSessions 50\nLogLevel ERROR\n")
                    .arg(account_, options.root);
        f.write(text.toUtf8());
    }
    process_ = std::make_unique<QProcess>();
    process_->setStandardErrorFile(sshdDir_->filePath(QStringLiteral("sshd.log")));
    // -D keeps sshd in the foreground so QProcess can track and stop it, and -e sends its log to
    // stderr, which goes to sshd.log.
    process_->start(QStringLiteral("/usr/sbin/sshd"),
                    {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
    if (!process_->waitForStarted(kStartTimeoutMs))
        return fail(QStringLiteral("sshd did not start:"));
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Polls every 50 ms until the port accepts, giving up after 20 seconds or as soon as sshd
    // exits.
    while (!Listening(port_)) {
        if (deadline.hasExpired() || process_->state() != QProcess::Running)
            return fail(QStringLiteral("sshd did not listen:"));
        QThread::msleep(50);
    }
    // Uses the first key type; with no types the file name is host_.pub, no fingerprint comes back
    // and start fails.
    fingerprint_ = FingerprintOf(options.hostKeyTypes.value(0));
    if (!fingerprint_.startsWith(QStringLiteral("SHA256:")))
        return fail(QStringLiteral("no fingerprint of the sshd host key"));
    return true;
}

bool SftpTestServer::StartPython(const Options& options, QString* error) {
    QStringList args{ScriptPath(),
                     QStringLiteral("--root"),
                     options.root,
                     QStringLiteral("--user"),
                     options.user,
                     QStringLiteral("--password"),
                     options.password,
                     QStringLiteral("--auth-log"),
                     logDir_.filePath(QStringLiteral("auth.log")),
                     QStringLiteral("--served-log"),
                     logDir_.filePath(QStringLiteral("served.json"))};
    if (!options.hostKeyFile.isEmpty())
        args << QStringLiteral("--host-key") << options.hostKeyFile;
    args << options.extraArgs;
    // Removing the old tally keeps counts of an earlier run out of ServedBytes, Drops and the
    // other readers.
    QFile::remove(logDir_.filePath(QStringLiteral("served.json"))); // the tally is per server run

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(QStringLiteral("/usr/bin/python3"), args);
    // Defined after process_ exists because it appends the script's stderr.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why + QStringLiteral(" ") + QString::fromLocal8Bit(process_->readAllStandardError());
        Stop();
        return false;
    };
    if (!process_->waitForStarted(kStartTimeoutMs))
        return fail(QStringLiteral("The test SFTP server did not start:"));

    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!process_->canReadLine()) {
        if (deadline.hasExpired() || process_->state() != QProcess::Running)
            return fail(QStringLiteral("The test SFTP server did not report its port:"));
        // Waits at most the time left, but never less than 1 ms; the loop re-checks the deadline
        // and whether the script still runs.
        process_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QJsonObject info = QJsonDocument::fromJson(process_->readLine()).object();
    // A missing or non-numeric port reads as 0 and fails below.
    port_ = quint16(info.value(QStringLiteral("port")).toInt());
    fingerprint_ = info.value(QStringLiteral("fingerprint")).toString();
    if (port_ == 0 || !fingerprint_.startsWith(QStringLiteral("SHA256:")))
        return fail(QStringLiteral("The test SFTP server reported no port:"));
    return true;
}

void SftpTestServer::Stop() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        // Asks politely first and kills only if the process has not ended within 5 seconds.
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    // With nothing running, Stop only clears these fields, so the destructor and Start can call it
    // repeatedly.
    process_.reset();
    port_ = 0;
    if (!account_.isEmpty()) {
        // Forced: the account shares root's user id, so it always looks busy.
        RunQuietly(QStringLiteral("userdel"), {QStringLiteral("-f"), account_});
        account_.clear();
    }
    // Destroying the QTemporaryDir removes the keys, config and log.
    sshdDir_.reset();
}

void SftpTestServer::DropConnections() {
    // Only the Python script is signalled; with sshd, or no running process, nothing happens.
    if (kind_ == Kind::Python && process_ && process_->state() == QProcess::Running)
        ::kill(pid_t(process_->processId()), SIGUSR1);
}

QStringList SftpTestServer::AuthLog() const {
    QFile f(logDir_.filePath(QStringLiteral("auth.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Empty lines are dropped; a missing log gives an empty list.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

namespace {
QJsonObject ServedLog(const QString& path) {
    QFile f(path);
    // An unreadable or malformed file gives an empty object, so every reader below falls back to 0
    // or an empty string.
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}
} // namespace

qint64 SftpTestServer::ServedBytes(const QString& name) const {
    // A name the server never recorded reads as 0.
    return ServedLog(logDir_.filePath(QStringLiteral("served.json")))
        .value(QStringLiteral("served"))
        .toObject()
        .value(name)
        .toInteger();
}

int SftpTestServer::Drops() const {
    return ServedLog(logDir_.filePath(QStringLiteral("served.json"))).value(QStringLiteral("drops")).toInt();
}

int SftpTestServer::Fsyncs(const QString& prefix) const {
    const QJsonObject fsyncs =
        ServedLog(logDir_.filePath(QStringLiteral("served.json"))).value(QStringLiteral("fsyncs")).toObject();
    int n = 0;
    // Sums the counts of every key starting with the prefix; keys a/1 with 2 and a/2 with 3 give 5
    // for prefix a/, and an empty prefix sums all.
    for (auto it = fsyncs.begin(); it != fsyncs.end(); ++it)
        n += it.key().startsWith(prefix) ? it.value().toInt() : 0;
    return n;
}

QString SftpTestServer::Compression(const QString& prefix) const {
    const QJsonObject opened = ServedLog(logDir_.filePath(QStringLiteral("served.json")))
                                   .value(QStringLiteral("compression"))
                                   .toObject();
    // Returns the value of the first matching key in the object's key order.
    for (auto it = opened.begin(); it != opened.end(); ++it)
        if (it.key().startsWith(prefix))
            return it.value().toString();
    return {};
}

QString SftpTestServer::LateCall() const {
    return ServedLog(logDir_.filePath(QStringLiteral("served.json")))
        .value(QStringLiteral("late"))
        .toString();
}

bool SftpTestServer::WriteSettings(const QString& iniPath, std::optional<QString> pinnedKey,
                                   std::optional<QString> password) const {
    {
        // Scoped so the QSettings object is gone before the application reloads the file; sync and
        // status catch a failed write.
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.setValue(QStringLiteral("server/host"), QStringLiteral("127.0.0.1"));
        ini.setValue(QStringLiteral("server/port"), port_);
        ini.setValue(QStringLiteral("server/user"), options_.user);
        // A given password or key replaces the real one, letting tests try wrong credentials or a
        // wrong pinned fingerprint.
        ini.setValue(QStringLiteral("server/password"), password.value_or(options_.password));
        ini.setValue(QStringLiteral("server/hostKeySha256"), pinnedKey.value_or(fingerprint_));
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    // The variable points the application's settings at this file, and the reload makes it take
    // effect in this process.
    qputenv("ZELVOR_SETUP_SETTINGS", iniPath.toLocal8Bit());
    ReloadAppSettings();
    return true;
}
