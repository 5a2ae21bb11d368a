#include "TableReplace.h"

#include "LocalCopy.h"
#include "ServerTableLock.h"
#include "SubscriptionTable.h"
#include "TableStore.h"

#include <QFile>
#include <QSet>

#include <algorithm>

namespace {
constexpr int RetryMilliseconds = 250;
// Rounds of reading the table again after a candidate went; each means a replace ran meanwhile.
constexpr int ReadAgainRounds = 4;

QString PartName(const QString& table, const QString& id) {
    return table + QStringLiteral(".part-") + id;
}
QString NewName(const QString& table, const QString& id) {
    return table + QStringLiteral(".new-") + id;
}
QString OldName(const QString& table, const QString& id) {
    return table + QStringLiteral(".old-") + id;
}

// The run whose id a leftover's name carries: "<table>.part-<id>", ".new-", ".old-",
// ".lock.broken-<id>" (a lock being broken) and ".lock.<id>" (a heartbeat).
QString LeftoverRunId(const QString& table, const QString& name) {
    for (const char* infix : {".part-", ".new-", ".old-", ".lock.broken-", ".lock."}) {
        const QString prefix = table + QLatin1String(infix);
        if (name.startsWith(prefix))
            return name.mid(prefix.size());
    }
    return {};
}

// What the header of name holds, read without downloading the table. A read that failed is no
// answer at all (read false): it tells nothing of the file.
struct StoredHeader {
    bool read = false;
    std::optional<SubscriptionTable::Version> version; // none: not a table file's header
};

StoredHeader ReadStoredHeader(TableStore& store, const QString& name) {
    QByteArray header;
    if (!store.Read(name, &header))
        return {};
    return {true, SubscriptionTable::HeaderVersion(header)};
}

const QString NotATable = QStringLiteral("not a subscription table file");
} // namespace

bool IsTableCandidate(const QString& table, const QString& name) {
    return name.startsWith(table + QStringLiteral(".new-")) ||
           name.startsWith(table + QStringLiteral(".old-"));
}

bool IsTableLeftover(const QString& table, const QString& name) {
    return IsTableCandidate(table, name) || name.startsWith(table + QStringLiteral(".part-")) ||
           name.startsWith(table + QStringLiteral(".lock."));
}

QList<TableCandidate> ListTableCandidates(TableStore& store, const QString& table, QString* error) {
    QList<RemoteEntry> entries;
    QList<TableCandidate> out;
    if (ServerResult r = store.List(&entries); !r) {
        if (error)
            *error = r.error;
        return out;
    }
    for (const RemoteEntry& e : entries) {
        if (!IsTableCandidate(table, e.name))
            continue;
        TableCandidate c;
        c.name = e.name;
        c.modified = e.modified;
        QByteArray header;
        if (ServerResult r = store.Read(e.name, &header, &c.gone); !r) {
            c.problem = r.error;
            c.unread = !c.gone;
        } else if (const auto generation = SubscriptionTable::HeaderGeneration(header)) {
            c.generation = *generation;
        } else {
            c.problem = NotATable;
        }
        out << c;
    }
    std::stable_sort(out.begin(), out.end(), [](const TableCandidate& a, const TableCandidate& b) {
        return a.generation != b.generation ? a.generation > b.generation : a.modified > b.modified;
    });
    return out;
}

TableReadResult ReadNewestTable(TableStore& store, const QString& table, const QString& localPath,
                                SubscriptionTable& out, int retries) {
    LocalCopy copy(localPath);
    QString error;
    for (int round = 0; round <= ReadAgainRounds && !store.Stopped(); ++round) {
        QString damaged;
        std::optional<SubscriptionTable::Version> damagedVersion;
        for (int attempt = 0;; ++attempt) {
            bool missing = false;
            const ServerResult r = store.Fetch(table, copy.Path(), &missing);
            if (r) {
                try {
                    out.LoadFromFile(copy.Path());
                    return {true, table, {}};
                } catch (const TableError& e) {
                    // Replaces only ever rename whole files into place: a table that fails its
                    // checks stays so, and its copies are all there is.
                    damaged = QString::fromUtf8(e.what());
                    QFile f(copy.Path());
                    damagedVersion = SubscriptionTable::HeaderVersion(
                        f.open(QIODevice::ReadOnly) ? f.read(100) : QByteArray());
                    break;
                }
            }
            if (!missing)
                return {false, {}, r.error};
            if (attempt >= retries || store.Stopped())
                break;
            store.Pause(RetryMilliseconds);
        }
        // The table is missing (a run died in the middle of a replace) or damaged: its newest
        // complete copy is the table.
        const QList<TableCandidate> candidates = ListTableCandidates(store, table, &error);
        // A copy that went was put in place (or made old) by a replace: an older copy could lack
        // what that replace wrote, and the table is there again.
        bool gone =
            std::any_of(candidates.begin(), candidates.end(), [](const TableCandidate& c) { return c.gone; });
        // Only a copy that was read and failed the checks is passed over: one that could not be
        // read this time may be the newest, and an older one in its place would lack what it holds.
        if (const auto unread = std::find_if(candidates.begin(), candidates.end(),
                                             [](const TableCandidate& c) { return c.unread; });
            unread != candidates.end() && !gone)
            return {false, {}, unread->problem};
        for (const TableCandidate& c : candidates) {
            if (gone)
                break;
            if (c.generation < 0)
                continue;
            if (ServerResult r = store.Fetch(c.name, copy.Path(), &gone); !r) {
                if (gone)
                    break;
                return {false, {}, r.error};
            }
            try {
                out.LoadFromFile(copy.Path());
            } catch (const TableError&) {
                continue;
            }
            const qint64 highest =
                std::max_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
                    return a.generation < b.generation;
                })->generation;
            return {true, c.name, {}, false, damaged, damagedVersion, highest};
        }
        if (!gone && !damaged.isEmpty())
            return {false, {}, damaged};
        if (!gone)
            return {false,
                    {},
                    error.isEmpty() ? QStringLiteral("the subscription table is missing") : error,
                    error.isEmpty() && candidates.isEmpty()};
    }
    return {false, {}, QStringLiteral("the subscription table keeps changing")};
}

void RemoveTableLeftovers(TableStore& store, ServerTableLock& lock, const QString& table, qint64 written) {
    QList<RemoteEntry> entries;
    if (!store.List(&entries))
        return;
    // The server's present time is the stamp on our own heartbeat; without it no run is judged dead.
    const auto now = store.Modified(lock.HeartbeatName(lock.Id()));
    if (!now)
        return;
    // A run whose heartbeat is fresh may be waiting, uploading or between its renames (a holder
    // that stalled and has not yet seen its lock go): its copies stay.
    QSet<QString> live{lock.Id()};
    for (const RemoteEntry& e : entries) {
        const QString id = LeftoverRunId(table, e.name);
        if (e.name == lock.HeartbeatName(id) && *now - e.modified <= lock.StaleSeconds())
            live.insert(id);
    }
    for (const RemoteEntry& e : entries) {
        if (!IsTableLeftover(table, e.name) || live.contains(LeftoverRunId(table, e.name)))
            continue;
        if (IsTableCandidate(table, e.name)) {
            // A dead run's copy can still be the newest table: a stalled run took the table just
            // put in place as its ".old-" copy, or a server crash undid a replace's renames. Such
            // a copy, or one whose header cannot be read now, stays for the readers to find.
            const StoredHeader header = ReadStoredHeader(store, e.name);
            if (!header.read || (header.version && header.version->generation >= written))
                continue;
        }
        store.Remove(e.name);
    }
}

ServerResult ReplaceTable(TableStore& store, ServerTableLock& lock, const QString& table,
                          SubscriptionTable& t, qint64 baseGeneration, const TableReadResult& base,
                          const QString& localPath, bool* lostBeforeReplacing) {
    if (lostBeforeReplacing)
        *lostBeforeReplacing = false;
    const auto lost = [&](const QString& why) {
        if (lostBeforeReplacing)
            *lostBeforeReplacing = true;
        return ServerResult{false, why};
    };
    const QString& baseSource = base.source;
    // The table step 2 takes away: the one merged onto, or the damaged one passed over for a copy.
    // Compared by generation and stamp: a replace merged onto an older copy of a damaged table
    // can have given another table the generation of the one expected.
    const SubscriptionTable::Version baseVersion{baseGeneration, t.TableVersion().stamp};
    const std::optional<SubscriptionTable::Version> expected =
        base.damaged.isEmpty() ? std::optional(baseVersion) : base.damagedVersion;
    // Above every table the read saw, so this one is the newest of all that stay.
    const qint64 written =
        std::max(
            {baseGeneration, base.damagedVersion ? base.damagedVersion->generation : 0, base.highestListed}) +
        1;
    const QString id = lock.Id();
    t.SetNextVersion(written);
    {
        LocalCopy upload(localPath);
        t.SaveToFile(upload.Path());
        if (!upload.Exists())
            return {false, QStringLiteral("the table file was not written")};
        if (ServerResult r = store.Put(upload.Path(), PartName(table, id)); !r) {
            store.Remove(PartName(table, id));
            return r;
        }
    }
    if (ServerResult r = store.Rename(PartName(table, id), NewName(table, id)); !r) {
        store.Remove(PartName(table, id));
        return r;
    }
    const QString tooSlow = QStringLiteral("this setup stalled while it held the table lock");
    QString why;
    if (!lock.Confirm(&why) || !lock.Fresh()) {
        // The table was never touched: the new copy is no one's only copy.
        store.Remove(NewName(table, id));
        return lost(why.isEmpty() ? tooSlow : why);
    }
    QString statError;
    const bool tableThere = store.Modified(table, &statError).has_value();
    if (!tableThere && !statError.isEmpty())
        return {false, statError};
    if (!tableThere && baseSource == table) {
        // Read under this lock and gone now: another run is replacing it, so the lock is not ours.
        store.Remove(NewName(table, id));
        return lost(QStringLiteral("the subscription table went while this setup held its lock"));
    }
    if (tableThere) {
        // The look at the table took a round trip: a run that stalled in it gives up before it
        // takes anything.
        if (!lock.Fresh()) {
            store.Remove(NewName(table, id));
            return lost(tooSlow);
        }
        if (ServerResult r = store.Rename(table, OldName(table, id)); !r) {
            store.Remove(NewName(table, id));
            return r;
        }
        // The fence: a run that lost the lock while it stalled after its last check has just
        // taken away the table another run wrote meanwhile. That one is put back unchanged (our
        // copy goes first, so it is never taken for the newest), and this replace fails. A header
        // that cannot be read now counts as another run's.
        const StoredHeader taken = ReadStoredHeader(store, OldName(table, id));
        const bool same = taken.read && taken.version == expected;
        if (!same || !lock.Fresh()) {
            store.Remove(NewName(table, id));
            store.Rename(OldName(table, id), table);
            return {false,
                    !same ? QStringLiteral("the subscription table changed while this setup held its lock")
                          : tooSlow};
        }
    }
    // From here until the next rename the table is missing and its newest copy is ours.
    if (ServerResult r = store.Rename(NewName(table, id), table); !r)
        return r; // both copies stay; readers and the next run take the newest
    // The renames are only in the server's memory until its file system commits them: the
    // heartbeat written to disk after them commits them too, before the run is told its table was
    // written.
    if (ServerResult r = lock.Commit(); !r)
        return r; // told as failed: the user's retry merges the record again, whatever the crash kept
    // A server that crashed and came back before the commit reached its disk answers the commit
    // on a new connection, with the renames undone: our ".new-" or ".part-" copy is then back. (The
    // renames reach the disk in their order, so one is back whenever the table in place is not ours.)
    for (const QString& copy : {NewName(table, id), PartName(table, id)}) {
        QString placedError;
        if (store.Modified(copy, &placedError) || !placedError.isEmpty())
            return {false, placedError.isEmpty()
                               ? QStringLiteral("the server lost the new subscription table in a crash")
                               : placedError};
    }
    // The table just replaced stays as this run's ".old-" copy, should the server lose the new one
    // in a crash; the next replace removes it with the other leftovers.
    RemoveTableLeftovers(store, lock, table, written);
    return {true, {}};
}
