// Downloads: into a temporary local file renamed when whole; with resume, a connection lost under
// the file is opened again and the download goes on at the byte reached.
#include "SftpReopen.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Reopens of a resumed download after its connection dropped; the pauses before them double.
constexpr int kResumeReopens = 4;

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

} // namespace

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
