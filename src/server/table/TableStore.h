#pragma once

#include "SftpSession.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The folder that holds the subscription table, as the table's lock and its replace see it: the
// wizard reaches it over its SFTP session, the maker's tool works in it directly. Both take the
// same lock and replace the table the same way, so each must see the other's files.
class TableStore {
public:
    virtual ~TableStore() = default;

    // Modification time (seconds since the epoch, by the folder's own clock) of name; no value
    // when it is missing (error left empty) or the look-up failed (error set).
    virtual std::optional<qint64> Modified(const QString& name, QString* error = nullptr) = 0;
    // Writes a small file; exclusive fails when it exists, otherwise it is replaced.
    virtual ServerResult Write(const QString& name, const QByteArray& content, bool exclusive) = 0;
    // Writes a small file as Write does (replacing it) and has the server put it on its disk before
    // it answers. On the journaling file systems servers keep their folders on, that commits every
    // rename made before it as well. A store whose files need no flush just writes it.
    virtual ServerResult WriteDurable(const QString& name, const QByteArray& content) {
        return Write(name, content, false);
    }
    // Reads a small file (up to a few kilobytes).
    virtual ServerResult Read(const QString& name, QByteArray* content, bool* missing = nullptr) = 0;
    virtual ServerResult Remove(const QString& name) = 0;
    // Fails when to exists.
    virtual ServerResult Rename(const QString& from, const QString& to) = 0;
    // Whether Rename fails onto an existing name here, as the replace needs: where a rename replaces
    // its target, two runs that put the table in place at once overwrite each other. probe and
    // target are names of this run's own to try it with (removed again); no value, with *error,
    // when it could not be told. A folder whose rename is known to keep the target has nothing to ask.
    virtual std::optional<bool> RenameKeepsTarget(const QString& /*probe*/, const QString& /*target*/,
                                                  QString* /*error*/) {
        return true;
    }
    virtual ServerResult List(QList<RemoteEntry>* entries) = 0;
    // Copies a whole table file between the folder and a local path.
    virtual ServerResult Fetch(const QString& name, const QString& local, bool* missing = nullptr) = 0;
    virtual ServerResult Put(const QString& local, const QString& name) = 0;
    // While a Fetch or Put of this store runs, name is rewritten with content every everyMs (the
    // lock holder's heartbeat: moving the table over a slow line can outlast the stale time); an
    // empty name ends it. A store whose transfers are quick has nothing to do.
    virtual void BeatDuringTransfers(const QString& /*name*/, const QByteArray& /*content*/,
                                     int /*everyMs*/) {}
    // Lets about milliseconds pass between tries.
    virtual void Pause(int milliseconds) = 0;
    // Milliseconds of this PC's monotonic clock from an arbitrary start: how long a run has waited
    // for the table's lock, and when its heartbeat is due meanwhile, are measured by it.
    virtual qint64 ElapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // True when the user asked the run to stop meanwhile.
    virtual bool Stopped() const { return false; }
};
