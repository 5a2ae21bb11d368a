/*
 * Implements the Platform interface for Windows by turning Qt strings into wide strings, passing
 * each request to the winfiles or winshell helpers, and mapping their codes and enums back to Qt
 * types and the interface's own results. Paths go through wide(), which switches separators to
 * backslashes; registry names, user identifiers and message text go through plain(), which leaves
 * them as they are. Error codes become FileOutcome values in one place, outcomeOf. NativePlatform
 * hands out the single WindowsPlatform object.
 */
#include "Platform.h"
#include "WinFiles.h"
#include "WinShell.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Qt paths use forward slashes, so "C:/Apps/x" reaches the Win32 helpers as "C:\Apps\x".
std::wstring wide(const QString& text) {
    return QDir::toNativeSeparators(text).toStdWString();
}
std::wstring plain(const QString& text) {
    return text.toStdWString();
}

// Code 0 gives a default outcome, meaning success; any other code carries the system's message
// text and whether IsPassingRefusal counts it as a passing refusal, such as a sharing violation or
// a folder still not empty.
FileOutcome outcomeOf(unsigned long code) {
    if (code == 0)
        return {};
    return {code, QString::fromStdWString(winfiles::ErrorText(code)), winfiles::IsPassingRefusal(code)};
}

class WindowsPlatform final : public Platform {
public:
    FileOutcome MovePath(const QString& from, const QString& to) override {
        return outcomeOf(winfiles::MoveEntry(wide(from), wide(to)));
    }

    FileOutcome RemovePath(const QString& path) override {
        const unsigned long code = winfiles::RemoveEntry(wide(path));
        // A file or path that is already gone counts as removed, so removing the same path twice
        // reports success both times.
        return outcomeOf(winfiles::IsMissing(code) ? 0 : code);
    }

    bool RelaunchElevated(const QString& executable, const QString& alsoPass, QString& error) override {
        // Argument 0 can name the program without its folder or ".exe", or with characters lost to
        // the ANSI code page; the system's own record of this program is then the one to start.
        QFileInfo program(executable);
        if (!program.isFile())
            program = QFileInfo(QString::fromStdWString(winshell::OwnExecutable()));
        QString folder = program.absolutePath();
        // The folder is passed with a trailing separator, so "C:/Apps" becomes "C:/Apps/" and then
        // "C:\Apps\" after wide().
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        const unsigned long code = winshell::RelaunchElevated(wide(program.absoluteFilePath()), wide(folder), plain(alsoPass));
        // When the user declines the elevation prompt, the call returns false and leaves error as
        // it was. This lets the caller tell a declined prompt from a real failure, whose code
        // qt_error_string turns into text.
        if (code != 0 && code != winshell::ElevationRefused)
            error = qt_error_string(int(code));
        return code == 0;
    }

    bool HoldSingleInstance() override {
        // A lock file in Program Files, where only administrators may write: the copies of every
        // signed-in user find the one file, and a standard user cannot take it first to keep
        // setup from running (as anybody could a global mutex's name). A copy without
        // administrator rights (started with arguments, not elevated) cannot install anything;
        // it keeps to that mutex.
        const std::wstring programFiles = winshell::ProgramFilesFolder();
        if (!programFiles.empty()) {
            // Held means this copy now owns the lock. Taken means another copy owns it, so this
            // one must not run. Unavailable falls through to the global mutex, as does an empty
            // Program Files path.
            switch (winshell::HoldLockFile(programFiles + L"\\Morvane\\ZelvorCloudSetup.lock")) {
            case winshell::LockHold::Held:
                return true;
            case winshell::LockHold::Taken:
                return false;
            case winshell::LockHold::Unavailable:
                break;
            }
        }
        return winshell::HoldNamedMutex(L"Global\\Morvane.ZelvorCloudSetup");
    }

    void MessageBeep(unsigned type) override { winshell::Beep(type); }

    void ShowPlainMessage(const QString& text) override { winshell::PlainMessage(plain(text)); }

    QString ShortcutPath(const QString& desktop, const QString& name) const override {
        // The desktop folder is used exactly as given, without separator conversion: "D:\Desk" and
        // "App" give "D:\Desk\App.lnk".
        return desktop + QLatin1Char('\\') + name + QStringLiteral(".lnk");
    }

    ShortcutResult CreateShortcut(const QString& shortcutPath, const QString& target,
                                  const QString& workingFolder, const QString& description) override {
        // Failed, like any value not matched in the switch, reaches the Failed return after it.
        switch (winshell::CreateShortcut(wide(shortcutPath), wide(target), wide(workingFolder),
                                         plain(description))) {
        case winshell::ShortcutOutcome::Created:
            return ShortcutResult::Created;
        case winshell::ShortcutOutcome::NotSaved:
            return ShortcutResult::NotSaved;
        case winshell::ShortcutOutcome::Failed:
            break;
        }
        return ShortcutResult::Failed;
    }

    bool WriteUserDword(const QString& user, const QString& key, const QString& name,
                        quint32 value) override {
        return winshell::WriteUserDword(plain(user), plain(key), plain(name), value);
    }

    std::optional<quint32> ReadUserDword(const QString& user, const QString& key,
                                         const QString& name) override {
        return winshell::ReadUserDword(plain(user), plain(key), plain(name));
    }

    bool WriteUninstallEntry(const QString& keyName, const UninstallEntry& entry) override {
        // The braced list fills winshell::UninstallEntry by position, so its order must stay in
        // step with that struct's field order.
        return winshell::WriteUninstallEntry(plain(keyName),
                                             {plain(entry.displayName), plain(entry.displayVersion),
                                              plain(entry.publisher), plain(entry.displayIcon),
                                              plain(entry.installLocation), plain(entry.uninstallString),
                                              entry.estimatedSize, entry.noModify, entry.noRepair});
    }

    std::optional<UninstallEntry> ReadUninstallEntry(const QString& keyName) override {
        const std::optional<winshell::UninstallEntry> read = winshell::ReadUninstallEntry(plain(keyName));
        if (!read)
            return std::nullopt;
        const auto text = [](const std::wstring& value) { return QString::fromStdWString(value); };
        // The fields are copied back by position, in the same order in which WriteUninstallEntry
        // sends them.
        return UninstallEntry{text(read->displayName),
                              text(read->displayVersion),
                              text(read->publisher),
                              text(read->displayIcon),
                              text(read->installLocation),
                              text(read->uninstallString),
                              read->estimatedSize,
                              read->noModify,
                              read->noRepair};
    }

    bool RemoveUninstallEntry(const QString& keyName) override {
        return winshell::RemoveUninstallEntry(plain(keyName));
    }

    Removal RemoveNowOrAtRestart(const QString& path) override {
        // Only Removed and AtRestart are passed through; every other result falls out of the
        // switch as Failed.
        switch (winshell::RemoveNowOrAtRestart(wide(path))) {
        case winshell::Removal::Removed:
            return Removal::Removed;
        case winshell::Removal::AtRestart:
            return Removal::AtRestart;
        case winshell::Removal::Failed:
            break;
        }
        return Removal::Failed;
    }

    bool RemoveDownloadMark(const QString& file) override { return winshell::RemoveDownloadMark(wide(file)); }

    bool DeleteUserValue(const QString& user, const QString& key, const QString& name) override {
        return winshell::DeleteUserValue(plain(user), plain(key), plain(name));
    }

    QString ProcessUser() override { return QString::fromStdWString(winshell::ProcessUserSid()); }

    QString StartingUser() override { return QString::fromStdWString(winshell::ParentProcessUserSid()); }

    QString SessionUser() override { return QString::fromStdWString(winshell::SessionUserSid()); }

    std::optional<KnownFolders> UserFolders(const QString& user) override {
        const auto text = [](const std::wstring& value) { return QString::fromStdWString(value); };
        // An empty user, or this process's own identifier, is answered from this process's
        // environment and shell. KnownFolder(false) fills the desktop slot and KnownFolder(true)
        // the downloads slot, matching the field order used below. Any other user goes through
        // ReadUserFolders, and the result is nullopt when that read fails.
        if (user.isEmpty() || user == ProcessUser()) {
            // This process's own profile: the profile and local folders from its environment as
            // ever, the two folders a user can move from the shell.
            return KnownFolders{qEnvironmentVariable("USERPROFILE"), text(winshell::KnownFolder(false)),
                                text(winshell::KnownFolder(true)), qEnvironmentVariable("LOCALAPPDATA")};
        }
        const std::optional<winshell::UserFolders> read = winshell::ReadUserFolders(plain(user));
        if (!read)
            return std::nullopt;
        return KnownFolders{text(read->profile), text(read->desktop), text(read->downloads),
                            text(read->localAppData)};
    }

    // Each path is converted to native form before the query. The names come back in the order
    // winshell::ProgramsHolding lists them.
    QStringList ProgramsHolding(const QStringList& files) override {
        std::vector<std::wstring> names;
        for (const QString& file : files)
            names.push_back(wide(file));
        QStringList programs;
        for (const std::wstring& program : winshell::ProgramsHolding(names))
            programs << QString::fromStdWString(program);
        return programs;
    }
};

} // namespace

Platform& NativePlatform() {
    // A function-local static is built on the first call, and C++ makes that construction
    // thread-safe. Every call then returns the same object, which lives until the program exits.
    static WindowsPlatform platform;
    return platform;
}
