// Readable texts of the worker's failures: the session's, and the SFTP status of a call.
#include "SftpWorker.h"

namespace {

// Turns an SFTP status code into a short phrase for the end of an error message. Two pairs of
// codes share a phrase, and any code not listed comes back as its number after "SFTP error".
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

} // namespace

// Appends a reason to what. A time-out and the socket or channel losses get fixed phrases, so
// every lost line reads the same whatever libssh2's own text says. Otherwise libssh2's message is
// used if it has one, or what stands alone. Without a session the code is 0 and only the message
// check can apply.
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

// While the session lives, the SFTP status of the given channel (or of the worker's) names the
// cause, as in "Cannot open on the server a.txt: no such file". Once SessionDead holds, the
// session's error is used instead, since the failure lies in the connection.
QString SftpWorker::SftpError(const QString& what, const QString& name, LIBSSH2_SFTP* channel) const {
    if (!SessionDead())
        return QStringLiteral("%1 %2: %3")
            .arg(what, name, sftpStatusText(libssh2_sftp_last_error(channel ? channel : sftp_.get())));
    return SessionError(QStringLiteral("%1 %2").arg(what, name));
}
