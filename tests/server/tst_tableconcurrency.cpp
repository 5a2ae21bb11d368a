// Many wizard runs at once against one OpenSSH sshd, through the real code path (table_client:
// fetch, change its own record, upload): some sign up under the same new name, the maker's
// unpause runs in between, and some runs are killed with SIGKILL at random moments, also while a
// replace is under way. Afterwards the table must pass its checks, hold every completed run's
// record as written, hold no record changed by a run that did not own it, and the next run must
// have recovered from every kill without help.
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
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

namespace {
const QByteArray SignatureKey = "concurrency-key";
constexpr int Seeds = 6;
constexpr int LockStaleSeconds = 3;
constexpr int WaitForAllMs = 90000;

struct Run {
    QString action, db, email, password, tag;
    bool victim = false;
    std::unique_ptr<QProcess> process;
    bool killed = false;
    bool killedDuringReplace = false;
    QString result; // first word of the client's output
};
} // namespace

class TestTableConcurrency : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    std::unique_ptr<QTemporaryDir> root_;
    SftpTestServer server_;
    QString settings_;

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

    bool replaceUnderWay() const {
        for (const QString& name : QDir(root_->path()).entryList(QDir::Files | QDir::Hidden))
            if (name.startsWith(QStringLiteral("DBsT.CDS.old-")) || name.startsWith(QStringLiteral("DBsT.CDS.part-")) ||
                name.startsWith(QStringLiteral("DBsT.CDS.new-")))
                return true;
        return false;
    }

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
        QFile sig(served(QStringLiteral("Nux.sig")));
        QVERIFY(sig.open(QIODevice::WriteOnly));
        sig.write(DailySignatureFileText(QDate::currentDate(), SignatureKey).toLatin1());
    }

    void manyRunsAtOnce() {
        SubscriptionTable seed;
        for (int i = 0; i < Seeds; ++i) {
            SubscriptionRecord r = NewSubscriptionRecord(QStringLiteral("Seed%1").arg(i),
                                                         QStringLiteral("seed%1@x.sa").arg(i), QStringLiteral("pw"),
                                                         QDate(2026, 1, 1));
            r.Company = QStringLiteral("Seed company %1").arg(i);
            seed.Append(r);
        }
        const QList<SubscriptionRecord> seeds = seed.Records();
        seed.EncodeServerForm();
        seed.SaveToFile(served(QStringLiteral("DBsT.CDS")));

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
        }
        for (int i = 0; i < int(runs.size()); ++i)
            startRun(runs[i], i);

        // Kills: each victim at a random moment, one more whenever a replace is seen under way.
        auto* rng = QRandomGenerator::global();
        std::map<int, qint64> killAt;
        for (int i = 0; i < int(runs.size()); ++i)
            if (runs[i].victim)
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
            r.result = QString::fromUtf8(r.process->readAllStandardOutput()).section(u' ', 0, 0).trimmed();
            kills += r.killed ? 1 : 0;
            if (!r.killed)
                QVERIFY2(r.result == u"OK" || r.result == u"TAKEN",
                         qPrintable(r.tag + QStringLiteral(": ") + r.result));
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
        QStringList left = QDir(root_->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("DBsT.CDS"));
        QCOMPARE(left, QStringList{QStringLiteral("DBsT.CDS")});

        // The table passes its checks.
        SubscriptionTable table;
        table.LoadFromFile(served(QStringLiteral("DBsT.CDS")));
        table.DecodeServerForm();
        std::map<QString, SubscriptionRecord> byName;
        for (const SubscriptionRecord& r : table.Records()) {
            QVERIFY2(!byName.count(r.DB.toCaseFolded()), qPrintable(QStringLiteral("two records of ") + r.DB));
            byName[r.DB.toCaseFolded()] = r;
        }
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
              int(runs.size()) + 1, kills, replaceKills, lost, overwritten, table.TotalCount());
        QCOMPARE(lost, 0);
        QCOMPARE(overwritten, 0);
    }

    // Runs on one PC share its Downloads folder: each works on its own local copy, so none uploads,
    // loads or deletes another's. The table is large enough that uploads go as several ranges.
    void runsOnOnePcKeepTheirTables() {
        constexpr int Runs = 4;
        constexpr int Bulk = 18000;
        SubscriptionTable seed;
        for (int i = 0; i < Bulk; ++i) {
            SubscriptionRecord r =
                NewSubscriptionRecord(QStringLiteral("Bulk%1").arg(i), QStringLiteral("b%1@x.sa").arg(i),
                                      QStringLiteral("pw"), QDate(2026, 1, 1));
            r.Company = QStringLiteral("Bulk company %1 with a name long enough for a real one").arg(i);
            r.Address = QStringLiteral("Street %1, district, city, postal code 12345").arg(i);
            seed.Append(r);
        }
        seed.EncodeServerForm();
        const QString table = served(QStringLiteral("DBsT.CDS"));
        QFile::remove(table);
        seed.SaveToFile(table);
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

    void cleanupTestCase() { server_.Stop(); }
};

QTEST_MAIN(TestTableConcurrency)
#include "tst_tableconcurrency.moc"
