#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QThread;
class SftpWorker;

// A failure of the server session: the message is readable and carries no secret.
class ServerError : public std::runtime_error {
public:
    explicit ServerError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Result of a small server operation (stat, exclusive create, remove, rename).
struct ServerResult {
    bool ok = false;
    QString error; // readable message when !ok
    explicit operator bool() const { return ok; }
};

struct RemoteEntry {
    QString name;
    qint64 size = -1;
    qint64 modified = 0;
};

struct RemoteFileInfo {
    qint64 size = -1;    // -1 when the server did not report it
    qint64 modified = 0; // seconds since the epoch, 0 when unknown
};

// The SSH connection and SFTP session with the subscription server. Lives on the user-interface
// thread; all libssh2 work runs on a worker thread that owns the socket and the session.
// Host, port, user, password and the pinned host key come from AppSettings().server.
class SftpSession : public QObject {
    Q_OBJECT
public:
    explicit SftpSession(QObject* parent = nullptr);
    ~SftpSession() override;

    // Opens TCP (30 s connect timeout), handshakes, checks the host key's SHA-256 fingerprint
    // against the pinned one before the password is sent, logs in and opens SFTP. Keeps window
    // painting alive while it works (user input is held back). Throws ServerError on failure.
    void Connect();
    // Closes SFTP, then SSH. Safe when not connected.
    void Disconnect();
    bool IsConnected() const;

    // "SHA256:<base64>" of the host key seen by the last handshake (empty before one).
    QString ServerFingerprint() const;

    // Time-out of blocking libssh2 calls and of a transfer without progress, in milliseconds
    // (default 30000). Tests shorten it.
    void SetTimeout(int milliseconds);
    int Timeout() const;
    // Seconds between SSH keepalives while idle (default 20; 0 switches them off).
    void SetKeepaliveInterval(int seconds);
    // Bytes asked of libssh2 per read or write call (default 2 MiB; it pipelines them).
    void SetChunkSize(int bytes);
    // Asks the server for SSH compression (zlib, after the login) from the next Connect on; off by
    // default, on for the table's session (TableSession()): bench/README.md has the figures.
    void SetCompression(bool on);
    // Takes the time-out, chunk size, resume pause and keepalive interval of other (a second session
    // to the same server behaves as the first).
    void TakeSettingsOf(const SftpSession& other);
    // Pause before a resumed download opens a dropped connection again, doubled before each
    // further reopen (default 1000 ms). Tests shorten or lengthen it.
    void SetResumePause(int milliseconds);

    // Small blocking operations for the table code. They run on the worker and pump events
    // (without user input) while waiting; a dead session is reopened once first. A rename, removal
    // or exclusive create whose reply was lost is not repeated blindly: what the reopened session
    // finds on the server decides (SftpRetry.h); an exclusive create that finds its own content
    // there (a lock with this run's id) succeeded.
    // No value when the file is missing (error left empty) or the look-up failed (error set).
    std::optional<RemoteFileInfo> Stat(const QString& remote, QString* error = nullptr);
    // Creates remote exclusively (fails when it exists) with the given content; for a lock file.
    ServerResult CreateExclusive(const QString& remote, const QByteArray& content = {});
    // Creates or replaces remote with content (a small file: lock heartbeats).
    ServerResult WriteSmall(const QString& remote, const QByteArray& content);
    // The same, written to the server's disk before the reply: on the journaling file systems
    // servers use, that commits the renames made before it too.
    ServerResult WriteDurable(const QString& remote, const QByteArray& content);
    // Reads at most maxBytes of remote. *missing tells a file that is not there from a failure.
    ServerResult ReadSmall(const QString& remote, qint64 maxBytes, QByteArray* content,
                           bool* missing = nullptr);
    // The regular files of the account's initial folder.
    ServerResult List(QList<RemoteEntry>* entries);
    ServerResult Remove(const QString& remote);
    // Fails when newName exists (SFTP version 3 semantics, as OpenSSH's server).
    ServerResult Rename(const QString& oldName, const QString& newName);
    // Whether the server's rename fails onto an existing name, as Rename above needs: asked once
    // per connection by renaming probe onto target, two names of the caller's own (written, then
    // removed again). No value, with *error, when it could not be told.
    std::optional<bool> RenameKeepsTarget(const QString& probe, const QString& target,
                                          QString* error = nullptr);

    // A small file the worker rewrites between chunks of the transfers that follow, everyMs apart
    // (the table lock's heartbeat); an empty name ends it.
    void SetTransferBeat(const QString& remote, const QByteArray& content, int everyMs);

    // Transfers used by the wait routines of SftpTransfers.h: start one, return at once. The
    // outcome arrives as OperSuccess/OperError on this thread. Throws ServerError when not
    // connected or when a transfer is already running. Returns the transfer's id. A resumed
    // download survives a few dropped connections: it goes on at the byte reached.
    quint64 StartDownload(const QString& remote, const QString& local, bool resume = false);
    quint64 StartUpload(const QString& local, const QString& remote);
    // Asks the running transfer to stop (within one chunk); its outcome is then a failure.
    void CancelTransfer();
    bool TransferRunning() const;
    // Bytes moved and total (-1 when unknown) of the running or last transfer.
    qint64 TransferDone() const;
    qint64 TransferTotal() const;
    // True when the last download failed because the server had no such file when it was opened
    // (a file renamed into place just after that is there by now).
    bool TransferFoundNoFile() const;
    // Milliseconds since the running transfer last moved data (or started).
    qint64 MillisecondsSinceProgress() const;
    // Cuts the socket from this thread: the worker's blocking call fails at once.
    void ShutdownSocket();
    // Cuts the socket when the running transfer has made no progress for the time-out; the wait
    // routines call it every pause so a stalled server cannot hold the worker.
    void CheckStall();

signals:
    // Emitted on this thread after OperSuccess/OperError of a transfer has run.
    void transferFinished(quint64 id, bool ok);

private:
    quint64 StartTransfer(std::function<ServerResult(SftpWorker*)> work);
    void Finish(quint64 id, bool ok, const QString& error);
    friend SftpSession& TableSession();

    struct Private;
    std::unique_ptr<Private> d;
};

// The process's session with the subscription server, created on first use and owned by the
// application object.
SftpSession& ServerSession();

// The session for the subscription table's transfers: with the setting server/compressTable (on by
// default) a second session that asks for zlib compression, opened on first use with
// ServerSession()'s time-outs (the table shrinks about sixfold, which is what lets a slow uplink
// send a large one within the lock's stale time; the package, already deflated, stays on the
// uncompressed session). Connecting or disconnecting ServerSession() closes it. ServerSession()
// itself when the setting is off, when ServerSession() is not connected, or when the second
// session cannot be opened (logged), so the table never fails for want of it.
SftpSession& TableSession();
