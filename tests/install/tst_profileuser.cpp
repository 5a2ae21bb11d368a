// The profile the setup writes into: the user who started it, when the elevated copy runs as the
// administrator whose password that user typed; and that user's Desktop and Downloads where the
// system has them (OneDrive, a redirection), not below the profile.
#include "ClientConfig.h"
#include "Shortcuts.h"

#include "InstallLocations.h"
#include "LaunchingUser.h"

#include "platform/ProfilePlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
const QString cashier = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
}

class TestProfileUser : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    ProfilePlatform platform;

    // A profile whose Desktop OneDrive took over and whose Downloads lie on another drive.
    KnownFolders foldersOf(const QString& name) const {
        const QString profile = dir->filePath(QStringLiteral("Users/") + name);
        return {profile, profile + QStringLiteral("/OneDrive - Morvane/سطح المكتب"),
                dir->filePath(QStringLiteral("D/تنزيلات ") + name),
                profile + QStringLiteral("/AppData/Local")};
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        qputenv("ProgramW6432", dir->filePath(QStringLiteral("Program Files")).toUtf8());
        platform.starting.clear();
        platform.session.clear();
        platform.folders.clear();
        platform.folders.insert(platform.own, foldersOf(QStringLiteral("Administrator")));
        SetCurrentPlatform(&platform);
    }

    void cleanup() {
        SetCurrentPlatform(nullptr);
        SetProfileUser(QString());
    }

    // The platform's witnesses reach the choice (every case of it: tst_launchinguser), and the
    // choice reaches every folder.
    void chosen_data() {
        QTest::addColumn<QString>("passed");      // on the command line
        QTest::addColumn<QString>("session");     // signed in to the session
        QTest::addColumn<QString>("starting");    // owner of the process that started this one
        QTest::addColumn<bool>("cashierProfile"); // the cashier has a profile on this computer
        QTest::addColumn<bool>("cashierChosen");  // else this process's own user
        QTest::addColumn<QString>("logged");
        // An elevated administrator cannot read the cashier's launcher.
        QTest::newRow("over the shoulder")
            << cashier << cashier << QString() << true << true << QStringLiteral("who started setup");
        QTest::newRow("no user named")
            << QString() << cashier << cashier << true << false << QStringLiteral("no user named");
        // Somebody else's start naming the cashier: nobody may have setup write into another profile.
        QTest::newRow("named, but the administrator is signed in")
            << cashier << platform.own << QString() << true << false
            << platform.own + QStringLiteral(" is signed in to this session");
        QTest::newRow("named, but no profile here")
            << cashier << cashier << cashier << false << false << QStringLiteral("has no profile here");
        QTest::newRow("the administrator's own start") << platform.own << cashier << QString() << true
                                                       << false << QStringLiteral("also this process's user");
    }

    void chosen() {
        QFETCH(QString, passed);
        QFETCH(QString, session);
        QFETCH(QString, starting);
        QFETCH(bool, cashierProfile);
        QFETCH(bool, cashierChosen);
        QFETCH(QString, logged);
        platform.session = session;
        platform.starting = starting;
        if (cashierProfile)
            platform.folders.insert(cashier, foldersOf(QStringLiteral("كاشير")));
        const QString line = UseLaunchingUser(passed);
        QVERIFY2(line.contains(logged), qPrintable(line));
        const KnownFolders expected =
            foldersOf(cashierChosen ? QStringLiteral("كاشير") : QStringLiteral("Administrator"));
        QCOMPARE(ProfileUser().isEmpty() || ProfileUser() == platform.own, !cashierChosen);
        if (cashierChosen)
            QCOMPARE(ProfileUser(), cashier);
        QCOMPARE(UserProfile(), expected.profile);
        QCOMPARE(DesktopFolder(), expected.desktop);
        QCOMPARE(DownloadsFolder(), expected.downloads + u'/');
        QCOMPARE(LocalFolder(), expected.localAppData + QStringLiteral("/Morvane/ZelvorCloud/"));
    }

    // The start-up choice, then the installation's own steps: the shortcuts on the cashier's
    // (redirected) desktop and the configuration in the cashier's local folder, none in the
    // administrator's profile.
    void installsIntoTheLaunchingUsersProfile() {
        platform.session = cashier;
        platform.folders.insert(cashier, foldersOf(QStringLiteral("كاشير")));
        UseLaunchingUser(cashier);
        const KnownFolders theirs = foldersOf(QStringLiteral("كاشير"));

        CreateShortcut(QStringLiteral("BKOFF_A.EXE"), QStringLiteral("زلفور السحابي"));
        CreateShortcut(QStringLiteral("TILL_E.EXE"), QStringLiteral("Zelvor Cloud POS"));
        QCOMPARE(QDir(theirs.desktop).entryList(QDir::Files).size(), 2);
        QVERIFY(QFileInfo(ShortcutFile(QStringLiteral("Zelvor Cloud POS"))).absolutePath() ==
                QFileInfo(theirs.desktop).absoluteFilePath());

        QVERIFY(QDir().mkpath(LocalFolder()));
        QStringList databases;
        QCOMPARE(SaveClientConfig(ClientConfigPaths(), QStringLiteral("CashierShop"), databases), QString());
        QVERIFY(QFile::exists(theirs.localAppData + QStringLiteral("/Morvane/ZelvorCloud/USERINF.CFG")));

        // Nothing in the administrator's profile, nothing below the cashier's profile's own Desktop.
        QVERIFY(!QDir(dir->filePath(QStringLiteral("Users/Administrator"))).exists());
        QVERIFY(!QDir(theirs.profile + QStringLiteral("/Desktop")).exists());
    }
};

QTEST_GUILESS_MAIN(TestProfileUser)
#include "tst_profileuser.moc"
