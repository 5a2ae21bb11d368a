#include "ServerTableLock.h"

#include "TableStore.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <optional>

namespace {
constexpr int RetryMilliseconds = 300;
constexpr int MinWaitMilliseconds = 30000;
// Waiters that find a stale lock spread their breaks over this long.
constexpr int BreakSpreadMilliseconds = 2000;
// The whole wait for the lock, in stale times: 30 minutes at the default stale time.
constexpr int CapStaleTimes = 15;
// An empty lock seen unchanged this long is a create whose write failed, not one under way (its
// open, write and close take a few round trips).
constexpr qint64 EmptyLockMilliseconds = 10000;
} // namespace

QString NewRunId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

void PumpEventsFor(int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
}

ServerTableLock::ServerTableLock(TableStore& store, QString tableName, int staleSeconds)
    : store_(store), table_(std::move(tableName)), id_(NewRunId()),
      staleSeconds_(staleSeconds > 0 ? staleSeconds : AppSettings().lockStaleSeconds) {}

ServerTableLock::~ServerTableLock() {
    Release();
}

bool ServerTableLock::Beat(QString* error, bool durable) {
    // Timed from the request: the server stamps the heartbeat at some moment after it left.
    QElapsedTimer sent;
    sent.start();
    const qint64 sentMs = store_.ElapsedMs();
    const QByteArray content = id_.toLatin1() + '\n' + QByteArray::number(++beats_) + '\n';
    const ServerResult r = durable ? store_.WriteDurable(HeartbeatName(id_), content)
                                   : store_.Write(HeartbeatName(id_), content, false);
    if (!r) {
        if (error)
            *error = r.error;
        return false;
    }
    lastBeat_ = sent;
    lastBeatMs_ = sentMs;
    return true;
}

ServerTableLock::Holder ServerTableLock::Inspect(QString* error) {
    Holder h;
    QByteArray content;
    bool missing = false;
    if (!store_.Read(LockName(), &content, &missing)) {
        if (error && !missing)
            *error = QStringLiteral("cannot read the table lock");
        return h;
    }
    h.present = true;
    h.id = QString::fromLatin1(content).trimmed();
    // The server's present time: the stamp it put on our heartbeat a moment ago.
    QString why;
    if ((!lastBeat_.isValid() || store_.ElapsedMs() - lastBeatMs_ > 1000) && !Beat(&why)) {
        if (error)
            *error = why;
        return h;
    }
    const auto now = store_.Modified(HeartbeatName(id_), &why);
    const auto locked = store_.Modified(LockName());
    const auto beat = h.id.isEmpty() ? std::nullopt : store_.Modified(HeartbeatName(h.id));
    h.signs =
        content + '|' + QByteArray::number(locked.value_or(-1)) + '|' + QByteArray::number(beat.value_or(-1));
    if (locked == 0 && beat) {
        // The server gives no times: the heartbeat's number is the holder's only sign of life.
        QByteArray beatContent;
        store_.Read(HeartbeatName(h.id), &beatContent);
        h.signs += '|' + beatContent;
    }
    if (!now || !locked) {
        // Released meanwhile, or the folder cannot tell: never judged stale on that.
        h.present = bool(locked);
        return h;
    }
    const qint64 last = qMax(*locked, beat.value_or(0));
    h.ageSeconds = *now - last;
    return h;
}

bool ServerTableLock::Break(const QString& holderId) {
    const QString claimed = BrokenPrefix() + id_;
    if (!store_.Rename(LockName(), claimed))
        return false; // another run broke it first, or it was released
    QByteArray content;
    store_.Read(claimed, &content);
    if (QString::fromLatin1(content).trimmed() == holderId) {
        store_.Remove(claimed);
        if (!holderId.isEmpty())
            store_.Remove(HeartbeatName(holderId));
        return true;
    }
    // Between our look and our rename another run broke the stale lock and took a fresh one:
    // that one is given back. Should a third run have taken the free name meanwhile, the fresh
    // lock's holder finds its lock gone at its next check and stops before it replaces anything.
    if (!store_.Rename(claimed, LockName()))
        store_.Remove(claimed);
    return false;
}

bool ServerTableLock::Acquire(QString* error) {
    // The wait is judged by the queue, not by its length: a line of runs that each hold the lock
    // for a while, alive, moves all the time, so the time without progress is what counts. It
    // starts anew whenever the lock is found free or held by another run than last time; one
    // live holder that keeps the lock that long without a change ends the wait, and so does the
    // cap on the whole wait, so a queue that never comes to this run ends as well.
    const qint64 limit = qMax<qint64>(MinWaitMilliseconds, 2000LL * staleSeconds_);
    const qint64 cap = qMax<qint64>(limit, 1000LL * CapStaleTimes * staleSeconds_);
    const qint64 started = store_.ElapsedMs();
    qint64 moved = started;
    std::optional<QString> lastHolder;
    // The holder's signs of life as last seen, and since when by this PC's clock.
    QByteArray lastSigns;
    qint64 signsSince = started;
    QString why;
    int failures = 0;
    for (;;) {
        const qint64 now = store_.ElapsedMs();
        if (now - moved >= limit)
            break;
        if (now - started >= cap) {
            why = QStringLiteral("the subscription table stayed locked by other setups, one after "
                                 "another, for %1 minutes")
                      .arg(QString::number(cap / 60000.0, 'g', 3));
            break;
        }
        if (store_.Write(LockName(), id_.toLatin1() + '\n', true)) {
            Take();
            return true;
        }
        QString inspectError;
        const Holder h = Inspect(&inspectError);
        if (h.present && h.id == id_) {
            Take(); // our create went through though its reply was lost
            return true;
        }
        if (h.present && h.signs != lastSigns) {
            lastSigns = h.signs;
            signsSince = store_.ElapsedMs();
        }
        const qint64 unchangedMs = store_.ElapsedMs() - signsSince;
        if (!h.present && !inspectError.isEmpty()) {
            why = inspectError;
            if (++failures >= 3)
                break;
        } else if (!h.present) {
            // Released between our try and our look: the queue moved.
            moved = store_.ElapsedMs();
            lastHolder.reset();
        } else if (h.ageSeconds > staleSeconds_ || unchangedMs > 1000LL * staleSeconds_ ||
                   (h.id.isEmpty() && unchangedMs > EmptyLockMilliseconds)) {
            // Every waiter sees a dead holder's lock go stale at about the same moment. Were they
            // all to break it at once, a late one would take away the fresh lock of the first
            // (its holder then stops at its next check): so each waits a moment of its own and
            // breaks only a lock that still shows the same dead holder, no sign of life since.
            store_.Pause(int(QRandomGenerator::global()->bounded(BreakSpreadMilliseconds)));
            const Holder again = Inspect();
            if (again.present && again.id == h.id && again.signs == h.signs)
                Break(h.id);
            continue;
        } else {
            if (h.id != lastHolder) {
                moved = store_.ElapsedMs();
                lastHolder = h.id;
            }
            why = QStringLiteral("the subscription table is locked by another setup");
        }
        if (store_.Stopped()) {
            why = QStringLiteral("stopped");
            break;
        }
        store_.Pause(RetryMilliseconds);
    }
    store_.Remove(HeartbeatName(id_));
    if (error)
        *error = why.isEmpty() ? QStringLiteral("the subscription table stayed locked") : why;
    return false;
}

void ServerTableLock::Take() {
    held_ = true;
    store_.BeatDuringTransfers(HeartbeatName(id_), id_.toLatin1() + '\n', staleSeconds_ * 250);
}

bool ServerTableLock::StillOurs(QString* error) {
    QByteArray content;
    if (!store_.Read(LockName(), &content) || QString::fromLatin1(content).trimmed() != id_) {
        if (error)
            *error = QStringLiteral("the table lock was taken over while this setup held it");
        return false;
    }
    return true;
}

bool ServerTableLock::Refresh(QString* error) {
    if (!held_) {
        if (error)
            *error = QStringLiteral("the table lock is not held");
        return false;
    }
    if ((!lastBeat_.isValid() || lastBeat_.elapsed() >= staleSeconds_ * 250LL) && !Beat(error))
        return false;
    return StillOurs(error);
}

bool ServerTableLock::Confirm(QString* error) {
    if (!held_) {
        if (error)
            *error = QStringLiteral("the table lock is not held");
        return false;
    }
    return Beat(error) && StillOurs(error);
}

ServerResult ServerTableLock::Commit() {
    QString error;
    if (!Beat(&error, true))
        return {false, error};
    return {true, {}};
}

bool ServerTableLock::Fresh() const {
    return lastBeat_.isValid() && lastBeat_.elapsed() < staleSeconds_ * 250LL;
}

void ServerTableLock::Release() {
    if (held_)
        store_.BeatDuringTransfers({}, {}, 0);
    // Taken away as a breaker would: removed, with our heartbeat, only when it held our id after
    // the rename.
    const bool removed = held_ && Break(id_);
    if (!removed && (held_ || lastBeat_.isValid()))
        store_.Remove(HeartbeatName(id_));
    held_ = false;
    lastBeat_.invalidate();
}
