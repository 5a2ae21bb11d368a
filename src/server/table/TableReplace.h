#pragma once

#include "SftpSession.h"

#include <QList>
#include <QString>

#include <optional>

#include "SubscriptionTable.h"

class ServerTableLock;
class TableStore;

// How the server's table file is replaced and read so that a complete table can always be found,
// also after a run died at any step. SFTP version 3 cannot rename onto an existing file, so the
// replace cannot be one step; instead every step leaves a complete copy under a known name:
//
//   1. the new table is uploaded as "<table>.part-<id>", flushed to the server's disk, and renamed
//      "<table>.new-<id>" once whole;
//   2. "<table>" is renamed "<table>.old-<id>";
//   3. "<table>.new-<id>" is renamed "<table>";
//   4. leftovers of runs that died are removed, and ".old-" copies of earlier replaces.
//
// Every replace raises the table's generation by one. While "<table>" is missing, or when it
// fails the table checks (a server that crashed before the renamed file reached its disk), the
// newest complete copy is the ".new-" or ".old-" candidate of the highest generation that passes
// them. Nothing is removed before "<table>" holds a table at least as new, and the previous
// generation stays as this replace's ".old-" copy until the next replace has succeeded.

struct TableCandidate {
    QString name;
    qint64 modified = 0;
    qint64 generation = -1; // from its header; -1 when that is not a table file's header
    QString problem;        // why its header could not be read
    bool gone = false;      // renamed or removed between the listing and the read of its header
    bool unread = false;    // there, but the read of its header failed: it may be a good table
};

// Names of the folder's complete copies besides the table itself, newest first.
bool IsTableCandidate(const QString& table, const QString& name);
// Names a replace or a lock leaves behind (parts, candidates, broken locks, heartbeats).
bool IsTableLeftover(const QString& table, const QString& name);

// Every candidate with the generation its header holds (a small read each, not a download; the
// table checks come when one is loaded), newest first.
QList<TableCandidate> ListTableCandidates(TableStore& store, const QString& table, QString* error = nullptr);

struct TableReadResult {
    bool ok = false;
    QString source; // the name the table was read from
    QString error;
    bool missing = false; // neither "<table>" nor a complete copy is there (not: could not be read)
    QString damaged;      // why "<table>" itself failed the table checks, when a copy was read instead
    // What the header of that "<table>" holds, if anything.
    std::optional<SubscriptionTable::Version> damagedVersion;
    // The highest generation a header of the copies looked at held (-1: none was looked at).
    qint64 highestListed = -1;
};

// Loads the newest complete table (in server form) into out through the local file localPath:
// "<table>" itself, tried `retries` times more a quarter of a second apart while it is missing
// (a replace in progress), else the newest candidate. A candidate that goes between the listing
// and its download was renamed by a replace that ran meanwhile, so "<table>" is read again rather
// than an older copy. A "<table>" that exists but fails the table checks is passed over for the
// newest candidate that passes them (damaged tells why).
TableReadResult ReadNewestTable(TableStore& store, const QString& table, const QString& localPath,
                                SubscriptionTable& out, int retries);

// Replaces "<table>" with t (in server form) under lock, giving it the generation one above
// baseGeneration, the generation of the table t was merged onto (one above every other header
// base's read looked at, when that is higher: a damaged "<table>" passed over, a damaged copy),
// and a stamp of this replace's own. t's header still holds
// the version of the table it was merged onto; base is how that table was read (its source is
// empty when there was none). The "<table>" that step 2 renames must be of that version (a
// damaged "<table>" passed over: the version its header held), else it was written by another
// run after this one lost its lock unawares (it stalled), and it is put back and the replace
// fails; so does it when a "<table>" that was read is missing then, or too long passed since the
// lock's last heartbeat. localPath is a local working file. On success the rename into place is
// made durable and the leftovers of runs that died are removed as well; the table it replaced
// stays as "<table>.old-<this run's id>". A failure because the lock was no longer this run's
// before the table was touched sets *lostBeforeReplacing: the server holds nothing of this
// attempt, and the record can be merged again under a new lock.
ServerResult ReplaceTable(TableStore& store, ServerTableLock& lock, const QString& table,
                          SubscriptionTable& t, qint64 baseGeneration, const TableReadResult& base,
                          const QString& localPath, bool* lostBeforeReplacing = nullptr);

// Removes the leftovers of runs whose heartbeat is missing or older than the stale time, keeping
// everything of a run that is still alive, and every complete copy of at least generation
// `written` (the one just put in place) or whose header cannot be read: a stalled run's take of
// the new table, or a replace whose renames a server crash undid, is never thrown away. Only call
// while "<table>" is a good table and the lock is held.
void RemoveTableLeftovers(TableStore& store, ServerTableLock& lock, const QString& table, qint64 written);
