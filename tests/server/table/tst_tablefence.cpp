// The table's lock and replace, played call by call over a scripted in-memory folder: a run can be
// held before any of its calls while the server's clock runs on and other runs act (a stalled line
// or a sleeping laptop), a call's reply can be lost after the folder acted, and readers can look in
// at every step. Whatever the order, no record is lost and no run is told its table was written
// when it was not.
#include "ServerTableLock.h"
#include "SftpRetry.h"
#include "SubscriptionTable.h"
#include "TableReplace.h"
#include "TableStore.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {
const QString Table = QStringLiteral("DBsT.CDS");
const QString DeadRun = QStringLiteral("deadbeefdeadbeefdeadbeefdeadbeef");
constexpr int StaleSeconds = 10;
constexpr qint64 FirstGeneration = 5;

struct Call {
    QString op;
    QString name;
    QString to;
    // The call's text with run ids left out, for row names.
    QString Text() const {
        static const QRegularExpression id(QStringLiteral("[0-9a-f]{32}"));
        QString s = op + u' ' + name + (to.isEmpty() ? QString() : QStringLiteral(" -> ") + to);
        return s.replace(id, QStringLiteral("<id>"));
    }
    bool Changes() const {
        return op == u"Write" || op == u"WriteExclusive" || op == u"Rename" || op == u"Remove";
    }
    bool Is(const char* o, const QString& n) const { return op == QLatin1String(o) && name == n; }
};

// The folder on the server: its files and its clock, shared by every run's store.
struct Folder {
    struct File {
        QByteArray content;
        qint64 modifiedMs = 0;
    };
    std::recursive_mutex m;
    QMap<QString, File> files;
    qint64 nowMs = 1'700'000'000'000;
    // The folder as its disk holds it: a flushed write commits everything before it (the
    // journal of the file systems servers use), the rest is lost when the server crashes.
    QMap<QString, File> disk;
    void Commit() { disk = files; }
    void Crash() { files = disk; }
};

// One run at a time acts. A run waits at each call until the director lets it go; the director
// lets a run go until it is about to make a call the given test matches (or to its end).
class Director {
public:
    using Match = std::function<bool(const Call&)>;

    void Gate(const QString& run, const Call& call) {
        std::unique_lock l(m_);
        WaitFor(l, run);
        if (stop_ && stop_(call)) {
            stop_ = nullptr;
            turn_.clear();
            cv_.notify_all();
            WaitFor(l, run);
        }
    }
    void Ended(const QString& run) {
        std::lock_guard l(m_);
        ended_.insert(run);
        turn_.clear();
        cv_.notify_all();
    }
    // False when the run neither stopped nor ended in time (a run that never gives up its turn).
    bool Let(const QString& run, Match stop = {}) {
        std::unique_lock l(m_);
        if (ended_.contains(run))
            return true;
        stop_ = std::move(stop);
        turn_ = run;
        cv_.notify_all();
        return cv_.wait_for(l, std::chrono::seconds(60), [&] { return turn_.isEmpty(); });
    }

    // Lets every run go on its own (a row that failed midway), so that each can end.
    void Free() {
        std::lock_guard l(m_);
        free_ = true;
        cv_.notify_all();
    }

private:
    void WaitFor(std::unique_lock<std::mutex>& l, const QString& run) {
        cv_.wait(l, [&] { return free_ || turn_ == run; });
    }
    std::mutex m_;
    std::condition_variable cv_;
    QString turn_; // empty: the director's
    Match stop_;
    QSet<QString> ended_;
    bool free_ = false;
};

// Stops before the first call after one that matches.
Director::Match After(const QString& op, const QString& name) {
    return [op, name, seen = false](const Call& c) mutable {
        if (seen)
            return true;
        seen = c.op == op && c.name == name;
        return false;
    };
}

Director::Match AtCall(int index) {
    return [index, n = 0](const Call&) mutable { return n++ == index; };
}

// How a lost reply ends: the wizard's session judges it by what is on the server (SftpRetry.h);
// the folder the tool writes in has no replies to lose, but a call of either can fail after it
// acted (a write that fails once the file was made), which "reported" plays.
enum class LostMode { Judged, Reported };

class ScriptedStore : public TableStore {
public:
    ScriptedStore(Folder& folder, Director* director = nullptr, QString run = {})
        : f_(folder), d_(director), run_(std::move(run)) {}

    QList<Call> calls;
    int loseReplyAt = -1;
    LostMode lostMode = LostMode::Judged;
    // The first Read or Fetch (as failOnce says) of a table's complete copy fails although the
    // copy is there: a line that dropped, a server that was busy.
    QString failOnce;

    std::optional<qint64> Modified(const QString& name, QString* error) override {
        Enter({QStringLiteral("Modified"), name, {}});
        if (error)
            error->clear();
        std::lock_guard l(f_.m);
        if (!f_.files.contains(name))
            return std::nullopt;
        return f_.files[name].modifiedMs / 1000;
    }
    ServerResult Write(const QString& name, const QByteArray& content, bool exclusive) override {
        const int i =
            Enter({exclusive ? QStringLiteral("WriteExclusive") : QStringLiteral("Write"), name, {}});
        const auto act = [&] {
            std::lock_guard l(f_.m);
            if (exclusive && f_.files.contains(name))
                return false;
            f_.files[name] = {content, f_.nowMs};
            return true;
        };
        const auto judge = [&] {
            if (!exclusive)
                return LostReply::Repeat;
            std::lock_guard l(f_.m);
            return JudgeLostCreate(true, Content(name), content);
        };
        return Acted(i, act, judge);
    }
    ServerResult WriteDurable(const QString& name, const QByteArray& content) override {
        Enter({QStringLiteral("WriteDurable"), name, {}});
        std::lock_guard l(f_.m);
        f_.files[name] = {content, f_.nowMs};
        f_.Commit();
        return {true, {}};
    }
    ServerResult Read(const QString& name, QByteArray* content, bool* missing) override {
        Enter({QStringLiteral("Read"), name, {}});
        if (FailsOnce(QStringLiteral("Read"), name))
            return {false, QStringLiteral("the read failed once")};
        std::lock_guard l(f_.m);
        if (missing)
            *missing = !f_.files.contains(name);
        if (!f_.files.contains(name))
            return {false, QStringLiteral("no such file")};
        *content = f_.files[name].content.left(4096);
        return {true, {}};
    }
    ServerResult Remove(const QString& name) override {
        const int i = Enter({QStringLiteral("Remove"), name, {}});
        return Acted(
            i,
            [&] {
                std::lock_guard l(f_.m);
                return f_.files.remove(name) > 0;
            },
            [&] {
                std::lock_guard l(f_.m);
                return JudgeLostRemove(f_.files.contains(name));
            });
    }
    ServerResult Rename(const QString& from, const QString& to) override {
        const int i = Enter({QStringLiteral("Rename"), from, to});
        return Acted(
            i,
            [&] {
                std::lock_guard l(f_.m);
                if (!f_.files.contains(from) || f_.files.contains(to))
                    return false;
                f_.files[to] = f_.files.take(from);
                return true;
            },
            [&] {
                std::lock_guard l(f_.m);
                return JudgeLostRename(f_.files.contains(from), f_.files.contains(to));
            });
    }
    ServerResult List(QList<RemoteEntry>* entries) override {
        Enter({QStringLiteral("List"), {}, {}});
        std::lock_guard l(f_.m);
        entries->clear();
        for (auto it = f_.files.cbegin(); it != f_.files.cend(); ++it)
            entries->append({it.key(), it->content.size(), it->modifiedMs / 1000});
        return {true, {}};
    }
    ServerResult Fetch(const QString& name, const QString& local, bool* missing) override {
        Enter({QStringLiteral("Fetch"), name, {}});
        if (missing)
            *missing = false;
        if (FailsOnce(QStringLiteral("Fetch"), name))
            return {false, QStringLiteral("the download failed once")};
        QByteArray content;
        {
            std::lock_guard l(f_.m);
            if (missing)
                *missing = !f_.files.contains(name);
            if (!f_.files.contains(name))
                return {false, QStringLiteral("no such file")};
            content = f_.files[name].content;
        }
        QFile out(local);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
            return {false, out.errorString()};
        return {true, {}};
    }
    ServerResult Put(const QString& local, const QString& name) override {
        Enter({QStringLiteral("Put"), name, {}});
        QFile in(local);
        if (!in.open(QIODevice::ReadOnly))
            return {false, in.errorString()};
        std::lock_guard l(f_.m);
        f_.files[name] = {in.readAll(), f_.nowMs};
        f_.Commit(); // the upload is flushed to the server's disk
        return {true, {}};
    }
    void Pause(int milliseconds) override {
        std::lock_guard l(f_.m);
        f_.nowMs += milliseconds;
    }
    // The folder's clock stands for this PC's as well: a run's wait for the lock passes with it.
    qint64 ElapsedMs() const override {
        std::lock_guard l(f_.m);
        return f_.nowMs;
    }

private:
    bool FailsOnce(const QString& op, const QString& name) {
        if (failOnce != op || !IsTableCandidate(Table, name))
            return false;
        failOnce.clear();
        return true;
    }
    int Enter(const Call& call) {
        if (d_)
            d_->Gate(run_, call);
        calls << call;
        return int(calls.size()) - 1;
    }
    std::optional<QByteArray> Content(const QString& name) {
        if (!f_.files.contains(name))
            return std::nullopt;
        return f_.files[name].content;
    }
    template <class Act, class Judge> ServerResult Acted(int index, Act act, Judge judge) {
        if (!act())
            return {false, QStringLiteral("failed")};
        if (index != loseReplyAt)
            return {true, {}};
        if (lostMode == LostMode::Reported)
            return {false, QStringLiteral("the reply was lost")};
        for (int attempt = 0; attempt < 3; ++attempt) {
            switch (judge()) {
            case LostReply::Done:
                return {true, {}};
            case LostReply::Failed:
                return {false, QStringLiteral("the reply was lost")};
            case LostReply::Repeat:
                if (act())
                    return {true, {}};
            }
        }
        return {false, QStringLiteral("the reply was lost")};
    }

    Folder& f_;
    Director* d_;
    QString run_;
};

SubscriptionRecord Rec(const QString& db) {
    SubscriptionRecord r = NewSubscriptionRecord(db, db.toLower() + QStringLiteral("@example.com"),
                                                 QStringLiteral("Pw"), QDate(2026, 2, 2));
    r.Company = QStringLiteral("Est. ") + db;
    return r;
}

const QStringList FirstRecords{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};

// What a run writes: the wizard adds its customer's record, the maker's tool changes one.
struct Change {
    QString db;
    QString company;
    void Apply(SubscriptionTable& t) const {
        SubscriptionRecord r = t.FindServerRecord(db).value_or(Rec(db));
        r.Company = company;
        t.PutServerRecord(r);
    }
    bool In(const SubscriptionTable& t) const {
        const auto r = t.FindServerRecord(db);
        return r && r->Company == company;
    }
};

// One run as the wizard's upload and the tool's change make it: lock, read the newest table,
// change it, replace it, release.
ServerResult RunChange(TableStore& store, const Change& change, const QString& local,
                       int staleSeconds = StaleSeconds, bool* lostBeforeReplacing = nullptr) {
    ServerTableLock lock(store, Table, staleSeconds);
    QString error;
    if (!lock.Acquire(&error))
        return {false, error};
    SubscriptionTable t;
    const TableReadResult read = ReadNewestTable(store, Table, local, t, 0);
    if (!read.ok)
        return {false, read.error};
    if (!lock.Refresh(&error))
        return {false, error};
    const qint64 base = t.Generation();
    change.Apply(t);
    return ReplaceTable(store, lock, Table, t, base, read, local, lostBeforeReplacing);
}

// A run on a thread of its own, played by the director.
struct Player {
    Player(Folder& folder, Director& director, QString name, Change change, QString local,
           int staleSeconds = StaleSeconds)
        : director(director), store(folder, &director, name),
          thread([this, &director, name, change, local, staleSeconds] {
              director.Gate(name, {QStringLiteral("Start"), {}, {}});
              store.calls.clear();
              try {
                  result = RunChange(store, change, local, staleSeconds, &lostBeforeReplacing);
              } catch (const std::exception& e) {
                  result = {false, QString::fromUtf8(e.what())};
              }
              director.Ended(name);
          }) {}
    ~Player() {
        director.Free();
        Join();
    }
    void Join() {
        if (thread.joinable())
            thread.join();
    }
    Director& director;
    ScriptedStore store;
    ServerResult result{false, QStringLiteral("did not run")};
    bool lostBeforeReplacing = false;
    std::thread thread;
};
} // namespace

class TestTableFence : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    Folder folder_;

    QString local(const QString& name) const { return work_.filePath(name); }

    // The first table; damaged: "<table>" of the next generation with a whole header and a
    // broken rest (a server crash before its data reached the disk), and the first table as the
    // ".old-" copy of the dead run that wrote it.
    void reset(bool damaged = false) {
        std::lock_guard l(folder_.m);
        folder_.files.clear();
        SubscriptionTable t;
        for (const QString& db : FirstRecords)
            t.PutServerRecord(Rec(db));
        t.SetGeneration(FirstGeneration);
        folder_.files[Table] = {t.SaveToBytes(), folder_.nowMs};
        if (damaged) {
            folder_.files[Table + QStringLiteral(".old-") + DeadRun] = folder_.files[Table];
            t.PutServerRecord(Rec(QStringLiteral("Lost")));
            t.SetNextVersion(FirstGeneration + 1);
            QByteArray broken = t.SaveToBytes();
            broken.replace(100, broken.size() - 100, QByteArray(broken.size() - 100, 'Z'));
            folder_.files[Table] = {broken, folder_.nowMs};
        }
        folder_.Commit();
    }

    // The generation of the newest complete table in the folder now: "<table>" when it is one,
    // else the highest of its complete copies.
    qint64 newestGeneration() {
        std::lock_guard l(folder_.m);
        qint64 newest = -1;
        for (auto it = folder_.files.cbegin(); it != folder_.files.cend(); ++it) {
            if (it.key() != Table && !IsTableCandidate(Table, it.key()))
                continue;
            SubscriptionTable t;
            try {
                t.LoadFromBytes(it->content);
            } catch (const TableError&) {
                continue;
            }
            if (it.key() == Table)
                return t.Generation();
            newest = qMax(newest, t.Generation());
        }
        return newest;
    }

    // The newest table as the next reader sees it.
    bool readTable(SubscriptionTable& t) {
        ScriptedStore reader(folder_);
        const TableReadResult read = ReadNewestTable(reader, Table, local(QStringLiteral("check")), t, 0);
        return read.ok;
    }

    // Every first record is there, and so is the change of every run that was told it was written.
    void checkNothingLost(const QList<std::pair<Change, ServerResult>>& runs) {
        SubscriptionTable t;
        QVERIFY(readTable(t));
        for (const QString& db : FirstRecords)
            QVERIFY2(t.FindServerRecord(db), qPrintable(db + QStringLiteral(" was lost")));
        for (const auto& [change, result] : runs)
            if (result.ok)
                QVERIFY2(change.In(t),
                         qPrintable(change.db + QStringLiteral(" was reported written but is not")));
    }

    // The calls of one run alone, for the rows.
    QList<Call> soloCalls(bool damaged = false) {
        reset(damaged);
        ScriptedStore store(folder_);
        RunChange(store, {QStringLiteral("Solo"), QStringLiteral("s")}, local(QStringLiteral("solo")));
        return store.calls;
    }

private slots:
    void initTestCase() {
        QVERIFY(work_.isValid());
        QVERIFY(!soloCalls().isEmpty());
    }

    // The fence reads a table's generation from its first bytes only.
    void headerGeneration_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("expected"); // -1: none
        for (const qint64 generation : {qint64(0), qint64(6), qint64(0x7fffffff)}) {
            SubscriptionTable t;
            t.PutServerRecord(Rec(QStringLiteral("Alpha")));
            t.SetGeneration(generation);
            QTest::addRow("generation %lld", generation) << t.SaveToBytes().left(4096) << generation;
        }
        QTest::newRow("cut short") << QByteArray("SQLite format 3\0", 16) << qint64(-1);
        QTest::newRow("not a table") << QByteArray(100, 'x') << qint64(-1);
    }

    void headerGeneration() {
        QFETCH(QByteArray, header);
        QFETCH(qint64, expected);
        QCOMPARE(SubscriptionTable::HeaderGeneration(header).value_or(-1), expected);
    }

    // Run A is held before one of its calls while the server's clock passes the stale time; run B
    // (a wizard, or the maker's tool changing a record) breaks A's lock and either finishes or is
    // held in turn, right after its read or between its renames. Then A goes on, then B. The rows
    // "A held at ... Modified DBsT.CDS" and "... Rename DBsT.CDS -> ...", B held after its read,
    // are the stalled holder of old: both were told their table was written and A's record was gone.
    //
    // From a damaged table both runs merge onto its older copy and replace the damaged one: the
    // second must not take the first's table for the damaged one it expects (same generation).
    void stalledRunAndAnother_data() {
        QTest::addColumn<int>("stallAt");
        QTest::addColumn<QString>("otherHeld"); // "": runs through
        QTest::addColumn<bool>("otherIsTool");
        QTest::addColumn<bool>("damaged");
        for (const bool damaged : {false, true}) {
            const QList<Call> calls = soloCalls(damaged);
            for (int i = 0; i < calls.size(); ++i) {
                for (const char* held : {"", "after its read", "between its renames"}) {
                    for (const bool tool : {false, true}) {
                        QTest::addRow("%sA held at %d %s; %s %s", damaged ? "damaged table: " : "", i,
                                      qPrintable(calls[i].Text()), tool ? "tool" : "wizard",
                                      *held ? held : "runs through")
                            << i << QString::fromLatin1(held) << tool << damaged;
                    }
                }
            }
        }
    }

    void stalledRunAndAnother() {
        QFETCH(int, stallAt);
        QFETCH(QString, otherHeld);
        QFETCH(bool, otherIsTool);
        QFETCH(bool, damaged);
        reset(damaged);
        const Change a{QStringLiteral("Delta"), QStringLiteral("Est. Delta")};
        const Change b = otherIsTool ? Change{QStringLiteral("Alpha"), QStringLiteral("changed by the maker")}
                                     : Change{QStringLiteral("Epsilon"), QStringLiteral("Est. Epsilon")};
        Director::Match holdB;
        if (otherHeld == u"after its read")
            holdB = After(QStringLiteral("Fetch"), damaged ? Table + QStringLiteral(".old-") + DeadRun : Table);
        else if (!otherHeld.isEmpty())
            holdB = [](const Call& c) { return c.op == u"Rename" && c.to == Table; };
        Director director;
        Player runA(folder_, director, QStringLiteral("A"), a, local(QStringLiteral("a")));
        Player runB(folder_, director, QStringLiteral("B"), b, local(QStringLiteral("b")));
        QVERIFY(director.Let(QStringLiteral("A"), AtCall(stallAt + 1))); // + the start
        {
            std::lock_guard l(folder_.m);
            folder_.nowMs += 3000LL * StaleSeconds;
        }
        QVERIFY(director.Let(QStringLiteral("B"), holdB));
        QVERIFY(director.Let(QStringLiteral("A")));
        QVERIFY(director.Let(QStringLiteral("B")));
        runA.Join();
        runB.Join();
        checkNothingLost({{a, runA.result}, {b, runB.result}});
        // A replace that says it lost the lock before it touched the table (the upload then tries
        // again under a new lock) left nothing of its own on the server. (Beside a damaged table
        // its new copy is the newest complete one until it is removed: B may have merged onto it.)
        if (runA.lostBeforeReplacing) {
            QVERIFY(!runA.result.ok);
            SubscriptionTable t;
            QVERIFY(readTable(t));
            QVERIFY2(damaged || !a.In(t), "A's change is on the server after all");
            std::lock_guard l(folder_.m);
            for (auto it = folder_.files.cbegin(); it != folder_.files.cend(); ++it)
                QVERIFY2(!it.key().contains(QStringLiteral(".new-")) && !it.key().contains(QStringLiteral(".part-")),
                         qPrintable(it.key()));
        }
    }

    // A stalled run's take of the table lands after another run put its table in place and before
    // that run tidied up: the other run's table is then the stalled run's ".old-" copy, and the
    // stalled run's ".new-" copy a dead run's leftover. Neither is removed, and the stalled run
    // puts the other's table back.
    void takeBetweenAnotherReplaceAndItsTidyUp() {
        reset();
        const Change a{QStringLiteral("Delta"), QStringLiteral("Est. Delta")};
        const Change b{QStringLiteral("Epsilon"), QStringLiteral("Est. Epsilon")};
        Director director;
        Player runA(folder_, director, QStringLiteral("A"), a, local(QStringLiteral("a")));
        Player runB(folder_, director, QStringLiteral("B"), b, local(QStringLiteral("b")));
        // A to its take.
        QVERIFY(director.Let(QStringLiteral("A"),
                             [](const Call& c) { return c.op == u"Rename" && c.name == Table; }));
        {
            std::lock_guard l(folder_.m);
            folder_.nowMs += 3000LL * StaleSeconds;
        }
        // B breaks A's lock, replaces the table, and is held before it lists the leftovers.
        QVERIFY(director.Let(QStringLiteral("B"), [placed = false](const Call& c) mutable {
            placed = placed || (c.op == u"Rename" && c.to == Table);
            return placed && c.op == u"List";
        }));
        // A takes B's table away as its ".old-" copy (the call it was held at), and is held again.
        QVERIFY(director.Let(QStringLiteral("A"), AtCall(0)));
        QVERIFY(director.Let(QStringLiteral("B")));
        QVERIFY(director.Let(QStringLiteral("A")));
        runA.Join();
        runB.Join();
        QVERIFY2(runB.result.ok, qPrintable(runB.result.error));
        QVERIFY(!runA.result.ok);
        checkNothingLost({{a, runA.result}, {b, runB.result}});
    }

    // The server crashes at any step of a run, or right after it: what its disk had committed is
    // all that is left. A run told its table was written keeps its record through the crash and
    // the next run's replace; nothing of the first table is lost.
    void serverCrashAtEachStep_data() {
        QTest::addColumn<int>("call"); // -1: after the run ended
        const QList<Call> calls = soloCalls();
        for (int i = 0; i < calls.size(); ++i)
            QTest::addRow("%d %s", i, qPrintable(calls[i].Text())) << i;
        QTest::newRow("after the run") << -1;
    }

    void serverCrashAtEachStep() {
        QFETCH(int, call);
        reset();
        const Change first{QStringLiteral("Crash"), QStringLiteral("Est. Crash")};
        const Change next{QStringLiteral("After"), QStringLiteral("Est. After")};
        Director director;
        Player run(folder_, director, QStringLiteral("A"), first, local(QStringLiteral("a")));
        if (call >= 0) {
            QVERIFY(director.Let(QStringLiteral("A"), AtCall(call + 1)));
            std::lock_guard l(folder_.m);
            folder_.Crash();
        }
        QVERIFY(director.Let(QStringLiteral("A")));
        run.Join();
        if (call < 0) {
            std::lock_guard l(folder_.m);
            folder_.Crash();
        }
        // The next run waits out what the crash left of the first run's lock.
        {
            std::lock_guard l(folder_.m);
            folder_.nowMs += 3000LL * StaleSeconds;
        }
        ScriptedStore store(folder_);
        const ServerResult after = RunChange(store, next, local(QStringLiteral("next")));
        QVERIFY2(after.ok, qPrintable(after.error));
        checkNothingLost({{first, run.result}, {next, after}});
    }

    // The reply of one of the run's changes on the server is lost after the server made it. The
    // wizard's session judges it by what is there and the run goes through without waiting out
    // its own lock; a call that fails after it acted loses nothing either.
    void lostReply_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<bool>("judged");
        const QList<Call> calls = soloCalls();
        for (int i = 0; i < calls.size(); ++i) {
            if (!calls[i].Changes())
                continue;
            for (const bool judged : {true, false})
                QTest::addRow("%d %s, %s", i, qPrintable(calls[i].Text()),
                              judged ? "judged" : "reported failed")
                    << i << judged;
        }
    }

    void lostReply() {
        QFETCH(int, call);
        QFETCH(bool, judged);
        reset();
        const qint64 startMs = folder_.nowMs;
        ScriptedStore store(folder_);
        store.loseReplyAt = call;
        store.lostMode = judged ? LostMode::Judged : LostMode::Reported;
        const Change mine{QStringLiteral("Lost"), QStringLiteral("Est. Lost")};
        const ServerResult result = RunChange(store, mine, local(QStringLiteral("lost")));
        if (judged)
            QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY2(folder_.nowMs - startMs < 1000LL * StaleSeconds, "the run waited out a lock");
        checkNothingLost({{mine, result}});
        if (judged) {
            // The table, and the one it replaced, kept until the next replace.
            std::lock_guard l(folder_.m);
            const QStringList left = folder_.files.keys();
            QCOMPARE(left.size(), 2);
            QCOMPARE(left.first(), Table);
            QVERIFY2(left.last().startsWith(Table + QStringLiteral(".old-")), qPrintable(left.last()));
        }
    }

    // Another run's copies stay while its heartbeat is fresh (it may be waiting to put its table in
    // place after a stall and will find out itself); those of a run whose heartbeat is stale or
    // gone are removed after a replace.
    void leftoversOnlyOfDeadRuns_data() {
        QTest::addColumn<int>("heartbeatAge"); // seconds; -1: none
        QTest::addColumn<bool>("kept");
        QTest::newRow("fresh heartbeat") << 2 << true;
        QTest::newRow("stale heartbeat") << StaleSeconds + 5 << false;
        QTest::newRow("no heartbeat") << -1 << false;
    }

    void leftoversOnlyOfDeadRuns() {
        QFETCH(int, heartbeatAge);
        QFETCH(bool, kept);
        reset();
        const QString other = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QStringList copies{Table + QStringLiteral(".part-") + other,
                                 Table + QStringLiteral(".new-") + other,
                                 Table + QStringLiteral(".old-") + other};
        {
            std::lock_guard l(folder_.m);
            for (const QString& name : copies)
                folder_.files[name] = folder_.files[Table];
            if (heartbeatAge >= 0)
                folder_.files[Table + QStringLiteral(".lock.") + other] = {
                    other.toLatin1() + '\n', folder_.nowMs - heartbeatAge * 1000LL};
        }
        ScriptedStore store(folder_);
        const Change mine{QStringLiteral("Tidy"), QStringLiteral("Est. Tidy")};
        const ServerResult result = RunChange(store, mine, local(QStringLiteral("tidy")));
        QVERIFY2(result.ok, qPrintable(result.error));
        std::lock_guard l(folder_.m);
        for (const QString& name : copies)
            QCOMPARE(folder_.files.contains(name), kept);
    }

    // The run stalls on this PC (its line hangs, the laptop sleeps) after its last check for longer
    // than a quarter of the stale time, by the PC's monotonic clock, while the server's clock
    // shows nothing: it gives up rather than replace a table that may be another run's by now.
    void stallOnThisPcAborts_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("before the table is taken") << "Modified";
        QTest::newRow("before the taken table is checked") << "Read";
    }

    void stallOnThisPcAborts() {
        QFETCH(QString, before);
        reset();
        const QByteArray first = folder_.files[Table].content;
        constexpr int Stale = 4;
        Director director;
        const Change mine{QStringLiteral("Sleeper"), QStringLiteral("Est. Sleeper")};
        Player run(folder_, director, QStringLiteral("A"), mine, local(QStringLiteral("a")), Stale);
        bool confirmed = false;
        QVERIFY(director.Let(QStringLiteral("A"), [&](const Call& c) {
            confirmed = confirmed || c.op == u"Put";
            return confirmed && c.op == before && c.name.startsWith(Table) && !c.name.contains(u".lock");
        }));
        QTest::qSleep(Stale * 250 + 200);
        QVERIFY(director.Let(QStringLiteral("A")));
        run.Join();
        QVERIFY(!run.result.ok);
        std::lock_guard l(folder_.m);
        QCOMPARE(folder_.files.keys(), QStringList{Table});
        QCOMPARE(folder_.files[Table].content, first);
    }

    // A reader (the wizard's fetch) looks in before each call of a run that replaces the table:
    // it always finds a complete table with every record, the run's own one or not.
    //
    // When the read of a complete copy's header or its download fails once (the copy is there),
    // the reader fails rather than take an older copy for the newest.
    void readerAtEachStep_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("failOnce"); // "", "Read" or "Fetch" of a copy
        const QList<Call> calls = soloCalls();
        for (const char* fail : {"", "Read", "Fetch"}) {
            for (int i = 0; i < calls.size(); ++i)
                QTest::addRow("%d %s%s%s", i, qPrintable(calls[i].Text()), *fail ? "; a copy's " : "", fail)
                    << i << QString::fromLatin1(fail);
        }
    }

    void readerAtEachStep() {
        QFETCH(int, call);
        QFETCH(QString, failOnce);
        reset();
        Director director;
        const Change mine{QStringLiteral("Reader"), QStringLiteral("Est. Reader")};
        Player run(folder_, director, QStringLiteral("A"), mine, local(QStringLiteral("a")));
        QVERIFY(director.Let(QStringLiteral("A"), AtCall(call + 1)));
        {
            const qint64 newest = newestGeneration();
            ScriptedStore reader(folder_);
            reader.failOnce = failOnce;
            SubscriptionTable seen;
            const TableReadResult read =
                ReadNewestTable(reader, Table, local(QStringLiteral("reader")), seen, 12);
            if (failOnce.isEmpty())
                QVERIFY2(read.ok, qPrintable(read.error));
            if (read.ok) {
                QCOMPARE(seen.Generation(), newest);
                for (const QString& db : FirstRecords)
                    QVERIFY(seen.FindServerRecord(db));
            }
        }
        QVERIFY(director.Let(QStringLiteral("A")));
        run.Join();
        QVERIFY2(run.result.ok, qPrintable(run.result.error));
        checkNothingLost({{mine, run.result}});
    }
};

QTEST_GUILESS_MAIN(TestTableFence)
#include "tst_tablefence.moc"
