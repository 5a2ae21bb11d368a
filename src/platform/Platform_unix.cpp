#include "Platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include <QMap>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

FileOutcome outcomeOf(int errorNumber)
{
    if (errorNumber == 0)
        return {};
    // A busy mount point or a running program's file; on Unix nothing else lets go by itself.
    const bool passing = errorNumber == EBUSY || errorNumber == ETXTBSY;
    return {unsigned(errorNumber), QString::fromLocal8Bit(std::strerror(errorNumber)), passing};
}

// Variables the elevated process needs to find the display and the install locations; pkexec
// starts with a clean environment.
const char* const passedVariables[] = {"DISPLAY",     "XAUTHORITY",   "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                       "ProgramW6432", "ProgramData", "LOCALAPPDATA",    "USERPROFILE",
                                       "ZELVOR_SETUP_SETTINGS"};

QString registryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ZelvorCloud/registry.ini");
}

// The home folder of the user with the numeric id `user`; empty when there is no such user.
QString homeOf(const QString& user)
{
    bool ok = false;
    const uid_t uid = user.toUInt(&ok);
    if (!ok)
        return {};
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

// The folders xdg-user-dirs records in `file`: lines XDG_<NAME>_DIR="$HOME/..." or an absolute path.
QMap<QString, QString> userDirs(const QString& file, const QString& home)
{
    QMap<QString, QString> dirs;
    QFile list(file);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return dirs;
    const QStringList lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'));
    for (const QString& read : lines) {
        const QString line = read.trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
            continue;
        value = value.mid(1, value.size() - 2);
        if (value.startsWith(QLatin1String("$HOME")))
            value = home + value.mid(5);
        else if (!value.startsWith(QLatin1Char('/')))
            continue;
        while (value.size() > 1 && value.endsWith(QLatin1Char('/')))
            value.chop(1);
        dirs.insert(line.left(equals).trimmed(), value);
    }
    return dirs;
}

QString registryKey(const QString& key, const QString& name)
{
    // QSettings treats "/" as a group separator; registry paths use backslashes.
    QString path = key;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path + QLatin1Char('/') + name;
}

// The machine-wide list of installed programs, as the Windows registry holds it.
QString uninstallGroup(const QString& keyName)
{
    return registryKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
                       keyName);
}

QString desktopEscape(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text;
}

QString execQuote(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    text.replace(QLatin1Char('`'), QStringLiteral("\\`"));
    text.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

class UnixPlatform final : public Platform {
public:
    bool RelaunchElevated(const QString& executable, const QString& alsoPass, QString& error) override
    {
        // ZELVOR_ELEVATE names another elevation command (tests, machines without polkit).
        QString elevate = qEnvironmentVariable("ZELVOR_ELEVATE");
        if (elevate.isEmpty())
            elevate = QStringLiteral("pkexec");
        QStringList args{QStringLiteral("env")};
        for (const char* name : passedVariables) {
            if (qEnvironmentVariableIsSet(name))
                args << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name);
        }
        // Argument 0 may be a bare name found on PATH; the kernel knows the real file.
        QFileInfo program(executable);
        if (!program.isFile())
            program = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
        args << program.absoluteFilePath() << QStringLiteral("/user:administrator");
        args << alsoPass.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Only a command that cannot be started is known here; the user's refusal comes later,
        // from the detached command itself.
        QProcess process;
        process.setProgram(elevate);
        process.setArguments(args);
        process.setWorkingDirectory(program.absolutePath());
        if (process.startDetached())
            return true;
        error = process.errorString();
        return false;
    }

    bool HoldSingleInstance() override
    {
        static int held = -1;
        if (held >= 0)
            return true;
        // O_NOFOLLOW: this runs elevated in a folder every user can write to. A lock file that
        // cannot be opened says nothing about another copy, so it does not stop this one.
        const QByteArray path =
            QFile::encodeName(QDir::tempPath() + QStringLiteral("/ZelvorCloudSetup.lock"));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return true;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        held = fd; // kept open until the process ends
        return true;
    }

    void MessageBeep(unsigned) override { QApplication::beep(); }

    void ShowPlainMessage(const QString& text) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QMessageBox::information(nullptr, QString(), text);
    }

    QString ShortcutPath(const QString& desktop, const QString& name) const override
    {
        return desktop + QLatin1Char('/') + name + QStringLiteral(".desktop");
    }

    // A desktop entry is only a file: every failure is one of saving it.
    ShortcutResult CreateShortcut(const QString& shortcutPath, const QString& target,
                                  const QString& workingFolder, const QString& description) override
    {
        QDir().mkpath(QFileInfo(shortcutPath).absolutePath());
        // Replace, never write through: this runs elevated, and a link placed under the shortcut's
        // name must not make us overwrite the file it points to.
        QFile::remove(shortcutPath);
        QFile file(shortcutPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text))
            return ShortcutResult::NotSaved;
        QTextStream out(&file);
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=" << desktopEscape(QFileInfo(shortcutPath).completeBaseName()) << '\n'
            << "Exec=" << desktopEscape(execQuote(target)) << '\n'
            << "Path=" << desktopEscape(workingFolder) << '\n'
            << "Comment=" << desktopEscape(description) << '\n';
        out.flush();
        file.close();
        if (file.error() != QFile::NoError ||
            !file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup))
            return ShortcutResult::NotSaved;
        return ShortcutResult::Created;
    }

    bool WriteUserDword(const QString& user, const QString& key, const QString& name,
                        quint32 value) override
    {
        QSettings ini(userRegistryFile(user), QSettings::IniFormat);
        ini.setValue(registryKey(key, name), value);
        ini.sync();
        return ini.status() == QSettings::NoError;
    }

    std::optional<quint32> ReadUserDword(const QString& user, const QString& key,
                                         const QString& name) override
    {
        QSettings ini(userRegistryFile(user), QSettings::IniFormat);
        const QVariant v = ini.value(registryKey(key, name));
        bool ok = false;
        const quint32 value = v.toUInt(&ok);
        if (!v.isValid() || !ok)
            return std::nullopt;
        return value;
    }

    bool WriteUninstallEntry(const QString& keyName, const UninstallEntry& entry) override
    {
        QSettings ini(registryFile(), QSettings::IniFormat);
        ini.remove(uninstallGroup(keyName));
        ini.beginGroup(uninstallGroup(keyName));
        ini.setValue(QStringLiteral("DisplayName"), entry.displayName);
        ini.setValue(QStringLiteral("DisplayVersion"), entry.displayVersion);
        ini.setValue(QStringLiteral("Publisher"), entry.publisher);
        ini.setValue(QStringLiteral("DisplayIcon"), entry.displayIcon);
        ini.setValue(QStringLiteral("InstallLocation"), entry.installLocation);
        ini.setValue(QStringLiteral("UninstallString"), entry.uninstallString);
        ini.setValue(QStringLiteral("EstimatedSize"), entry.estimatedSize);
        ini.setValue(QStringLiteral("NoModify"), entry.noModify);
        ini.setValue(QStringLiteral("NoRepair"), entry.noRepair);
        ini.endGroup();
        ini.sync();
        return ini.status() == QSettings::NoError;
    }

    std::optional<UninstallEntry> ReadUninstallEntry(const QString& keyName) override
    {
        QSettings ini(registryFile(), QSettings::IniFormat);
        ini.beginGroup(uninstallGroup(keyName));
        if (ini.childKeys().isEmpty())
            return std::nullopt;
        const auto text = [&ini](const char* name) { return ini.value(QLatin1String(name)).toString(); };
        const auto number = [&ini](const char* name) { return ini.value(QLatin1String(name)).toUInt(); };
        return UninstallEntry{text("DisplayName"),     text("DisplayVersion"),  text("Publisher"),
                              text("DisplayIcon"),     text("InstallLocation"), text("UninstallString"),
                              number("EstimatedSize"), number("NoModify"),      number("NoRepair")};
    }

    bool RemoveUninstallEntry(const QString& keyName) override
    {
        QSettings ini(registryFile(), QSettings::IniFormat);
        ini.remove(uninstallGroup(keyName));
        ini.sync();
        return ini.status() == QSettings::NoError;
    }

    // A running program's file can be deleted here, so nothing waits for a restart.
    FileOutcome MovePath(const QString& from, const QString& to) override
    {
        const QByteArray target = QFile::encodeName(to);
        // renameat2's RENAME_NOREPLACE is not on every file system; checking first leaves a window
        // only our own runs could use, and one copy of setup runs at a time.
        struct stat st;
        if (::lstat(target.constData(), &st) == 0)
            return outcomeOf(EEXIST);
        return outcomeOf(::rename(QFile::encodeName(from).constData(), target.constData()) == 0 ? 0 : errno);
    }

    FileOutcome RemovePath(const QString& path) override
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0)
            return outcomeOf(errno == ENOENT ? 0 : errno);
        const int result = S_ISDIR(st.st_mode) ? ::rmdir(name.constData()) : ::unlink(name.constData());
        return outcomeOf(result == 0 ? 0 : errno);
    }

    Removal RemoveNowOrAtRestart(const QString& path) override
    {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return Removal::Removed;
        const bool removed = info.isDir() && !info.isSymLink() ? QDir().rmdir(path) : QFile::remove(path);
        return removed ? Removal::Removed : Removal::Failed;
    }

    // What browsers record of a download (the freedesktop.org attributes); a file system without
    // user attributes has none.
    bool RemoveDownloadMark(const QString& file) override
    {
        const QByteArray path = QFile::encodeName(file);
        for (const char* name : {"user.xdg.origin.url", "user.xdg.referrer.url"}) {
            if (::removexattr(path.constData(), name) != 0 && errno != ENODATA && errno != ENOTSUP)
                return false;
        }
        return true;
    }

    bool DeleteUserValue(const QString& user, const QString& key, const QString& name) override
    {
        // The INI file keeps no empty groups, so the emptied keys go by themselves.
        QSettings ini(userRegistryFile(user), QSettings::IniFormat);
        ini.remove(registryKey(key, name));
        ini.sync();
        return ini.status() == QSettings::NoError;
    }

    QString ProcessUser() override { return QString::number(::geteuid()); }

    // pkexec and sudo name the user who started them; the elevated copy is their child only
    // until the launcher that started them ends.
    QString StartingUser() override
    {
        for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
            if (qEnvironmentVariableIsSet(name))
                return qEnvironmentVariable(name);
        }
        const QFileInfo parent(QStringLiteral("/proc/%1").arg(::getppid()));
        return parent.exists() ? QString::number(parent.ownerId()) : QString();
    }

    // The audit login uid: set when the session was opened, kept across su, sudo and pkexec.
    // (uid_t)-1 when no login set it (a service, a container's first process).
    QString SessionUser() override
    {
        QFile file(QStringLiteral("/proc/self/loginuid"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        bool number = false;
        const qulonglong uid = file.readAll().trimmed().toULongLong(&number);
        return number && uid != qulonglong(uid_t(-1)) ? QString::number(uid) : QString();
    }

    // This process's own user keeps the install locations' variables (USERPROFILE, LOCALAPPDATA)
    // as it has them; another user's folders come from that user's home.
    std::optional<KnownFolders> UserFolders(const QString& user) override
    {
        KnownFolders folders;
        QString config;
        if (user.isEmpty() || user == ProcessUser()) {
            folders.profile = qEnvironmentVariable("USERPROFILE", QDir::homePath());
            config = qEnvironmentVariable("XDG_CONFIG_HOME", folders.profile + QStringLiteral("/.config"));
            folders.localAppData =
                qEnvironmentVariable("LOCALAPPDATA", qEnvironmentVariable("XDG_DATA_HOME", folders.profile +
                                                                          QStringLiteral("/.local/share")));
        } else {
            folders.profile = homeOf(user);
            if (folders.profile.isEmpty())
                return std::nullopt;
            config = folders.profile + QStringLiteral("/.config");
            folders.localAppData = folders.profile + QStringLiteral("/.local/share");
        }
        const QMap<QString, QString> dirs =
            userDirs(config + QStringLiteral("/user-dirs.dirs"), folders.profile);
        folders.desktop =
            dirs.value(QStringLiteral("XDG_DESKTOP_DIR"), folders.profile + QStringLiteral("/Desktop"));
        folders.downloads =
            dirs.value(QStringLiteral("XDG_DOWNLOAD_DIR"), folders.profile + QStringLiteral("/Downloads"));
        return folders;
    }

private:
    // The file of a user's values: this process's own, or the same file in another user's home.
    QString userRegistryFile(const QString& user)
    {
        if (user.isEmpty() || user == ProcessUser())
            return registryFile();
        return homeOf(user) + QStringLiteral("/.config/ZelvorCloud/registry.ini");
    }

public:
    // Nothing holds a file against a rename here; the list only names what has the files as its
    // program, a loaded library or an open file. Processes of other users cannot be read and are
    // left out.
    QStringList ProgramsHolding(const QStringList& files) override
    {
        QSet<QString> wanted;
        for (const QString& file : files)
            wanted.insert(QFileInfo(file).absoluteFilePath());
        QStringList programs;
        if (wanted.isEmpty())
            return programs;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& pid : pids) {
            bool number = false;
            pid.toUInt(&number);
            if (!number)
                continue;
            const QString proc = QStringLiteral("/proc/") + pid;
            if (holds(proc, wanted)) {
                QFile comm(proc + QStringLiteral("/comm"));
                const QString name =
                    comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
                programs << QStringLiteral("%1 (%2)").arg(name, pid);
            }
        }
        return programs;
    }

private:
    static bool holds(const QString& proc, const QSet<QString>& wanted)
    {
        if (wanted.contains(QFile::symLinkTarget(proc + QStringLiteral("/exe"))))
            return true;
        const QStringList fds = QDir(proc + QStringLiteral("/fd"))
                                    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            if (wanted.contains(QFile::symLinkTarget(proc + QStringLiteral("/fd/") + fd)))
                return true;
        }
        // A mapped library: the path is the last field, after the five before it.
        QFile maps(proc + QStringLiteral("/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash >= 0 && wanted.contains(QFile::decodeName(line.mid(slash))))
                return true;
        }
        return false;
    }
};

} // namespace

Platform& NativePlatform()
{
    static UnixPlatform platform;
    return platform;
}
