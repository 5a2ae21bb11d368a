/*
 * Checks that each program shortcut is written to the current user's desktop as the platform
 * reports it, here redirected under OneDrive, and not below the profile's own Desktop. Before
 * every test, init points ProgramW6432 and the stub platform at a fresh temporary folder and
 * reloads the install locations; cleanup removes the platform again. On Windows a shortcut is read
 * back through the shell as a .lnk file; elsewhere entryOf parses the .desktop entry. The tests
 * cover an earlier file or a planted symbolic link under the shortcut's name being replaced, a
 * save failure being only logged, and any other failure throwing std::runtime_error.
 */
#include "Shortcuts.h"

#include "InstallLocations.h"
#include "SetupLog.h"

#include "dialogs/RecordingPlatform.h"
#include "platform/ProfilePlatform.h"

#ifdef Q_OS_WIN
#include "WinShell.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

class TestShortcuts : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    ProfilePlatform platform;

    // Returns an empty map if the file cannot be opened or its first non-empty line is not
    // "[Desktop Entry]". Every later line is split at its first '=' only, so "Exec=a=b" gives key
    // "Exec" and value "a=b". A repeated key keeps its last value, because QMap::insert replaces.
    static QMap<QString, QString> entryOf(const QString& path) {
        QMap<QString, QString> fields;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fields;
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.value(0) != QLatin1String("[Desktop Entry]"))
            return fields;
        for (const QString& line : lines.mid(1))
            fields.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        return fields;
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // As the system sets them: with its own separators.
        qputenv("ProgramW6432", QDir::toNativeSeparators(dir->filePath(QStringLiteral("Program Files"))).toUtf8());
        // OneDrive's folder backup moved the desktop out of the profile; shortcuts below the
        // profile's own "Desktop" would never be seen.
        const QString home = QDir::toNativeSeparators(dir->filePath(QStringLiteral("home")));
        // This is "\" on Windows and "/" elsewhere, so every known folder is built with the
        // separators the system itself would report.
        const QString sep = QDir::toNativeSeparators(QStringLiteral("/"));
        platform.folders.insert(
            platform.own, {home, home + sep + QStringLiteral("OneDrive") + sep + QStringLiteral("Desktop"),
                           home + sep + QStringLiteral("Downloads"), home + sep + QStringLiteral("Local")});
        SetCurrentPlatform(&platform);
        // This runs after the environment and the platform are in place, so the locations come
        // from this test's temporary folders and not from an earlier test's.
        ReloadInstallLocations();
    }

    void cleanup() { SetCurrentPlatform(nullptr); }

    void createdOnTheDesktop_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("name");
        QTest::newRow("BKOFF_A") << QStringLiteral("BKOFF_A.EXE") << QStringLiteral("زلفور السحابي");
        QTest::newRow("BKOFF_E") << QStringLiteral("BKOFF_E.EXE") << QStringLiteral("Zelvor Cloud");
        QTest::newRow("TILL_A") << QStringLiteral("TILL_A.EXE") << QStringLiteral("نقاط بيع زلفور السحابي");
        QTest::newRow("TILL_E") << QStringLiteral("TILL_E.EXE") << QStringLiteral("Zelvor Cloud POS");
    }

    void createdOnTheDesktop() {
        QFETCH(QString, executable);
        QFETCH(QString, name);
        // The expected path is the user's desktop plus the name plus the platform's extension. For
        // example, "Zelvor Cloud" gives ".../home/OneDrive/Desktop/Zelvor Cloud.desktop".
        const QString file = ShortcutFile(name);
#ifdef Q_OS_WIN
        QCOMPARE(file, platform.folders.value(platform.own).desktop + QLatin1Char('\\') + name +
                           QStringLiteral(".lnk"));
#else
        QCOMPARE(file, platform.folders.value(platform.own).desktop + QLatin1Char('/') + name +
                           QStringLiteral(".desktop"));
#endif
        // A shortcut of that name from an earlier installation is replaced.
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old entry has an Icon key and other values. The later check that Icon is gone
        // therefore shows the file was rewritten, not merged with the old one.
        old.write("[Desktop Entry]\nType=Application\nName=old\nExec=/old/program\nIcon=old\n");
        old.close();

        CreateShortcut(executable, name);

#ifdef Q_OS_WIN
        // Read back through the shell, as Explorer reads it.
        const std::optional<winshell::ShortcutInfo> link = winshell::ReadShortcut(file.toStdWString());
        QVERIFY(link);
        QCOMPARE(QString::fromStdWString(link->target), ProgramFolder() + QLatin1Char('\\') + executable);
        QCOMPARE(QString::fromStdWString(link->workingFolder), ProgramFolder());
        QCOMPARE(QString::fromStdWString(link->description), name);
#else
        const QMap<QString, QString> entry = entryOf(file);
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")), name);
        // The command is quoted because the program folder lies below "Program Files", which
        // contains a space.
        QCOMPARE(entry.value(QStringLiteral("Exec")),
                 QLatin1Char('"') + ProgramFolder() + QLatin1Char('/') + executable + QLatin1Char('"'));
        QCOMPARE(entry.value(QStringLiteral("Path")), ProgramFolder());
        QCOMPARE(entry.value(QStringLiteral("Comment")), name);
        QVERIFY(!entry.contains(QStringLiteral("Icon")));
        // A .desktop launcher must also carry the owner's execute permission.
        QVERIFY(QFileInfo(file).permissions() & QFile::ExeOwner);
#endif
    }

    void linkUnderTheNameIsReplaced() {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes shell links on Windows, and Wine makes no symbolic links");
#endif
        // The elevated setup must not write through a link planted under a shortcut's name.
        const QString outside = dir->filePath(QStringLiteral("precious.txt"));
        QFile precious(outside);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("keep me");
        precious.close();
        const QString file = ShortcutFile(QStringLiteral("Zelvor Cloud"));
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        // The shortcut's name now points at a file outside the desktop. After creation there must
        // be a regular file at that path, and the outside file must still read "keep me".
        QVERIFY(QFile::link(outside, file));

        CreateShortcut(QStringLiteral("BKOFF_E.EXE"), QStringLiteral("Zelvor Cloud"));

        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(entryOf(file).value(QStringLiteral("Comment")), QStringLiteral("Zelvor Cloud"));
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("keep me"));
    }

    // A link that cannot be saved is ignored: no exception, and the installation goes on; the log
    // names the link that is missing.
    void saveFailureIgnored() {
        // A file where the desktop folder should be: nothing can be saved below it.
        QVERIFY(QDir().mkpath(QFileInfo(DesktopFolder()).absolutePath()));
        // Creating an empty file at the desktop's own path means no folder of that name can be
        // made. The save below it then fails on any platform.
        QFile blocker(DesktopFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(OpenSetupLog(dir->filePath(QStringLiteral("Logs"))));
        const QString log = SetupLogFile();
        CreateShortcut(QStringLiteral("BKOFF_E.EXE"), QStringLiteral("Zelvor Cloud"));
        CloseSetupLog();
        QVERIFY(QFileInfo(DesktopFolder()).isFile());
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(written.readAll());
        // The log names the missing shortcut with native separators, the same form used in the
        // error message checked in otherFailureRaises.
        QVERIFY2(lines.contains(QStringLiteral("shortcut: not saved: ") +
                                QDir::toNativeSeparators(ShortcutFile(QStringLiteral("Zelvor Cloud")))),
                 qPrintable(lines));
    }

    // Any other failure raises, naming the shortcut and where the program is installed.
    void otherFailureRaises() {
        RecordingPlatform failing; // its shortcuts fail before anything is saved
        SetCurrentPlatform(&failing);
        QString message;
        try {
            CreateShortcut(QStringLiteral("TILL_E.EXE"), QStringLiteral("Zelvor Cloud POS"));
        } catch (const std::runtime_error& e) {
            message = QString::fromUtf8(e.what());
        }
        // The global platform is set back before the comparison, because QCOMPARE returns on
        // failure and `failing` is destroyed with this function.
        SetCurrentPlatform(nullptr);
        QCOMPARE(message,
                 QStringLiteral("Cannot create the shortcut \"Zelvor Cloud POS\". The program is installed "
                                "in \"") +
                     QDir::toNativeSeparators(ProgramFolder()) + QStringLiteral("\"."));
    }
};

QTEST_GUILESS_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
