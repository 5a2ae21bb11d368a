#pragma once

#include "TableStore.h"

// The table's folder over the wizard's session. Failed transfers are reported as values: the
// stop flag that a failed transfer raises is put back, and only a stop the user asked for
// (AbortFlag set while this store was in use) counts as Stopped().
class SftpTableStore : public TableStore {
public:
    explicit SftpTableStore(SftpSession& session);
    ~SftpTableStore() override;

    std::optional<qint64> Modified(const QString& name, QString* error = nullptr) override;
    ServerResult Write(const QString& name, const QByteArray& content, bool exclusive) override;
    ServerResult WriteDurable(const QString& name, const QByteArray& content) override;
    ServerResult Read(const QString& name, QByteArray* content, bool* missing = nullptr) override;
    ServerResult Remove(const QString& name) override;
    ServerResult Rename(const QString& from, const QString& to) override;
    std::optional<bool> RenameKeepsTarget(const QString& probe, const QString& target,
                                          QString* error) override;
    ServerResult List(QList<RemoteEntry>* entries) override;
    ServerResult Fetch(const QString& name, const QString& local, bool* missing = nullptr) override;
    ServerResult Put(const QString& local, const QString& name) override;
    void BeatDuringTransfers(const QString& name, const QByteArray& content, int everyMs) override;
    void Pause(int milliseconds) override;
    bool Stopped() const override;

private:
    SftpSession& session_;
    bool abortBefore_;
    bool stopped_ = false;
    void Restore();
};
