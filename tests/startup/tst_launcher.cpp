#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <unistd.h>

// Runs the real program without arguments, or with only the uninstall switch (as the list of
// installed programs starts it): it must only start itself again through the elevation command
// with "/user:administrator" (and the switch) and end, showing nothing.
class TestLauncher : public QObject {
    Q_OBJECT
private slots:
    void relaunchesWithArgument_data();
    void relaunchesWithArgument();
    void bareProgramNameIsResolved();
    void refusedElevationEndsSilently();
    void failedElevationIsShown();
    void keptCopyStartedFromSettingsApps();
};

static QString writeMarkerScript(const QTemporaryDir& dir)
{
    const QString script = dir.filePath(QStringLiteral("elevate.sh"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // Records its arguments one per line, as the elevation command would receive them.
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$MARKER_FILE.tmp\"\n"
            "mv \"$MARKER_FILE.tmp\" \"$MARKER_FILE\"\n");
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    return script;
}

void TestLauncher::relaunchesWithArgument_data()
{
    QTest::addColumn<QStringList>("started");  // the launcher's arguments
    QTest::addColumn<QStringList>("relaunch"); // the arguments after the program in the relaunch
    // The launcher names its user (here the uid) for the elevated copy, which may run as another.
    const QString user = QStringLiteral("/sid:") + QString::number(::getuid());
    QTest::newRow("no argument") << QStringList{} << QStringList{QStringLiteral("/user:administrator"), user};
    QTest::newRow("uninstall switch")
        << QStringList{QStringLiteral("/uninstall")}
        << QStringList{QStringLiteral("/user:administrator"), user, QStringLiteral("/uninstall")};
    QTest::newRow("uninstall switch in capitals")
        << QStringList{QStringLiteral("/UNINSTALL")}
        << QStringList{QStringLiteral("/user:administrator"), user, QStringLiteral("/uninstall")};
}

void TestLauncher::relaunchesWithArgument()
{
    QFETCH(QStringList, started);
    QFETCH(QStringList, relaunch);
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("args.txt"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVOR_ELEVATE"), writeMarkerScript(dir));
    env.insert(QStringLiteral("MARKER_FILE"), marker);
    env.insert(QStringLiteral("ProgramW6432"), QStringLiteral("/tmp/p w"));
    env.insert(QStringLiteral("USERPROFILE"), QStringLiteral("/home/someone"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZELVOR_PROGRAM), started);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardError().isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QFile f(marker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(args.size() >= 2 + relaunch.size());
    QCOMPARE(args.first(), QStringLiteral("env"));
    QCOMPARE(args.mid(args.size() - relaunch.size()), relaunch);
    QCOMPARE(args.at(args.size() - relaunch.size() - 1), QFileInfo(QStringLiteral(ZELVOR_PROGRAM)).absoluteFilePath());
    QVERIFY(args.contains(QStringLiteral("ProgramW6432=/tmp/p w")));
    QVERIFY(args.contains(QStringLiteral("USERPROFILE=/home/someone")));
}

void TestLauncher::bareProgramNameIsResolved()
{
    // Started through PATH, argument 0 is only the name; the relaunch must still name the real file.
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("args.txt"));
    const QFileInfo program(QStringLiteral(ZELVOR_PROGRAM));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVOR_ELEVATE"), writeMarkerScript(dir));
    env.insert(QStringLiteral("MARKER_FILE"), marker);
    env.insert(QStringLiteral("PATH"), program.absolutePath() + QStringLiteral(":/usr/bin:/bin"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), program.fileName()});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QFile f(marker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(args.size() >= 4);
    QCOMPARE(args.at(args.size() - 3), program.canonicalFilePath());
}

// The elevation command starts and refuses, as pkexec does when the user says no.
void TestLauncher::refusedElevationEndsSilently()
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVOR_ELEVATE"), QStringLiteral("/bin/false"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZELVOR_PROGRAM), {});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardError(), QByteArray());
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
}

// A start that fails for another reason than the user's refusal is told with the system's text.
// The message then waits for an answer nobody gives here, so the launcher is ended by the test.
void TestLauncher::failedElevationIsShown()
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVOR_ELEVATE"), QStringLiteral("/nonexistent/elevate"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZELVOR_PROGRAM), {});
    QVERIFY(p.waitForStarted(20000));
    const QByteArray expected = "Cannot start setup with administrator rights: ";
    const QByteArray reason = ": No such file or directory.\n"; // after the name of the failed call
    QByteArray err;
    for (int i = 0; i < 200 && !err.contains(reason) && p.state() != QProcess::NotRunning; ++i) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    err += p.readAllStandardError();
    p.kill();
    p.waitForFinished(10000);
    const qsizetype at = err.indexOf(expected);
    QVERIFY2(at >= 0 && err.indexOf(reason, at) > at, err.constData());
}

// The copy kept for Settings > Apps is the program file alone in its folder. Its Uninstall starts it
// with the switch and nothing else: no settings variable, no INI beside it, another working folder.
// With settings embedded it relaunches itself, and the elevated copy gets past the start to the
// connection with the embedded server (127.0.0.1, port 50123, where no subscription server listens;
// a copy without settings stops before, at "No subscription server is set in the settings").
void TestLauncher::keptCopyStartedFromSettingsApps()
{
    QTemporaryDir dir;
    const QString keptFolder = dir.filePath(QStringLiteral("ProgramFiles/Morvane/ZelvorCloudSetup"));
    const QString kept = keptFolder + QStringLiteral("/ZelvorCloudSetup");
    QVERIFY(QDir().mkpath(keptFolder));
    QVERIFY(QFile::copy(QStringLiteral(EMBEDDED_PROGRAM), kept));
    for (const char* sub : {"ProgramData", "Local", "User", "config", "tmp"})
        QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
    // The elevation command runs the copy (as the same user here) and notes its process id. The
    // copy's errors go to a file: the launcher's pipes close when it ends, and a write to them then
    // would end the copy.
    const QString elevate = dir.filePath(QStringLiteral("elevate.sh"));
    const QString pidFile = dir.filePath(QStringLiteral("elevated.pid"));
    {
        QFile f(elevate);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho $$ > \"$PID_FILE\"\nexec \"$@\" 2>\"$PID_FILE.err\"\n");
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZELVOR_SETUP_SETTINGS"));
    env.insert(QStringLiteral("ZELVOR_ELEVATE"), elevate);
    env.insert(QStringLiteral("PID_FILE"), pidFile);
    env.insert(QStringLiteral("ProgramW6432"), dir.filePath(QStringLiteral("ProgramFiles")));
    env.insert(QStringLiteral("ProgramData"), dir.filePath(QStringLiteral("ProgramData")));
    env.insert(QStringLiteral("LOCALAPPDATA"), dir.filePath(QStringLiteral("Local")));
    env.insert(QStringLiteral("USERPROFILE"), dir.filePath(QStringLiteral("User")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(dir.filePath(QStringLiteral("User")));
    launcher.start(kept, {QStringLiteral("/uninstall")});
    QVERIFY(launcher.waitForStarted(20000));

    // The elevated copy's log, until it has tried the server (then it shows its error and waits).
    const QString logs = dir.filePath(QStringLiteral("Local/Morvane/ZelvorCloud/Logs"));
    QString log;
    for (int i = 0; i < 300 && !log.contains(QStringLiteral("start: failed")); ++i) {
        QTest::qWait(100);
        const QStringList files = QDir(logs).entryList({QStringLiteral("setup-*.log")}, QDir::Files);
        QFile f(QDir(logs).filePath(files.value(0)));
        if (!files.isEmpty() && f.open(QIODevice::ReadOnly))
            log = QString::fromUtf8(f.readAll());
    }
    QFile pid(pidFile);
    if (pid.open(QIODevice::ReadOnly)) {
        const qint64 elevated = pid.readAll().trimmed().toLongLong();
        if (elevated > 1)
            ::kill(pid_t(elevated), SIGKILL);
    }
    launcher.kill();
    launcher.waitForFinished(10000);

    QVERIFY2(log.contains(QStringLiteral("settings embedded")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("server: connect to 127.0.0.1:50123: failed")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("No subscription server")), qPrintable(log));
    QCOMPARE(QDir(keptFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("ZelvorCloudSetup")});
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
