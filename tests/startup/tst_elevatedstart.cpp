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
    QString asked; // the program it was asked to start

    bool RelaunchElevated(const QString& program, const QString&, QString& out) override {
        asked = program;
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
};

QTEST_GUILESS_MAIN(TestElevatedStart)
#include "tst_elevatedstart.moc"
