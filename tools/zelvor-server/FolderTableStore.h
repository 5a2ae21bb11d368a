#pragma once

#include "ServedOwner.h"
#include "TableStore.h"

// The served folder as the table's lock and replace see it, for the tool that runs on the
// server itself: its clock is the server's. Every file it writes is given to the folder's owner
// (ServedOwner.h), whoever runs the tool.
class FolderTableStore : public TableStore {
public:
    explicit FolderTableStore(QString folder);

    std::optional<qint64> Modified(const QString& name, QString* error = nullptr) override;
    ServerResult Write(const QString& name, const QByteArray& content, bool exclusive) override;
    ServerResult Read(const QString& name, QByteArray* content, bool* missing = nullptr) override;
    ServerResult Remove(const QString& name) override;
    ServerResult Rename(const QString& from, const QString& to) override;
    ServerResult List(QList<RemoteEntry>* entries) override;
    ServerResult Fetch(const QString& name, const QString& local, bool* missing = nullptr) override;
    ServerResult Put(const QString& local, const QString& name) override;
    void Pause(int milliseconds) override;

private:
    QString Path(const QString& name) const;
    ServerResult GiveToOwner(const QString& name, int fd);
    QString folder_;
    std::optional<ServedOwner> owner_;
    QString ownerError_;
};
