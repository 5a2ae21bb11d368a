#include "SftpWorker.h"

#include "SftpHostKey.h"
#include "SftpRetry.h"
#include "SftpSocket.h"

#include "SetupLog.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int kConnectTimeoutMs = 30000;
// Before the second try of a connection that broke while it opened.
constexpr int kReconnectPauseMs = 1000;
// Reopens of a resumed download after its connection dropped; the pauses before them double.
constexpr int kResumeReopens = 4;

QString sftpStatusText(unsigned long code) {
    switch (code) {
    case LIBSSH2_FX_EOF:
        return QStringLiteral("end of file");
    case LIBSSH2_FX_NO_SUCH_FILE:
        return QStringLiteral("no such file");
    case LIBSSH2_FX_PERMISSION_DENIED:
        return QStringLiteral("permission denied");
    case LIBSSH2_FX_FAILURE:
        return QStringLiteral("the server refused the operation");
    case LIBSSH2_FX_NO_CONNECTION:
    case LIBSSH2_FX_CONNECTION_LOST:
        return QStringLiteral("connection lost");
    case LIBSSH2_FX_OP_UNSUPPORTED:
        return QStringLiteral("operation not supported by the server");
    case LIBSSH2_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("the file already exists");
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
    case LIBSSH2_FX_QUOTA_EXCEEDED:
        return QStringLiteral("no space left on the server");
    default:
        return QStringLiteral("SFTP error %1").arg(code);
    }
}

QByteArray remotePath(const QString& name) {
    return name.toUtf8();
}

// Keeps each libssh2 read call to about a second or less, so a stop request and the progress the
// stall watchdog looks for are never more than one call away, also on a slow line. On a fast one
// the calls stay at the full size, which is what lets libssh2 pipeline.
class ChunkPacer {
public:
    explicit ChunkPacer(size_t largest) : largest_(largest), size_(largest) {}
    size_t Size() const { return size_; }
    void Start() { start_ = std::chrono::steady_clock::now(); }
    void Finish() {
        const auto took = std::chrono::steady_clock::now() - start_;
        if (took > std::chrono::seconds(1) && size_ > kSmallest)
            size_ /= 2;
        else if (took < std::chrono::milliseconds(250) && size_ < largest_)
            size_ = std::min(largest_, size_ * 2);
    }

private:
    static constexpr size_t kSmallest = 64 * 1024;
    size_t largest_;
    size_t size_;
    std::chrono::steady_clock::time_point start_;
};

// Uploads of at least this many chunks go through several channels (see Upload).
constexpr size_t kSplitWindows = 2;
constexpr int kRanges = 4;

// The least a range may have in flight: one write request's worth, so every range moves.
constexpr size_t kMinimumShare = 32 * 1024;

// Bytes an upload keeps in flight: a quarter of a second's worth of a fast line to begin with, then
// what the acknowledgements measured over each half second say the line carries in a quarter of
// the time-out, up to the channels' windows.
class InFlightBudget {
public:
    InFlightBudget(size_t most, int timeoutMs) : most_(most), timeoutMs_(qMax(timeoutMs, 1000)) {
        bytes_ = qMin(most_, size_t(256 * 1024));
        clock_.start();
    }
    size_t Bytes() const { return bytes_; }
    void Acknowledged(size_t n) {
        acked_ += n;
        const qint64 ms = clock_.elapsed();
        if (ms < 500)
            return;
        const double perMs = double(acked_) / double(ms);
        bytes_ = qBound(kMinimumShare, size_t(perMs * timeoutMs_ / 4), most_);
        acked_ = 0;
        clock_.restart();
    }

private:
    size_t most_;
    int timeoutMs_;
    size_t bytes_;
    size_t acked_ = 0;
    QElapsedTimer clock_;
};

// One contiguous range of the local file, written through its own handle. Every range but the
// first owns the extra SFTP channel its handle belongs to (declared first: closed last). All ranges
// read the one file opened at the start: opened again by name, a later range could read a file that
// replaced it meanwhile.
struct UploadRange {
    SftpPtr channel;
    SftpHandlePtr handle;
    qint64 at = 0;   // next byte of the range in the file
    qint64 left = 0; // bytes of the range not yet read from the file
    std::vector<char> buffer;
    size_t begin = 0; // first unacknowledged byte in the buffer
    size_t pending = 0;
};

} // namespace

SftpWorker::SftpWorker(SftpShared& shared) : shared_(shared), keepalive_(this) {
    keepalive_.setInterval(1000);
    connect(&keepalive_, &QTimer::timeout, this, &SftpWorker::SendKeepalive);
}

SftpWorker::~SftpWorker() {
    Close();
}

void SftpWorker::SetKeepalive(int seconds) {
    keepaliveSeconds_ = seconds > 0 ? seconds : 0;
    if (session_)
        libssh2_keepalive_config(session_.get(), 0, unsigned(keepaliveSeconds_));
    if (session_ && keepaliveSeconds_ > 0)
        keepalive_.start();
    else
        keepalive_.stop();
}

QString SftpWorker::Open(const ServerAccount& account) {
    bool lineFault = false;
    const QString error = OpenOnce(account, &lineFault);
    if (error.isEmpty() || !lineFault)
        return error;
    // The connection was there and broke during the handshake, the login or the start of SFTP: a
    // line that dropped, or a PC that slept (or was stopped) past the server's login grace time.
    // One more connection mends that; a refusal or a wrong key is not tried again.
    SetupLog(QStringLiteral("server: connection lost while it opened (%1); connecting once more").arg(error));
    PauseBeforeReopen(kReconnectPauseMs, nullptr);
    return OpenOnce(account, &lineFault);
}

QString SftpWorker::OpenOnce(const ServerAccount& account, bool* lineFault) {
    Close();
    account_ = account;
    EnsureLibssh2();
    QString error;
    shared_.Touch();
    const long long fd = ConnectTcp(account.host, account.port, kConnectTimeoutMs, &error);
    if (fd < 0)
        return error;
    socket_ = fd;
    shared_.SetSocket(fd);
    noFsync_ = false;

    session_.reset(libssh2_session_init());
    if (!session_) {
        DropBroken();
        return QStringLiteral("Cannot start an SSH session");
    }
    libssh2_session_set_blocking(session_.get(), 1);
    libssh2_session_set_timeout(session_.get(), shared_.timeoutMs.load());
    libssh2_session_flag(session_.get(), LIBSSH2_FLAG_COMPRESS, shared_.compress ? 1 : 0);

    // A server has one key per type and offers the one the client asks for first: asking for the
    // pinned type lets any of the server's keys be pinned.
    const PinnedHostKey pinned = ParsePinnedHostKey(account.pinnedKey);
    const QByteArray preference = HostKeyPreference(pinned.type);
    if (preference.isEmpty() ||
        libssh2_session_method_pref(session_.get(), LIBSSH2_METHOD_HOSTKEY, preference.constData()) != 0) {
        DropBroken();
        return QStringLiteral("The pinned host key type %1 cannot be used by this program; pin the server's "
                              "ssh-ed25519 key instead")
            .arg(pinned.type);
    }
    shared_.Touch();
    if (libssh2_session_handshake(session_.get(), static_cast<libssh2_socket_t>(fd)) != 0) {
        const bool noCommonKey = libssh2_session_last_errno(session_.get()) == LIBSSH2_ERROR_KEX_FAILURE;
        error = SessionError(QStringLiteral("SSH handshake with the subscription server failed"));
        *lineFault = !noCommonKey;
        if (noCommonKey)
            error += QStringLiteral(". The server and this program agree on no host key type: a server with "
                                    "only an RSA host key signs with rsa-sha2-256/512, which this program's "
                                    "SSH library lacks, and refuses the old ssh-rsa. Give the server an "
                                    "Ed25519 host key (ssh-keygen -t ed25519 -f "
                                    "/etc/ssh/ssh_host_ed25519_key, with a HostKey line for it in "
                                    "sshd_config) and pin it as \"ssh-ed25519 SHA256:...\"");
        DropBroken();
        return error;
    }

    // The host key is checked before the password leaves this machine.
    const char* hash = libssh2_hostkey_hash(session_.get(), LIBSSH2_HOSTKEY_HASH_SHA256);
    const QString seen = hash ? OpenSshFingerprint(QByteArray(hash, 32)) : QString();
    size_t keyLength = 0;
    int keyType = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
    libssh2_session_hostkey(session_.get(), &keyLength, &keyType);
    const QString seenType = HostKeyTypeName(keyType);
    shared_.SetFingerprint(seen);
    if (pinned.fingerprint.isEmpty())
        error = QStringLiteral("No host key of the subscription server is pinned in the settings; the server "
                               "presents %1 %2")
                    .arg(seenType, seen);
    else if (!pinned.type.isEmpty() && pinned.type != seenType)
        error = QStringLiteral("The subscription server has no %1 host key (it presents %2 %3); the "
                               "connection was refused")
                    .arg(pinned.type, seenType, seen);
    else if (!FingerprintMatches(seen, pinned.fingerprint))
        error = QStringLiteral("The subscription server's host key %1 %2 does not match the pinned key; the "
                               "connection was refused")
                    .arg(seenType, seen);
    if (!error.isEmpty()) {
        Close();
        return error;
    }

    shared_.Touch();
    const QByteArray user = account.user.toUtf8();
    const QByteArray password = account.password.toUtf8();
    if (libssh2_userauth_password_ex(session_.get(), user.constData(), unsigned(user.size()),
                                     password.constData(), unsigned(password.size()), nullptr) != 0) {
        const int code = libssh2_session_last_errno(session_.get());
        const bool refused = code == LIBSSH2_ERROR_AUTHENTICATION_FAILED || code == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED;
        error = refused ? QStringLiteral("The subscription server refused the login")
                        : SessionError(QStringLiteral("Login to the subscription server failed"));
        *lineFault = !refused;
        Close();
        return error;
    }

    shared_.Touch();
    sftp_.reset(libssh2_sftp_init(session_.get()));
    if (!sftp_) {
        error = SessionError(QStringLiteral("The subscription server did not open SFTP"));
        *lineFault = true;
        Close();
        return error;
    }
    SetKeepalive(keepaliveSeconds_);
    return {};
}

void SftpWorker::Close() {
    keepalive_.stop();
    sftp_.reset();
    if (session_)
        libssh2_session_disconnect(session_.get(), "Closing");
    session_.reset();
    shared_.CloseSocket();
    socket_ = -1;
}

void SftpWorker::DropBroken() {
    // Shutting the socket first makes the goodbye of a dead session fail at once instead of
    // waiting for the time-out.
    if (socket_ >= 0)
        ShutdownTcp(socket_);
    Close();
}

void SftpWorker::DropBroken(SftpHandlePtr& handle) {
    if (socket_ >= 0)
        ShutdownTcp(socket_);
    handle.reset();
    Close();
}

bool SftpWorker::SessionDead() const {
    if (!session_ || !sftp_)
        return true;
    const int code = libssh2_session_last_errno(session_.get());
    return code != LIBSSH2_ERROR_NONE && code != LIBSSH2_ERROR_SFTP_PROTOCOL;
}

QString SftpWorker::SessionError(const QString& what) const {
    char* message = nullptr;
    int code = session_ ? libssh2_session_last_error(session_.get(), &message, nullptr, 0) : 0;
    if (code == LIBSSH2_ERROR_TIMEOUT)
        return what + QStringLiteral(": the server did not answer in time");
    if (code == LIBSSH2_ERROR_SOCKET_RECV || code == LIBSSH2_ERROR_SOCKET_SEND ||
        code == LIBSSH2_ERROR_SOCKET_DISCONNECT || code == LIBSSH2_ERROR_CHANNEL_CLOSED ||
        code == LIBSSH2_ERROR_CHANNEL_EOF_SENT)
        return what + QStringLiteral(": the connection was lost");
    if (message && *message)
        return what + QStringLiteral(": ") + QString::fromUtf8(message);
    return what;
}

QString SftpWorker::SftpError(const QString& what, const QString& name, LIBSSH2_SFTP* channel) const {
    if (!SessionDead())
        return QStringLiteral("%1 %2: %3")
            .arg(what, name, sftpStatusText(libssh2_sftp_last_error(channel ? channel : sftp_.get())));
    return SessionError(QStringLiteral("%1 %2").arg(what, name));
}

QString SftpWorker::EnsureOpen() {
    if (session_ && sftp_)
        return {};
    if (!account_)
        return QStringLiteral("Not connected to the subscription server");
    return Open(*account_);
}

template <class Op, class Judge> ServerResult SftpWorker::WithSession(Op op, Judge judge, Reopen reopen) {
    shared_.Touch();
    for (int attempt = 0;; ++attempt) {
        QString error = EnsureOpen();
        if (error.isEmpty()) {
            libssh2_session_set_timeout(session_.get(), shared_.timeoutMs.load());
            if (op(&error))
                return {true, {}};
            if (!SessionDead())
                return {false, error};
            // The session died (dropped connection, idle time-out): reopen, transparently.
            SetupLog(QStringLiteral("server: session lost (%1); opening it again").arg(error));
            DropBroken();
        } else if (attempt == 0) {
            // No session to begin with: the server cannot be reached now, and no pause mends that.
            return {false, error};
        }
        if (attempt == reopen.times || !PauseBeforeReopen(reopen.pauseMs << attempt, reopen.stop))
            return {false, error};
        if constexpr (!std::is_same_v<Judge, std::nullptr_t>) {
            if (const QString reopenError = EnsureOpen(); !reopenError.isEmpty())
                return {false, reopenError};
            switch (judge()) {
            case LostReply::Done:
                return {true, {}};
            case LostReply::Failed:
                return {false, error};
            case LostReply::Repeat:
                break;
            }
        }
    }
}

bool SftpWorker::PauseBeforeReopen(int milliseconds, const std::atomic<bool>* stop) {
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        if (stop && *stop)
            return false;
        if (deadline.hasExpired())
            return true;
        // A pause of our own, not a stalled line: the watchdog leaves it alone.
        shared_.Touch();
        QThread::msleep(unsigned(qBound(qint64(1), deadline.remainingTime(), qint64(20))));
    }
}

// One download under way: the remote file, the handle open on it and the local copy so far.
struct SftpWorker::Fetch {
    QString remote;
    QString local;
    QTemporaryFile& file;
    SftpHandlePtr handle;
    std::optional<RemoteFileInfo> seen; // the remote file as last opened
};

bool SftpWorker::OpenForRead(Fetch& f, QString* error) {
    const QByteArray path = remotePath(f.remote);
    SftpHandlePtr& handle = f.handle;
    handle.reset(libssh2_sftp_open_ex(sftp_.get(), path.constData(), unsigned(path.size()), LIBSSH2_FXF_READ,
                                      0, LIBSSH2_SFTP_OPENFILE));
    if (!handle) {
        *error = SftpError(QStringLiteral("Cannot open on the server"), f.remote);
        shared_.missing = !SessionDead() && libssh2_sftp_last_error(sftp_.get()) == LIBSSH2_FX_NO_SUCH_FILE;
        return false;
    }
    RemoteFileInfo now;
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    if (libssh2_sftp_fstat_ex(handle.get(), &attrs, 0) == 0) {
        if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE)
            now.size = qint64(attrs.filesize);
        if (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
            now.modified = qint64(attrs.mtime);
    }
    // Opened again after a drop: the bytes so far go on only when the file is still the one they
    // came from. A file replaced meanwhile (or one the server tells nothing about) starts over.
    if (f.seen && (now.size < 0 || now.size != f.seen->size || now.modified != f.seen->modified) &&
        shared_.done > 0) {
        if (!f.file.resize(0) || !f.file.seek(0)) {
            *error = QStringLiteral("Cannot write %1: %2").arg(f.local, f.file.errorString());
            return false;
        }
        shared_.done = 0;
    }
    f.seen = now;
    shared_.total = now.size;
    if (shared_.done > 0)
        libssh2_sftp_seek64(handle.get(), libssh2_uint64_t(shared_.done.load()));
    return true;
}

bool SftpWorker::ReadRest(Fetch& f, QString* error) {
    SftpHandlePtr& handle = f.handle;
    std::vector<char> buffer(size_t(shared_.chunkBytes.load()));
    ChunkPacer pacer(buffer.size());
    for (;;) {
        if (shared_.cancel) {
            // Closing the handle would first wait for every outstanding read-ahead answer; cutting
            // the session stops at once, and the next transfer opens a new one.
            DropBroken(handle);
            *error = QStringLiteral("Transfer of %1 stopped").arg(f.remote);
            return false;
        }
        // libssh2 keeps up to four times the asked size in outstanding read requests. Near the end
        // ask for a quarter of what is left, so no request goes past the size the server reported
        // (each costs a round trip, and a slow server answers them one by one).
        size_t want = pacer.Size();
        if (const qint64 total = shared_.total; total >= 0) {
            const qint64 left = total - shared_.done;
            if (left <= 0)
                break;
            want = size_t(qBound<qint64>(1, left / 4, qint64(want)));
        }
        pacer.Start();
        const ssize_t n = libssh2_sftp_read(handle.get(), buffer.data(), want);
        pacer.Finish();
        if (n == 0)
            break;
        if (n < 0) {
            *error = SftpError(QStringLiteral("Cannot read from the server"), f.remote);
            if (SessionDead())
                DropBroken(handle);
            return false;
        }
        if (f.file.write(buffer.data(), n) != n) {
            *error = QStringLiteral("Cannot write %1: %2").arg(f.local, f.file.errorString());
            return false;
        }
        shared_.done += n;
        shared_.Touch();
        BeatIfDue();
    }
    if (libssh2_sftp_close_handle(handle.release()) != 0 && SessionDead()) {
        *error = SessionError(QStringLiteral("Cannot complete the download of %1").arg(f.remote));
        DropBroken();
        return false;
    }
    return true;
}

ServerResult SftpWorker::Download(const QString& remote, const QString& local, bool resume) {
    if (resume)
        return DownloadOnce(remote, local, true);
    return OnceMoreIfLost(QStringLiteral("download ") + remote,
                          [&] { return DownloadOnce(remote, local, false); });
}

ServerResult SftpWorker::Upload(const QString& local, const QString& remote) {
    return OnceMoreIfLost(QStringLiteral("upload ") + remote, [&] { return UploadOnce(local, remote); });
}

template <class Transfer> ServerResult SftpWorker::OnceMoreIfLost(const QString& what, Transfer transfer) {
    const ServerResult first = transfer();
    // The connection went while the file moved (a dropped line, a PC that slept or was stopped
    // past the stall time-out): the session is gone. The file is moved once more, from its start,
    // over a new one; a refusal or a stop is not tried again.
    if (first || session_ || shared_.cancel || !account_)
        return first;
    SetupLog(QStringLiteral("server: %1 lost its connection (%2); once more from the start").arg(what, first.error));
    if (!PauseBeforeReopen(shared_.resumePauseMs.load(), &shared_.cancel))
        return first;
    return transfer();
}

ServerResult SftpWorker::DownloadOnce(const QString& remote, const QString& local, bool resume) {
    shared_.missing = false;
    shared_.done = 0;
    shared_.total = -1;
    beatTimer_.start();
    // Written under a temporary name beside the target and renamed when whole, so a stopped
    // download leaves nothing a later step could take for the complete file. The copies are
    // working files read back at once (and deleted after use), so the rename is not preceded by a
    // flush to disk: on a 256 MiB package that flush alone took longer than a fifth of the transfer.
    auto file = std::make_unique<QTemporaryFile>(local + QStringLiteral(".XXXXXX"));
    if (!file->open())
        return {false, QStringLiteral("Cannot write %1: %2").arg(local, file->errorString())};
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    Fetch fetch{remote, local, *file, {}, {}};
    ServerResult result;
    if (resume) {
        // A connection that drops under a large file is opened again and the download goes on at
        // the byte reached, a few times, with growing pauses for the line to come back.
        result =
            WithSession([&](QString* error) { return OpenForRead(fetch, error) && ReadRest(fetch, error); },
                        nullptr, Reopen{kResumeReopens, shared_.resumePauseMs.load(), &shared_.cancel});
        if (!result && shared_.cancel)
            result.error = QStringLiteral("Transfer of %1 stopped").arg(remote);
    } else {
        result = WithSession([&](QString* error) { return OpenForRead(fetch, error); });
        QString error;
        if (result && !ReadRest(fetch, &error))
            result = {false, error};
    }
    if (!result)
        return result;

    if (shared_.total < 0)
        shared_.total = shared_.done.load();
    if (!file->flush())
        return {false, QStringLiteral("Cannot write %1: %2").arg(local, file->errorString())};
    // A QTemporaryFile keeps its handle until it is destroyed, and Windows renames no open file.
    const QString written = file->fileName();
    file->setAutoRemove(false);
    file.reset();
    std::error_code renamed;
    std::filesystem::rename(std::filesystem::path(written.toStdU16String()),
                            std::filesystem::path(local.toStdU16String()), renamed);
    if (renamed) {
        QFile::remove(written);
        return {false,
                QStringLiteral("Cannot write %1: %2").arg(local, QString::fromStdString(renamed.message()))};
    }
    return {true, {}};
}

ServerResult SftpWorker::UploadOnce(const QString& local, const QString& remote) {
    shared_.done = 0;
    shared_.total = -1;
    beatTimer_.start();
    UploadRange ranges[kRanges];
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {false, QStringLiteral("Cannot read %1: %2").arg(local, file.errorString())};
    const qint64 size = file.size();
    shared_.total = size;

    const QByteArray path = remotePath(remote);
    ServerResult opened = WithSession([&](QString* error) {
        ranges[0].handle.reset(libssh2_sftp_open_ex(sftp_.get(), path.constData(), unsigned(path.size()),
                                                    LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC,
                                                    LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR,
                                                    LIBSSH2_SFTP_OPENFILE));
        if (!ranges[0].handle)
            *error = SftpError(QStringLiteral("Cannot create on the server"), remote);
        return bool(ranges[0].handle);
    });
    if (!opened)
        return opened;
    const auto channelOf = [&](int i) { return i == 0 ? sftp_.get() : ranges[i].channel.get(); };
    const auto dropAll = [&] {
        if (socket_ >= 0)
            ShutdownTcp(socket_);
        for (int i = kRanges - 1; i >= 0; --i) {
            ranges[i].handle.reset();
            ranges[i].channel.reset();
        }
        Close();
    };

    // The server grants each channel a fixed window (OpenSSH: 2 MiB); with added round-trip time
    // that window, not the number of write requests, caps one stream. A large file goes as
    // contiguous ranges through several SFTP channels of the session, each with its own window.
    // When the server refuses another channel, the ranges opened so far share the file.
    const size_t window = size_t(shared_.chunkBytes.load());
    const int wanted = size >= qint64(kSplitWindows * window) ? kRanges : 1;
    int count = 1;
    while (count < wanted) {
        UploadRange& r = ranges[count];
        r.channel.reset(libssh2_sftp_init(session_.get()));
        if (r.channel)
            r.handle.reset(libssh2_sftp_open_ex(
                r.channel.get(), path.constData(), unsigned(path.size()), LIBSSH2_FXF_WRITE,
                LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR, LIBSSH2_SFTP_OPENFILE));
        if (r.handle) {
            ++count;
            continue;
        }
        const int code = libssh2_session_last_errno(session_.get());
        if (code == LIBSSH2_ERROR_SOCKET_SEND || code == LIBSSH2_ERROR_SOCKET_RECV ||
            code == LIBSSH2_ERROR_SOCKET_DISCONNECT || code == LIBSSH2_ERROR_TIMEOUT) {
            const QString error = SessionError(QStringLiteral("Cannot write %1 on the server").arg(remote));
            dropAll();
            return {false, error};
        }
        // A refused channel is no failure of the session; forget its error.
        libssh2_session_set_last_error(session_.get(), LIBSSH2_ERROR_NONE, nullptr);
        r.handle.reset();
        r.channel.reset();
        break;
    }
    for (int i = 0; i < count; ++i) {
        ranges[i].at = size * i / count;
        ranges[i].left = size * (i + 1) / count - ranges[i].at;
        if (i > 0)
            libssh2_sftp_seek64(ranges[i].handle.get(), libssh2_uint64_t(ranges[i].at));
    }

    // libssh2 turns every byte passed to a write call into outstanding write requests and returns
    // what the server has acknowledged (one request's worth per call); the rest must be passed
    // again at the start of the next call. Topping the unacknowledged window up from the file
    // before each call keeps about one chunk in flight all the time, instead of draining the pipe
    // at every chunk boundary. With several ranges the calls take turns, so while one waits for its
    // next acknowledgement the others' requests are already on their way.
    //
    // A call waits for its first acknowledgement behind every byte already on the line, so the bytes
    // in flight must not outgrow what the line carries in a fraction of the time-out: on a slow
    // uplink, windows of every range at once would keep a call waiting past it and cut a transfer
    // that was going well. The share of each range follows the rate measured on this transfer.
    for (int i = 0; i < count; ++i)
        ranges[i].buffer.resize(2 * window);
    InFlightBudget budget(size_t(count) * window, shared_.timeoutMs.load());
    for (;;) {
        if (shared_.cancel)
            return {false, QStringLiteral("Transfer of %1 stopped").arg(local)};
        bool working = false;
        const size_t share = qMax<size_t>(budget.Bytes() / size_t(count), kMinimumShare);
        for (int i = 0; i < count; ++i) {
            UploadRange& r = ranges[i];
            if (r.begin >= window) {
                std::memmove(r.buffer.data(), r.buffer.data() + r.begin, r.pending);
                r.begin = 0;
            }
            while (r.left > 0 && r.pending < window) {
                const qint64 room = qMin<qint64>(r.left, qint64(r.buffer.size() - r.begin - r.pending));
                const qint64 got =
                    file.seek(r.at) ? file.read(r.buffer.data() + r.begin + r.pending, room) : -1;
                if (got <= 0)
                    return {false, QStringLiteral("Cannot read %1: %2").arg(local, file.errorString())};
                r.at += got;
                r.left -= got;
                r.pending += size_t(got);
            }
            if (r.pending == 0)
                continue;
            working = true;
            const ssize_t n =
                libssh2_sftp_write(r.handle.get(), r.buffer.data() + r.begin, qMin(r.pending, share));
            if (n < 0) {
                const QString error =
                    SftpError(QStringLiteral("Cannot write on the server"), remote, channelOf(i));
                if (SessionDead())
                    dropAll();
                return {false, error};
            }
            r.begin += size_t(n);
            r.pending -= size_t(n);
            shared_.done += n;
            shared_.Touch();
            budget.Acknowledged(size_t(n));
        }
        if (!working)
            break;
        BeatIfDue();
    }
    // Every byte is acknowledged; the server flushes the file to its disk before the caller
    // renames it into place, so a crash right after the rename cannot leave it empty.
    if (QString error; !Flush(ranges[0].handle, remote, &error)) {
        if (SessionDead())
            dropAll();
        return {false, error};
    }
    // Closing reports the server's last write status.
    for (int i = count - 1; i >= 0; --i) {
        if (libssh2_sftp_close_handle(ranges[i].handle.release()) != 0) {
            const QString error =
                SftpError(QStringLiteral("Cannot complete on the server"), remote, channelOf(i));
            if (SessionDead())
                dropAll();
            return {false, error};
        }
    }
    return {true, {}};
}

std::optional<RemoteFileInfo> SftpWorker::Stat(const QString& remote, QString* error) {
    RemoteFileInfo info;
    bool missing = false;
    ServerResult r = WithSession([&](QString* e) {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        const QByteArray path = remotePath(remote);
        if (libssh2_sftp_stat_ex(sftp_.get(), path.constData(), unsigned(path.size()), LIBSSH2_SFTP_STAT,
                                 &attrs) != 0) {
            missing = !SessionDead() && libssh2_sftp_last_error(sftp_.get()) == LIBSSH2_FX_NO_SUCH_FILE;
            *e = SftpError(QStringLiteral("Cannot look up on the server"), remote);
            return false;
        }
        if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE)
            info.size = qint64(attrs.filesize);
        if (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
            info.modified = qint64(attrs.mtime);
        return true;
    });
    if (!r) {
        if (error)
            *error = missing ? QString() : r.error;
        return std::nullopt;
    }
    return info;
}

ServerResult SftpWorker::WriteSmall(const QString& remote, const QByteArray& content, bool exclusive,
                                    bool durable) {
    const QByteArray path = remotePath(remote);
    const auto judge = [&] {
        if (!exclusive)
            return LostReply::Repeat; // writes the same content again
        QByteArray found;
        bool missing = false;
        QString error;
        const bool read = ReadOpen(path, remote, content.size() + 1, &found, &missing, &error);
        return JudgeLostCreate(read || missing, missing ? std::nullopt : std::optional<QByteArray>(found),
                               content);
    };
    const auto write = [&](QString* error) {
        if (WriteOpen(path, remote, content, exclusive, error, durable))
            return true;
        if (SessionDead())
            DropBroken();
        return false;
    };
    return WithSession(write, judge);
}

bool SftpWorker::WriteOpen(const QByteArray& path, const QString& remote, const QByteArray& content,
                           bool exclusive, QString* error, bool durable) {
    const unsigned long flags =
        LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | (exclusive ? LIBSSH2_FXF_EXCL : LIBSSH2_FXF_TRUNC);
    SftpHandlePtr handle(libssh2_sftp_open_ex(sftp_.get(), path.constData(), unsigned(path.size()), flags,
                                              LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR,
                                              LIBSSH2_SFTP_OPENFILE));
    if (!handle) {
        *error = SftpError(QStringLiteral("Cannot create on the server"), remote);
        return false;
    }
    qint64 sent = 0;
    while (sent < content.size()) {
        const ssize_t n =
            libssh2_sftp_write(handle.get(), content.constData() + sent, size_t(content.size() - sent));
        if (n < 0) {
            *error = SftpError(QStringLiteral("Cannot write on the server"), remote);
            // A dead session's socket is cut first, so freeing the handle does not wait for it.
            if (SessionDead() && socket_ >= 0)
                ShutdownTcp(socket_);
            return false;
        }
        sent += n;
    }
    if (durable && !Flush(handle, remote, error))
        return false;
    if (libssh2_sftp_close_handle(handle.release()) != 0) {
        *error = SftpError(QStringLiteral("Cannot complete on the server"), remote);
        return false;
    }
    return true;
}

void SftpWorker::BeatIfDue() {
    const SftpShared::TransferBeat beat = shared_.Beat();
    if (beat.name.isEmpty() || beatTimer_.elapsed() < beat.everyMs)
        return;
    beatTimer_.start();
    // A beat that fails leaves the session's error for the transfer's next call to meet.
    QString error;
    const QByteArray content = beat.content + "t" + QByteArray::number(++transferBeats_) + '\n';
    if (!WriteOpen(remotePath(beat.name), beat.name, content, false, &error))
        SetupLog(QStringLiteral("server: heartbeat during the transfer failed (%1)").arg(error));
}

bool SftpWorker::ReadOpen(const QByteArray& path, const QString& remote, qint64 maxBytes, QByteArray* content,
                          bool* missing, QString* error) {
    SftpHandlePtr handle(libssh2_sftp_open_ex(sftp_.get(), path.constData(), unsigned(path.size()),
                                              LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE));
    if (!handle) {
        *missing = !SessionDead() && libssh2_sftp_last_error(sftp_.get()) == LIBSSH2_FX_NO_SUCH_FILE;
        *error = SftpError(QStringLiteral("Cannot open on the server"), remote);
        return false;
    }
    content->clear();
    char buffer[4096];
    while (content->size() < maxBytes) {
        const ssize_t n = libssh2_sftp_read(
            handle.get(), buffer, size_t(qMin<qint64>(qint64(sizeof buffer), maxBytes - content->size())));
        if (n == 0)
            break;
        if (n < 0) {
            *error = SftpError(QStringLiteral("Cannot read from the server"), remote);
            if (SessionDead())
                DropBroken(handle);
            return false;
        }
        content->append(buffer, n);
    }
    libssh2_sftp_close_handle(handle.release());
    return true;
}

bool SftpWorker::Flush(SftpHandlePtr& handle, const QString& remote, QString* error) {
    if (noFsync_)
        return true;
    if (libssh2_sftp_fsync(handle.get()) == 0)
        return true;
    if (!SessionDead() && libssh2_sftp_last_error(sftp_.get()) == LIBSSH2_FX_OP_UNSUPPORTED) {
        // The server lacks fsync@openssh.com: its own writes are all there is, for this session.
        noFsync_ = true;
        SetupLog(
            QStringLiteral("server: no fsync@openssh.com; uploads are not flushed to the server's disk"));
        return true;
    }
    *error = SftpError(QStringLiteral("Cannot flush on the server"), remote);
    return false;
}

std::optional<bool> SftpWorker::IsThere(const QByteArray& path) {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    if (libssh2_sftp_stat_ex(sftp_.get(), path.constData(), unsigned(path.size()), LIBSSH2_SFTP_LSTAT,
                             &attrs) == 0)
        return true;
    if (!SessionDead() && libssh2_sftp_last_error(sftp_.get()) == LIBSSH2_FX_NO_SUCH_FILE)
        return false;
    return std::nullopt;
}

ServerResult SftpWorker::ReadSmall(const QString& remote, qint64 maxBytes, QByteArray* content, bool* missing) {
    *missing = false;
    content->clear();
    const QByteArray path = remotePath(remote);
    return WithSession(
        [&](QString* error) { return ReadOpen(path, remote, maxBytes, content, missing, error); });
}

ServerResult SftpWorker::List(QList<RemoteEntry>* entries) {
    return WithSession([&](QString* error) {
        entries->clear();
        SftpHandlePtr dir(libssh2_sftp_open_ex(sftp_.get(), ".", 1, 0, 0, LIBSSH2_SFTP_OPENDIR));
        if (!dir) {
            *error = SftpError(QStringLiteral("Cannot list the folder on the server"), QStringLiteral("."));
            return false;
        }
        char name[1024];
        for (;;) {
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            const int n = libssh2_sftp_readdir_ex(dir.get(), name, sizeof name, nullptr, 0, &attrs);
            if (n == 0)
                break;
            if (n < 0) {
                *error = SftpError(QStringLiteral("Cannot list the folder on the server"), QStringLiteral("."));
                if (SessionDead())
                    DropBroken(dir);
                return false;
            }
            if ((attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && !LIBSSH2_SFTP_S_ISREG(attrs.permissions))
                continue;
            RemoteEntry e;
            e.name = QString::fromUtf8(name, n);
            if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE)
                e.size = qint64(attrs.filesize);
            if (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
                e.modified = qint64(attrs.mtime);
            entries->append(e);
        }
        libssh2_sftp_close_handle(dir.release());
        return true;
    });
}

ServerResult SftpWorker::Remove(const QString& remote) {
    const QByteArray path = remotePath(remote);
    return WithSession(
        [&](QString* error) {
            if (libssh2_sftp_unlink_ex(sftp_.get(), path.constData(), unsigned(path.size())) == 0)
                return true;
            *error = SftpError(QStringLiteral("Cannot remove on the server"), remote);
            return false;
        },
        [&] { return JudgeLostRemove(IsThere(path)); });
}

ServerResult SftpWorker::Rename(const QString& oldName, const QString& newName) {
    const QByteArray from = remotePath(oldName);
    const QByteArray to = remotePath(newName);
    return WithSession(
        [&](QString* error) {
            if (libssh2_sftp_rename_ex(sftp_.get(), from.constData(), unsigned(from.size()), to.constData(),
                                       unsigned(to.size()), 0) == 0)
                return true;
            *error = SftpError(QStringLiteral("Cannot rename on the server"),
                               oldName + QStringLiteral(" to ") + newName);
            return false;
        },
        [&] { return JudgeLostRename(IsThere(from), IsThere(to)); });
}

void SftpWorker::SendKeepalive() {
    if (!session_)
        return;
    int next = 0;
    if (libssh2_keepalive_send(session_.get(), &next) != 0)
        DropBroken(); // reopened before the next transfer
}
