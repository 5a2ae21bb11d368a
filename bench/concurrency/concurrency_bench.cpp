// Many wizard runs at once against one OpenSSH sshd as the table grows: for each table size, the
// table is filled to that many subscriptions, then RUNS processes (tests/server/table/table_client: the
// wizard's fetch, change of its own record, upload) start together. Six change existing (paused)
// subscriptions, three fifths of the rest sign up under new names, the others under one shared new
// name; the maker's `zelvor-server unpause` lifts three of the pauses in between; every third run is
// killed with SIGKILL, half of them at a random moment, half as soon as a replace (of whichever run:
// its upload under a temporary name or its renames) is seen under way on the server. Some others
// are paused (SIGSTOP, as a stalled line or a sleeping laptop) the same two ways and go on (SIGCONT)
// once the stale time has passed. After each round one more run signs up (it must recover from
// the kills without help), and the table is checked: every completed run's record is there as
// written (else "lost"), and no record was changed by a run that did not own it, nor an unpause
// undone (else "overwritten"). Not a test: run by hand, as root (private sshd, throwaway account).
//
//   concurrency_bench [RUNS=16] [SIZES=1000,10000,100000] [ROUND_LIMIT_S=900] [STALE_S=10] [LINE]
//
// RUNS may be a list, one per size ("16,16,4"). LINE ("2000/8000/150": kbit/s up, kbit/s down,
// added round trip in ms) puts every run behind a line of its own: bench/sftp/delay_proxy.py
// between the runs and sshd. The time per upload is UploadSubscriptionTable's, from call to
// return: the wait for the other runs' locks, the fetch under the lock and the replace; the time
// per sign-up is the run's, from its connection on (the fetch of page 1 too); "alone" is the upload
// of the run after the round, with no other run about. Prints one line per size and a total line;
// exit code 1 when a record was lost or overwritten, a run that was not killed failed, or a round
// ran out of time. With ZELVOR_TABLE_CLIENT_LOG set to a folder, every run keeps its support log in
// a subfolder named by its tag (r<round>run<n>, after), and a failed run's line names it.
#include "SftpTestServer.h"
#include "TableClient.h"

#include "BenchCustomer.h"
#include "DailySignature.h"
#include "SubscriptionTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <signal.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {
const QByteArray SignatureKey = "concurrency-bench-key";
// A holder refreshes its lock while it works, so this only delays the run after a killed holder.
constexpr int DefaultStaleSeconds = 10;
constexpr int Changers = 6;
// How much the table's session shrinks the table (zlib; bench/README.md, "SSH compression").
constexpr int CompressionRatio = 6;
// Bytes per subscription in the server's table (BenchCustomer's).
constexpr qint64 RecordBytes = 367;

// A line of its own for each run: rates in kbit/s, the added round trip in ms.
struct Line {
    int upKbit = 0, downKbit = 0, rttMs = 0;
    bool Slow() const { return upKbit > 0; }
};

struct Run {
    QString action, db, email, password, tag;
    bool victim = false;
    bool pauseVictim = false;
    bool replaceVictim = false; // killed or paused once a replace is seen under way (else at killAtMs)
    qint64 killAtMs = 0;
    std::unique_ptr<QProcess> process;
    bool killed = false;
    bool killedDuringReplace = false;
    qint64 pausedAtMs = -1; // -1 before its pause, -2 after it went on
    QString result;
    double uploadSeconds = -1, signUpSeconds = -1;
};

struct Totals {
    int runs = 0, kills = 0, replaceKills = 0, pauses = 0, lost = 0, overwritten = 0, failed = 0;
};

// How a run ended, for a failed one's line: its exit code, or the signal that ended it.
QString ExitOf(const QProcess& p) {
    return p.exitStatus() == QProcess::CrashExit ? QStringLiteral(" (ended by a signal)")
                                                 : QStringLiteral(" (exit code %1)").arg(p.exitCode());
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

class Bench {
public:
    Bench(QTextStream& out, qint64 roundLimitMs, int staleSeconds, Line line)
        : out_(out), roundLimitMs_(roundLimitMs), staleSeconds_(staleSeconds), line_(line) {}
    ~Bench() {
        if (proxy_.state() != QProcess::NotRunning) {
            proxy_.kill();
            proxy_.waitForFinished(5000);
        }
    }

    bool Start() {
        QString why;
        if (!SftpTestServer::OpenSshAvailable(&why)) {
            out_ << "cannot run: " << why << Qt::endl;
            return false;
        }
        root_ = SftpTestServer::NewRoot();
        SftpTestServer::Options options;
        options.root = root_->path();
        options.kind = SftpTestServer::Kind::OpenSsh;
        QString error;
        if (!server_.Start(options, &error)) {
            out_ << "sshd did not start: " << error << Qt::endl;
            return false;
        }
        settings_ = work_.filePath(QStringLiteral("settings.ini"));
        {
            QSettings ini(settings_, QSettings::IniFormat);
            ini.setValue(QStringLiteral("signature/key"), QString::fromLatin1(SignatureKey));
            ini.setValue(QStringLiteral("server/lockStaleSeconds"), staleSeconds_);
        }
        if (!server_.WriteSettings(settings_))
            return false;
        if (line_.Slow() && !StartLine())
            return false;
        QFile sig(root_->filePath(QStringLiteral("Nux.sig")));
        return sig.open(QIODevice::WriteOnly) &&
               sig.write(DailySignatureFileText(QDate::currentDate(), SignatureKey).toLatin1()) > 0;
    }

    // One round of runCount runs at a table of `size` subscriptions; false when it ran out of time.
    bool Round(int size, int runCount, int round, Totals& totals) {
        runCount_ = runCount;
        const int changers = std::min(Changers, runCount_ / 2);
        // The table: the changers' subscriptions first, then fillers as full as customers' records
        // are, written as the server holds it.
        QList<SubscriptionRecord> seeds;
        {
            SubscriptionTable t;
            for (int i = 0; i < changers; ++i) {
                SubscriptionRecord r = NewSubscriptionRecord(
                    QStringLiteral("R%1S%2").arg(round).arg(i), QStringLiteral("s%1@r%2.sa").arg(i).arg(round),
                    QStringLiteral("pw%1").arg(i), QDate(2026, 1, 1));
                r.Company = QStringLiteral("مؤسسة رقم %1").arg(i);
                r.Address = QStringLiteral("شارع التحلية، جدة");
                r.Paused = true; // the maker's unpause has something to do
                t.Append(r);
                seeds << r;
            }
            for (int i = changers; i < size; ++i)
                t.Append(BenchCustomer(i));
            t.EncodeServerForm();
            for (const QString& name : QDir(root_->path()).entryList({QStringLiteral("DBsT.CDS*")}, QDir::Files))
                QFile::remove(root_->filePath(name));
            t.SaveToFile(root_->filePath(QStringLiteral("DBsT.CDS")));
        }

        std::vector<Run> runs(runCount_);
        const int newNames = (runCount_ - changers) * 3 / 5;
        for (int i = 0; i < runCount_; ++i) {
            Run& r = runs[i];
            r.tag = QStringLiteral("r%1run%2").arg(round).arg(i);
            r.password = QStringLiteral("pw%1").arg(i);
            if (i < changers) {
                r.action = QStringLiteral("change");
                r.db = seeds[i].DB;
                r.email = seeds[i].email;
            } else {
                r.action = QStringLiteral("signup");
                r.db = i < changers + newNames ? QStringLiteral("R%1New%2").arg(round).arg(i)
                                               : QStringLiteral("R%1Dup").arg(round);
                r.email = QStringLiteral("owner%1@r%2.sa").arg(i).arg(round);
            }
            r.victim = i % 3 == 2;
            r.pauseVictim = i % 3 == 1 && (i / 3) % 2 == 0;
        }
        // Victims die or stall at a random moment within the time the round is expected to take (a
        // few seconds per upload at the largest table on loopback; on a slow line the transfers of
        // one sign-up: the fetch, the fetch under the lock and the upload, of the table as the
        // compressed session carries it, about a sixth of its size).
        const qint64 tableBytes = RecordBytes * size / (line_.Slow() ? CompressionRatio : 1);
        const qint64 spread = 2000 + (line_.Slow() ? tableBytes * 8 / line_.upKbit + 2 * tableBytes * 8 / line_.downKbit
                                                   : qint64(size) / 10);
        for (int i = 0; i < runCount_; ++i) {
            Run& r = runs[i];
            if (!r.victim && !r.pauseVictim)
                continue;
            r.replaceVictim = r.victim ? (i / 3) % 2 == 1 : (i / 3) % 4 == 2;
            r.killAtMs = (r.replaceVictim ? 3 * spread : 300) + QRandomGenerator::global()->bounded(spread);
        }
        for (int i = 0; i < runCount_; ++i)
            startRun(runs[i], i);

        std::map<QString, int> unpauseResult;
        int nextUnpause = 0;
        int replaceKills = 0, pauses = 0;
        QElapsedTimer clock;
        clock.start();
        while (true) {
            if (clock.elapsed() > roundLimitMs_) {
                out_ << "round at " << size << " records ran out of time" << Qt::endl;
                for (Run& r : runs)
                    r.process->kill();
                return false;
            }
            bool running = false;
            for (Run& r : runs)
                running = running || r.process->state() != QProcess::NotRunning;
            if (!running && nextUnpause >= changers / 2)
                break;
            const bool underWay = replaceUnderWay();
            for (Run& r : runs) {
                if (r.process->state() == QProcess::NotRunning)
                    continue;
                if (r.pauseVictim) {
                    const auto pid = pid_t(r.process->processId());
                    if (r.pausedAtMs == -1 && (clock.elapsed() >= r.killAtMs || (underWay && r.replaceVictim))) {
                        ::kill(pid, SIGSTOP);
                        r.pausedAtMs = clock.elapsed();
                        ++pauses;
                    } else if (r.pausedAtMs >= 0 && clock.elapsed() - r.pausedAtMs > (staleSeconds_ + 2) * 1000LL) {
                        ::kill(pid, SIGCONT);
                        r.pausedAtMs = -2;
                    }
                }
                if (!r.victim || r.killed)
                    continue;
                if (clock.elapsed() >= r.killAtMs || (underWay && r.replaceVictim)) {
                    r.killedDuringReplace = underWay;
                    replaceKills += underWay ? 1 : 0;
                    r.process->kill();
                    r.killed = true;
                }
            }
            if (nextUnpause < changers / 2 && clock.elapsed() > 500 + spread / 3 * nextUnpause) {
                unpauseResult[seeds[nextUnpause].DB] = tool({QStringLiteral("unpause"), seeds[nextUnpause].DB});
                ++nextUnpause;
            }
            for (Run& r : runs)
                r.process->waitForFinished(0);
            QThread::msleep(3);
        }
        for (Run& r : runs) {
            r.process->waitForFinished(1000);
            const QString output = QString::fromUtf8(r.process->readAllStandardOutput()).trimmed();
            r.result = output.section(u' ', 0, 0);
            if (r.result == u"OK") {
                r.uploadSeconds = output.section(u' ', 1, 1).toDouble();
                r.signUpSeconds = output.section(u' ', 2, 2).toDouble();
            } else if (!r.killed && r.result != u"TAKEN") {
                ++totals.failed;
                out_ << "  " << r.tag << " failed: " << output << ExitOf(*r.process) << logOf(r.tag) << Qt::endl;
            }
        }

        // The next run recovers from every kill without help.
        QThread::msleep((staleSeconds_ + 1) * 1000);
        Run after{QStringLiteral("signup"), QStringLiteral("R%1After").arg(round), QStringLiteral("after@x.sa"),
                  QStringLiteral("pw"), QStringLiteral("after")};
        startRun(after, runCount_);
        const bool afterDone = after.process->waitForFinished(int(roundLimitMs_));
        const QString afterOut = QString::fromUtf8(after.process->readAllStandardOutput()).trimmed();
        const bool recovered = afterDone && afterOut.startsWith(QStringLiteral("OK"));
        // Alone on the server: the upload without waiting for other runs' locks.
        const double aloneSeconds = recovered ? afterOut.section(u' ', 1, 1).toDouble() : -1;
        if (!recovered) {
            ++totals.failed;
            out_ << "  the run after the kills did not complete: " << afterOut << logOf(after.tag) << Qt::endl;
        }

        // The checks.
        SubscriptionTable table;
        int lost = 0, overwritten = 0;
        try {
            table.LoadFromFile(root_->filePath(QStringLiteral("DBsT.CDS")));
            table.DecodeServerForm();
        } catch (const std::exception& e) {
            out_ << "  the table does not pass its checks: " << e.what() << Qt::endl;
            ++totals.failed;
            return false;
        }
        std::map<QString, SubscriptionRecord> byName;
        int duplicates = 0;
        for (const SubscriptionRecord& r : table.Records()) {
            duplicates += byName.count(r.DB.toCaseFolded()) ? 1 : 0;
            byName[r.DB.toCaseFolded()] = r;
        }
        overwritten += duplicates;
        for (const Run& r : runs) {
            if (r.result != u"OK")
                continue;
            const auto it = byName.find(r.db.toCaseFolded());
            const bool there = it != byName.end() &&
                               (r.action == u"change" ? it->second.Contact == r.tag
                                                      : it->second.Company == r.tag && it->second.email == r.email);
            lost += there ? 0 : 1;
        }
        if (recovered && !byName.count(after.db.toCaseFolded()))
            ++lost;
        for (int i = 0; i < changers; ++i) {
            const SubscriptionRecord& s = seeds[i];
            const auto it = byName.find(s.DB.toCaseFolded());
            if (it == byName.end()) {
                ++lost;
                continue;
            }
            const SubscriptionRecord& now = it->second;
            if (now.email != s.email || now.ControlPwd != s.ControlPwd || now.Company != s.Company)
                ++overwritten;
            if (!now.Contact.isEmpty() && now.Contact != runs[i].tag)
                ++overwritten;
            // An unpause the tool reported done is never undone by a run.
            if (unpauseResult.count(s.DB) && unpauseResult[s.DB] == 0 && now.Paused)
                ++overwritten;
        }
        const auto dup = byName.find(QStringLiteral("r%1dup").arg(round));
        if (dup != byName.end()) {
            bool owned = false;
            for (const Run& r : runs)
                owned = owned || (r.db.toCaseFolded() == dup->first && (r.result == u"OK" || r.killed) &&
                                  dup->second.Company == r.tag && dup->second.email == r.email);
            overwritten += owned ? 0 : 1;
        }
        if (table.TotalCount() < size)
            lost += size - table.TotalCount();

        std::vector<double> uploads, signUps;
        int kills = 0, finished = 0, failed = 0;
        for (const Run& r : runs) {
            kills += r.killed ? 1 : 0;
            if (!r.killed)
                ++(r.result == u"OK" || r.result == u"TAKEN" ? finished : failed);
            if (r.uploadSeconds >= 0)
                uploads.push_back(r.uploadSeconds);
            if (r.signUpSeconds >= 0)
                signUps.push_back(r.signUpSeconds);
        }
        std::sort(uploads.begin(), uploads.end());
        auto at = [&](double q) { return uploads.empty() ? 0.0 : uploads[size_t(q * double(uploads.size() - 1))]; };
        out_ << QStringLiteral("%1 records: runs %2, kills %3 (%4 during a replace), pauses %13, not killed: finished "
                               "%14 (%7 uploads), failed %15; records lost %5, records overwritten %6; time per "
                               "upload min %8 s, median %9 s, max %10 s, alone %11 s; time per sign-up median %16 s; "
                               "table now %12 records")
                    .arg(size)
                    .arg(runCount_ + 1)
                    .arg(kills)
                    .arg(replaceKills)
                    .arg(lost)
                    .arg(overwritten)
                    .arg(uploads.size())
                    .arg(at(0), 0, 'f', 2)
                    .arg(at(0.5), 0, 'f', 2)
                    .arg(at(1), 0, 'f', 2)
                    .arg(aloneSeconds, 0, 'f', 2)
                    .arg(table.TotalCount())
                    .arg(pauses)
                    .arg(finished)
                    .arg(failed)
                    .arg(Median(signUps), 0, 'f', 2)
             << Qt::endl;
        totals.runs += runCount_ + 1;
        totals.kills += kills;
        totals.pauses += pauses;
        totals.replaceKills += replaceKills;
        totals.lost += lost;
        totals.overwritten += overwritten;
        return true;
    }

private:
    // The proxy of the runs' lines, in front of sshd; the settings point the runs at it.
    bool StartLine() {
        proxy_.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(ZELVOR_DELAY_PROXY), QString::number(server_.Port()),
                      QString::number(line_.rttMs / 2), QString::number(line_.upKbit),
                      QString::number(line_.downKbit)});
        if (!proxy_.waitForReadyRead(10000)) {
            out_ << "the line's proxy did not start: " << proxy_.readAllStandardError() << Qt::endl;
            return false;
        }
        const int port = proxy_.readLine().trimmed().toInt();
        QSettings ini(settings_, QSettings::IniFormat);
        ini.setValue(QStringLiteral("server/port"), port);
        ini.sync();
        return port > 0 && ini.status() == QSettings::NoError;
    }

    void startRun(Run& run, int index) {
        run.process = StartTableClient(QStringLiteral(ZELVOR_TABLE_CLIENT),
                                       work_.filePath(QStringLiteral("pc%1").arg(index)), settings_,
                                       {run.action, run.db, run.email, run.password, run.tag});
    }

    static QString logOf(const QString& tag) {
        const QString logs = qEnvironmentVariable("ZELVOR_TABLE_CLIENT_LOG");
        return logs.isEmpty() ? QString() : QStringLiteral(" (log in %1/%2)").arg(logs, tag);
    }

    int tool(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(ZELVOR_SERVER_TOOL),
                QStringList{QStringLiteral("--folder"), root_->path(), QStringLiteral("--settings"), settings_} + args);
        if (!p.waitForFinished(int(roundLimitMs_))) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        return p.exitCode();
    }

    bool replaceUnderWay() const { return TableReplaceUnderWay(root_->path()); }

    QTextStream& out_;
    int runCount_ = 0;
    qint64 roundLimitMs_;
    int staleSeconds_;
    Line line_;
    QProcess proxy_;
    QTemporaryDir work_;
    std::unique_ptr<QTemporaryDir> root_;
    SftpTestServer server_;
    QString settings_;
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    QList<int> runs;
    for (const QString& s : args.value(1, QStringLiteral("16")).split(u','))
        runs << std::clamp(s.toInt(), 4, 64);
    QList<int> sizes;
    for (const QString& s : args.value(2, QStringLiteral("1000,10000,100000")).split(u','))
        if (const int n = s.toInt(); n >= Changers)
            sizes << n;
    const qint64 limitMs = std::max(60, args.value(3, QStringLiteral("900")).toInt()) * 1000LL;
    const int stale = std::max(2, args.value(4, QString::number(DefaultStaleSeconds)).toInt());
    Line line;
    if (const QStringList l = args.value(5).split(u'/'); l.size() == 3)
        line = {l[0].toInt(), l[1].toInt(), l[2].toInt()};
    if (line.Slow() && line.downKbit <= 0) {
        out << "LINE is UP_KBIT/DOWN_KBIT/RTT_MS" << Qt::endl;
        return 2;
    }

    Bench bench(out, limitMs, stale, line);
    if (!bench.Start())
        return 2;
    Totals totals;
    for (int i = 0; i < sizes.size(); ++i)
        if (!bench.Round(sizes[i], runs.value(i, runs.last()), i, totals))
            ++totals.failed;
    out << QStringLiteral("total: runs %1, kills %2 (%3 during a replace), pauses %7, records lost %4, records "
                          "overwritten %5, failed runs or rounds %6")
               .arg(totals.runs)
               .arg(totals.kills)
               .arg(totals.replaceKills)
               .arg(totals.lost)
               .arg(totals.overwritten)
               .arg(totals.failed)
               .arg(totals.pauses)
        << Qt::endl;
    return totals.lost || totals.overwritten || totals.failed ? 1 : 0;
}
