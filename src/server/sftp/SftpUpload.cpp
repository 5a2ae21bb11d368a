// Uploads: a large file goes as ranges over several SFTP channels, paced by what the line carries,
// and is flushed to the server's disk when whole.
#include "SftpReopen.h"

#include "SftpSocket.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstring>
#include <vector>

namespace {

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

ServerResult SftpWorker::Upload(const QString& local, const QString& remote) {
    return OnceMoreIfLost(QStringLiteral("upload ") + remote, [&] { return UploadOnce(local, remote); });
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
        // An open of an earlier try whose connection was given up can still reach the server after
        // this one has written: created exclusively, the file cannot be emptied by it. What is
        // under the name now (a file this one replaces, an earlier try's copy) goes first.
        libssh2_sftp_unlink_ex(sftp_.get(), path.constData(), unsigned(path.size()));
        ranges[0].handle.reset(libssh2_sftp_open_ex(sftp_.get(), path.constData(), unsigned(path.size()),
                                                    LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL,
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
            AbortTcp(socket_);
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
    // The caller renames the file into place next: what the server holds under its name must be
    // every byte sent.
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    if (libssh2_sftp_stat_ex(sftp_.get(), path.constData(), unsigned(path.size()), LIBSSH2_SFTP_STAT,
                             &attrs) != 0) {
        const QString error = SftpError(QStringLiteral("Cannot look up on the server"), remote);
        if (SessionDead())
            DropBroken();
        return {false, error};
    }
    if ((attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) && qint64(attrs.filesize) != size)
        return {false, QStringLiteral("The server holds %1 bytes of %2 after %3 were sent")
                           .arg(qint64(attrs.filesize))
                           .arg(remote)
                           .arg(size)};
    return {true, {}};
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
