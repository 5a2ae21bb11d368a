// Many wizard runs at once against one OpenSSH sshd, through the real code path (table_client:
// fetch, change its own record, upload): some sign up under the same new name, the maker's
// unpause runs in between, and some runs are killed with SIGKILL at random moments, also while a
// replace is under way; others stall (SIGSTOP, as a stalled line or a sleeping laptop) and go on
// (SIGCONT) once the stale time has passed. Afterwards the table must pass its checks, hold every
// completed run's record as written, hold no record changed by a run that did not own it, and the
// next run must have recovered from every kill without help; a stalled run completes or fails, and
// never reports a record written that the table lacks.
#include "SftpTestServer.h"
#include "TableClient.h"

#include "DailySignature.h"
#include "SubscriptionTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <signal.h>

namespace {
const QByteArray SignatureKey = "concurrency-key";
constexpr int Seeds = 6;
constexpr int LockStaleSeconds = 3;
constexpr int WaitForAllMs = 90000;
// A stalled run goes on this long after it stopped: its lock has gone stale meanwhile.
constexpr int StallMs = (LockStaleSeconds + 2) * 1000;
// One-way delay of the line a stalled run uses, so that each of its steps on the server lasts long
// enough to be seen and stopped in.
constexpr int SlowLineDelayMs = 25;

struct Run {
    QString action, db, email, password, tag;
    bool victim = false;
    bool stallVictim = false;
    std::unique_ptr<QProcess> process;
    bool killed = false;
    bool killedDuringReplace = false;
    qint64 stalledAt = -1; // ms on the test's clock; -2 once it went on
    QString result;        // first word of the client's output
};

// count subscriptions of as many customers: databases <prefix>0, 1, ..., each with its company.
QList<SubscriptionRecord> Subscriptions(const QString& prefix, int count) {
    QList<SubscriptionRecord> out;
    for (int i = 0; i < count; ++i) {
        SubscriptionRecord r = NewSubscriptionRecord(prefix + QString::number(i),
                                                     QStringLiteral("%1%2@x.sa").arg(prefix.toLower()).arg(i),
                                                     QStringLiteral("pw"), QDate(2026, 1, 1));
        r.Company = QStringLiteral("%1 company %2").arg(prefix).arg(i);
        out << r;
    }
    return out;
}

void Stall(QProcess& p) {
    ::kill(pid_t(p.processId()), SIGSTOP);
}
void GoOn(QProcess& p) {
    ::kill(pid_t(p.processId()), SIGCONT);
}
} // namespace

class TestTableConcurrency : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    std::unique_ptr<QTemporaryDir> root_;
    SftpTestServer server_;
    QString settings_;
    QProcess line_;        // bench/sftp/delay_proxy.py in front of sshd
    QString slowSettings_; // settings_ through line_

    // A new table of these records, written as the server holds it; nothing else of the table left.
    void writeTable(const QList<SubscriptionRecord>& records) {
        SubscriptionTable t;
        for (const SubscriptionRecord& r : records)
            t.Append(r);
        t.EncodeServerForm();
        for (const QString& name :
             QDir(root_->path()).entryList({QStringLiteral("DBsT.CDS*")}, QDir::Files | QDir::Hidden))
            QFile::remove(served(name));
        t.SaveToFile(served(QStringLiteral("DBsT.CDS")));
    }

    // The server's table by database name; duplicates counts the names held twice.
    std::map<QString, SubscriptionRecord> loadTable(int* duplicates = nullptr) {
        SubscriptionTable table;
        table.LoadFromFile(served(QStringLiteral("DBsT.CDS")));
        table.DecodeServerForm();
        std::map<QString, SubscriptionRecord> byName;
        for (const SubscriptionRecord& r : table.Records()) {
            if (duplicates && byName.count(r.DB.toCaseFolded()))
                ++*duplicates;
            byName[r.DB.toCaseFolded()] = r;
        }
        return byName;
    }

    static QString finish(Run& run, int ms = 60000) {
        if (!run.process->waitForFinished(ms))
            return QStringLiteral("(still running)");
        return QString::fromUtf8(run.process->readAllStandardOutput()).trimmed();
    }

    // One signup run after the others ended: it finds the table, or its newest copy, without help.
    bool signUpAfter(const QString& db) {
        Run after{QStringLiteral("signup"), db, db.toLower() + QStringLiteral("@x.sa"), QStringLiteral("pw"),
                  QStringLiteral("after")};
        startRun(after, 99);
        return finish(after).startsWith(QStringLiteral("OK"));
    }

    QString served(const QString& name) const { return root_->filePath(name); }

    void startRun(Run& run, int index) {
        run.process = StartTableClient(QStringLiteral(ZELVOR_TABLE_CLIENT),
                                       work_.filePath(QStringLiteral("pc%1").arg(index)), settings_,
                                       {run.action, run.db, run.email, run.password, run.tag});
    }

    int tool(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.start(QStringLiteral(ZELVOR_SERVER_TOOL),
                QStringList{QStringLiteral("--folder"), root_->path(), QStringLiteral("--settings"), settings_} + args);
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    }

    bool replaceUnderWay() const { return TableReplaceUnderWay(root_->path()); }

private slots:
    void initTestCase() {
        QString why;
        if (!SftpTestServer::OpenSshAvailable(&why))
            QSKIP(qPrintable(why));
        root_ = SftpTestServer::NewRoot();
        SftpTestServer::Options options;
        options.root = root_->path();
        options.kind = SftpTestServer::Kind::OpenSsh;
        QString error;
        QVERIFY2(server_.Start(options, &error), qPrintable(error));
        settings_ = work_.filePath(QStringLiteral("settings.ini"));
        {
            QSettings ini(settings_, QSettings::IniFormat);
            ini.setValue(QStringLiteral("signature/key"), QString::fromLatin1(SignatureKey));
            ini.setValue(QStringLiteral("server/lockStaleSeconds"), LockStaleSeconds);
        }
        QVERIFY(server_.WriteSettings(settings_));
        line_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(ZELVOR_DELAY_PROXY), QString::number(server_.Port()),
                     QString::number(SlowLineDelayMs)});
        QVERIFY2(line_.waitForReadyRead(10000), line_.readAllStandardError().constData());
        slowSettings_ = work_.filePath(QStringLiteral("slow.ini"));
        QVERIFY(QFile::copy(settings_, slowSettings_));
        {
            QSettings ini(slowSettings_, QSettings::IniFormat);
            ini.setValue(QStringLiteral("server/port"), line_.readLine().trimmed().toInt());
        }
        QFile sig(served(QStringLiteral("Nux.sig")));
        QVERIFY(sig.open(QIODevice::WriteOnly));
        sig.write(DailySignatureFileText(QDate::currentDate(), SignatureKey).toLatin1());
    }

    void manyRunsAtOnce() {
        const QList<SubscriptionRecord> seeds = Subscriptions(QStringLiteral("Seed"), Seeds);
        writeTable(seeds);

        // 6 changes, 6 new names, 4 runs after the same new name; every third run a victim.
        std::vector<Run> runs(16);
        for (int i = 0; i < 16; ++i) {
            Run& r = runs[i];
            r.tag = QStringLiteral("run%1").arg(i);
            r.password = QStringLiteral("pw");
            if (i < Seeds) {
                r.action = QStringLiteral("change");
                r.db = QStringLiteral("Seed%1").arg(i);
                r.email = QStringLiteral("seed%1@x.sa").arg(i);
            } else {
                r.action = QStringLiteral("signup");
                r.db = i < 12 ? QStringLiteral("New%1").arg(i) : QStringLiteral("Dup");
                r.email = QStringLiteral("owner%1@x.sa").arg(i);
            }
            r.victim = i % 3 == 2;
            r.stallVictim = i % 6 == 4;
        }
        for (int i = 0; i < int(runs.size()); ++i)
            startRun(runs[i], i);

        // Kills: each victim at a random moment, one more whenever a replace is seen under way.
        auto* rng = QRandomGenerator::global();
        std::map<int, qint64> killAt;
        for (int i = 0; i < int(runs.size()); ++i)
            if (runs[i].victim || runs[i].stallVictim)
                killAt[i] = 1000 + rng->bounded(5000);
        std::map<QString, int> unpauseResult;
        const QStringList unpause{QStringLiteral("Seed0"), QStringLiteral("Seed1"), QStringLiteral("Seed2")};
        int nextUnpause = 0;
        QElapsedTimer clock;
        clock.start();
        int replaceKills = 0;
        while (clock.elapsed() < WaitForAllMs) {
            bool running = false;
            for (auto& r : runs)
                running = running || r.process->state() != QProcess::NotRunning;
            if (!running && nextUnpause >= unpause.size())
                break;
            const bool underWay = replaceUnderWay();
            for (int i = 0; i < int(runs.size()); ++i) {
                Run& r = runs[i];
                // Stalls: one at a random moment, one as soon as a replace is seen under way.
                if (r.stallVictim && r.process->state() != QProcess::NotRunning) {
                    if (r.stalledAt == -1 && (clock.elapsed() >= killAt[i] || (underWay && i % 12 == 10))) {
                        Stall(*r.process);
                        r.stalledAt = clock.elapsed();
                    } else if (r.stalledAt >= 0 && clock.elapsed() - r.stalledAt > StallMs) {
                        GoOn(*r.process);
                        r.stalledAt = -2;
                    }
                }
                if (!r.victim || r.killed || r.process->state() == QProcess::NotRunning)
                    continue;
                if (clock.elapsed() >= killAt[i] || (underWay && replaceKills < 2)) {
                    r.killedDuringReplace = underWay;
                    replaceKills += underWay ? 1 : 0;
                    r.process->kill();
                    r.killed = true;
                }
            }
            // The maker's unpause, between the runs.
            if (nextUnpause < unpause.size() && clock.elapsed() > 400 + 500 * nextUnpause) {
                unpauseResult[unpause[nextUnpause]] = tool({QStringLiteral("unpause"), unpause[nextUnpause]});
                ++nextUnpause;
            }
            QTest::qWait(3);
        }
        int kills = 0;
        std::map<QString, int> okPerName;
        for (auto& r : runs) {
            QVERIFY(r.process->state() == QProcess::NotRunning || r.process->waitForFinished(1000));
            const QString output = QString::fromUtf8(r.process->readAllStandardOutput()).trimmed();
            r.result = output.section(u' ', 0, 0);
            kills += r.killed ? 1 : 0;
            // A stalled run may find its lock broken meanwhile: it fails, as the wizard offers the retry.
            if (!r.killed)
                QVERIFY2(r.result == u"OK" || r.result == u"TAKEN" ||
                             (r.stallVictim && r.result == u"FAILED"),
                         qPrintable(r.tag + QStringLiteral(": ") + output));
            if (r.result == u"OK")
                okPerName[r.db]++;
        }

        // The next run recovers from every kill without help (dead locks go stale, copies are
        // found), and leaves nothing behind.
        QTest::qWait((LockStaleSeconds + 1) * 1000);
        Run after{QStringLiteral("signup"), QStringLiteral("After"), QStringLiteral("after@x.sa"), QStringLiteral("pw"),
                  QStringLiteral("after")};
        startRun(after, 99);
        QVERIFY(after.process->waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(after.process->readAllStandardOutput()).section(u' ', 0, 0).trimmed(),
                 QStringLiteral("OK"));
        // The table and the previous generation, which a replace keeps until the next one.
        QStringList left = QDir(root_->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("DBsT.CDS"));
        QCOMPARE(left.size(), 2);
        QCOMPARE(left.first(), QStringLiteral("DBsT.CDS"));
        QVERIFY2(left.last().startsWith(QStringLiteral("DBsT.CDS.old-")), qPrintable(left.join(u' ')));

        // The table passes its checks.
        int duplicates = 0;
        std::map<QString, SubscriptionRecord> byName = loadTable(&duplicates);
        QCOMPARE(duplicates, 0);
        int lost = 0, overwritten = 0;
        for (const Run& r : runs) {
            const auto it = byName.find(r.db.toCaseFolded());
            if (r.result == u"OK") {
                // Every completed run's record is there as it wrote it.
                const bool there = it != byName.end() && (r.action == u"change" ? it->second.Contact == r.tag
                                                                                   : it->second.Company == r.tag &&
                                                                                         it->second.email == r.email);
                lost += there ? 0 : 1;
            }
        }
        for (const SubscriptionRecord& s : seeds) {
            const SubscriptionRecord& now = byName[s.DB.toCaseFolded()];
            // Only the owner's run touched the contact; owner fields and company never changed.
            if (now.email != s.email || now.ControlPwd != s.ControlPwd || now.Company != s.Company)
                ++overwritten;
            const int index = s.DB.mid(4).toInt();
            if (!now.Contact.isEmpty() && now.Contact != runs[index].tag)
                ++overwritten;
            if (unpauseResult.count(s.DB) && unpauseResult[s.DB] == 0)
                QVERIFY2(!now.Paused, qPrintable(s.DB + QStringLiteral(" paused again by a run")));
        }
        // Of the runs after one name, one at most completed, and the record is its own (or that
        // of a run killed after its replace).
        QVERIFY(okPerName[QStringLiteral("Dup")] <= 1);
        if (byName.count(QStringLiteral("dup"))) {
            const SubscriptionRecord& dup = byName[QStringLiteral("dup")];
            bool owned = false;
            for (const Run& r : runs)
                owned = owned || (r.db == u"Dup" && (r.result == u"OK" || r.killed) && dup.Company == r.tag &&
                                  dup.email == r.email);
            overwritten += owned ? 0 : 1;
        }
        qInfo("runs %d, kills %d (%d during a replace), records lost %d, records overwritten %d, records %d",
              int(runs.size()) + 1, kills, replaceKills, lost, overwritten, int(byName.size()));
        QCOMPARE(lost, 0);
        QCOMPARE(overwritten, 0);
    }

    // Runs on one PC share its Downloads folder: each works on its own local copy, so none uploads,
    // loads or deletes another's. The table is large enough that uploads go as several ranges.
    void runsOnOnePcKeepTheirTables() {
        constexpr int Runs = 4;
        constexpr int Bulk = 18000;
        QList<SubscriptionRecord> seeds;
        for (int i = 0; i < Bulk; ++i) {
            SubscriptionRecord r =
                NewSubscriptionRecord(QStringLiteral("Bulk%1").arg(i), QStringLiteral("b%1@x.sa").arg(i),
                                      QStringLiteral("pw"), QDate(2026, 1, 1));
            r.Company = QStringLiteral("Bulk company %1 with a name long enough for a real one").arg(i);
            r.Address = QStringLiteral("Street %1, district, city, postal code 12345").arg(i);
            seeds << r;
        }
        writeTable(seeds);
        const QString table = served(QStringLiteral("DBsT.CDS"));
        QVERIFY2(QFileInfo(table).size() >= 4 * 1024 * 1024,
                 qPrintable(QString::number(QFileInfo(table).size())));

        const QString pc = work_.filePath(QStringLiteral("shared-pc"));
        std::vector<Run> runs(Runs);
        for (int i = 0; i < Runs; ++i) {
            runs[i] = Run{QStringLiteral("signup"), QStringLiteral("Desk%1").arg(i),
                          QStringLiteral("desk%1@x.sa").arg(i), QStringLiteral("pw"),
                          QStringLiteral("desk%1").arg(i)};
            runs[i].process =
                StartTableClient(QStringLiteral(ZELVOR_TABLE_CLIENT), pc, settings_,
                                 {runs[i].action, runs[i].db, runs[i].email, runs[i].password, runs[i].tag});
        }
        for (Run& r : runs) {
            QVERIFY(r.process->waitForFinished(WaitForAllMs));
            const QString out = QString::fromUtf8(r.process->readAllStandardOutput()).trimmed();
            QVERIFY2(out.startsWith(QStringLiteral("OK")), qPrintable(r.tag + QStringLiteral(": ") + out));
        }
        SubscriptionTable after;
        after.LoadFromFile(table);
        after.DecodeServerForm();
        QCOMPARE(after.TotalCount(), Bulk + Runs);
        for (const Run& r : runs) {
            after.SetDatabaseFilter(r.db);
            QVERIFY2(!after.IsEmpty() && after.Current()->Company == r.tag, qPrintable(r.db));
        }
        // Every run removed its own copy.
        QCOMPARE(QDir(pc + QStringLiteral("/Downloads")).entryList(QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // A run stalls at one step of its upload, holding the lock, until its lock has gone stale and
    // another run has broken it and replaced the table; then it goes on. Whatever the step, it
    // completes with its record in the table or fails, and nothing the other run wrote is lost.
    void stalledHolderCompletesOrFails_data() {
        QTest::addColumn<QString>("step"); // the server file whose appearance stops the run
        QTest::newRow("holding the lock, before its read") << QStringLiteral("DBsT.CDS.lock");
        QTest::newRow("uploading its table") << QStringLiteral("DBsT.CDS.part-");
        QTest::newRow("before its renames") << QStringLiteral("DBsT.CDS.new-");
        QTest::newRow("between its renames") << QStringLiteral("DBsT.CDS.old-");
    }
    void stalledHolderCompletesOrFails() {
        QFETCH(QString, step);
        const QList<SubscriptionRecord> seeds = Subscriptions(QStringLiteral("Held"), 300);
        writeTable(seeds);

        Run stalled{QStringLiteral("signup"), QStringLiteral("Stalled"), QStringLiteral("stalled@x.sa"),
                    QStringLiteral("pw"), QStringLiteral("stalled")};
        stalled.process = StartTableClient(
            QStringLiteral(ZELVOR_TABLE_CLIENT), work_.filePath(QStringLiteral("pcs")), slowSettings_,
            {stalled.action, stalled.db, stalled.email, stalled.password, stalled.tag});
        QElapsedTimer clock;
        clock.start();
        while (stalled.stalledAt == -1 && clock.elapsed() < WaitForAllMs &&
               stalled.process->state() != QProcess::NotRunning) {
            const bool there = step.endsWith(u'-')
                                   ? LockHolderCopyThere(root_->path(), step)
                                   : QFile::exists(QDir(root_->path()).filePath(step));
            if (there) {
                Stall(*stalled.process);
                stalled.stalledAt = clock.elapsed();
            } else {
                QThread::usleep(500);
            }
        }
        QVERIFY2(stalled.stalledAt >= 0, qPrintable(QStringLiteral("never saw ") + step));

        // The other run waits out the stalled one's lock, breaks it and replaces the table.
        Run other{QStringLiteral("change"), seeds[7].DB, seeds[7].email, QStringLiteral("pw"),
                  QStringLiteral("other")};
        startRun(other, 1);
        const QString otherOut = finish(other);
        QVERIFY2(otherOut.startsWith(QStringLiteral("OK")), qPrintable(otherOut));
        QVERIFY(clock.elapsed() - stalled.stalledAt > LockStaleSeconds * 1000);

        GoOn(*stalled.process);
        const QString stalledOut = finish(stalled);
        QVERIFY2(stalledOut.startsWith(QStringLiteral("OK")) ||
                     stalledOut.startsWith(QStringLiteral("FAILED")),
                 qPrintable(stalledOut));
        QVERIFY(signUpAfter(QStringLiteral("AfterStall")));

        int duplicates = 0;
        std::map<QString, SubscriptionRecord> byName = loadTable(&duplicates);
        QCOMPARE(duplicates, 0);
        int lost = 0, overwritten = 0;
        for (const SubscriptionRecord& s : seeds) {
            const auto it = byName.find(s.DB.toCaseFolded());
            if (it == byName.end()) {
                ++lost;
                continue;
            }
            const QString contact = s.DB == other.db ? other.tag : QString();
            lost += it->second.Contact == contact ? 0 : 1;
            overwritten += it->second.Company == s.Company && it->second.email == s.email ? 0 : 1;
        }
        // A run whose record reached the table (another run took its copy as the newest) is not
        // told that it failed: its user would give up a sign-up the server keeps.
        if (stalledOut.startsWith(QStringLiteral("FAILED")))
            QVERIFY2(!byName.count(QStringLiteral("stalled")), qPrintable(stalledOut));
        if (stalledOut.startsWith(QStringLiteral("OK")))
            lost += byName.count(QStringLiteral("stalled")) &&
                            byName[QStringLiteral("stalled")].Company == stalled.tag
                        ? 0
                        : 1;
        lost += byName.count(QStringLiteral("afterstall")) ? 0 : 1;
        qInfo("stalled at %s: %s; records lost %d, records overwritten %d", qPrintable(step),
              qPrintable(stalledOut.section(u' ', 0, 0)), lost, overwritten);
        QCOMPARE(lost, 0);
        QCOMPARE(overwritten, 0);
    }

    // The customer changes modules or counts of a paused subscription while the maker unpauses it
    // (between this run's fetch and its upload): the database is not prepared for the new choice,
    // so the record ends paused for it. A choice as stored keeps the maker's unpause.
    void modulesChangeWhileMakerUnpauses_data() {
        QTest::addColumn<QString>("choice"); // options,users,cash registers; stored 5,2,1
        QTest::addColumn<bool>("paused");
        QTest::newRow("options changed") << QStringLiteral("7,2,1") << true;
        QTest::newRow("users changed") << QStringLiteral("5,3,1") << true;
        QTest::newRow("cash registers changed") << QStringLiteral("5,2,0") << true;
        QTest::newRow("choice as stored") << QStringLiteral("5,2,1") << false;
    }
    void modulesChangeWhileMakerUnpauses() {
        QFETCH(QString, choice);
        QFETCH(bool, paused);
        SubscriptionRecord seed = NewSubscriptionRecord(QStringLiteral("Modules"), QStringLiteral("mod@x.sa"),
                                                        QStringLiteral("pw"), QDate(2026, 1, 1));
        seed.SYSOPTIONS = 5;
        seed.UserCount = 2;
        seed.PosUsers = 1;
        seed.PauseReason = QStringLiteral("Waiting for payment");
        writeTable({seed});

        Run run{QStringLiteral("modules"), seed.DB, seed.email, QStringLiteral("pw"),
                QStringLiteral("modules")};
        run.process =
            StartTableClient(QStringLiteral(ZELVOR_TABLE_CLIENT), work_.filePath(QStringLiteral("pcm")),
                             settings_, {run.action, run.db, run.email, run.password, run.tag, choice}, true);
        QVERIFY(run.process->waitForReadyRead(30000));
        QCOMPARE(run.process->readLine().trimmed(), QByteArray("FETCHED"));
        QString said;
        QCOMPARE(tool({QStringLiteral("unpause"), seed.DB}, &said), 0);
        QVERIFY2(said.contains(QStringLiteral("unpaused")), qPrintable(said));
        run.process->write("\n");
        const QString out = finish(run);
        QVERIFY2(out.startsWith(QStringLiteral("OK")), qPrintable(out));

        const SubscriptionRecord now = loadTable()[QStringLiteral("modules")];
        const QStringList chosen = choice.split(u',');
        QCOMPARE(now.Contact, run.tag);
        QCOMPARE(now.SYSOPTIONS, chosen[0].toInt());
        QCOMPARE(now.UserCount, chosen[1].toInt());
        QCOMPARE(int(now.PosUsers), chosen[2].toInt());
        QCOMPARE(now.Paused, paused);
        QCOMPARE(now.PauseReason, paused ? OptionsChangedReason : QString());
    }

    void cleanupTestCase() {
        line_.kill();
        line_.waitForFinished(5000);
        server_.Stop();
    }
};

QTEST_MAIN(TestTableConcurrency)
#include "tst_tableconcurrency.moc"
