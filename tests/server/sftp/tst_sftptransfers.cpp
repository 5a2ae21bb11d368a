// The three transfer routines and their waits, against the real test SFTP server: replacing files,
// failures and their flags, the cycle, the live event loop, the progress bar, stop, a dropped
// connection, the package download going on after drops, and a stalled server.
#include "SftpTestServer.h"

#include "SftpOper.h"
#include "SftpSession.h"
#include "SftpShared.h"
#include "SftpTransfers.h"
#include "Settings.h"

#include "AbortFlag.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

enum class Routine { Download, Upload, DownloadProgress };

// What the user or the maker does while the line is down under a package download.
enum class WhileDown { Nothing, ReplaceFile, Cancel };

int pausesOf(Routine r) {
    return r == Routine::Download ? 5 : r == Routine::Upload ? 7 : 15;
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Counts passes of the event loop (a zero timer fires once per pass) and the longest time
// between two passes while a condition holds.
struct LoopProbe {
    QTimer timer;
    int passes = 0;
    int passesWhile = 0;
    qint64 longestGapMs = 0;
    QElapsedTimer clock;
    qint64 lastMs = -1;
    std::function<bool()> during = [] { return true; };
    std::function<void()> onPass = [] {};

    LoopProbe() {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            ++passes;
            const qint64 now = clock.elapsed();
            if (during()) {
                ++passesWhile;
                if (lastMs >= 0)
                    longestGapMs = qMax(longestGapMs, now - lastMs);
                lastMs = now;
            } else {
                lastMs = -1;
            }
            onPass();
        });
        clock.start();
        timer.start();
    }
};

} // namespace

class TestSftpTransfers : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<QTemporaryDir> local_;
    SftpTestServer server_;

    QString remoteFile(const QString& name) const { return root_->filePath(name); }
    QString localFile(const QString& name) const { return local_->filePath(name); }

    // A fresh served folder and server for each test, with the given fault switches; the global
    // session connected to it.
    bool startServer(const QStringList& switches = {}) {
        root_ = std::make_unique<QTemporaryDir>();
        local_ = std::make_unique<QTemporaryDir>();
        QString error;
        // The account's name and password stay the fixture's (a real server has no empty account).
        SftpTestServer::Options options;
        options.root = root_->path();
        options.extraArgs = switches;
        options.kind = SftpTestServer::Kind::Python; // the fault switches are the Python server's
        if (!server_.Start(options, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        if (!server_.WriteSettings(work_.filePath(QStringLiteral("settings.ini"))))
            return false;
        ServerSession().SetTimeout(30000);
        ServerSession().SetResumePause(1000);
        ServerSession().Connect();
        return ServerSession().IsConnected();
    }

    void run(Routine routine, const QString& remote, const QString& local, QProgressBar* bar = nullptr) {
        switch (routine) {
        case Routine::Download:
            ServerDownload(remote, local);
            break;
        case Routine::Upload:
            ServerUpload(local, remote);
            break;
        case Routine::DownloadProgress:
            ServerDownloadProgress(remote, local, bar);
            break;
        }
    }

    // Names of files in the local folder: a stopped download must leave none behind.
    QStringList localEntries() const { return QDir(local_->path()).entryList(QDir::Files | QDir::Hidden); }

private slots:
    void init() {
        AbortFlag = false;
        OperStatus = 0;
    }

    void cleanup() {
        ServerSession().Disconnect();
        server_.Stop();
    }

    void replacesDestination_data() {
        QTest::addColumn<Routine>("routine");
        QTest::addColumn<bool>("existing");
        for (Routine r : {Routine::Download, Routine::Upload, Routine::DownloadProgress}) {
            const char* name = r == Routine::Download ? "download"
                               : r == Routine::Upload ? "upload"
                                                      : "progress";
            QTest::addRow("%s, new file", name) << r << false;
            QTest::addRow("%s, over a longer file", name) << r << true;
        }
    }

    void replacesDestination() {
        QFETCH(Routine, routine);
        QFETCH(bool, existing);
        QVERIFY(startServer());
        // Not a multiple of the chunk size, so the last partial chunk counts too.
        const QByteArray content = randomBytes(5 * 1024 * 1024 + 4321, 7);
        const bool up = routine == Routine::Upload;
        const QString source =
            up ? localFile(QStringLiteral("Tmp.CDS")) : remoteFile(QStringLiteral("DBsT.CDS"));
        const QString target =
            up ? remoteFile(QStringLiteral("DBsT.CDS")) : localFile(QStringLiteral("Tmp.CDS"));
        QVERIFY(writeFile(source, content));
        if (existing)
            QVERIFY(writeFile(target, randomBytes(6 * 1024 * 1024, 9)));

        QProgressBar bar;
        run(routine, QStringLiteral("DBsT.CDS"), localFile(QStringLiteral("Tmp.CDS")), &bar);
        QCOMPARE(int(OperStatus), 1);
        QVERIFY(!AbortFlag);
        QVERIFY(readAll(target) == content);
        if (!up) {
            // Local copies are the user's alone.
            const auto perms = QFile::permissions(target);
            QVERIFY(perms & QFileDevice::ReadOwner);
            QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                               QFileDevice::WriteOther)));
            QCOMPARE(localEntries(), QStringList{QStringLiteral("Tmp.CDS")});
        }
    }

    // A large upload goes as several ranges; all of them read the file opened at the start, even
    // when another file takes its name meanwhile (another run writing its table there).
    void uploadRangesReadTheFileOpenedFirst() {
        QVERIFY(startServer({QStringLiteral("--reopen-delay-ms"), QStringLiteral("1500")}));
        const QByteArray content = randomBytes(6 * 1024 * 1024 + 17, 3);
        const QString local = localFile(QStringLiteral("Tmp.CDS"));
        QVERIFY(writeFile(local, content));
        bool replaced = false;
        QTimer::singleShot(500, [&] {
            const QString other = localFile(QStringLiteral("other.CDS"));
            replaced = writeFile(other, randomBytes(content.size(), 4)) && QFile::remove(local) &&
                       QFile::rename(other, local);
        });
        ServerUpload(local, QStringLiteral("DBsT.CDS"));
        QVERIFY(replaced);
        QCOMPARE(int(OperStatus), 1);
        QVERIFY(readAll(remoteFile(QStringLiteral("DBsT.CDS"))) == content);
    }

    void failureSetsFlagsAfterACycle_data() {
        QTest::addColumn<Routine>("routine");
        QTest::newRow("download of a missing file") << Routine::Download;
        QTest::newRow("upload of a missing local file") << Routine::Upload;
        QTest::newRow("progress download of a missing file") << Routine::DownloadProgress;
    }

    void failureSetsFlagsAfterACycle() {
        QFETCH(Routine, routine);
        QVERIFY(startServer());
        LoopProbe probe;
        QElapsedTimer elapsed;
        elapsed.start();
        run(routine, QStringLiteral("Absent.SL"), localFile(QStringLiteral("Absent.SL")));
        QCOMPARE(int(OperStatus), 255);
        QVERIFY(AbortFlag);
        QVERIFY2(LastServerError().contains(QStringLiteral("Absent.SL")), qPrintable(LastServerError()));
        // The failure came at once, yet the wait ran one whole cycle of pauses.
        QVERIFY2(probe.passes >= pausesOf(routine), qPrintable(QString::number(probe.passes)));
        QVERIFY(elapsed.elapsed() >= pausesOf(routine) * 50);
        QVERIFY(localEntries().isEmpty());
        QVERIFY(!QFile::exists(remoteFile(QStringLiteral("Absent.SL"))));
    }

    void quickSuccessStillLastsACycle_data() {
        QTest::addColumn<Routine>("routine");
        QTest::newRow("download") << Routine::Download;
        QTest::newRow("upload") << Routine::Upload;
        QTest::newRow("progress download") << Routine::DownloadProgress;
    }

    void quickSuccessStillLastsACycle() {
        QFETCH(Routine, routine);
        QVERIFY(startServer());
        const QString name = QStringLiteral("Offer.SL");
        QVERIFY(writeFile(routine == Routine::Upload ? localFile(name) : remoteFile(name), "a~b"));
        LoopProbe probe;
        QElapsedTimer elapsed;
        elapsed.start();
        run(routine, name, localFile(name));
        QCOMPARE(int(OperStatus), 1);
        QVERIFY(probe.passes >= pausesOf(routine));
        QVERIFY(elapsed.elapsed() >= pausesOf(routine) * 50);
    }

    void staleAbortFlagDoesNotCutWaitShort() {
        // A failure on an earlier page left the flag set; this slow download must still finish.
        QVERIFY(startServer({QStringLiteral("--read-delay-ms"), QStringLiteral("20")}));
        const QByteArray content = randomBytes(1500 * 1000, 3);
        QVERIFY(writeFile(remoteFile(QStringLiteral("DBsT.CDS")), content));
        AbortFlag = true;
        ServerDownload(QStringLiteral("DBsT.CDS"), localFile(QStringLiteral("Tmp.CDS")));
        QCOMPARE(int(OperStatus), 1);
        QVERIFY(readAll(localFile(QStringLiteral("Tmp.CDS"))) == content);
        QVERIFY(AbortFlag); // the routines never clear it
    }

    void barMovesByBytesWhileEventsFlow() {
        // About 280 read requests of 30,000 bytes at 10 ms each: several cycles of 750 ms.
        QVERIFY(startServer({QStringLiteral("--read-delay-ms"), QStringLiteral("10")}));
        const QByteArray content = randomBytes(8 * 1024 * 1024, 5);
        QVERIFY(writeFile(remoteFile(QStringLiteral("ZelvorCloudX.zip")), content));
        QProgressBar bar;
        bar.setRange(0, 100);
        bar.setValue(0);
        SftpSession& session = ServerSession();
        QList<int> seen;
        bool consistent = true;
        LoopProbe probe;
        probe.during = [&] { return session.TransferRunning(); };
        probe.onPass = [&] {
            if (!session.TransferRunning())
                return;
            if (seen.isEmpty() || seen.last() != bar.value())
                seen << bar.value();
            // The bar never runs ahead of the bytes received.
            const qint64 total = session.TransferTotal();
            if (total > 0 && bar.value() > 100 * session.TransferDone() / total)
                consistent = false;
        };
        ServerDownloadProgress(QStringLiteral("ZelvorCloudX.zip"),
                               localFile(QStringLiteral("ZelvorCloud.zip")), &bar);
        QCOMPARE(int(OperStatus), 1);
        QCOMPARE(bar.value(), 100);
        QVERIFY(readAll(localFile(QStringLiteral("ZelvorCloud.zip"))) == content);
        QVERIFY(consistent);
        QVERIFY2(std::is_sorted(seen.begin(), seen.end()), qPrintable(QString::number(seen.size())));
        // It passed through values between the ends, as the bytes came in.
        QVERIFY2(std::any_of(seen.begin(), seen.end(), [](int v) { return v > 0 && v < 100; }),
                 qPrintable(QString::number(seen.size())));
        // The user-interface thread went on processing events during the transfer, at every pause
        // rather than once a cycle.
        QVERIFY(probe.passesWhile >= 30);
        QVERIFY2(probe.longestGapMs < 400, qPrintable(QString::number(probe.longestGapMs)));
    }

    void smallDownloadFillsTheBar() {
        // A download that ends within one cycle shows as complete, not as one step of elapsed time.
        QVERIFY(startServer());
        QVERIFY(writeFile(remoteFile(QStringLiteral("ZelvorCloudX.zip")), randomBytes(70000, 1)));
        QProgressBar bar;
        bar.setRange(0, 100);
        ServerDownloadProgress(QStringLiteral("ZelvorCloudX.zip"),
                               localFile(QStringLiteral("ZelvorCloud.zip")), &bar);
        QCOMPARE(int(OperStatus), 1);
        QCOMPARE(bar.value(), 100);
    }

    void stopMidwayStopsWorkerAndLeavesNoFile() {
        QVERIFY(startServer({QStringLiteral("--read-delay-ms"), QStringLiteral("10")}));
        QVERIFY(writeFile(remoteFile(QStringLiteral("ZelvorCloudX.zip")), randomBytes(8 * 1024 * 1024, 6)));
        const QString target = localFile(QStringLiteral("ZelvorCloud.zip"));
        QVERIFY(writeFile(target, "an older package")); // replaced only by a whole new one
        QVERIFY(QFile::remove(target));
        SftpSession& session = ServerSession();
        QProgressBar bar;
        LoopProbe probe;
        // The user's Cancel: sets the flag once some data has come in.
        probe.onPass = [&] {
            if (session.TransferRunning() && session.TransferDone() > 0)
                AbortFlag = true;
        };
        ServerDownloadProgress(QStringLiteral("ZelvorCloudX.zip"), target, &bar);
        QVERIFY(AbortFlag);
        QVERIFY(OperStatus != 1);
        QVERIFY(!session.TransferRunning()); // the worker stopped too
        QVERIFY(session.TransferDone() < session.TransferTotal());
        QVERIFY2(localEntries().isEmpty(), qPrintable(localEntries().join(QLatin1Char(','))));

        // The worker is free: the next transfer runs at once, and the stale flag does not cut it.
        QVERIFY(writeFile(remoteFile(QStringLiteral("Offer.SL")), "x~y"));
        ServerDownload(QStringLiteral("Offer.SL"), localFile(QStringLiteral("Offer.SL")));
        QCOMPARE(int(OperStatus), 1);
        QCOMPARE(readAll(localFile(QStringLiteral("Offer.SL"))), QByteArray("x~y"));
    }

    // A small file's download is not resumed, and an upload not either: a connection lost under
    // the transfer is opened again once and the file moved from its start (a large upload's ranges
    // included); lost again, the caller reports the failure, and the next transfer opens the
    // session again on its own.
    void droppedTransferGoesOnceMore_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<QStringList>("dropsAt");
        QTest::addColumn<bool>("whole");
        for (const bool up : {false, true}) {
            const char* way = up ? "upload" : "download";
            QTest::addRow("%s, one drop", way) << up << QStringList{QStringLiteral("3000000")} << true;
            QTest::addRow("%s, two drops", way)
                << up << QStringList{QStringLiteral("3000000"), QStringLiteral("5000000")} << false;
        }
    }

    void droppedTransferGoesOnceMore() {
        QFETCH(bool, up);
        QFETCH(QStringList, dropsAt);
        QFETCH(bool, whole);
        const QString name = up ? QStringLiteral("DBsT.CDS.part-up") : QStringLiteral("Offer.SL");
        QStringList args{QStringLiteral("--fault-file"), name};
        for (const QString& at : dropsAt)
            args << QStringLiteral("--drop-after") << at;
        QVERIFY(startServer(args));
        const QByteArray content = randomBytes(6 * 1024 * 1024 + 17, 9);
        const QString local = localFile(QStringLiteral("Tmp.CDS"));
        QVERIFY(writeFile(up ? local : remoteFile(name), content));
        const int loginsBefore = server_.AuthLog().size();

        if (up)
            ServerUpload(local, name);
        else
            ServerDownload(name, local);
        QCOMPARE(server_.Drops(), int(dropsAt.size()));
        QCOMPARE(server_.AuthLog().size(), loginsBefore + 1);
        if (whole) {
            QCOMPARE(int(OperStatus), 1);
            QVERIFY(readAll(up ? remoteFile(name) : local) == content);
            QVERIFY(QFile::remove(local));
            return;
        }
        QCOMPARE(int(OperStatus), 255);
        QVERIFY(AbortFlag);
        QVERIFY2(LastServerError().contains(QStringLiteral("lost")), qPrintable(LastServerError()));
        if (up)
            QVERIFY(QFile::remove(local));
        QVERIFY(localEntries().isEmpty());

        const QByteArray table = randomBytes(300000, 2);
        QVERIFY(writeFile(remoteFile(QStringLiteral("DBsT.CDS")), table));
        AbortFlag = false;
        ServerDownload(QStringLiteral("DBsT.CDS"), local);
        QCOMPARE(int(OperStatus), 1);
        QVERIFY(readAll(local) == table);
        QCOMPARE(server_.AuthLog().size(), loginsBefore + 2);
        QVERIFY(QFile::remove(local));
    }

    // The package over a line that drops: the download goes on at the byte reached after each
    // reopen, so the copy is whole and the server sends little more than the package; the bar
    // never goes back. More drops than reopens fail; a file replaced while the line was down is
    // fetched anew; Cancel ends the pause before a reopen at once.
    void packageDownloadGoesOnAfterDrops_data() {
        QTest::addColumn<QList<int>>("dropsAtPercent");
        QTest::addColumn<WhileDown>("whileDown");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("reopens");
        QTest::newRow("two drops") << QList<int>{30, 70} << WhileDown::Nothing << true << 2;
        QTest::newRow("more drops than reopens")
            << QList<int>{10, 20, 30, 40, 50} << WhileDown::Nothing << false << 4;
        QTest::newRow("file replaced while the line is down")
            << QList<int>{40} << WhileDown::ReplaceFile << true << 1;
        QTest::newRow("cancel while waiting to reopen") << QList<int>{40} << WhileDown::Cancel << false << 0;
    }

    void packageDownloadGoesOnAfterDrops() {
        QFETCH(QList<int>, dropsAtPercent);
        QFETCH(WhileDown, whileDown);
        QFETCH(bool, whole);
        QFETCH(int, reopens);
        const QString name = QStringLiteral("ZelvorCloudX.zip");
        // Large beside what libssh2 has asked for ahead when the line drops: those answers are lost.
        const qsizetype size = 16 * 1024 * 1024 + 777;
        QStringList switches{QStringLiteral("--fault-file"), name};
        for (int percent : dropsAtPercent)
            switches << QStringLiteral("--drop-after") << QString::number(size * percent / 100);
        QVERIFY(startServer(switches));
        SftpSession& session = ServerSession();
        // libssh2 asks for a few chunks ahead; what it asked for before a drop is lost with the
        // line. Small chunks keep that loss small beside this package, so the count tells a resume
        // from a start over (drops at 30 % and 70 % would send about twice the package).
        session.SetChunkSize(256 * 1024);
        const auto chunkBack = qScopeGuard([&session] { session.SetChunkSize(kDefaultChunkBytes); });
        // Long enough to act while the line is down, short for the rows that only wait.
        session.SetResumePause(whileDown == WhileDown::Nothing ? 50 : 3000);
        const QByteArray content = randomBytes(size, 11);
        const QByteArray replacement = randomBytes(size / 2, 12);
        QVERIFY(writeFile(remoteFile(name), content));
        const int loginsBefore = server_.AuthLog().size();

        QProgressBar bar;
        bar.setRange(0, 100);
        QList<int> seen;
        bool acted = false;
        QElapsedTimer sinceCancel;
        LoopProbe probe;
        probe.onPass = [&] {
            if (seen.isEmpty() || seen.last() != bar.value())
                seen << bar.value();
            if (acted || whileDown == WhileDown::Nothing || server_.Drops() == 0)
                return;
            acted = true;
            if (whileDown == WhileDown::ReplaceFile) {
                QVERIFY(writeFile(remoteFile(name), replacement));
            } else {
                AbortFlag = true; // the user's Cancel
                sinceCancel.start();
            }
        };
        ServerDownloadProgress(name, localFile(QStringLiteral("ZelvorCloud.zip")), &bar);

        QCOMPARE(server_.Drops(), whileDown == WhileDown::Nothing ? qMin(dropsAtPercent.size(), 5) : 1);
        QCOMPARE(server_.AuthLog().size(), loginsBefore + reopens);
        QVERIFY2(std::is_sorted(seen.begin(), seen.end()), qPrintable(QString::number(seen.size())));
        if (!whole) {
            QVERIFY(OperStatus != 1);
            QVERIFY(AbortFlag);
            QVERIFY(!session.TransferRunning());
            QVERIFY2(localEntries().isEmpty(), qPrintable(localEntries().join(QLatin1Char(','))));
            if (whileDown == WhileDown::Cancel) {
                // The pause before the reopen lasts three seconds; the stop did not wait for it.
                QVERIFY(sinceCancel.isValid());
                QVERIFY2(sinceCancel.elapsed() < 2000, qPrintable(QString::number(sinceCancel.elapsed())));
            }
            return;
        }
        QCOMPARE(int(OperStatus), 1);
        QVERIFY(!AbortFlag);
        QCOMPARE(bar.value(), 100);
        const QByteArray expected = whileDown == WhileDown::ReplaceFile ? replacement : content;
        QVERIFY(readAll(localFile(QStringLiteral("ZelvorCloud.zip"))) == expected);
        QCOMPARE(localEntries(), QStringList{QStringLiteral("ZelvorCloud.zip")});
        if (whileDown == WhileDown::Nothing) {
            const qint64 served = server_.ServedBytes(name);
            qInfo("package %lld bytes, served %lld (%.3f times) over %lld drops", qint64(size), served,
                  double(served) / double(size), qint64(dropsAtPercent.size()));
            QVERIFY2(served < size * 12 / 10, qPrintable(QString::number(served)));
        }
    }

    // A server that stops answering in the middle of a file: the time-out cuts the line. A small
    // file's download fails; the package's goes on after each cut.
    void stalledServerIsCut_data() {
        QTest::addColumn<Routine>("routine");
        QTest::newRow("download fails") << Routine::Download;
        QTest::newRow("package download goes on") << Routine::DownloadProgress;
    }

    void stalledServerIsCut() {
        QFETCH(Routine, routine);
        // Every opening of the file stalls after 500,000 bytes: the package is cut twice.
        QVERIFY(startServer({QStringLiteral("--fault-file"), QStringLiteral("ZelvorCloudX.zip"),
                             QStringLiteral("--stall-after"), QStringLiteral("500000")}));
        ServerSession().SetTimeout(1500);
        ServerSession().SetResumePause(50);
        const QByteArray content = randomBytes(1200 * 1000, 4);
        QVERIFY(writeFile(remoteFile(QStringLiteral("ZelvorCloudX.zip")), content));
        run(routine, QStringLiteral("ZelvorCloudX.zip"), localFile(QStringLiteral("ZelvorCloud.zip")));
        QVERIFY(!ServerSession().TransferRunning());
        if (routine == Routine::Download) {
            QCOMPARE(int(OperStatus), 255);
            QVERIFY(localEntries().isEmpty());
        } else {
            QCOMPARE(int(OperStatus), 1);
            QVERIFY(readAll(localFile(QStringLiteral("ZelvorCloud.zip"))) == content);
        }

        QVERIFY(writeFile(remoteFile(QStringLiteral("Offer.SL")), "x~y"));
        ServerDownload(QStringLiteral("Offer.SL"), localFile(QStringLiteral("Offer.SL")));
        QCOMPARE(int(OperStatus), 1);
    }

    // A customer's slow uplink (2 Mbit/s): a file large enough to go through several channels is
    // uploaded whole although the line carries far less than the bytes libssh2 would put in flight
    // at once, and no call waits longer than the time-out for its first acknowledgement.
    void slowUplinkUploadCompletes() {
        QVERIFY(startServer());
        QProcess line;
        line.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZELVOR_DELAY_PROXY),
                                                       QString::number(server_.Port()), QStringLiteral("10"),
                                                       QStringLiteral("2000"), QStringLiteral("8000")});
        const auto stopLine = qScopeGuard([&line] {
            ServerSession().Disconnect();
            line.kill();
            line.waitForFinished();
        });
        QVERIFY2(line.waitForReadyRead(10000), line.readAllStandardError().constData());
        const int port = QString::fromLatin1(line.readLine()).trimmed().toInt();
        QVERIFY(port > 0);
        const QString ini = work_.filePath(QStringLiteral("settings.ini"));
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QStringLiteral("server/port"), port);
        }
        ReloadAppSettings();
        ServerSession().Disconnect();
        ServerSession().SetTimeout(4000);
        ServerSession().Connect();
        QVERIFY(ServerSession().IsConnected());

        const QByteArray content = randomBytes(2 * kDefaultChunkBytes + 100 * 1000, 9); // four ranges
        QVERIFY(writeFile(localFile(QStringLiteral("Tmp.CDS")), content));
        ServerUpload(localFile(QStringLiteral("Tmp.CDS")), QStringLiteral("DBsT.CDS.part-x"));
        QCOMPARE(int(OperStatus), 1);
        QVERIFY(readAll(remoteFile(QStringLiteral("DBsT.CDS.part-x"))) == content);
    }

    void idleConnectionLossIsMendedBeforeTransfer() {
        // The line drops while the user lingers on a page: the next transfer opens the session
        // again by itself.
        QVERIFY(startServer());
        const int loginsBefore = server_.AuthLog().size();
        server_.DropConnections();
        QVERIFY(writeFile(remoteFile(QStringLiteral("Nux.sig")), "123456"));
        QTest::qWait(300); // let the worker's keepalive or the next call meet the dead line
        ServerDownload(QStringLiteral("Nux.sig"), localFile(QStringLiteral("Nux.sig")));
        QCOMPARE(int(OperStatus), 1);
        QVERIFY(!AbortFlag);
        QCOMPARE(readAll(localFile(QStringLiteral("Nux.sig"))), QByteArray("123456"));
        QCOMPARE(server_.AuthLog().size(), loginsBefore + 1);
    }

    void startErrorReachesCaller() {
        QVERIFY(startServer());
        ServerSession().Disconnect();
        QVERIFY_THROWS_EXCEPTION(ServerError,
                                 ServerDownload(QStringLiteral("Offer.SL"), localFile(QStringLiteral("x"))));
    }
};

QTEST_MAIN(TestSftpTransfers)
#include "tst_sftptransfers.moc"
