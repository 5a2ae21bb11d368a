#pragma once

#include "SftpLibrary.h"
#include "SftpSession.h"
#include "SftpShared.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>

struct ServerAccount {
    QString host;
    int port = 50001;
    QString user;
    QString password;
    QString pinnedKey;
};

// Owns the socket, the SSH session and the SFTP session; lives on the session's worker thread
// and is only called there. All calls block (libssh2 in blocking mode with a time-out).
class SftpWorker : public QObject {
    Q_OBJECT
public:
    explicit SftpWorker(SftpShared& shared);
    ~SftpWorker() override;

    // Empty on success, else a readable message; on failure nothing stays open. A connection that
    // breaks after TCP connected (handshake, login, SFTP start; not a refusal) is tried once more.
    QString Open(const ServerAccount& account);
    void Close();
    void SetKeepalive(int seconds);

    // With resume, a connection lost under the download is opened again and the download goes on
    // at the byte reached (a few times, with growing pauses).
    // Without resume (and for an upload), a transfer whose connection was lost under it is done
    // once more from its start over a new connection.
    ServerResult Download(const QString& remote, const QString& local, bool resume = false);
    ServerResult Upload(const QString& local, const QString& remote);
    std::optional<RemoteFileInfo> Stat(const QString& remote, QString* error);
    // Writes a small file in one call; exclusive fails when it exists, else it is replaced.
    // durable has the server write it to its disk before the reply (fsync@openssh.com).
    ServerResult WriteSmall(const QString& remote, const QByteArray& content, bool exclusive,
                            bool durable = false);
    ServerResult ReadSmall(const QString& remote, qint64 maxBytes, QByteArray* content, bool* missing);
    ServerResult List(QList<RemoteEntry>* entries);
    ServerResult Remove(const QString& remote);
    ServerResult Rename(const QString& oldName, const QString& newName);
    // Whether a rename onto an existing name fails on this server, as SFTP version 3 has it: tried
    // once per connection by writing probe and target and renaming probe onto target (both removed
    // again). No value, with *error, when it could not be told.
    std::optional<bool> RenameKeepsTarget(const QString& probe, const QString& target, QString* error);

private:
    ServerResult DownloadOnce(const QString& remote, const QString& local, bool resume);
    ServerResult UploadOnce(const QString& local, const QString& remote);
    template <class Transfer> ServerResult OnceMoreIfLost(const QString& what, Transfer transfer);
    // One connection attempt; *lineFault tells a broken connection from a refusal.
    QString OpenOnce(const ServerAccount& account, bool* lineFault);
    // Opens the session again when it is gone (once); empty or an error message.
    QString EnsureOpen();
    // How often a session that died under an operation is opened again: `times` reopens, the
    // first after pauseMs and each further one after twice the pause before it; a pause ends the
    // operation when stop is set.
    struct Reopen {
        int times;
        int pauseMs;
        const std::atomic<bool>* stop;
    };
    static constexpr Reopen kReopenOnce{1, 0, nullptr};
    // Runs op against the session; when it fails because the session died, reopens (once, at
    // once, by default) and runs it again. op returns true on success and sets *error otherwise.
    // A call that is not safe to repeat gives judge: asked on the reopened session, it tells from
    // what is on the server whether the call took effect before its reply was lost (SftpRetry.h).
    template <class Op, class Judge = std::nullptr_t>
    ServerResult WithSession(Op op, Judge judge = nullptr, Reopen reopen = kReopenOnce);
    // False when stop was set before the pause ended.
    bool PauseBeforeReopen(int milliseconds, const std::atomic<bool>* stop);
    struct Fetch;
    // Opens the remote file of a download and places it at the bytes already copied (none when
    // the file is not the one they came from).
    bool OpenForRead(Fetch& fetch, QString* error);
    // Copies the rest of the file into the local copy and closes the remote file.
    bool ReadRest(Fetch& fetch, QString* error);
    // On the open session: whether path is there (no value when that cannot be told), and a read
    // of a small file.
    std::optional<bool> IsThere(const QByteArray& path);
    bool ReadOpen(const QByteArray& path, const QString& remote, qint64 maxBytes, QByteArray* content,
                  bool* missing, QString* error);
    // Writes a small file in one go on the open session; a dead session's socket is cut, nothing
    // closed.
    bool WriteOpen(const QByteArray& path, const QString& remote, const QByteArray& content, bool exclusive,
                   QString* error, bool durable = false);
    // Between chunks of a transfer: rewrites the file SftpShared::SetBeat names when it is due.
    void BeatIfDue();
    // Has the server write an uploaded file to its disk (fsync@openssh.com); a server without the
    // extension is remembered for the session and skipped.
    bool Flush(SftpHandlePtr& handle, const QString& remote, QString* error);
    bool SessionDead() const;
    void DropBroken();
    // Cuts a dead session's socket, then frees the handle and the session without waiting.
    void DropBroken(SftpHandlePtr& handle);
    QString SessionError(const QString& what) const;
    QString SftpError(const QString& what, const QString& name, LIBSSH2_SFTP* channel = nullptr) const;
    void SendKeepalive();

    SftpShared& shared_;
    std::optional<ServerAccount> account_;
    long long socket_ = -1;
    SessionPtr session_;
    SftpPtr sftp_;
    QTimer keepalive_;
    int keepaliveSeconds_ = 20;
    QElapsedTimer beatTimer_;
    // Heartbeats written during transfers: each carries its number, a sign of life a waiter sees
    // even on a server that gives no file times.
    quint64 transferBeats_ = 0;
    bool noFsync_ = false;
    std::optional<bool> renameKeepsTarget_; // this connection's answer, once asked
};
