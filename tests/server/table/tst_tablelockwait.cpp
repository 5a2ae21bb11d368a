// How long a run waits for the table's lock, over a tiny scripted folder whose clock runs only
// while the waiter pauses between its tries. Other runs take the lock one after another as the
// clock passes their times, beating while they live: the waiter must wait as long as the queue
// moves, and give up on a lock that does not.
#include "ServerTableLock.h"
#include "TableStore.h"

#include <QMap>
#include <QTest>

namespace {
const QString Table = QStringLiteral("DBsT.CDS");
constexpr int StaleSeconds = 120; // the settings' default
// One holder without a change, and the whole wait, as the lock counts them.
constexpr qint64 LimitMs = 2 * StaleSeconds * 1000LL;
constexpr qint64 CapMs = 15 * StaleSeconds * 1000LL;
// A live holder rewrites its heartbeat every quarter of the stale time, as Refresh does.
constexpr qint64 BeatEveryMs = StaleSeconds * 250LL;
// The folder's clock moves in steps this long while the waiter pauses.
constexpr qint64 TickMs = 100;
// Acquire returns this long after the moment a row names at most: one pause between tries, and
// for a stale lock the moment of its own (up to two seconds) a waiter takes before it breaks it.
constexpr qint64 ReturnsWithinMs = 300 + 2000 + TickMs;

// Another run's turn with the lock, in milliseconds from the waiter's start: it takes the lock at
// fromMs if it is free then (if not, it has lost its turn and leaves), beats while it lives and
// releases the lock at toMs unless it died before (livesMs after it took it).
struct Turn {
    QString id;
    qint64 fromMs = 0;
    qint64 toMs = 0;
    qint64 livesMs = 0;
};

class QueueStore : public TableStore {
public:
    explicit QueueStore(QList<Turn> turns) {
        for (Turn& t : turns)
            runs_.append({std::move(t)});
    }
    // The other runs take the lock's files by the waiter's names for them; the first turn
    // begins.
    void Begin(const ServerTableLock& waiter) {
        names_ = &waiter;
        Play();
    }

    struct File {
        QByteArray content;
        qint64 modifiedMs = 0;
    };
    QMap<QString, File> files;
    qint64 nowMs = 0; // since the waiter's start
    // The server's clock is set back by clockBackMs at clockBackAtMs (-1: never).
    qint64 clockBackAtMs = -1;
    qint64 clockBackMs = 0;
    // The heartbeat the store was asked to keep up during transfers.
    QString transferBeat;

    QByteArray Content(const QString& name) const { return files.value(name).content.trimmed(); }

    std::optional<qint64> Modified(const QString& name, QString* error) override {
        if (error)
            error->clear();
        if (!files.contains(name))
            return std::nullopt;
        return (EpochMs + files[name].modifiedMs) / 1000;
    }
    ServerResult Write(const QString& name, const QByteArray& content, bool exclusive) override {
        if (exclusive && files.contains(name))
            return {false, QStringLiteral("exists")};
        files[name] = {content, ServerMs()};
        return {true, {}};
    }
    ServerResult Read(const QString& name, QByteArray* content, bool* missing) override {
        if (missing)
            *missing = !files.contains(name);
        if (!files.contains(name))
            return {false, QStringLiteral("no such file")};
        *content = files[name].content;
        return {true, {}};
    }
    ServerResult Remove(const QString& name) override {
        return {files.remove(name) > 0, QStringLiteral("no such file")};
    }
    ServerResult Rename(const QString& from, const QString& to) override {
        if (!files.contains(from) || files.contains(to))
            return {false, QStringLiteral("cannot rename")};
        files[to] = files.take(from);
        return {true, {}};
    }
    ServerResult List(QList<RemoteEntry>* entries) override {
        entries->clear();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            entries->append({it.key(), it->content.size(), (EpochMs + it->modifiedMs) / 1000});
        return {true, {}};
    }
    ServerResult Fetch(const QString&, const QString&, bool*) override {
        return {false, QStringLiteral("no tables here")};
    }
    ServerResult Put(const QString&, const QString&) override {
        return {false, QStringLiteral("no tables here")};
    }
    void Pause(int milliseconds) override {
        for (const qint64 end = nowMs + milliseconds; nowMs < end;) {
            nowMs = qMin(end, nowMs + TickMs);
            Play();
        }
    }
    qint64 ElapsedMs() const override { return nowMs; }
    void BeatDuringTransfers(const QString& name, const QByteArray&, int) override { transferBeat = name; }

private:
    static constexpr qint64 EpochMs = 1'700'000'000'000;
    enum class State { Waiting, Holding, Gone };
    struct Run {
        Turn turn;
        State state = State::Waiting;
        qint64 beatMs = 0;
    };

    // What the server stamps on a file written now.
    qint64 ServerMs() const { return clockBackAtMs >= 0 && nowMs >= clockBackAtMs ? nowMs - clockBackMs : nowMs; }

    // The other runs act as the clock passes their times, in the order of their turns.
    void Play() {
        for (Run& r : runs_) {
            const Turn& t = r.turn;
            const QString lock = names_->LockName();
            const QString beat = names_->HeartbeatName(t.id);
            if (r.state == State::Waiting && nowMs >= t.fromMs) {
                if (files.contains(lock)) {
                    r.state = State::Gone;
                    continue;
                }
                files[lock] = {t.id.toLatin1() + '\n', ServerMs()};
                files[beat] = {t.id.toLatin1() + '\n', ServerMs()};
                r.state = State::Holding;
                r.beatMs = nowMs;
            }
            if (r.state != State::Holding || nowMs > t.fromMs + t.livesMs)
                continue; // a dead holder leaves its files as they are
            if (Content(lock) != t.id.toLatin1()) {
                // Its lock was taken away: it finds out at its next check and stops.
                files.remove(beat);
                r.state = State::Gone;
            } else if (nowMs >= t.toMs) {
                files.remove(lock);
                files.remove(beat);
                r.state = State::Gone;
            } else if (nowMs - r.beatMs >= BeatEveryMs) {
                files[beat] = {t.id.toLatin1() + '\n', ServerMs()};
                r.beatMs = nowMs;
            }
        }
    }

    const ServerTableLock* names_ = nullptr;
    QList<Run> runs_;
};
} // namespace

class TestTableLockWait : public QObject {
    Q_OBJECT

private slots:
    // Turns of holdMs each, back to back from the waiter's start (the lock is never free between
    // them); each holder lives livesMs of its turn (-1: all of it).
    void waitFollowsQueue_data() {
        QTest::addColumn<int>("holders");
        QTest::addColumn<qint64>("holdMs");
        QTest::addColumn<qint64>("livesMs");
        QTest::addColumn<bool>("acquired");
        QTest::addColumn<qint64>("atMs"); // Acquire returns within ReturnsWithinMs after it

        QTest::newRow("sixteen customers of 30 s each, one behind the other")
            << 16 << 30'000LL << -1LL << true << 16 * 30'000LL;
        const qint64 longTurn = LimitMs * 8 / 10;
        QTest::newRow("eight holders of 0.8 times the limit each")
            << 8 << longTurn << -1LL << true << 8 * longTurn;
        QTest::newRow("one live holder beyond the limit") << 1 << 10 * LimitMs << -1LL << false << LimitMs;
        // Its lock and heartbeat from the start (second 0): stale once unchanged for 120 s.
        QTest::newRow("a dead holder") << 1 << 10 * LimitMs << 0LL << true << StaleSeconds * 1000LL;
        // Beats at 30 s and 60 s, then dies.
        QTest::newRow("a holder that beats for a minute, then dies")
            << 1 << 10 * LimitMs << 61'000LL << true << 60'000 + StaleSeconds * 1000LL;
        // More turns than the cap leaves room for: the lock never comes to the waiter.
        QTest::newRow("holders that change for ever")
            << int(CapMs / longTurn) + 3 << longTurn << -1LL << false << CapMs;
    }

    void waitFollowsQueue() {
        QFETCH(int, holders);
        QFETCH(qint64, holdMs);
        QFETCH(qint64, livesMs);
        QFETCH(bool, acquired);
        QFETCH(qint64, atMs);

        QList<Turn> turns;
        for (int i = 0; i < holders; ++i)
            turns.append({QStringLiteral("%1").arg(i + 1, 32, 10, QLatin1Char('0')), i * holdMs,
                          (i + 1) * holdMs, livesMs < 0 ? holdMs : livesMs});
        QueueStore store(turns);
        ServerTableLock lock(store, Table, StaleSeconds);
        store.Begin(lock);
        QString error;
        const bool got = lock.Acquire(&error);
        QCOMPARE(got, acquired);
        QVERIFY2(store.nowMs >= atMs && store.nowMs <= atMs + ReturnsWithinMs,
                 qPrintable(QStringLiteral("returned at %1 ms (%2)").arg(store.nowMs).arg(error)));
        for (auto it = store.files.cbegin(); it != store.files.cend(); ++it)
            QVERIFY2(!it.key().startsWith(lock.BrokenPrefix()), qPrintable(it.key()));
        if (got) {
            QVERIFY(lock.Held());
            QCOMPARE(store.Content(lock.LockName()), lock.Id().toLatin1());
            lock.Release();
            QVERIFY(!store.files.contains(lock.LockName()));
        } else {
            QVERIFY(!error.isEmpty());
            QVERIFY(!lock.Held());
            QVERIFY(store.files.contains(lock.LockName()));
            QVERIFY(store.Content(lock.LockName()) != lock.Id().toLatin1());
        }
        QVERIFY(!store.files.contains(lock.HeartbeatName(lock.Id())));
    }

    // Signs of life the server's clock cannot give: a clock set back an hour makes every stamp
    // look young, so a dead holder is told by nothing changing for the stale time on the waiter's
    // own clock, while a live one keeps changing its heartbeat. An empty lock (a create whose write
    // failed) holds everyone up only a few seconds. A lock found holding the waiter's own id (its
    // create's reply was lost) is taken like one just created, heartbeat during transfers and all.
    void livenessWithoutTheServersClock_data() {
        QTest::addColumn<QString>("lock"); // "holder", "empty" or "own"
        QTest::addColumn<qint64>("livesMs"); // the holder's; -1: all of its turn
        QTest::addColumn<qint64>("clockBackAtMs"); // -1: the server's clock is left alone
        QTest::addColumn<bool>("acquired");
        QTest::addColumn<qint64>("atMs");
        QTest::newRow("a dead holder, the server's clock set back an hour")
            << "holder" << 0LL << 1000LL << true << StaleSeconds * 1000LL;
        QTest::newRow("a dead holder, the clock set back while it beat")
            << "holder" << 40'000LL << 35'000LL << true << 30'000 + StaleSeconds * 1000LL;
        QTest::newRow("a live holder, the server's clock set back an hour")
            << "holder" << -1LL << 1000LL << false << LimitMs;
        QTest::newRow("an empty lock") << "empty" << 0LL << -1LL << true << 10'000LL;
        QTest::newRow("the waiter's own id") << "own" << 0LL << -1LL << true << 0LL;
    }

    void livenessWithoutTheServersClock() {
        QFETCH(QString, lock);
        QFETCH(qint64, livesMs);
        QFETCH(qint64, clockBackAtMs);
        QFETCH(bool, acquired);
        QFETCH(qint64, atMs);
        const QString holder = QStringLiteral("%1").arg(7, 32, 10, QLatin1Char('0'));
        QueueStore store(lock == u"holder" ? QList<Turn>{{holder, 0, 10 * LimitMs, livesMs < 0 ? 10 * LimitMs : livesMs}}
                                          : QList<Turn>{});
        store.clockBackAtMs = clockBackAtMs;
        store.clockBackMs = 3'600'000;
        ServerTableLock waiter(store, Table, StaleSeconds);
        if (lock == u"empty")
            store.files[waiter.LockName()] = {QByteArray(), 0};
        else if (lock == u"own")
            store.files[waiter.LockName()] = {waiter.Id().toLatin1() + '\n', 0};
        store.Begin(waiter);
        QString error;
        const bool got = waiter.Acquire(&error);
        QCOMPARE(got, acquired);
        QVERIFY2(store.nowMs >= atMs && store.nowMs <= atMs + ReturnsWithinMs,
                 qPrintable(QStringLiteral("returned at %1 ms (%2)").arg(store.nowMs).arg(error)));
        if (got) {
            QCOMPARE(store.Content(waiter.LockName()), waiter.Id().toLatin1());
            QCOMPARE(store.transferBeat, waiter.HeartbeatName(waiter.Id()));
        } else {
            QCOMPARE(store.Content(waiter.LockName()), holder.toLatin1());
        }
    }
};

QTEST_GUILESS_MAIN(TestTableLockWait)
#include "tst_tablelockwait.moc"
