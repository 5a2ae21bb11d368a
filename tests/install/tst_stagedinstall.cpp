// Installing over an installation: the package goes into a staging folder beside the program folder
// and is swapped in only when complete. Whatever stops a run (an error, a cancel, a SIGKILL at any
// moment), the next start finds exactly one complete installation: the earlier one, or the new one
// once the swap has happened.
#include "ArchiveMaker.h"

#include "AbortFlag.h"
#include "FileRetry.h"
#include "StagedInstall.h"
#include "Unzip.h"
#include "platform/RefusingPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Ends this process at once, as a power cut or the task manager would: no clean-up of any kind.
[[noreturn]] void KillSelf() {
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), 9);
#else
    std::raise(SIGKILL);
#endif
    std::abort();
}

using Tree = QMap<QString, QByteArray>; // relative path -> contents

Tree ReadTree(const QString& folder) {
    Tree tree;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        tree.insert(QDir(folder).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : "?");
    }
    return tree;
}

bool WriteTree(const QString& folder, const Tree& tree) {
    for (auto it = tree.begin(); it != tree.end(); ++it)
        if (!WriteFile(folder + QLatin1Char('/') + it.key(), it.value()))
            return false;
    return true;
}

// What the parent folder holds besides the program folder: no staging or backup may stay.
QStringList Siblings(const QString& programFolder) {
    QStringList names = QDir(QFileInfo(programFolder).absolutePath())
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QFileInfo(programFolder).fileName());
    return names;
}

Tree OldInstallation() {
    return {{QStringLiteral("BKOFF_A.EXE"), "old back office"},
            {QStringLiteral("Help/README.TXT"), "old help"},
            {QStringLiteral("OLDONLY.DLL"), "only in the old one"},
            {QStringLiteral("USERINFO.CFG"), "old template"}};
}

// Enough incompressible data that the extraction takes a while and reports many times.
Tree NewInstallation() {
    Tree tree{{QStringLiteral("BKOFF_A.EXE"), "new back office"},
              {QStringLiteral("Help/README.TXT"), "new help"},
              {QStringLiteral("USERINFO.CFG"), "new template"}};
    QRandomGenerator random(15);
    for (int i = 0; i < 24; ++i) {
        QByteArray data(192 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        tree.insert(QStringLiteral("Lib/part%1.bin").arg(i, 2, 10, QLatin1Char('0')), data);
    }
    return tree;
}

// A package extracted in place left the earlier installation's other files; the swap carries them over.
Tree Updated(const Tree& earlier, const Tree& package) {
    Tree tree = earlier;
    tree.insert(package);
    return tree;
}

// A staging folder or backup as it is when complete.
Tree Marked(Tree tree) {
    tree.insert(QString::fromLatin1(CompleteMarkName), QByteArray());
    return tree;
}

const UnzipOptions everyReport{std::chrono::milliseconds(0), 32 * 1024};

// The child's side of the kill test: installs ZELVOR_KILL_ZIP into ZELVOR_KILL_PROGRAM and, when
// ZELVOR_KILL_AT names a point ("report:N" or a step of the swap), kills itself there.
int RunKilledChild() {
    const QString at = qEnvironmentVariable("ZELVOR_KILL_AT");
    const QString program = qEnvironmentVariable("ZELVOR_KILL_PROGRAM");
    int reports = 0;
    const auto progress = [&](const UnzipReport&) {
        ++reports;
        if (at == QStringLiteral("report:%1").arg(reports))
            KillSelf();
    };
    const QString error =
        StageInstallation(qEnvironmentVariable("ZELVOR_KILL_ZIP"), program, progress, everyReport);
    if (!error.isEmpty())
        return 2;
    const QString commit = CommitStaging(program, [&](const char* step) {
        if (at == QLatin1String(step))
            KillSelf();
    });
    return commit.isEmpty() ? 0 : 3;
}

} // namespace

class TestStagedInstall : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    QString program;
    QString newZip;
    Tree oldTree;
    Tree newTree;
    Tree updatedTree; // newTree with oldTree's files the package does not bring

    void installOld() {
        QDir(program).removeRecursively();
        QVERIFY(WriteTree(program, oldTree));
    }

    static QString quarantinedText(const QString& file) {
        return QStringLiteral(
                   "A file of the program package is missing after its extraction or is not whole; "
                   "an antivirus program may have quarantined it: \"") +
               QDir::toNativeSeparators(file) + QStringLiteral("\".");
    }

    // The next start's view: after recovery exactly one complete installation, nothing beside it.
    void expectOne(const Tree& expected) {
        RecoverInstallation(program);
        QCOMPARE(Siblings(program), QStringList());
        QCOMPARE(ReadTree(program), expected);
    }

private slots:
    void initTestCase() {
        oldTree = OldInstallation();
        newTree = NewInstallation();
        updatedTree = Updated(oldTree, newTree);
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        const QString source = work->filePath(QStringLiteral("source"));
        QVERIFY(WriteTree(source, newTree));
        newZip = work->filePath(QStringLiteral("new.zip"));
        QVERIFY(ZipFolder(source, newZip));
    }

    void init() {
        AbortFlag = false;
        program = work->filePath(QStringLiteral("pc/Programs/Morvane/ZelvorCloud"));
        QDir(work->filePath(QStringLiteral("pc"))).removeRecursively();
    }

    void cleanup() { AbortFlag = false; }

    void installReplacesTheWholeFolder() {
        installOld();
        QCOMPARE(StageInstallation(newZip, program, {}, everyReport), QString());
        // Staged but not swapped in: the earlier installation is still the one in place.
        QCOMPARE(ReadTree(program), oldTree);
        QCOMPARE(ReadTree(StagingFolderOf(program)), Marked(newTree));
        QStringList steps;
        QCOMPARE(CommitStaging(program, [&](const char* step) { steps << QLatin1String(step); }), QString());
        QCOMPARE(steps, (QStringList{"backup", "swapped", "done"}));
        QCOMPARE(Siblings(program), QStringList());
        QCOMPARE(ReadTree(program), updatedTree);
    }

    // Files the client or the user wrote into the program folder stay through an update, at their
    // places, as they did when a package was extracted in place; a file of the package replaces
    // its earlier copy. Links are neither copied nor followed.
    void filesThePackageDoesNotBringStay() {
        Tree mine = oldTree;
        mine.insert(QStringLiteral("Reports/March/sales.rpt"), "the customer's report");
        mine.insert(QStringLiteral("Help/notes.txt"), "the customer's notes");
        mine.insert(QStringLiteral(".client-state"), "written by the client");
        QDir(program).removeRecursively();
        QVERIFY(WriteTree(program, mine));
#ifndef Q_OS_WIN
        const QString outside = work->filePath(QStringLiteral("outside"));
        QVERIFY(WriteTree(outside, {{ QStringLiteral("precious.txt"), "not ours" }}));
        QVERIFY(QFile::link(outside, program + QStringLiteral("/linked folder")));
        QVERIFY(
            QFile::link(outside + QStringLiteral("/precious.txt"), program + QStringLiteral("/linked file")));
#endif
        QCOMPARE(StageInstallation(newZip, program, {}, everyReport), QString());
        QCOMPARE(CommitStaging(program), QString());
        QCOMPARE(Siblings(program), QStringList());
        QCOMPARE(ReadTree(program), Updated(mine, newTree));
#ifndef Q_OS_WIN
        QVERIFY(!QFileInfo(program + QStringLiteral("/linked folder")).isSymLink());
        QVERIFY(!QFileInfo(program + QStringLiteral("/linked file")).isSymLink());
        QCOMPARE(ReadTree(outside), (Tree{{ QStringLiteral("precious.txt"), "not ours" }}));
#endif
    }

    // Refusals at the file layer during the swap, as a running client, an antivirus scan or the
    // indexer cause them. A passing refusal is tried again within the bound; a swap that fails keeps
    // the staging folder (only the swap needs trying again) and says why; the next start finds one
    // whole installation.
    void refusedDuringTheSwap_data() {
        QTest::addColumn<QStringList>(
            "refused"); // "move:program", "move:staging", "move:backup", "remove:backup"
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("passing");
        QTest::addColumn<bool>("swapped");
        QTest::addColumn<QString>("inProgram"); // after the failed swap: "old" or "none"
        QTest::addColumn<bool>("retried");      // the swap again, with nothing refused any more
        QTest::newRow("first rename refused")
            << QStringList{"move:program"} << 1000 << false << false << "old" << true;
        QTest::newRow("second rename refused")
            << QStringList{"move:staging"} << 1000 << false << false << "old" << true;
        QTest::newRow("refused twice, then allowed")
            << QStringList{"move:program", "move:staging"} << 2 << true << true << "" << false;
        QTest::newRow("passing refusal outlasting the retries")
            << QStringList{"move:program"} << 1000 << true << false << "old" << false;
        QTest::newRow("backup removal refused: moved aside")
            << QStringList{"remove:backup"} << 1000 << false << true << "" << false;
        QTest::newRow("restore refused")
            << QStringList{"move:staging", "move:backup"} << 1000 << false << false << "none" << true;
    }

    void refusedDuringTheSwap() {
        QFETCH(QStringList, refused);
        QFETCH(int, times);
        QFETCH(bool, passing);
        QFETCH(bool, swapped);
        QFETCH(QString, inProgram);
        QFETCH(bool, retried);
        installOld();
        QCOMPARE(StageInstallation(newZip, program, {}, everyReport), QString());
        const QMap<QString, QString> paths = {
            {QStringLiteral("program"), program},
            {QStringLiteral("staging"), StagingFolderOf(program)},
            {QStringLiteral("backup"), BackupFolderOf(program)},
        };
        RefusingPlatform platform;
        for (const QString& what : refused) {
            const QString kind = what.section(QLatin1Char(':'), 0, 0);
            const QString folder = paths.value(what.section(QLatin1Char(':'), 1));
            // The removal refused is a file of the backup's, so it stops half way, after the mark.
            platform.refused << RefusingPlatform::Refuse(
                kind,
                kind == QStringLiteral("remove") ? folder + QStringLiteral("/Help/README.TXT") : folder);
        }
        platform.times = times;
        platform.passing = passing;
        SetCurrentPlatform(&platform);
        QElapsedTimer took;
        took.start();
        const QString error = CommitStaging(program);
        const qint64 ms = took.elapsed();
        SetCurrentPlatform(nullptr);
        // Each refusal was met, none was tried without bound.
        for (const QString& what : platform.refused) {
            QVERIFY2(platform.tries.value(what) >= 1, qPrintable(what));
            QVERIFY2(platform.tries.value(what) <= (passing ? 60 : 1), qPrintable(what));
        }
        if (passing && !swapped)
            QVERIFY2(ms >= FileRetryMs - 100, qPrintable(QString::number(ms)));
        if (swapped) {
            QCOMPARE(error, QString());
            QCOMPARE(ReadTree(program), updatedTree);
            QVERIFY(!QFileInfo::exists(StagingFolderOf(program)));
            QVERIFY(!QFileInfo::exists(BackupFolderOf(program)));
            const QStringList aside = Siblings(program);
            if (refused.contains(QStringLiteral("remove:backup"))) {
                // Out of the way of the next update, unmarked, and removed by a later start.
                QCOMPARE(aside.size(), 1);
                const QString stuck = QFileInfo(program).absolutePath() + QLatin1Char('/') + aside[0];
                QVERIFY2(
                    aside[0].startsWith(QFileInfo(BackupFolderOf(program)).fileName() + QLatin1Char('-')),
                    qPrintable(aside[0]));
                QVERIFY(!ReadTree(stuck).contains(QString::fromLatin1(CompleteMarkName)));
            } else {
                QCOMPARE(aside, QStringList());
            }
            expectOne(updatedTree);
            return;
        }
        QVERIFY2(error.startsWith(QStringLiteral("Cannot replace the program folder \"") +
                                  QDir::toNativeSeparators(program) + QStringLiteral("\": ") +
                                  RefusingPlatform::Text() + QLatin1Char('.')),
                 qPrintable(error));
        if (refused.contains(QStringLiteral("move:backup")))
            QVERIFY2(
                error.endsWith(
                    QStringLiteral("Cannot put the earlier installation back into the program folder \"") +
                    QDir::toNativeSeparators(program) + QStringLiteral("\": ") + RefusingPlatform::Text() +
                    QLatin1Char('.')),
                qPrintable(error));
        if (inProgram == QStringLiteral("old"))
            QCOMPARE(ReadTree(program), oldTree);
        else
            QVERIFY(!QFileInfo::exists(program));
        // The extraction waits for the swap to be tried again.
        QCOMPARE(ReadTree(StagingFolderOf(program)), Marked(Updated(oldTree, newTree)));
        if (retried) {
            QCOMPARE(CommitStaging(program), QString());
            QCOMPARE(Siblings(program), QStringList());
            QCOMPARE(ReadTree(program), updatedTree);
        } else {
            // The user's Cancel; or the next start, for a run that ends here.
            DiscardStaging(program);
            expectOne(oldTree);
        }
    }

    // Every way a run can stop before the swap leaves the earlier installation exactly as it was;
    // without one, nothing is left, not even the maker's folder that the run made.
    void stoppedBeforeTheSwap_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("earlier");
        for (const bool earlier : {true, false}) {
            const char* over = earlier ? "over an installation" : "first installation";
            for (const char* how :
                 {"broken package", "missing package", "larger than the free space", "cancel",
                  "cancel after last report", "discarded", "file quarantined after extraction"})
                QTest::addRow("%s, %s", how, over) << QString::fromLatin1(how) << earlier;
        }
    }

    void stoppedBeforeTheSwap() {
        QFETCH(QString, how);
        QFETCH(bool, earlier);
        if (earlier)
            installOld();
        QString zip = newZip;
        if (how == QStringLiteral("broken package")) {
            zip = work->filePath(QStringLiteral("crc.zip"));
            QVERIFY(MakeArchive(QStringLiteral("crc"), zip));
        } else if (how == QStringLiteral("missing package")) {
            zip = work->filePath(QStringLiteral("none.zip"));
        } else if (how == QStringLiteral("larger than the free space")) {
            // The staging copy needs the whole package beside the installation that stays.
            zip = work->filePath(QStringLiteral("huge.zip"));
            QVERIFY(MakeArchive(QStringLiteral("huge"), zip));
        }
        int reports = 0;
        const auto progress = [&](const UnzipReport& report) {
            ++reports;
            if (how == QStringLiteral("cancel") && reports == 5)
                AbortFlag = true;
            if (how == QStringLiteral("cancel after last report") && report.written == report.total)
                AbortFlag = true;
            // A scanner takes a file away once everything is written, before the mark.
            if (how == QStringLiteral("file quarantined after extraction") && report.written == report.total)
                QFile::remove(StagingFolderOf(program) + QStringLiteral("/Lib/part07.bin"));
        };
        bool aborted = false;
        QString error;
        try {
            error = StageInstallation(zip, program, progress, everyReport);
        } catch (const SilentAbort&) {
            aborted = true;
        }
        if (how.startsWith(QStringLiteral("cancel")))
            QVERIFY(AbortFlag);
        else if (how == QStringLiteral("discarded"))
            DiscardStaging(program);
        else
            QVERIFY(!error.isEmpty());
        if (how == QStringLiteral("larger than the free space"))
            QVERIFY2(error.contains(QStringLiteral("disk space")), qPrintable(error));
        if (how == QStringLiteral("file quarantined after extraction"))
            QCOMPARE(error, quarantinedText(QStringLiteral("Lib/part07.bin")));
        // The extraction stops at the report that finds the flag, the last one included.
        QCOMPARE(aborted, how.startsWith(QStringLiteral("cancel")));
        if (earlier) {
            QCOMPARE(ReadTree(program), oldTree);
            QCOMPARE(Siblings(program), QStringList());
        } else {
            QVERIFY(!QFileInfo::exists(QFileInfo(program).absolutePath()));
        }
    }

    // A scanner quarantines (or cuts short) a file of the staged installation after the mark, while
    // the subscription goes to the server: the swap is refused, naming the file, and the earlier
    // installation stays; the user's Cancel discards the staging folder.
    void quarantinedBeforeTheSwap_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("removed"); // else cut short
        QTest::addColumn<bool>("earlier");
        for (const bool earlier : {true, false}) {
            const char* over = earlier ? "over an installation" : "first installation";
            QTest::addRow("program removed, %s", over) << QStringLiteral("BKOFF_A.EXE") << true << earlier;
            QTest::addRow("library cut short, %s", over)
                << QStringLiteral("Lib/part23.bin") << false << earlier;
        }
    }

    void quarantinedBeforeTheSwap() {
        QFETCH(QString, file);
        QFETCH(bool, removed);
        QFETCH(bool, earlier);
        if (earlier)
            installOld();
        QCOMPARE(StageInstallation(newZip, program, {}, everyReport), QString());
        const QString staged = StagingFolderOf(program) + QLatin1Char('/') + file;
        if (removed) {
            QVERIFY(QFile::remove(staged));
        } else {
            QFile cut(staged);
            QVERIFY(cut.resize(10));
        }
        QCOMPARE(CommitStaging(program), quarantinedText(file));
        if (earlier)
            QCOMPARE(ReadTree(program), oldTree);
        else
            QVERIFY(!QFileInfo::exists(program));
        DiscardStaging(program);
        if (earlier)
            expectOne(oldTree);
        else
            QVERIFY(!QFileInfo::exists(QFileInfo(program).absolutePath()));
    }

    // What a killed run can leave, and what the next start makes of it.
    void recovery_data() {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<bool>("staging");
        QTest::addColumn<QString>("kept"); // "old", "new" or "none"
        QTest::newRow("killed while extracting") << true << false << true << "old";
        QTest::newRow("killed after the old one was moved aside") << false << true << true << "old";
        QTest::newRow("killed after the new one was moved in") << true << true << false << "new";
        QTest::newRow("killed while extracting a first installation") << false << false << true << "none";
        QTest::newRow("nothing to put right") << true << false << false << "old";
        // A backup without its mark was being removed: never restored as if it were whole.
        QTest::newRow("killed while removing the backup, program folder gone since")
            << false << true << false << "none";
    }

    void recovery() {
        QFETCH(bool, program);
        QFETCH(bool, backup);
        QFETCH(bool, staging);
        QFETCH(QString, kept);
        // The program folder holds the new installation only once the old one is in the backup.
        const Tree& inProgram = backup ? newTree : oldTree;
        if (program)
            QVERIFY(WriteTree(this->program, inProgram));
        const bool halfRemoved = backup && !program && !staging;
        if (backup)
            QVERIFY(WriteTree(BackupFolderOf(this->program), halfRemoved ? oldTree : Marked(oldTree)));
        // Backups earlier runs could not remove and moved aside go at the next start.
        QVERIFY(WriteTree(StuckBackupFolderOf(this->program), oldTree));
        if (staging)
            QVERIFY(WriteTree(StagingFolderOf(this->program), {{QStringLiteral("BKOFF_A.EXE"), "half"}}));
        RecoverInstallation(this->program);
        QCOMPARE(Siblings(this->program), QStringList());
        if (kept == QStringLiteral("none"))
            QVERIFY(!QFileInfo::exists(this->program));
        else
            QCOMPARE(ReadTree(this->program), kept == QStringLiteral("new") ? newTree : oldTree);
    }

    // A real installation over an existing one, run by a child process that is killed with SIGKILL:
    // at fixed points (progress reports during the extraction, each step of the swap) and after
    // delays spread over the whole run. After each kill the next start finds exactly one complete
    // installation.
    void killedAtManyPoints() {
        const auto runChild = [&](const QString& at, int killAfterMs) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ZELVOR_KILL_CHILD"), QStringLiteral("1"));
            env.insert(QStringLiteral("ZELVOR_KILL_AT"), at);
            env.insert(QStringLiteral("ZELVOR_KILL_PROGRAM"), program);
            env.insert(QStringLiteral("ZELVOR_KILL_ZIP"), newZip);
            child.setProcessEnvironment(env);
#ifdef Q_OS_WIN
            // No console for the child: under Wine a console host made for a child that is killed
            // while it starts can stay behind and keep the Wine session alive.
            child.setCreateProcessArgumentsModifier(
                [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= DETACHED_PROCESS; });
#endif
            child.start(QCoreApplication::applicationFilePath(), {});
            if (!child.waitForStarted(10000))
                return QProcess::CrashExit;
            if (killAfterMs >= 0 && !child.waitForFinished(killAfterMs))
                child.kill(); // SIGKILL; on Windows TerminateProcess
            child.waitForFinished(60000);
            return child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0 ? QProcess::CrashExit
                                                                                      : QProcess::NormalExit;
        };

        // One whole run, to know how long the delays may be and that the child installs at all.
        installOld();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runChild(QString(), -1), QProcess::NormalExit);
        const qint64 wholeRun = qMax<qint64>(clock.elapsed(), 20);
        expectOne(updatedTree);

        // Fixed points: during the extraction the old installation counts; once the new one has
        // taken the program folder's name, the new one does.
        const QList<QPair<QString, bool>> points = {
            {QStringLiteral("report:1"), false},  {QStringLiteral("report:2"), false},
            {QStringLiteral("report:40"), false}, {QStringLiteral("report:150"), false},
            {QStringLiteral("backup"), false},    {QStringLiteral("swapped"), true},
        };
        for (const auto& [at, becomesNew] : points) {
            installOld();
            QCOMPARE(runChild(at, -1), QProcess::CrashExit);
            expectOne(becomesNew ? updatedTree : oldTree);
            if (QTest::currentTestFailed()) {
                qWarning("killed at %s", qPrintable(at));
                return;
            }
        }

        // Delays over the whole run: either installation may be the one found, never a mix.
        constexpr int delays = 16;
        for (int i = 0; i < delays; ++i) {
            installOld();
            runChild(QString(), int(wholeRun * i / (delays - 2)));
            RecoverInstallation(program);
            QCOMPARE(Siblings(program), QStringList());
            const Tree found = ReadTree(program);
            QVERIFY2(found == oldTree || found == updatedTree, qPrintable(QString::number(i)));
        }
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ZELVOR_KILL_CHILD"))
        return RunKilledChild();
    QCoreApplication app(argc, argv);
    TestStagedInstall test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stagedinstall.moc"
