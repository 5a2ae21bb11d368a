// The worker's connection: opening the SSH and SFTP sessions (once more when the line broke while
// they opened), closing them, dropping a dead one, and the keepalive.
#include "SftpWorker.h"

#include "SftpHostKey.h"
#include "SftpSocket.h"

#include "SetupLog.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

constexpr int kConnectTimeoutMs = 30000;
// Before the second try of a connection that broke while it opened.
constexpr int kReconnectPauseMs = 1000;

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
    renameKeepsTarget_.reset();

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
    // Resetting the connection first makes the goodbye of a dead session fail at once instead of
    // waiting for the time-out, and drops the requests still queued for the server: delivered late,
    // they would run after those of the connection that replaces this one.
    if (socket_ >= 0)
        AbortTcp(socket_);
    Close();
}

void SftpWorker::DropBroken(SftpHandlePtr& handle) {
    if (socket_ >= 0)
        AbortTcp(socket_);
    handle.reset();
    Close();
}

bool SftpWorker::SessionDead() const {
    if (!session_ || !sftp_)
        return true;
    const int code = libssh2_session_last_errno(session_.get());
    return code != LIBSSH2_ERROR_NONE && code != LIBSSH2_ERROR_SFTP_PROTOCOL;
}

QString SftpWorker::EnsureOpen() {
    if (session_ && sftp_)
        return {};
    if (!account_)
        return QStringLiteral("Not connected to the subscription server");
    return Open(*account_);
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

void SftpWorker::SendKeepalive() {
    if (!session_)
        return;
    int next = 0;
    if (libssh2_keepalive_send(session_.get(), &next) != 0)
        DropBroken(); // reopened before the next transfer
}
