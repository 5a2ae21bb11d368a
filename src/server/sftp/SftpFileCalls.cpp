// The small calls on the server's files: stat, small reads and writes (locks, heartbeats), listing,
// removal and rename; a call whose reply was lost is judged by what is on the server.
#include "SftpReopen.h"

#include "SftpSocket.h"

// On failure the error is left empty when the server reports no such file, so an empty error means
// missing rather than failed. Size and time are set only when the server sends those attributes.
std::optional<RemoteFileInfo> SftpWorker::Stat(const QString& remote, QString* error) {
    RemoteFileInfo info;
    bool missing = false;
    ServerResult r = WithSession([&](QString* e) {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        const QByteArray path = remotePath(remote);
        if (libssh2_sftp_stat_ex(sftp_.get(), path.constData(), unsigned(path.size()), LIBSSH2_SFTP_STAT,
                                 &attrs) != 0) {
            // The SFTP status is read only while the session lives; a dead one never counts as
            // missing.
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

// The judge decides what a write whose reply was lost did. A plain write gives the same result
// when repeated. An exclusive create reads the file back, up to one byte more than the content so
// a longer file is not taken for a match, and lets JudgeLostCreate compare. The first argument
// tells whether the look itself succeeded; a missing file is passed as no content.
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
    // A dead session is dropped here, so it is not used for the next call.
    const auto write = [&](QString* error) {
        if (WriteOpen(path, remote, content, exclusive, error, durable))
            return true;
        if (SessionDead())
            DropBroken();
        return false;
    };
    return WithSession(write, judge);
}

// Exclusive opens with EXCL, so the create fails when the file is already there; otherwise TRUNC
// replaces any old content. The file is made readable and writable by the owner only. Empty
// content skips the loop and leaves an empty file.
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
    // libssh2_sftp_write may take fewer bytes than offered, so the loop goes on from the count
    // sent.
    while (sent < content.size()) {
        const ssize_t n =
            libssh2_sftp_write(handle.get(), content.constData() + sent, size_t(content.size() - sent));
        if (n < 0) {
            *error = SftpError(QStringLiteral("Cannot write on the server"), remote);
            // A dead session's socket is cut first, so freeing the handle does not wait for it.
            if (SessionDead() && socket_ >= 0)
                AbortTcp(socket_);
            return false;
        }
        sent += n;
    }
    if (durable && !Flush(handle, remote, error))
        return false;
    // release hands the handle to the close call, so the SftpHandlePtr does not free it a second
    // time.
    if (libssh2_sftp_close_handle(handle.release()) != 0) {
        *error = SftpError(QStringLiteral("Cannot complete on the server"), remote);
        return false;
    }
    return true;
}

// Called between download chunks. When everyMs has passed, it rewrites the heartbeat file with the
// beat content, "t", a counter and a newline. For example, the third beat ends in "t3\n". The
// timer restarts before the write, so a failing beat is not tried again at every chunk.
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

// Reads at most maxBytes, in pieces of up to 4096, and stops early at end of file. The close
// result is not checked, because the content is already in hand.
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
    // The piece size is capped by what is left: maxBytes 10000 reads 4096, 4096 and then 1808.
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

// Three answers: true when the path exists, false when the server says no such file, and nullopt
// when that cannot be told (a dead session or another status). LSTAT looks at a link itself, not
// its target.
std::optional<bool> SftpWorker::IsThere(const QByteArray& path) {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    if (libssh2_sftp_stat_ex(sftp_.get(), path.constData(), unsigned(path.size()), LIBSSH2_SFTP_LSTAT,
                             &attrs) == 0)
        return true;
    if (!SessionDead() && libssh2_sftp_last_error(sftp_.get()) == LIBSSH2_FX_NO_SUCH_FILE)
        return false;
    return std::nullopt;
}

// Outputs are cleared first, so they hold nothing stale when WithSession fails before ReadOpen
// runs.
ServerResult SftpWorker::ReadSmall(const QString& remote, qint64 maxBytes, QByteArray* content, bool* missing) {
    *missing = false;
    content->clear();
    const QByteArray path = remotePath(remote);
    return WithSession(
        [&](QString* error) { return ReadOpen(path, remote, maxBytes, content, missing, error); });
}

// Lists the session's current folder. Entries whose permissions are known and are not a regular
// file are skipped. Entries without permission attributes are kept. The readdir result is the
// name's length in bytes.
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

// A lost reply is judged by whether the path is still there.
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

// A lost reply is judged by which of the two names now exists.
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

// Finds once per session whether the server refuses to rename onto an existing file. It creates an
// empty target and an empty probe, then renames the probe onto the target. The answer is cached in
// renameKeepsTarget_. A failed probe leaves it empty, so the next call tries again, since the
// cache is used only when it holds a value.
std::optional<bool> SftpWorker::RenameKeepsTarget(const QString& probe, const QString& target,
                                                  QString* error) {
    if (session_ && renameKeepsTarget_)
        return renameKeepsTarget_;
    const QByteArray from = remotePath(probe);
    const QByteArray to = remotePath(target);
    std::optional<bool> keeps;
    // Empty files and no looks afterwards: every round trip here counts on a slow line.
    const ServerResult r = WithSession([&](QString* e) {
        if (!WriteOpen(to, target, {}, false, e) || !WriteOpen(from, probe, {}, false, e)) {
            if (SessionDead())
                DropBroken();
            return false;
        }
        const bool renamed = libssh2_sftp_rename_ex(sftp_.get(), from.constData(), unsigned(from.size()),
                                                    to.constData(), unsigned(to.size()), 0) == 0;
        if (!renamed && SessionDead()) {
            *e = SessionError(QStringLiteral("Cannot rename on the server"));
            return false;
        }
        // Refused onto the existing target: it keeps it. (A server that refused renames as such
        // would fail the replace's own renames anyway.)
        keeps = !renamed;
        // Both test files are removed whatever the rename did; the results are not checked.
        libssh2_sftp_unlink_ex(sftp_.get(), from.constData(), unsigned(from.size()));
        libssh2_sftp_unlink_ex(sftp_.get(), to.constData(), unsigned(to.size()));
        return true;
    });
    if (!r && error)
        *error = r.error;
    renameKeepsTarget_ = keeps;
    return keeps;
}
