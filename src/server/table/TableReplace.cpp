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

// The generation in the header of name, read without downloading the table.
std::optional<qint64> StoredGeneration(TableStore& store, const QString& name) {
    QByteArray header;
    if (!store.Read(name, &header))
        return std::nullopt;
    return SubscriptionTable::HeaderGeneration(header);
}
} // namespace

bool IsTableCandidate(const QString& table, const QString& name) {
    return name.startsWith(table + QStringLiteral(".new-")) || name.startsWith(table + QStringLiteral(".old-"));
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
        if (ServerResult r = store.Read(e.name, &header, &c.gone); !r)
            c.problem = r.error;
        else if (const auto generation = SubscriptionTable::HeaderGeneration(header))
            c.generation = *generation;
        else
            c.problem = QStringLiteral("not a subscription table file");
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
        std::optional<qint64> damagedGeneration;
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
                    damagedGeneration = SubscriptionTable::HeaderGeneration(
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
        for (const TableCandidate& c : candidates) {
            if (gone)
                break;
            if (c.generation < 0)
                continue;
            if (ServerResult r = store.Fetch(c.name, copy.Path(), &gone); !r) {
                if (gone)
                    break;
                continue;
            }
            try {
                out.LoadFromFile(copy.Path());
            } catch (const TableError&) {
                continue;
            }
            return {true, c.name, {}, false, damaged, damagedGeneration};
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

void RemoveTableLeftovers(TableStore& store, ServerTableLock& lock, const QString& table) {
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
        if (IsTableLeftover(table, e.name) && !live.contains(LeftoverRunId(table, e.name)))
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
    const std::optional<qint64> expected =
        base.damaged.isEmpty() ? std::optional<qint64>(baseGeneration) : base.damagedGeneration;
    const QString id = lock.Id();
    t.SetGeneration(baseGeneration + 1);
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
        if (ServerResult r = store.Rename(table, OldName(table, id)); !r) {
            store.Remove(NewName(table, id));
            return r;
        }
        // The fence: a run that lost the lock while it stalled after its last check has just
        // taken away the table another run wrote meanwhile. That one is put back unchanged (our
        // copy goes first, so it is never taken for the newest), and this replace fails.
        const std::optional<qint64> taken = StoredGeneration(store, OldName(table, id));
        if (taken != expected || !lock.Fresh()) {
            store.Remove(NewName(table, id));
            store.Rename(OldName(table, id), table);
            return {false,
                    taken != expected
                        ? QStringLiteral("the subscription table changed while this setup held its lock")
                        : tooSlow};
        }
    }
    // From here until the next rename the table is missing and its newest copy is ours.
    if (ServerResult r = store.Rename(NewName(table, id), table); !r)
        return r; // both copies stay; readers and the next run take the newest
    // The table just replaced stays as this run's ".old-" copy, should the server lose the new one
    // in a crash; the next replace removes it with the other leftovers.
    RemoveTableLeftovers(store, lock, table);
    return {true, {}};
}
