/*
 * Runs all libssh2 work on a worker thread while callers stay on the user-interface thread, with
 * SftpShared carrying counters, the stop flag and the socket between them. Small operations block
 * in Private::Call, which queues the work and pumps non-input events until its future is ready.
 * Transfers are queued by StartTransfer and come back through Finish, which runs the outcome
 * handlers and emits transferFinished. While a transfer is marked running every other operation is
 * refused, and a watchdog cuts the socket when no activity is recorded within the time-out plus a
 * grace.
 */
#include "SftpSession.h"

#include "SftpOper.h"
#include "SftpSocket.h"
#include "SftpWorker.h"

#include "Settings.h"
#include "SetupLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <future>

namespace {
// A transfer is cut this long after the libssh2 time-out should have ended it.
constexpr int kWatchdogGraceMs = 2000;
} // namespace

// The session's state on the user-interface side; of it, only shared is handed to the worker.
struct SftpSession::Private {
    SftpShared shared;
    QThread thread;
    SftpWorker* worker = nullptr; // lives on thread, deleted after it stops
    // Set only by a Connect whose Open returned no error, cleared by Disconnect; while false the
    // operations refuse.
    bool connected = false;
    // True from StartTransfer until Finish accepts that transfer's result.
    bool running = false;
    // lastId numbers transfers from 1; runningId is the only one whose result Finish will take.
    quint64 lastId = 0;
    quint64 runningId = 0;
    // The interval last queued to the worker, kept here so TakeSettingsOf can compare it.
    int keepaliveSeconds = 20;
    // A second session to the same server (the table's, TableSession()): it follows this one's
    // settings and is closed whenever this one connects or disconnects.
    QPointer<SftpSession> companion;
    QString runningName; // "download <remote>" or "upload <remote>", for the log
    // Started with each transfer, for the duration in Finish's log line.
    QElapsedTimer runningTime;

    // Runs f on the worker and waits for it, keeping painting and queued results alive (no user
    // input, so no handler can start something else meanwhile). A call that makes no progress
    // past the time-out gets its socket cut.
    template <class F> auto Call(F f) -> decltype(f()) {
        using R = decltype(f());
        // f's result crosses threads through this promise; the lambda captures it by reference,
        // which stays valid because this frame waits for the future.
        std::promise<R> promise;
        std::future<R> future = promise.get_future();
        QMetaObject::invokeMethod(
            worker, [&] { promise.set_value(f()); }, Qt::QueuedConnection);
        // Polls every 10 ms instead of blocking, so painting and queued results keep running on
        // this thread while the worker works.
        while (future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // Small calls get 30 s of grace past the time-out, against kWatchdogGraceMs for
            // transfers: with the default 30000 ms the socket is cut after 60000 ms without
            // recorded activity.
            Watchdog(shared.timeoutMs + 30000);
        }
        return future.get();
    }

    // Cuts the socket when lastActivityMs is more than limitMs old: with a limit of 32000,
    // activity 33000 ms ago cuts it, 31000 ms ago leaves it.
    void Watchdog(qint64 limitMs) {
        if (SftpShared::NowMs() - shared.lastActivityMs > limitMs)
            shared.ShutdownSocket();
    }
};

// The worker has no parent and is moved before the thread starts, so every call queued to it runs
// on the worker thread.
SftpSession::SftpSession(QObject* parent) : QObject(parent), d(std::make_unique<Private>()) {
    d->worker = new SftpWorker(d->shared);
    d->worker->moveToThread(&d->thread);
    d->thread.setObjectName(QStringLiteral("SftpWorker"));
    d->thread.start();
}

// Stops a running transfer by its flag and a cut socket, then closes on the worker with a blocking
// call, which needs the thread still running; the worker is deleted only after quit and wait,
// since it belongs to that thread.
SftpSession::~SftpSession() {
    d->shared.cancel = true;
    if (d->running)
        ShutdownSocket();
    QMetaObject::invokeMethod(
        d->worker, [w = d->worker] { w->Close(); }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
    delete d->worker;
}

// Refuses an empty host or a running transfer before touching any connection, and closes the
// companion first since it follows this session's connection; Open's empty message means success.
void SftpSession::Connect() {
    const ServerSettings& s = AppSettings().server;
    if (s.host.trimmed().isEmpty())
        throw ServerError(QStringLiteral("No subscription server is set in the settings"));
    if (d->running)
        throw ServerError(QStringLiteral("A transfer with the subscription server is still running"));
    ServerAccount account{s.host.trimmed(), s.port, s.user, s.password, s.hostKeySha256};
    if (d->companion)
        d->companion->Disconnect();
    QElapsedTimer took;
    took.start();
    const QString error = d->Call([&] { return d->worker->Open(account); });
    // A failed Open leaves the session disconnected, so operations refuse until the next
    // successful Connect.
    d->connected = error.isEmpty();
    SetupLog(QStringLiteral("server: connect to %1:%2: %3 (%4 ms)")
                 .arg(account.host)
                 .arg(account.port)
                 .arg(d->connected ? QStringLiteral("ok") : QStringLiteral("failed: ") + error)
                 .arg(took.elapsed()));
    if (!d->connected)
        throw ServerError(error);
}

// Closes the companion, stops a running transfer (flag and cut socket), then closes on the worker;
// calling it when not connected only logs nothing.
void SftpSession::Disconnect() {
    if (d->companion)
        d->companion->Disconnect();
    if (d->running)
        CancelTransfer();
    // Call passes f's result to promise::set_value, so the lambda returns a dummy 0 rather than
    // nothing.
    d->Call([this] {
        d->worker->Close();
        return 0;
    });
    if (d->connected)
        SetupLog(QStringLiteral("server: disconnected"));
    d->connected = false;
}

bool SftpSession::IsConnected() const {
    return d->connected;
}

QString SftpSession::ServerFingerprint() const {
    return d->shared.Fingerprint();
}

void SftpSession::SetTimeout(int milliseconds) {
    // Zero or a negative value restores the 30000 ms default.
    d->shared.timeoutMs = milliseconds > 0 ? milliseconds : 30000;
}

int SftpSession::Timeout() const {
    return d->shared.timeoutMs;
}

// The interval is applied on the worker, so it is queued there; keepaliveSeconds keeps a copy on
// this side.
void SftpSession::SetKeepaliveInterval(int seconds) {
    d->keepaliveSeconds = seconds;
    QMetaObject::invokeMethod(
        d->worker, [w = d->worker, seconds] { w->SetKeepalive(seconds); }, Qt::QueuedConnection);
}

void SftpSession::SetChunkSize(int bytes) {
    // Clamped to 32 KiB through 64 MiB: asking for 1000 bytes gives 32768.
    d->shared.chunkBytes = qBound(32 * 1024, bytes, 64 * 1024 * 1024);
}

void SftpSession::SetCompression(bool on) {
    d->shared.compress = on;
}

// compress is not copied, so each session keeps its own flag. The keepalive is queued only when it
// differs, so TableSession's repeated calls queue nothing when nothing changed.
void SftpSession::TakeSettingsOf(const SftpSession& other) {
    d->shared.timeoutMs = other.d->shared.timeoutMs.load();
    d->shared.chunkBytes = other.d->shared.chunkBytes.load();
    d->shared.resumePauseMs = other.d->shared.resumePauseMs.load();
    if (d->keepaliveSeconds != other.d->keepaliveSeconds)
        SetKeepaliveInterval(other.d->keepaliveSeconds);
}

void SftpSession::SetResumePause(int milliseconds) {
    // Clamped to 0 through 60000 ms.
    d->shared.resumePauseMs = qBound(0, milliseconds, 60000);
}

void SftpSession::SetTransferBeat(const QString& remote, const QByteArray& content, int everyMs) {
    d->shared.SetBeat({remote, content, everyMs});
}

namespace {
// A running transfer is reported before a missing connection; the result is ok only when connected
// and idle.
ServerResult notReady(bool connected, bool running) {
    if (running)
        return {false, QStringLiteral("A transfer with the subscription server is still running")};
    if (!connected)
        return {false, QStringLiteral("Not connected to the subscription server")};
    return {true, {}};
}
} // namespace

// error is written on every path, with the worker's message, possibly empty, once the call ran.
std::optional<RemoteFileInfo> SftpSession::Stat(const QString& remote, QString* error) {
    if (ServerResult r = notReady(d->connected, d->running); !r) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    QString message;
    auto info = d->Call([&] { return d->worker->Stat(remote, &message); });
    if (error)
        *error = message;
    return info;
}

ServerResult SftpSession::CreateExclusive(const QString& remote, const QByteArray& content) {
    if (ServerResult r = notReady(d->connected, d->running); !r)
        return r;
    return d->Call([&] { return d->worker->WriteSmall(remote, content, true); });
}

ServerResult SftpSession::WriteSmall(const QString& remote, const QByteArray& content) {
    if (ServerResult r = notReady(d->connected, d->running); !r)
        return r;
    return d->Call([&] { return d->worker->WriteSmall(remote, content, false); });
}

ServerResult SftpSession::WriteDurable(const QString& remote, const QByteArray& content) {
    if (ServerResult r = notReady(d->connected, d->running); !r)
        return r;
    return d->Call([&] { return d->worker->WriteSmall(remote, content, false, true); });
}

// Unlike the other operations, *missing is written on every path: false when the call was refused.
ServerResult SftpSession::ReadSmall(const QString& remote, qint64 maxBytes, QByteArray* content, bool* missing) {
    bool gone = false;
    ServerResult r = notReady(d->connected, d->running);
    if (r)
        r = d->Call([&] { return d->worker->ReadSmall(remote, maxBytes, content, &gone); });
    if (missing)
        *missing = gone;
    return r;
}

ServerResult SftpSession::List(QList<RemoteEntry>* entries) {
    if (ServerResult r = notReady(d->connected, d->running); !r)
        return r;
    return d->Call([&] { return d->worker->List(entries); });
}

ServerResult SftpSession::Remove(const QString& remote) {
    if (ServerResult r = notReady(d->connected, d->running); !r)
        return r;
    return d->Call([&] { return d->worker->Remove(remote); });
}

ServerResult SftpSession::Rename(const QString& oldName, const QString& newName) {
    if (ServerResult r = notReady(d->connected, d->running); !r)
        return r;
    return d->Call([&] { return d->worker->Rename(oldName, newName); });
}

std::optional<bool> SftpSession::RenameKeepsTarget(const QString& probe, const QString& target,
                                                   QString* error) {
    if (ServerResult r = notReady(d->connected, d->running); !r) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    QString message;
    const auto keeps = d->Call([&] { return d->worker->RenameKeepsTarget(probe, target, &message); });
    if (error)
        *error = message;
    return keeps;
}

// Only the log name is set here; the readiness check and the start happen in StartTransfer.
quint64 SftpSession::StartDownload(const QString& remote, const QString& local, bool resume) {
    d->runningName = QStringLiteral("download ") + remote;
    return StartTransfer(
        [remote, local, resume](SftpWorker* w) { return w->Download(remote, local, resume); });
}

quint64 SftpSession::StartUpload(const QString& local, const QString& remote) {
    d->runningName = QStringLiteral("upload ") + remote;
    return StartTransfer([remote, local](SftpWorker* w) { return w->Upload(local, remote); });
}

// Throws before any state changes when not ready. Otherwise it resets the counters (total -1 until
// the worker learns the size), touches lastActivityMs so the stall watchdog counts from the start,
// and queues the work, whose result is queued back to this thread.
quint64 SftpSession::StartTransfer(std::function<ServerResult(SftpWorker*)> work) {
    if (ServerResult r = notReady(d->connected, d->running); !r)
        throw ServerError(r.error);
    const quint64 id = ++d->lastId;
    d->running = true;
    d->runningId = id;
    d->runningTime.start();
    d->shared.cancel = false;
    d->shared.done = 0;
    d->shared.total = -1;
    d->shared.Touch();
    // self turns null if this session is destroyed before the result arrives, and Finish is then
    // skipped.
    QPointer<SftpSession> self(this);
    QMetaObject::invokeMethod(
        d->worker,
        [this, self, id, work = std::move(work), w = d->worker] {
            const ServerResult result = work(w);
            // Back on the user-interface thread, where the outcome handlers run.
            QMetaObject::invokeMethod(
                this,
                [this, self, id, result] {
                    if (self)
                        Finish(id, result.ok, result.error);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return id;
}

void SftpSession::Finish(quint64 id, bool ok, const QString& error) {
    // Only the result of the transfer still marked running under this id is taken; any other is
    // dropped.
    if (id != d->runningId || !d->running)
        return;
    d->running = false;
    SetupLog(QStringLiteral("server: %1: %2, %3 bytes (%4 ms)")
                 .arg(d->runningName, ok ? QStringLiteral("ok") : QStringLiteral("failed: ") + error)
                 .arg(d->shared.done.load())
                 .arg(d->runningTime.elapsed()));
    // The outcome handlers run before the signal, so a slot already sees OperStatus set.
    if (ok)
        OperSuccess();
    else
        OperError(error);
    emit transferFinished(id, ok);
}

void SftpSession::CancelTransfer() {
    d->shared.cancel = true;
    // A read or write blocked on a server that has stopped answering would notice only at its
    // time-out; cutting the socket ends it now, as the watchdog does for a stall.
    if (d->running)
        ShutdownSocket();
}

bool SftpSession::TransferRunning() const {
    return d->running;
}

qint64 SftpSession::TransferDone() const {
    return d->shared.done;
}

qint64 SftpSession::TransferTotal() const {
    return d->shared.total;
}

bool SftpSession::TransferFoundNoFile() const {
    return d->shared.missing;
}

qint64 SftpSession::MillisecondsSinceProgress() const {
    return SftpShared::NowMs() - d->shared.lastActivityMs;
}

// With the default 30000 ms time-out, a transfer without progress for more than 32000 ms gets its
// socket cut.
void SftpSession::CheckStall() {
    if (d->running)
        d->Watchdog(d->shared.timeoutMs + kWatchdogGraceMs);
}

void SftpSession::ShutdownSocket() {
    d->shared.ShutdownSocket();
}

// The session's parent is the application object; once that deletes it the QPointer turns null and
// a later call creates a new one.
SftpSession& ServerSession() {
    static QPointer<SftpSession> session;
    if (!session)
        session = new SftpSession(QCoreApplication::instance());
    return *session;
}

// Falls back to main whenever the companion is off, main is down or the companion cannot connect.
SftpSession& TableSession() {
    SftpSession& main = ServerSession();
    if (!AppSettings().compressTable || !main.IsConnected())
        return main;
    // Reaches Private through friendship; the companion is parented to main, so it is destroyed
    // with it.
    QPointer<SftpSession>& session = main.d->companion;
    if (!session) {
        session = new SftpSession(&main);
        // Compression must be on before the companion's first Connect, since it is asked for when
        // connecting.
        session->SetCompression(true);
    }
    // Runs on every call, so settings changed on main since the last call reach the companion.
    session->TakeSettingsOf(main);
    if (session->IsConnected())
        return *session;
    // A companion that fails to open is logged and main carries the table instead; the next call
    // tries to connect it again.
    try {
        session->Connect();
        return *session;
    } catch (const ServerError& e) {
        SetupLog(QStringLiteral("server: the table's compressed session did not open, the table goes over "
                                "the main session: %1")
                     .arg(e.message()));
        return main;
    }
}
