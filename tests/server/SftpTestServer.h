#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Runs a real SFTP server on a free loopback port for one test, and points the program's settings
// at it: tests/fixtures/sftp_server.py (python3-asyncssh, with fault switches), or a private
// OpenSSH sshd (internal-sftp, password login, chrooted to the test's folder). Which one a test
// gets by default is chosen by ZELVOR_SFTP_SERVER ("openssh", else the Python server), so one
// test program runs against both.
//
// sshd needs root: it checks the chroot folder's owners, and its throwaway account (made and
// removed here) shares root's user id, so the files a test writes for the server, readable by
// their owner only like every file the program writes, are the account's own as they would be
// on a real server. The account's password is random per start; accounts a killed test process
// left behind are removed at the next start. Used() then holds the account's name and password.
// Its folders come from NewRoot(), below the test program's own folder, or below
// /var/lib/zelvor-sftp-tests when a folder above that one is writable by others (a checkout under
// /tmp): sshd refuses a chroot whose parents are.
class SftpTestServer {
public:
    enum class Kind { Python, OpenSsh };
    struct Options {
        QString root; // folder the client sees; required
        QString user = QStringLiteral("zelvortest");
        QString password = QStringLiteral("T3st-pass!");
        QStringList extraArgs; // fault switches, e.g. {"--drop-after", "100000"}
        QString hostKeyFile;   // keeps the host key across runs when set (Python)
        std::optional<Kind> kind; // default: DefaultKind()
        // OpenSSH: the host key types it serves ("ed25519", "ecdsa", "rsa"), in its order.
        QStringList hostKeyTypes{QStringLiteral("ed25519")};
    };

    SftpTestServer() = default;
    ~SftpTestServer();
    SftpTestServer(const SftpTestServer&) = delete;
    SftpTestServer& operator=(const SftpTestServer&) = delete;

    // Starts the server and waits (bounded) for its port and fingerprint. False with a message
    // when it did not come up.
    bool Start(const Options& options, QString* error = nullptr);
    void Stop();

    quint16 Port() const { return port_; }
    // "SHA256:..." of the key a client that states no preference gets (OpenSSH: the first type).
    QString Fingerprint() const { return fingerprint_; }
    // OpenSSH: "SHA256:..." of the server's key of a type ("ed25519", "ecdsa", "rsa").
    QString FingerprintOf(const QString& type) const;
    Kind Running() const { return kind_; }

    static Kind DefaultKind();
    // A new empty folder the server can serve (chroot-safe for sshd).
    static std::unique_ptr<QTemporaryDir> NewRoot();
    // Whether this machine can run the OpenSSH variant (root, /usr/sbin/sshd, useradd).
    static bool OpenSshAvailable(QString* why = nullptr);
    const Options& Used() const { return options_; }
    // Drops every open connection (the server keeps listening), as a lost line would. Python only.
    void DropConnections();
    // One line per password attempt: "password <user> accepted|refused".
    QStringList AuthLog() const;
    // Python: bytes read out of the file name for clients so far, over all connections; and the
    // connections dropped by --drop-after.
    qint64 ServedBytes(const QString& name) const;
    int Drops() const;
    // Python: fsync requests (refused ones included) for the files whose names start with prefix.
    int Fsyncs(const QString& prefix) const;
    // Python: the compression ("none", "zlib@openssh.com", ...) of the connection over which the
    // file last opened whose name starts with prefix was opened; empty when none was.
    QString Compression(const QString& prefix) const;
    // Python: what became of the call --late-call held: "" (none held yet), "held", "dropped" (its
    // connection was reset), "due", "carried out" or "refused".
    QString LateCall() const;

    // Writes the [server] section of iniPath (other sections are kept), sets ZELVOR_SETUP_SETTINGS
    // to it and reloads the settings. pinnedKey replaces the server's fingerprint, password the
    // right password, when given.
    bool WriteSettings(const QString& iniPath, std::optional<QString> pinnedKey = std::nullopt,
                       std::optional<QString> password = std::nullopt) const;

    // The fixture script: $ZELVOR_FIXTURES/sftp_server.py, else the source tree's copy.
    static QString ScriptPath();
    // A loopback port that nothing listens on (bound, then released).
    static quint16 UnusedPort();

private:
    bool StartPython(const Options& options, QString* error);
    bool StartOpenSsh(const Options& options, QString* error);

    Options options_;
    Kind kind_ = Kind::Python;
    QString account_; // OpenSSH's throwaway account
    QString password_;
    std::unique_ptr<QTemporaryDir> sshdDir_;
    std::unique_ptr<QProcess> process_;
    QTemporaryDir logDir_;
    quint16 port_ = 0;
    QString fingerprint_;
};
