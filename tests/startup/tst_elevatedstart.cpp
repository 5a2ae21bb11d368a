#include "CommandLine.h"
#include "ElevatedStart.h"

#include "dialogs/RecordingPlatform.h"

#include <QtTest>

#include <stdexcept>

namespace {

// The elevated start as the system answers it, injected at the platform.
class ElevationPlatform : public RecordingPlatform {
public:
    bool started = false;
    QString error; // the system's text when the start failed other than by the user's refusal
    bool throws = false;
    QString asked;  // the program it was asked to start
    QString passed; // and the arguments after "/user:administrator"
    QString user;   // this process's user

    QString ProcessUser() override { return user; }
    bool RelaunchElevated(const QString& program, const QString& alsoPass, QString& out) override {
        asked = program;
        passed = alsoPass;
        if (throws)
            throw std::runtime_error("The shell is not available");
        out = error;
        return started;
    }
};

} // namespace

class TestElevatedStart : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { SetCurrentPlatform(nullptr); }

    void shownOrSilent_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("shown");
        QTest::newRow("started") << true << QString() << false << QString();
        QTest::newRow("refused by the user") << false << QString() << false << QString();
        // A start from a mapped drive the administrator does not have, or from inside a ZIP.
        QTest::newRow("network path")
            << false << QStringLiteral("The network path was not found.\r\n") << false
            << QStringLiteral(
                   "Cannot start setup with administrator rights: The network path was not found.");
        QTest::newRow("no full stop")
            << false << QStringLiteral("execvp: No such file or directory") << false
            << QStringLiteral(
                   "Cannot start setup with administrator rights: execvp: No such file or directory.");
        QTest::newRow("unexpected failure")
            << false << QString() << true << QStringLiteral("The shell is not available");
    }

    void shownOrSilent() {
        QFETCH(bool, started);
        QFETCH(QString, error);
        QFETCH(bool, throws);
        QFETCH(QString, shown);
        ElevationPlatform platform;
        platform.started = started;
        platform.error = error;
        platform.throws = throws;
        SetCurrentPlatform(&platform);
        QCOMPARE(StartElevatedCopy(QStringLiteral("C:\\Setup\\ZelvorCloudSetup.exe")), shown);
        QCOMPARE(platform.asked, QStringLiteral("C:\\Setup\\ZelvorCloudSetup.exe"));
    }

    // The elevated copy may run as the administrator whose password a standard user typed: the
    // launcher names its own user, before what else it passes on.
    void namesItsUser_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("alsoPass");
        QTest::addColumn<QString>("passed");
        const QString sid = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
        QTest::newRow("setup") << sid << QString() << QStringLiteral("/sid:") + sid;
        QTest::newRow("uninstall") << sid << QStringLiteral("/uninstall")
                                   << QStringLiteral("/sid:") + sid + QStringLiteral(" /uninstall");
        QTest::newRow("user unknown")
            << QString() << QStringLiteral("/uninstall") << QStringLiteral("/uninstall");
    }

    void namesItsUser() {
        QFETCH(QString, user);
        QFETCH(QString, alsoPass);
        QFETCH(QString, passed);
        ElevationPlatform platform;
        platform.started = true;
        platform.user = user;
        SetCurrentPlatform(&platform);
        QCOMPARE(StartElevatedCopy(QStringLiteral("C:\\Setup\\ZelvorCloudSetup.exe"), alsoPass), QString());
        QCOMPARE(platform.passed, passed);
        QCOMPARE(PassedUser(QStringList{QStringLiteral("/user:administrator")} + passed.split(u' ')), user);
    }
};

QTEST_GUILESS_MAIN(TestElevatedStart)
#include "tst_elevatedstart.moc"
