#pragma once

#include "SftpSession.h"

#include <QList>
#include <QString>

class ServerTableLock;
class SubscriptionTable;
class TableStore;

// How the server's table file is replaced and read so that a complete table can always be found,
// also after a run died at any step. SFTP version 3 cannot rename onto an existing file, so the
// replace cannot be one step; instead every step leaves a complete copy under a known name:
//
//   1. the new table is uploaded as "<table>.part-<id>" and renamed "<table>.new-<id>" once whole;
//   2. "<table>" is renamed "<table>.old-<id>";
//   3. "<table>.new-<id>" is renamed "<table>";
//   4. "<table>.old-<id>" and leftovers of runs that died are removed.
//
// Every replace raises the table's generation by one. While "<table>" is missing, the newest
// complete copy is the ".new-" or ".old-" candidate of the highest generation that passes the
// table checks. Nothing is removed before "<table>" holds a table at least as new.

struct TableCandidate {
    QString name;
    qint64 modified = 0;
    qint64 generation = -1; // -1 when it does not load as a subscription table
    int records = 0;
    QString problem; // why it does not load
    bool gone = false; // renamed or removed between the listing and its download
};

// Names of the folder's complete copies besides the table itself, newest first.
bool IsTableCandidate(const QString& table, const QString& name);
// Names a replace or a lock leaves behind (parts, candidates, broken locks, heartbeats).
bool IsTableLeftover(const QString& table, const QString& name);

// Every candidate with its generation (loaded and checked through localPath), newest first.
QList<TableCandidate> ListTableCandidates(TableStore& store, const QString& table, const QString& localPath,
                                          QString* error = nullptr);

struct TableReadResult {
    bool ok = false;
    QString source; // the name the table was read from
    QString error;
    bool missing = false; // neither "<table>" nor a complete copy is there (not: could not be read)
};

// Loads the newest complete table (in server form) into out through the local file localPath:
// "<table>" itself, tried `retries` times more a quarter of a second apart while it is missing
// (a replace in progress), else the newest candidate. A candidate that goes between the listing
// and its download was renamed by a replace that ran meanwhile, so "<table>" is read again rather
// than an older copy. A "<table>" that exists but does not load throws TableError, as before.
TableReadResult ReadNewestTable(TableStore& store, const QString& table, const QString& localPath,
                                SubscriptionTable& out, int retries);

// Replaces "<table>" with t (in server form) under lock, giving it the generation one above
// baseGeneration, the generation of the table t was merged onto; baseSource is the name that
// table was read from (TableReadResult::source; empty when there was none). The "<table>" that
// step 2 renames must be of baseGeneration, else it was written by another run after this one
// lost its lock unawares (it stalled), and it is put back and the replace fails; so does it
// when a "<table>" that was read is missing then, or too long passed since the lock's last
// heartbeat. localPath is a local working file. On success the leftovers of runs that died are
// removed as well.
ServerResult ReplaceTable(TableStore& store, ServerTableLock& lock, const QString& table,
                          SubscriptionTable& t, qint64 baseGeneration, const QString& baseSource,
                          const QString& localPath);

// Removes the leftovers of runs whose heartbeat is missing or older than the stale time, keeping
// everything of a run that is still alive. Only call while "<table>" is a good table and the lock
// is held.
void RemoveTableLeftovers(TableStore& store, ServerTableLock& lock, const QString& table);
