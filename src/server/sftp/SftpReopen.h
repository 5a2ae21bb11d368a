#pragma once

// The worker's plumbing for a call whose session died under it: opening the session again and
// running the call once more (or letting its judge, SftpRetry.h, tell from the server whether it
// took effect), and a whole transfer moved once more over a new connection. Included by the
// worker's sources only.

#include "SftpRetry.h"
#include "SftpWorker.h"

#include "SetupLog.h"

#include <QByteArray>
#include <QString>

inline QByteArray remotePath(const QString& name) {
    return name.toUtf8();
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
