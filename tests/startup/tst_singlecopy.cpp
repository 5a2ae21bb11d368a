#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QString alreadyRunning = QStringLiteral("Zelvor Cloud setup is already running on this computer");
}

// Two copies at once, as real processes: the helper takes the mark exactly as the program does, and
// the program itself is started as a second copy.
class TestSingleCopy : public QObject {
    Q_OBJECT

    QTemporaryDir temp_; // the temporary folder of every process started here, so runs beside
                         // this test never meet its lock
    std::vector<std::unique_ptr<QProcess>> started_;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // A helper run; its first line says whether it took the mark.
    QProcess& startHelper(QString& answer) {
        started_.push_back(std::make_unique<QProcess>());
        QProcess& p = *started_.back();
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(HOLDER_PROGRAM), {});
        answer = p.waitForStarted(20000) && p.waitForReadyRead(20000)
                     ? QString::fromUtf8(p.readLine().trimmed())
                     : QStringLiteral("no answer");
        return p;
    }

private slots:
    void init() { QVERIFY(temp_.isValid()); }

    void cleanup() {
        for (auto& p : started_) {
            p->kill();
            p->waitForFinished(10000);
        }
        started_.clear();
    }

    void secondCopy_data() {
        QTest::addColumn<QString>("first"); // what became of the first copy
        QTest::addColumn<QString>("answer");
        QTest::newRow("first still running") << "running"
                                             << "refused";
        QTest::newRow("first ended") << "ended"
                                     << "held";
        // The system drops the mark of a killed copy: no stale lock keeps setup from running.
        QTest::newRow("first killed") << "killed"
                                      << "held";
    }

    void secondCopy() {
        QFETCH(QString, first);
        QFETCH(QString, answer);
        QString firstAnswer;
        QProcess& holder = startHelper(firstAnswer);
        QCOMPARE(firstAnswer, QStringLiteral("held"));
        if (first == u"ended")
            holder.closeWriteChannel();
        else if (first == u"killed")
            holder.kill();
        if (first != u"running")
            QVERIFY(holder.waitForFinished(20000));

        QString secondAnswer;
        QProcess& second = startHelper(secondAnswer);
        QCOMPARE(secondAnswer, answer);
        if (answer == u"refused") {
            QVERIFY(second.waitForFinished(20000));
            QCOMPARE(second.exitCode(), 0);
        }
    }

    // The wizard's copy (started with an argument) tells the user in the program's own message box
    // (which writes its text to the support log), not the system's plain window, and makes no
    // wizard; the box is never answered here, so the copy is ended by the test.
    void programTellsSecondCopy() {
        QString firstAnswer;
        startHelper(firstAnswer);
        QCOMPARE(firstAnswer, QStringLiteral("held"));
        started_.push_back(std::make_unique<QProcess>());
        QProcess& program = *started_.back();
        QProcessEnvironment env = environment();
        // Nothing to connect to: a copy that went on to the wizard would fail with another message.
        env.insert(QStringLiteral("ZELVOR_SETUP_SETTINGS"), temp_.filePath(QStringLiteral("none.ini")));
        const QString local = temp_.filePath(QStringLiteral("local"));
        env.insert(QStringLiteral("LOCALAPPDATA"), local);
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZELVOR_PROGRAM), {QStringLiteral("/user:administrator")});
        QVERIFY(program.waitForStarted(20000));
        const QDir logs(local + QStringLiteral("/Morvane/ZelvorCloud/Logs"));
        // The message box's line: "message (<kind>): <text>".
        const QByteArray shown = QStringLiteral("): ").toUtf8() + alreadyRunning.toUtf8();
        QByteArray log;
        for (int i = 0; i < 200 && !log.contains(alreadyRunning.toUtf8()); ++i) {
            program.waitForFinished(100);
            log.clear();
            for (const QFileInfo& file : logs.entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
                QFile f(file.filePath());
                if (f.open(QIODevice::ReadOnly))
                    log += f.readAll();
            }
        }
        QVERIFY2(log.contains(alreadyRunning.toUtf8()), log.constData());
        QVERIFY2(log.contains(shown), log.constData());
        QVERIFY2(!program.readAllStandardError().contains(alreadyRunning.toUtf8()),
                 "the system's plain window");
    }
};

QTEST_GUILESS_MAIN(TestSingleCopy)
#include "tst_singlecopy.moc"
