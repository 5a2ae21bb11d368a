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
            QVERIFY2(second.readAllStandardError().contains(alreadyRunning.toUtf8()),
                     "no \"already running\" message");
        }
    }

    // The wizard's copy (started with an argument) tells the user and makes no wizard; the message
    // box it shows then is never answered here, so the copy is ended by the test.
    void programTellsSecondCopy() {
        QString firstAnswer;
        startHelper(firstAnswer);
        QCOMPARE(firstAnswer, QStringLiteral("held"));
        started_.push_back(std::make_unique<QProcess>());
        QProcess& program = *started_.back();
        QProcessEnvironment env = environment();
        // Nothing to connect to: a copy that went on to the wizard would fail with another message.
        env.insert(QStringLiteral("ZELVOR_SETUP_SETTINGS"), temp_.filePath(QStringLiteral("none.ini")));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZELVOR_PROGRAM), {QStringLiteral("/user:administrator")});
        QVERIFY(program.waitForStarted(20000));
        QByteArray err;
        for (int i = 0;
             i < 200 && !err.contains(alreadyRunning.toUtf8()) && program.state() != QProcess::NotRunning;
             ++i) {
            program.waitForReadyRead(100);
            err += program.readAllStandardError();
        }
        err += program.readAllStandardError();
        QVERIFY2(err.contains(alreadyRunning.toUtf8()), err.constData());
    }
};

QTEST_GUILESS_MAIN(TestSingleCopy)
#include "tst_singlecopy.moc"
