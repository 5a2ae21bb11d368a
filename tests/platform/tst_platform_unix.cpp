/*
 * Runs the Unix side of the platform layer against the real file system, environment, user
 * database and processes, with a fresh temporary folder for each test function and row. init saves
 * and unsets every variable the relaunch may pass, and cleanup puts them back, so each row starts
 * from the variables it sets itself and leaves the runner's own untouched. The relaunch is checked
 * through a script named by the elevation variable, which records how it was started. User values
 * and the uninstall entry are read back both through the platform and straight from the INI file
 * under XDG_CONFIG_HOME.
 */
#include "HeldFile.h"
#include "Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>
#include <optional>

// The Unix platform against the real file system and a real elevation command (a script standing
// in for pkexec through ZELVOR_ELEVATE).
class TestPlatformUnix : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void relaunchPassesLocationsAndArgument_data();
    void relaunchPassesLocationsAndArgument();
    void relaunchWithMissingCommandFails();
    void dwordReadsBack_data();
    void dwordReadsBack();
    void dwordMissingOrNotANumber();
    void dwordDeleted();
    void shortcutDesktopEntry_data();
    void shortcutDesktopEntry();
    void shortcutCreatedAgainReplaces();
    void uninstallEntryReadsBack();
    void removeDownloadMark();
    void removeNowOrAtRestart_data();
    void removeNowOrAtRestart();
    void startingUser_data();
    void startingUser();
    void anotherUsersFolders();
    void programsHolding_data();
    void programsHolding();
    void heldFileStaysWhatWasOpened_data();
    void heldFileStaysWhatWasOpened();

private:
    // Replaced in init, so files written by one row are never seen by the next; resetting it in
    // cleanup deletes the folder and all in it.
    std::unique_ptr<QTemporaryDir> temp_; // fresh for every test function and row
    // Each relaunch variable's value before the test; nullopt means it was unset, which cleanup
    // restores by unsetting rather than by setting an empty value.
    QList<QPair<QByteArray, std::optional<QByteArray>>> savedEnv_;
    void setEnv(const char* name, const std::optional<QString>& value);
};

// Every variable the relaunch may pass on; each test starts with them as the table sets them.
static const char* const relaunchVariables[] = {"DISPLAY",         "XAUTHORITY",     "WAYLAND_DISPLAY",
                                                "XDG_RUNTIME_DIR", "ProgramW6432",   "ProgramData",
                                                "LOCALAPPDATA",    "USERPROFILE",    "ZELVOR_SETUP_SETTINGS",
                                                "ZELVOR_ELEVATE",  "XDG_CONFIG_HOME", "PKEXEC_UID",
                                                "SUDO_UID"};

// A value sets the variable, even to an empty string; nullopt unsets it.
void TestPlatformUnix::setEnv(const char* name, const std::optional<QString>& value) {
    if (value)
        qputenv(name, value->toUtf8());
    else
        qunsetenv(name);
}

// Runs before every test function and every data row: each variable is recorded, with nullopt when
// unset, and then unset.
void TestPlatformUnix::init() {
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    savedEnv_.clear();
    for (const char* name : relaunchVariables) {
        savedEnv_.append(
            {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qunsetenv(name);
    }
}

void TestPlatformUnix::cleanup() {
    // The folder goes first, then the environment, so variables a test set, such as
    // XDG_CONFIG_HOME or PKEXEC_UID, never leak into the next row.
    temp_.reset();
    for (const auto& [name, value] : savedEnv_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

// Stands in for pkexec: records its working folder and its arguments, one per line, and appears
// whole through a rename.
static QString writeElevateScript(const QString& folder, const QString& record) {
    const QString script = folder + QStringLiteral("/elevate.sh");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // Writes the working folder and then each argument on its own line into record.part, and only
    // then renames it to record; the test waits for record to exist, so it never reads a
    // half-written list.
    f.write("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.toUtf8() +
            ".part'\nmv '" + record.toUtf8() + ".part' '" + record.toUtf8() + "'\n");
    f.close();
    // Without the owner execute bit the command named by the variable could not be started.
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    return script;
}

void TestPlatformUnix::relaunchPassesLocationsAndArgument_data() {
    QTest::addColumn<QStringList>("variables"); // NAME=value pairs set before the relaunch
    QTest::addColumn<QString>("alsoPass");

    // With no variables set the record holds only the folder, env, the program and the fixed
    // switch, so unset variables are not passed as empty pairs.
    QTest::newRow("no variables set") << QStringList{} << QString();
    QTest::newRow("the uninstall switch passed on") << QStringList{} << QStringLiteral("/uninstall");
    // Values with spaces and non-Latin letters must reach the script as single arguments, unsplit
    // and unchanged in UTF-8.
    QTest::newRow("locations with spaces and Arabic")
        << QStringList{QStringLiteral("ProgramW6432=/opt/برامج زلفور"),
                       QStringLiteral("ProgramData=/var/lib/zelvor"),
                       QStringLiteral("LOCALAPPDATA=/home/مستخدم/.local/share"),
                       QStringLiteral("USERPROFILE=/home/مستخدم")}
        << QString();
    QTest::newRow("display, locations and settings")
        << QStringList{QStringLiteral("DISPLAY=:7"),
                       QStringLiteral("XAUTHORITY=/run/user/1000/xauth"),
                       QStringLiteral("WAYLAND_DISPLAY=wayland-1"),
                       QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000"),
                       QStringLiteral("ProgramW6432=/opt/p"),
                       QStringLiteral("ProgramData=/var/d"),
                       QStringLiteral("LOCALAPPDATA=/home/u/l"),
                       QStringLiteral("USERPROFILE=/home/u"),
                       QStringLiteral("ZELVOR_SETUP_SETTINGS=/etc/zelvor/setup.ini")}
        << QString();
}

void TestPlatformUnix::relaunchPassesLocationsAndArgument() {
    QFETCH(QStringList, variables);
    QFETCH(QString, alsoPass);
    for (const QString& pair : variables) {
        // Split at the first '=': "DISPLAY=:7" gives the name DISPLAY and the value ":7".
        const qsizetype eq = pair.indexOf(u'=');
        setEnv(pair.left(eq).toUtf8().constData(), pair.mid(eq + 1));
    }
    // The program in a folder whose name has a space, as a Program Files path would.
    const QString programFolder = temp_->filePath(QStringLiteral("Zelvor Cloud"));
    // An empty file is enough: the script never runs the program, it only records its path.
    QVERIFY(QDir().mkpath(programFolder));
    const QString program = programFolder + QStringLiteral("/ZelvorCloudSetup");
    QFile exe(program);
    QVERIFY(exe.open(QIODevice::WriteOnly));
    exe.close();

    const QString record = temp_->filePath(QStringLiteral("relaunch.txt"));
    // RelaunchElevated runs the command this variable names; the script writes its record into the
    // temporary folder.
    setEnv("ZELVOR_ELEVATE", writeElevateScript(temp_->path(), record));

    QString error;
    QVERIFY(NativePlatform().RelaunchElevated(program, alsoPass, error));
    QCOMPARE(error, QString());
    // The relaunch may return before the script is done, so the test polls for up to 20 seconds;
    // the record appears only when it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);

    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    QCOMPARE(lines.takeLast(), QString()); // the final line break
    // An extra argument comes last, after the fixed switch, and only when it is not empty.
    if (!alsoPass.isEmpty())
        QCOMPARE(lines.takeLast(), alsoPass);
    // Four fixed lines besides the pairs: the folder, env, the program and /user:administrator;
    // the last row's nine pairs give 13 lines.
    QCOMPARE(lines.size(), variables.size() + 4);
    QCOMPARE(lines.at(0), programFolder); // started in the program's own folder
    QCOMPARE(lines.at(1), QStringLiteral("env"));
    // The pairs sit between env and the program in an order the test does not fix, so both lists
    // are sorted before comparing.
    QStringList passed = lines.mid(2, variables.size());
    passed.sort();
    variables.sort();
    QCOMPARE(passed, variables);
    QCOMPARE(lines.at(lines.size() - 2), program);
    QCOMPARE(lines.last(), QStringLiteral("/user:administrator"));
}

void TestPlatformUnix::relaunchWithMissingCommandFails() {
    setEnv("ZELVOR_ELEVATE", temp_->filePath(QStringLiteral("no-such-elevate")));
    QString error;
    // The program path exists; only the elevation command is missing, so the failure comes from
    // starting the command.
    QVERIFY(!NativePlatform().RelaunchElevated(QStringLiteral("/bin/true"), QString(), error));
    // Not the user's refusal: the launcher shows why.
    QVERIFY2(error.contains(QStringLiteral("No such file or directory")), qPrintable(error));
}

// Builds a registry-style key with backslashes; on Unix it is kept as a slash-separated group path
// in registry.ini, as the direct reads of that file below show.
static QString cashRegisterKey(const QString& database) {
    return QStringLiteral("Software\\Morvane\\ZelvorCloud\\") + database +
           QStringLiteral("\\POS\\CashRegister");
}

void TestPlatformUnix::dwordReadsBack_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<quint32>("value");
    QTest::newRow("Arabic database, Opened 0") << QStringLiteral("مطعم_النخيل") << quint32(0);
    QTest::newRow("Latin database, Opened 1") << QStringLiteral("Palms2") << quint32(1);
    // The top of the unsigned 32-bit range must survive the write and the read back unchanged.
    QTest::newRow("largest DWORD") << QStringLiteral("Max") << quint32(0xFFFFFFFFu);
}

void TestPlatformUnix::dwordReadsBack() {
    QFETCH(QString, database);
    QFETCH(quint32, value);
    setEnv("XDG_CONFIG_HOME", temp_->filePath(QStringLiteral("config")));
    Platform& p = NativePlatform();
    const QString key = cashRegisterKey(database);
    // A database name that only adds a letter, so values under one key must not show up under the
    // other.
    const QString other = cashRegisterKey(database + QStringLiteral("X"));

    // Before any write the file does not exist yet, and the read gives nothing rather than 0.
    QVERIFY(!p.ReadUserDword(QString(), key, QStringLiteral("Opened")).has_value());
    QVERIFY(p.WriteUserDword(QString(), other, QStringLiteral("Opened"), 77));
    // value ^ 5 differs from value in every row (0 gives 5, 1 gives 4, 0xFFFFFFFF gives
    // 0xFFFFFFFA), so the next write must really replace it.
    QVERIFY(p.WriteUserDword(QString(), key, QStringLiteral("Opened"), value ^ 5u));
    QVERIFY(p.WriteUserDword(QString(), key, QStringLiteral("Opened"), value)); // overwrites
    QCOMPARE(p.ReadUserDword(QString(), key, QStringLiteral("Opened")), std::optional<quint32>(value));
    QCOMPARE(p.ReadUserDword(QString(), other, QStringLiteral("Opened")), std::optional<quint32>(77));
    // Another value name under the same key is absent even though the key exists.
    QVERIFY(!p.ReadUserDword(QString(), key, QStringLiteral("Closed")).has_value());

    // Kept in the user's config folder, not in the process: a fresh reader of the file sees it.
    const QString file = temp_->filePath(QStringLiteral("config/ZelvorCloud/registry.ini"));
    QVERIFY(QFileInfo::exists(file));
    QSettings ini(file, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Software/Morvane/ZelvorCloud/") + database +
                       QStringLiteral("/POS/CashRegister/Opened"))
                 .toUInt(),
             value);
}

void TestPlatformUnix::dwordMissingOrNotANumber() {
    setEnv("XDG_CONFIG_HOME", temp_->filePath(QStringLiteral("config")));
    const QString key = cashRegisterKey(QStringLiteral("Palms2"));
    // Nothing is read while the file does not exist.
    QVERIFY(!NativePlatform().ReadUserDword(QString(), key, QStringLiteral("Opened")).has_value());
    {
        // The settings object is destroyed at the end of the block, which writes the file before
        // the platform reads it.
        QSettings ini(temp_->filePath(QStringLiteral("config/ZelvorCloud/registry.ini")),
                      QSettings::IniFormat);
        ini.setValue(QStringLiteral("Software/Morvane/ZelvorCloud/Palms2/POS/CashRegister/Opened"),
                     QStringLiteral("open"));
    }
    // A value stored as text, not as a number, reads as absent rather than as 0.
    QVERIFY(!NativePlatform().ReadUserDword(QString(), key, QStringLiteral("Opened")).has_value());
}

void TestPlatformUnix::dwordDeleted() {
    setEnv("XDG_CONFIG_HOME", temp_->filePath(QStringLiteral("config")));
    Platform& p = NativePlatform();
    const QString key = cashRegisterKey(QStringLiteral("Palms2"));
    const QString other = cashRegisterKey(QStringLiteral("Palms3"));
    QVERIFY(p.WriteUserDword(QString(), key, QStringLiteral("Opened"), 0));
    QVERIFY(p.WriteUserDword(QString(), key, QStringLiteral("Closed"), 1));
    QVERIFY(p.WriteUserDword(QString(), other, QStringLiteral("Opened"), 0));
    // Deleting one value leaves its sibling under the same key and the other database's value as
    // they were.
    QVERIFY(p.DeleteUserValue(QString(), key, QStringLiteral("Opened")));
    QVERIFY(!p.ReadUserDword(QString(), key, QStringLiteral("Opened")).has_value());
    QCOMPARE(p.ReadUserDword(QString(), key, QStringLiteral("Closed")), std::optional<quint32>(1));
    QCOMPARE(p.ReadUserDword(QString(), other, QStringLiteral("Opened")), std::optional<quint32>(0));
    QVERIFY(p.DeleteUserValue(QString(), key, QStringLiteral("Opened"))); // already gone
    QVERIFY(p.DeleteUserValue(QString(), key, QStringLiteral("Closed")));
    // Nothing is left of the database's keys.
    QSettings ini(temp_->filePath(QStringLiteral("config/ZelvorCloud/registry.ini")), QSettings::IniFormat);
    // Once its last value is deleted the database's group disappears from the file too, so only
    // Palms3 is left under the parent group.
    ini.beginGroup(QStringLiteral("Software/Morvane/ZelvorCloud"));
    QCOMPARE(ini.childGroups(), QStringList{QStringLiteral("Palms3")});
}

void TestPlatformUnix::shortcutDesktopEntry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("folder");   // program folder below the test folder
    QTest::addColumn<QString>("execLine"); // the Exec value as written, %1 = the program folder
    QTest::newRow("Arabic back office")
        << QStringLiteral("زلفور السحابي") << QStringLiteral("BKOFF_A.EXE")
        << QStringLiteral("Morvane/ZelvorCloud") << QStringLiteral("\"%1/BKOFF_A.EXE\"");
    QTest::newRow("English POS") << QStringLiteral("Zelvor Cloud POS") << QStringLiteral("TILL_E.EXE")
                                 << QStringLiteral("Morvane/ZelvorCloud")
                                 << QStringLiteral("\"%1/TILL_E.EXE\"");
    // Characters that the desktop entry format reserves inside a quoted Exec argument.
    QTest::newRow("reserved characters in the path")
        << QStringLiteral("نقاط بيع زلفور السحابي") << QStringLiteral("TILL_A.EXE")
        << QStringLiteral("a \"q\" $HOME `x` b\\c") << QStringLiteral("\"%1/TILL_A.EXE\"");
}

// Exec quotes its argument: backslash, quote, backtick and dollar get a backslash, and every
// backslash is then doubled by the general string escape.
static QString execEscaped(const QString& path) {
    // Inside the quotes: \" \` \$ \\ ; then the string escape doubles every backslash.
    QString quoted = path;
    // Backslashes are escaped first; done later, this step would also double the backslashes just
    // put before quotes, backticks and dollars.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'"', QStringLiteral("\\\""));
    quoted.replace(u'`', QStringLiteral("\\`"));
    quoted.replace(u'$', QStringLiteral("\\$"));
    // Tracing a "q" $HOME `x` b\c: the first four steps give a \"q\" \$HOME \`x\` b\\c, and this
    // doubling gives a \\"q\\" \\$HOME \\`x\\` b\\\\c.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

void TestPlatformUnix::shortcutDesktopEntry() {
    QFETCH(QString, name);
    QFETCH(QString, executable);
    QFETCH(QString, folder);
    QFETCH(QString, execLine);
    Platform& p = NativePlatform();
    // The desktop folder is not created beforehand and has non-Latin letters and a space;
    // CreateShortcut makes the missing folders and writes there.
    const QString desktop = temp_->filePath(QStringLiteral("مستخدم/OneDrive/سطح المكتب"));
    // The program folder is not created either: the entry only names the target.
    const QString programFolder = temp_->filePath(folder);
    const QString target = programFolder + u'/' + executable;

    const QString file = p.ShortcutPath(desktop, name);
    // The file name is the display name plus .desktop, kept as given, spaces and Arabic letters
    // included.
    QCOMPARE(file, desktop + u'/' + name + QStringLiteral(".desktop"));
    QCOMPARE(p.CreateShortcut(file, target, programFolder, name), ShortcutResult::Created);

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Empty parts are skipped so the final line break adds no empty line.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QString pathValue = programFolder;
    // Path= is not quoted, so only the general string escape applies: each backslash doubled,
    // quotes, backticks and dollars left as they are.
    pathValue.replace(u'\\', QStringLiteral("\\\\"));
    const QStringList expected{QStringLiteral("[Desktop Entry]"),
                               QStringLiteral("Type=Application"),
                               QStringLiteral("Name=") + name,
                               QStringLiteral("Exec=") + execLine.arg(execEscaped(programFolder)),
                               QStringLiteral("Path=") + pathValue,
                               QStringLiteral("Comment=") + name};
    QCOMPARE(lines, expected);
    // Owner read and execute bits are both set on the written entry.
    const QFile::Permissions permissions = QFileInfo(file).permissions();
    QVERIFY(permissions.testFlag(QFile::ExeOwner));
    QVERIFY(permissions.testFlag(QFile::ReadOwner));
}

void TestPlatformUnix::shortcutCreatedAgainReplaces() {
    Platform& p = NativePlatform();
    const QString desktop = temp_->filePath(QStringLiteral("profile/Desktop"));
    const QString file = p.ShortcutPath(desktop, QStringLiteral("Zelvor Cloud"));
    // Every field of this first entry is longer than in the second.
    QCOMPARE(p.CreateShortcut(file, QStringLiteral("/opt/a long folder name/BKOFF_E.EXE"),
                              QStringLiteral("/opt/a long folder name"),
                              QStringLiteral("a description much longer than the next one")),
             ShortcutResult::Created);
    QCOMPARE(p.CreateShortcut(file, QStringLiteral("/opt/z/TILL_E.EXE"), QStringLiteral("/opt/z"),
                              QStringLiteral("Zelvor Cloud")),
             ShortcutResult::Created);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file holds only the second entry; if it were rewritten without truncation, the tail of
    // the longer first entry would remain.
    QCOMPARE(
        QString::fromUtf8(f.readAll()),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Zelvor Cloud\nExec=\"/opt/z/TILL_E.EXE\"\n"
                       "Path=/opt/z\nComment=Zelvor Cloud\n"));
    // Hidden files are listed too, so any temporary or backup file left next to the entry would
    // fail the test.
    QCOMPARE(QDir(desktop).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Zelvor Cloud.desktop")});
}

// The entry in the INI file's machine part, beside the user's values, as a fresh reader sees it.
void TestPlatformUnix::uninstallEntryReadsBack() {
    setEnv("XDG_CONFIG_HOME", temp_->filePath(QStringLiteral("config")));
    Platform& p = NativePlatform();
    const QString key = QStringLiteral("ZelvorCloud");
    QVERIFY(!p.ReadUninstallEntry(key));
    QVERIFY(p.RemoveUninstallEntry(key)); // nothing there is no failure

    const UninstallEntry entry{
        QStringLiteral("زلفور السحابي"),
        QStringLiteral("1.0"),
        QStringLiteral("Morvane"),
        QStringLiteral("/opt/Morvane/ZelvorCloudSetup/ZelvorCloudSetup"),
        QStringLiteral("/opt/Morvane/ZelvorCloud"),
        QStringLiteral("\"/opt/Morvane/ZelvorCloudSetup/ZelvorCloudSetup\" /uninstall"),
        123456,
        1,
        1};
    // older differs in size and name, so reading back entry shows the second write replaced both.
    UninstallEntry older = entry;
    older.estimatedSize = 7;
    older.displayName = QStringLiteral("Zelvor Cloud");
    QVERIFY(p.WriteUninstallEntry(key, older));
    QVERIFY(p.WriteUninstallEntry(key, entry)); // replaces
    // A user value in the same file, to check that removing the uninstall entry leaves it alone.
    QVERIFY(p.WriteUserDword(QString(), cashRegisterKey(QStringLiteral("Palms2")), QStringLiteral("Opened"), 0));
    QCOMPARE(p.ReadUninstallEntry(key), std::optional<UninstallEntry>(entry));
    // A key that extends this one by a letter is not found.
    QVERIFY(!p.ReadUninstallEntry(QStringLiteral("ZelvorCloudX")));

    QSettings ini(temp_->filePath(QStringLiteral("config/ZelvorCloud/registry.ini")), QSettings::IniFormat);
    // The machine part lives under a group that mirrors the Windows uninstall key, below
    // HKEY_LOCAL_MACHINE.
    const QString group =
        QStringLiteral("HKEY_LOCAL_MACHINE/Software/Microsoft/Windows/CurrentVersion/Uninstall/ZelvorCloud/");
    QCOMPARE(ini.value(group + QStringLiteral("UninstallString")).toString(), entry.uninstallString);
    // A fresh QSettings on the same file reads the size as an unsigned number.
    QCOMPARE(ini.value(group + QStringLiteral("EstimatedSize")).toUInt(), 123456u);

    QVERIFY(p.RemoveUninstallEntry(key));
    QVERIFY(!p.ReadUninstallEntry(key));
    // The user's values stay.
    QCOMPARE(p.ReadUserDword(QString(), cashRegisterKey(QStringLiteral("Palms2")), QStringLiteral("Opened")),
             std::optional<quint32>(0));
}

// Here a running program can be deleted at once; only a folder that is not empty stays.
void TestPlatformUnix::removeNowOrAtRestart_data() {
    QTest::addColumn<QString>("make"); // "file", "folder", "full folder", "missing"
    QTest::addColumn<int>("removal");
    QTest::newRow("file") << "file" << int(Removal::Removed);
    QTest::newRow("empty folder") << "folder" << int(Removal::Removed);
    // A path that does not exist counts as removed.
    QTest::newRow("missing") << "missing" << int(Removal::Removed);
    // Only a folder with a file in it fails, and it is left where it is.
    QTest::newRow("folder that is not empty") << "full folder" << int(Removal::Failed);
}

// A browser's record of where a download came from goes; the file's other attributes stay.
void TestPlatformUnix::removeDownloadMark() {
    const QString path = temp_->filePath(QStringLiteral("ZelvorCloudSetup"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QByteArray name = QFile::encodeName(path);
    const auto set = [&](const char* attribute) {
        return ::setxattr(name.constData(), attribute, "https://", 8, 0) == 0;
    };
    // The first attribute also probes support: the test is skipped on a file system without user
    // attributes and on any other failure to set one.
    if (!set("user.xdg.origin.url"))
        QSKIP(errno == ENOTSUP ? "no user attributes on this file system" : "cannot set an attribute");
    QVERIFY(set("user.xdg.referrer.url"));
    QVERIFY(set("user.zelvor.kept"));
    const auto has = [&](const char* attribute) {
        // A null buffer of size 0 asks only for the value's size, so a non-negative result means
        // the attribute is there.
        return ::getxattr(name.constData(), attribute, nullptr, 0) >= 0;
    };

    QVERIFY(NativePlatform().RemoveDownloadMark(path));
    QVERIFY(!has("user.xdg.origin.url"));
    QVERIFY(!has("user.xdg.referrer.url"));
    QVERIFY(has("user.zelvor.kept"));
    QVERIFY(NativePlatform().RemoveDownloadMark(path)); // none left
    // A missing file is a failure, unlike a file that has no marks left.
    QVERIFY(!NativePlatform().RemoveDownloadMark(temp_->filePath(QStringLiteral("absent"))));
}

void TestPlatformUnix::removeNowOrAtRestart() {
    QFETCH(QString, make);
    QFETCH(int, removal);
    const QString path = temp_->filePath(QStringLiteral("ZelvorCloudSetup"));
    if (make == QLatin1String("file")) {
        QFile f(path);
        // The file is closed at the end of the block, so the removal sees no handle held by the
        // test.
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (make != QLatin1String("missing")) {
        QVERIFY(QDir().mkpath(path));
        if (make == QLatin1String("full folder")) {
            QFile f(path + QStringLiteral("/ZelvorCloudSetup"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    QCOMPARE(int(NativePlatform().RemoveNowOrAtRestart(path)), removal);
    // The path survives only when removal failed.
    QCOMPARE(QFileInfo::exists(path), removal == int(Removal::Failed));
}

// The user who started the elevated copy: the one pkexec or sudo names, else the owner of the
// parent process (here the test runner, run by this test's own user).
void TestPlatformUnix::startingUser_data() {
    QTest::addColumn<QStringList>("variables"); // name=value pairs that are set
    QTest::addColumn<QString>("expected");
    // The real user id of this test, expected as the parent process's owner when no variable names
    // a user.
    const QString own = QString::number(::getuid());
    QTest::newRow("pkexec") << QStringList{QStringLiteral("PKEXEC_UID=1042")} << QStringLiteral("1042");
    QTest::newRow("sudo") << QStringList{QStringLiteral("SUDO_UID=1043")} << QStringLiteral("1043");
    // Listed with sudo first: PKEXEC_UID wins whatever the order in which the variables are set.
    QTest::newRow("pkexec before sudo")
        << QStringList{QStringLiteral("SUDO_UID=1043"), QStringLiteral("PKEXEC_UID=1042")} << QStringLiteral("1042");
    QTest::newRow("parent process") << QStringList{} << own;
}

void TestPlatformUnix::startingUser() {
    QFETCH(QStringList, variables);
    QFETCH(QString, expected);
    for (const QString& pair : variables)
        qputenv(pair.section(u'=', 0, 0).toLatin1().constData(), pair.section(u'=', 1).toUtf8());
    QCOMPARE(NativePlatform().StartingUser(), expected);
    // ProcessUser is the effective user id, whatever the variables say.
    QCOMPARE(NativePlatform().ProcessUser(), QString::number(::geteuid()));
}

// Another user's folders come from that user's home, whatever this process's variables say; a
// user the system does not know has none.
void TestPlatformUnix::anotherUsersFolders() {
    // Own folders come from these variables: Desktop below USERPROFILE, and LOCALAPPDATA as given.
    setEnv("USERPROFILE", temp_->path());
    setEnv("LOCALAPPDATA", temp_->filePath(QStringLiteral("local")));
    const QString own = NativePlatform().ProcessUser();
    // An empty user means this process's user and gives the same folders.
    QCOMPARE(NativePlatform().UserFolders(own), NativePlatform().UserFolders(QString()));
    QCOMPARE(NativePlatform().UserFolders(own)->desktop, temp_->filePath(QStringLiteral("Desktop")));
    QCOMPARE(NativePlatform().UserFolders(own)->localAppData, temp_->filePath(QStringLiteral("local")));
    // An id without an account and a name that is not a number both give no folders.
    QVERIFY(!NativePlatform().UserFolders(QStringLiteral("4000000000")));
    QVERIFY(!NativePlatform().UserFolders(QStringLiteral("not a user")));
    // As root, id 0 is the process's own user, whose folders come from the variables above, so the
    // home-based checks below would not hold.
    if (::geteuid() == 0)
        QSKIP("run as root: there is no other user at hand");
    const std::optional<KnownFolders> root = NativePlatform().UserFolders(QStringLiteral("0"));
    QVERIFY(root);
    // Read from the user database, since USERPROFILE above points into the temporary folder
    // instead.
    const QString home = QFile::decodeName(::getpwuid(0)->pw_dir);
    QCOMPARE(root->profile, home);
    QCOMPARE(root->localAppData, home + QStringLiteral("/.local/share"));
    // Only a prefix is checked for Desktop: its name below home is not fixed by this test.
    QVERIFY(root->desktop.startsWith(home + u'/'));
}

// This test program holds its own executable, and a file while it keeps it open.
void TestPlatformUnix::programsHolding_data() {
    QTest::addColumn<QString>("held"); // "open file", "program", "closed file"
    QTest::newRow("open file") << "open file";
    QTest::newRow("running program") << "program";
    QTest::newRow("closed file") << "closed file";
}

void TestPlatformUnix::programsHolding() {
    QFETCH(QString, held);
    QFile file(temp_->filePath(QStringLiteral("BKOFF_A.DLL")));
    // For the open-file row the file stays open while the object is in scope.
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (held != QLatin1String("open file"))
        file.close();
    const QString path =
        held == QLatin1String("program") ? QCoreApplication::applicationFilePath() : file.fileName();
    const QStringList programs =
        NativePlatform().ProgramsHolding({temp_->filePath(QStringLiteral("other.exe")), path});
    // Entries are matched by this process's id in parentheses.
    const QString self = QStringLiteral("(%1)").arg(QCoreApplication::applicationPid());
    // Exactly one entry for this process while the file is held, none once it is closed.
    QCOMPARE(programs.filter(self).size(), held == QLatin1String("closed file") ? 0 : 1);
    if (held != QLatin1String("closed file"))
        QVERIFY2(programs.filter(self).first().startsWith(QStringLiteral("tst_platform_u")),
                 qPrintable(programs.join(',')));
}

// A held file is read through its hold: another file put under its name (renamed over it, or after
// it was deleted) is not what the reader gets. A link under the name is not opened at all.
void TestPlatformUnix::heldFileStaysWhatWasOpened_data() {
    QTest::addColumn<QString>("how"); // "renamed over", "deleted and written anew"
    QTest::newRow("renamed over") << QStringLiteral("renamed over");
    QTest::newRow("deleted and written anew") << QStringLiteral("deleted and written anew");
}

void TestPlatformUnix::heldFileStaysWhatWasOpened() {
    QFETCH(QString, how);
    const QString path = temp_->filePath(QStringLiteral("ZelvorCloud-1.zip"));
    const auto write = [](const QString& file, const QByteArray& data) {
        QFile f(file);
        // False when the file cannot be opened or not every byte is written.
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    QVERIFY(write(path, "checked"));
    HeldFile held;
    QString error;
    QVERIFY2(held.Open(path, error), qPrintable(error));
    if (how == QStringLiteral("renamed over")) {
        const QString other = temp_->filePath(QStringLiteral("other"));
        QVERIFY(write(other, "foreign"));
        // rename puts a different file under the held name in one step.
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        // The name is freed first, then a new file is created under it.
        QVERIFY(QFile::remove(path));
        QVERIFY(write(path, "foreign"));
    }
    for (int reader = 0; reader < 2; ++reader) { // each reader from the start
        // ReadPath gives a path that opens the held file rather than the name it was opened under,
        // so both readers get the original contents.
        QFile read(held.ReadPath());
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("checked"));
    }
    held.Close();
    // After Close there is no path to read through.
    QVERIFY(held.ReadPath().isEmpty());

    const QString link = temp_->filePath(QStringLiteral("link.zip"));
    // The link points at the name, which now holds the other file; Open refuses the link and
    // reports why.
    QVERIFY(QFile::link(path, link));
    QVERIFY(!held.Open(link, error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestPlatformUnix)
#include "tst_platform_unix.moc"
