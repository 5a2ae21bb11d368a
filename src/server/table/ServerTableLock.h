#pragma once

#include "SftpSession.h"

#include <QElapsedTimer>
#include <QString>

class TableStore;

// The right to replace the server's table, held by one run at a time (a wizard or the maker's
// tool): the file "<table>.lock", created exclusively, holding the run's random id. Each run
// also keeps a heartbeat file "<table>.lock.<id>" that it rewrites while it waits and works, so
// the server stamps it with the server's own time. Between its own steps the holder rewrites it
// through Refresh; during the table's downloads and uploads the store rewrites it between chunks
// (TableStore::BeatDuringTransfers), so a transfer on a slow line is no sign of death.
//
// A lock is stale when neither it nor its holder's heartbeat has changed for StaleSeconds, both
// measured by the server's clock (against the time the server stamped on this run's heartbeat
// a moment ago), or when a waiter has seen nothing of them change for StaleSeconds by its own
// monotonic clock (a server clock set back, or one that gives no times). An empty lock (a create
// whose write failed) is dead once a waiter has seen it unchanged for a few seconds. A stale lock is broken by renaming it to a
// name of this run's own: of two runs breaking the same lock, only one rename succeeds, and a run
// that finds it took a fresh lock instead gives it back. The holder checks the lock is still its
// own before it replaces the table and before it releases the lock. A lock that holds this run's
// own id is this run's (its create went through though its reply was lost).
class ServerTableLock {
public:
    // staleSeconds 0 takes the settings' value (server/lockStaleSeconds).
    ServerTableLock(TableStore& store, QString tableName, int staleSeconds = 0);
    ~ServerTableLock();
    ServerTableLock(const ServerTableLock&) = delete;
    ServerTableLock& operator=(const ServerTableLock&) = delete;

    // Waits until the lock is ours, as long as the queue for it moves: false with a readable
    // error when one live holder keeps it for twice the stale time (at least 30 s) without the
    // lock being found free or taken by another holder meanwhile, when the whole wait reaches 15
    // stale times (30 minutes at the default), when the lock cannot be read three times, or when
    // the run is stopped. A stale lock is broken on the way. The wait is timed by the store's
    // clock (TableStore::ElapsedMs).
    bool Acquire(QString* error = nullptr);
    // Rewrites the heartbeat when a quarter of the stale time has passed since the last one, and
    // checks that the lock is still ours. False when it is not (it was broken as stale).
    bool Refresh(QString* error = nullptr);
    // The last check before the table is replaced: rewrites the heartbeat whatever its age, then
    // checks that the lock is still ours.
    bool Confirm(QString* error = nullptr);
    // After the new table was renamed into place: rewrites the heartbeat and has the server write
    // it to its disk, which commits the renames before it (TableStore::WriteDurable).
    ServerResult Commit();
    // True while less than a quarter of the stale time has passed since the last heartbeat was
    // sent, by this PC's monotonic clock. A run that stalled longer may have lost the lock to a
    // waiter without having seen it.
    bool Fresh() const;
    // Removes the lock when it is still ours (taking it away first, so a waiter's fresh lock is
    // never removed), and the heartbeat.
    void Release();
    bool Held() const { return held_; }
    const QString& Id() const { return id_; }
    int StaleSeconds() const { return staleSeconds_; }

    QString LockName() const { return table_ + QStringLiteral(".lock"); }
    QString HeartbeatName(const QString& id) const { return LockName() + u'.' + id; }
    // Prefix of the names a breaker renames a lock to.
    QString BrokenPrefix() const { return LockName() + QStringLiteral(".broken-"); }

    // What a waiter learns of a lock it finds: the holder's id and the age of its last sign of
    // life by the server's clock. For the maker tool's repair report as well.
    struct Holder {
        bool present = false;
        QString id;
        qint64 ageSeconds = 0;
        // What a waiter sees change while the holder lives: the lock's content and the times of
        // the lock and the heartbeat (on a server that gives no times, the heartbeat's content).
        QByteArray signs;
    };
    Holder Inspect(QString* error = nullptr);

private:
    bool Beat(QString* error, bool durable = false);
    // Takes the lock as this run's: the heartbeat goes on during the table's transfers.
    void Take();
    bool StillOurs(QString* error);
    // True when the lock held holderId and is removed.
    bool Break(const QString& holderId);

    TableStore& store_;
    QString table_;
    QString id_;
    int staleSeconds_;
    bool held_ = false;
    QElapsedTimer lastBeat_;
    // When the last heartbeat was sent, by the store's clock (TableStore::ElapsedMs): a waiter
    // beats by it, so its own time on the server runs on while it waits.
    qint64 lastBeatMs_ = 0;
    // Heartbeats sent: each carries its number, so it changes even where the server gives no times.
    quint64 beats_ = 0;
};

// Lets the event loop run for about ms milliseconds (50 ms steps), as the transfer waits do.
void PumpEventsFor(int ms);

// A new random id (32 hex digits): a lock holder's, or a run's name for its local files.
QString NewRunId();
