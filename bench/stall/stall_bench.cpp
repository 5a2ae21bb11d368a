// The longest stall of the user-interface thread's event loop over the installation of a large
// package, step by step: a 5 ms timer records the gaps between its ticks while the installation
// page's routines run against the test SFTP server, in its order (connect, package download,
// signature check, extraction, swap, disconnect, removal of the package, client configuration).
// A gap counts for the step in which it ends.
//
// usage: stall_bench PACKAGE.zip [RUNS]   (PACKAGE holds the client's USERINFO.CFG)
#include "AbortFlag.h"
#include "ClientConfig.h"
#include "InstallLocations.h"
#include "PackageSignature.h"
#include "ServerFiles.h"
#include "Settings.h"
#include "SftpSession.h"
#include "StagedInstall.h"
#include "UnzipProgress.h"

#include "SftpTestServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace {

struct StepFigures {
    qint64 wallMs = 0;
    qint64 longestGapMs = 0;
    long ticks = 0;
};

// Ticks every 5 ms whenever the loop runs and keeps, per step, the longest time between two ticks.
class LoopWatch {
public:
    LoopWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    void Enter(const QString& step) {
        Tick(); // a gap that ends here belongs to the step that ran until now
        step_ = step;
        if (!order_.contains(step))
            order_ << step;
        started_[step] = clock_.elapsed();
    }
    void Leave() {
        Tick();
        figures_[step_].wallMs += clock_.elapsed() - started_[step_];
    }
    const QString& Step() const { return step_; }
    const QStringList& Order() const { return order_; }
    const StepFigures& Figures(const QString& step) { return figures_[step]; }

private:
    void Tick() {
        const qint64 now = clock_.elapsed();
        StepFigures& f = figures_[step_];
        f.longestGapMs = qMax(f.longestGapMs, now - last_);
        ++f.ticks;
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    QString step_ = QStringLiteral("start");
    QStringList order_;
    std::map<QString, qint64> started_;
    std::map<QString, StepFigures> figures_;
};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: stall_bench PACKAGE.zip [RUNS]\n");
        return 2;
    }
    const QString package = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;

    QTemporaryDir work;
    for (const char* var : {"ProgramW6432", "ProgramData", "LOCALAPPDATA", "USERPROFILE"})
        qputenv(var, work.filePath(QString::fromLatin1(var)).toUtf8());
    ReloadInstallLocations();
    QDir().mkpath(DownloadsFolder());

    // The server serves the package and its signature.
    const auto root = SftpTestServer::NewRoot();
    const PackageKeyPair keys = GeneratePackageKeyPair();
    const QString served = root->filePath(QStringLiteral("ZelvorCloudX.zip"));
    if (!QFile::copy(package, served)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(package));
        return 1;
    }
    {
        QFile sig(served + QStringLiteral(".sig"));
        if (!sig.open(QIODevice::WriteOnly) || sig.write(SignPackageFile(served, keys.privateKeyPem)) <= 0)
            return 1;
    }
    SftpTestServer sftp;
    SftpTestServer::Options options;
    options.root = root->path();
    options.kind = SftpTestServer::Kind::Python;
    QString error;
    const QString ini = work.filePath(QStringLiteral("setup.ini"));
    if (!sftp.Start(options, &error) || !sftp.WriteSettings(ini)) {
        std::fprintf(stderr, "test SFTP server: %s\n", qPrintable(error));
        return 1;
    }
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("package/publicKey"), keys.publicKeyBase64);
    }
    ReloadAppSettings();

    // The page's progress bar, on screen as in the wizard.
    QProgressBar bar;
    bar.setRange(0, 100);
    bar.show();

    std::printf("package %s, %lld bytes, %d run(s)\n", qPrintable(package), QFileInfo(package).size(), runs);
    for (int run = 1; run <= runs; ++run) {
        LoopWatch watch;
        watch.Start();
        const auto step = [&watch](const QString& name, const std::function<bool()>& work) {
            watch.Enter(name);
            const bool ok = work();
            watch.Leave();
            if (!ok) {
                std::fprintf(stderr, "step %s failed\n", qPrintable(name));
                std::exit(1);
            }
        };
        AbortFlag = false;
        // The folders the installation page makes before its download.
        QDir().mkpath(DataFolder() + QStringLiteral("/BenchShop"));
        QDir().mkpath(LocalFolder() + QStringLiteral("BenchShop"));
        step(QStringLiteral("connect"), [] {
            ServerSession().Connect();
            return true;
        });
        // The download ends when its signature file's local copy is read and deleted; the check
        // begins right after, and the watch's ticks tell the two apart.
        const QString sigCopy = LocalPackagePath() + QStringLiteral(".sig");
        bool sigSeen = false;
        QTimer splitter;
        splitter.setInterval(1);
        QObject::connect(&splitter, &QTimer::timeout, [&] {
            sigSeen = sigSeen || QFile::exists(sigCopy);
            if (sigSeen && !QFile::exists(sigCopy) && watch.Step() == QStringLiteral("download")) {
                watch.Leave();
                watch.Enter(QStringLiteral("signature check"));
            }
        });
        splitter.start();
        watch.Enter(QStringLiteral("download"));
        const ServerFilesOutcome downloaded = DownloadClientPackage(&bar);
        watch.Leave();
        splitter.stop();
        if (!downloaded.ok) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(downloaded.message));
            return 1;
        }
        step(QStringLiteral("extraction"), [&] {
            return StageInstallation(LocalPackagePath(), ProgramFolder(),
                                     UnzipProgress([&bar](int percent) { bar.setValue(percent); }))
                .isEmpty();
        });
        step(QStringLiteral("swap"), [] { return CommitStaging(ProgramFolder()).isEmpty(); });
        step(QStringLiteral("disconnect"), [] {
            ServerSession().Disconnect();
            return true;
        });
        step(QStringLiteral("package removal"), [] { return QFile::remove(LocalPackagePath()); });
        step(QStringLiteral("configuration"), [] {
            WriteClientConfig(true, QStringLiteral("BenchShop"));
            return QFile::exists(ClientConfigPaths().config);
        });
        watch.Stop();

        std::printf("run %d\n%-16s %10s %8s %18s\n", run, "step", "wall ms", "ticks", "longest stall ms");
        for (const QString& name : watch.Order()) {
            const StepFigures& f = watch.Figures(name);
            std::printf("%-16s %10lld %8ld %18lld\n", qPrintable(name), f.wallMs, f.ticks, f.longestGapMs);
        }
        // The next run installs over this one, as a repair would.
    }

    // For comparison: the same check on this thread, as it ran before it moved to a worker.
    {
        const QByteArray signature = ReadAll(served + QStringLiteral(".sig"));
        LoopWatch watch;
        watch.Start();
        watch.Enter(QStringLiteral("check on the UI thread"));
        const bool good = VerifyPackageFile(served, signature.trimmed(), keys.publicKeyBase64);
        watch.Leave();
        watch.Stop();
        const StepFigures& f = watch.Figures(QStringLiteral("check on the UI thread"));
        std::printf("\nsame check on the UI thread (%s): %lld ms wall, longest stall %lld ms\n",
                    good ? "good" : "bad", f.wallMs, f.longestGapMs);
    }
    return 0;
}
