#include "SftpTableStore.h"

#include "ServerTableLock.h"
#include "SftpOper.h"
#include "SftpTransfers.h"

#include "AbortFlag.h"

namespace {
constexpr qint64 SmallFileBytes = 4096;
}

SftpTableStore::SftpTableStore(SftpSession& session) : session_(session), abortBefore_(AbortFlag) {}

SftpTableStore::~SftpTableStore() {
    session_.SetTransferBeat({}, {}, 0);
}

void SftpTableStore::Restore() {
    // A failed transfer raises the stop flag; only the user's Cancel should keep it.
    AbortFlag = abortBefore_ || stopped_;
}

std::optional<qint64> SftpTableStore::Modified(const QString& name, QString* error) {
    const auto info = session_.Stat(name, error);
    if (!info)
        return std::nullopt;
    return info->modified;
}

ServerResult SftpTableStore::Write(const QString& name, const QByteArray& content, bool exclusive) {
    return exclusive ? session_.CreateExclusive(name, content) : session_.WriteSmall(name, content);
}

ServerResult SftpTableStore::WriteDurable(const QString& name, const QByteArray& content) {
    return session_.WriteDurable(name, content);
}

ServerResult SftpTableStore::Read(const QString& name, QByteArray* content, bool* missing) {
    return session_.ReadSmall(name, SmallFileBytes, content, missing);
}

ServerResult SftpTableStore::Remove(const QString& name) {
    return session_.Remove(name);
}

ServerResult SftpTableStore::Rename(const QString& from, const QString& to) {
    return session_.Rename(from, to);
}

std::optional<bool> SftpTableStore::RenameKeepsTarget(const QString& probe, const QString& target,
                                                      QString* error) {
    return session_.RenameKeepsTarget(probe, target, error);
}

ServerResult SftpTableStore::List(QList<RemoteEntry>* entries) {
    return session_.List(entries);
}

ServerResult SftpTableStore::Fetch(const QString& name, const QString& local, bool* missing) {
    const bool stopBefore = AbortFlag;
    ServerDownload(session_, name, local);
    const bool ok = OperStatus == 1;
    if (AbortFlag && !stopBefore && ok)
        stopped_ = true;
    const QString error = ok ? QString() : LastServerError();
    Restore();
    // Missing when the server found no such file at the open, even if a replace has renamed one into
    // place since (the caller reads again), or when it is gone now.
    // A look-up that failed tells nothing: only a server that says there is no such file counts.
    if (missing) {
        QString statError;
        *missing = !ok && (session_.TransferFoundNoFile() || (!session_.Stat(name, &statError) && statError.isEmpty()));
    }
    return {ok, error};
}

ServerResult SftpTableStore::Put(const QString& local, const QString& name) {
    ServerUpload(session_, local, name);
    const bool ok = OperStatus == 1;
    const QString error = ok ? QString() : LastServerError();
    Restore();
    return {ok, error};
}

void SftpTableStore::BeatDuringTransfers(const QString& name, const QByteArray& content, int everyMs) {
    session_.SetTransferBeat(name, content, everyMs);
}

void SftpTableStore::Pause(int milliseconds) {
    const bool stopBefore = AbortFlag;
    PumpEventsFor(milliseconds);
    if (AbortFlag && !stopBefore)
        stopped_ = true;
}

bool SftpTableStore::Stopped() const {
    return stopped_ || (AbortFlag && !abortBefore_);
}
