#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How a shortcut came out. Only a link that could not be saved is NotSaved (the installation
// ignores that); Failed is any other failure (the link object, its target, folder or description).
enum class ShortcutResult { Created, NotSaved, Failed };

// The installation's entry in the system's list of installed programs (Settings > Apps). NoModify
// and NoRepair stay 1: the setup offers no change or repair of an installation there.
struct UninstallEntry {
    QString displayName;
    QString displayVersion;
    QString publisher;
    QString displayIcon;
    QString installLocation;
    QString uninstallString;
    quint32 estimatedSize = 0; // KiB
    quint32 noModify = 1;
    quint32 noRepair = 1;
    bool operator==(const UninstallEntry&) const = default;
};

// The outcome of a rename or a removal: 0, or the system's error code with its text. `passing` marks
// a refusal that a brief hold causes (an antivirus scan, the search indexer), so a retry a moment
// later may succeed.
struct FileOutcome {
    unsigned long code = 0;
    QString text;
    bool passing = false;
    explicit operator bool() const { return code == 0; }
};

// What RemoveNowOrAtRestart did with a file or folder.
enum class Removal { Removed, AtRestart, Failed };

// A user's own folders, as the system records them for that user: a Desktop or Downloads moved
// elsewhere (OneDrive folder backup, a redirection by the domain) is where the user looks. None
// ends with a separator.
struct KnownFolders {
    QString profile;
    QString desktop;
    QString downloads;
    QString localAppData;
    bool operator==(const KnownFolders&) const = default;
};

// What the program needs from the operating system beyond Qt. The Windows implementation uses the
// shell, the registry and MessageBeep; the Unix one uses pkexec, desktop entry files and an INI file.
class Platform {
public:
    virtual ~Platform() = default;

    // Starts `executable` again with administrator rights and the argument "/user:administrator",
    // followed by the arguments in `alsoPass` (separated by blanks, none holding one). Returns once
    // the new process has started or the start was refused; false when it did not start, with
    // `error` the system's reason unless the user refused (then empty). Throws std::exception on an
    // unexpected failure.
    virtual bool RelaunchElevated(const QString& executable, const QString& alsoPass, QString& error) = 0;

    // Marks this process as the setup running on this computer for as long as it lives: a lock
    // file in Program Files on Windows, where a standard user cannot take it first (a copy without
    // administrator rights falls back to a named mutex in the global namespace), a lock on a file
    // in the temporary folder on Unix.
    // The system drops the mark when the process ends, however it ends. False when another
    // process holds it.
    virtual bool HoldSingleInstance() = 0;

    // The system's beep of the given MessageBeep type (0: default beep).
    virtual void MessageBeep(unsigned type) = 0;

    // The platform's plain message window, used where the program's own dialogs do not exist.
    virtual void ShowPlainMessage(const QString& text) = 0;

    // Desktop shortcuts. ShortcutPath gives the file for a shortcut name on the desktop folder
    // `desktop`, so the uninstall deletes exactly what CreateShortcut made.
    virtual QString ShortcutPath(const QString& desktop, const QString& name) const = 0;
    virtual ShortcutResult CreateShortcut(const QString& shortcutPath, const QString& target,
                                          const QString& workingFolder, const QString& description) = 0;

    // A DWORD value of the user `user` (see ProcessUser): under HKEY_USERS\<user>, or
    // HKEY_CURRENT_USER when `user` is empty (Unix: an INI file in that user's config folder).
    virtual bool WriteUserDword(const QString& user, const QString& key, const QString& name,
                                quint32 value) = 0;
    virtual std::optional<quint32> ReadUserDword(const QString& user, const QString& key,
                                                 const QString& name) = 0;

    // The entry `keyName` below HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\
    // Uninstall (Unix: a group of the same INI file). Removing an entry that is not there succeeds.
    virtual bool WriteUninstallEntry(const QString& keyName, const UninstallEntry& entry) = 0;
    virtual std::optional<UninstallEntry> ReadUninstallEntry(const QString& keyName) = 0;
    virtual bool RemoveUninstallEntry(const QString& keyName) = 0;

    // Deletes a file or an empty folder. What cannot go now (on Windows the running program, and a
    // folder that still holds it) is left to the system to delete at the next restart. A path that
    // does not exist counts as removed.
    virtual Removal RemoveNowOrAtRestart(const QString& path) = 0;

    // Removes the mark that a download leaves on a file, so that a copy made of the downloaded
    // program does not start with the warning for files from the internet (Windows: the
    // Zone.Identifier stream; Unix: the user.xdg.origin.url and user.xdg.referrer.url attributes).
    // True when the file has no such mark any longer; false when it is missing or the mark stays.
    virtual bool RemoveDownloadMark(const QString& file) = 0;

    // Gives the file or folder `from` the name `to` (same volume); fails when `to` exists.
    // Windows: MoveFileExW, whose error code reaches the outcome.
    virtual FileOutcome MovePath(const QString& from, const QString& to) = 0;
    // Removes a file, an empty folder, or a link as a link (never what it points to). A path that
    // does not exist counts as removed.
    virtual FileOutcome RemovePath(const QString& path) = 0;

    // Removes such a value, and the keys along `key` that it leaves empty. True when the value is
    // gone (also when it was never there).
    virtual bool DeleteUserValue(const QString& user, const QString& key, const QString& name) = 0;

    // The user the setup works for. A standard user who elevates with an administrator's password
    // runs the elevated copy as that administrator; the launcher therefore names its own user, and
    // the elevated copy believes it only when the user signed in to its session is that user (the
    // starting process's owner backs this up where it can be read; see ChooseLaunchingUser).
    // A user is named by the string form of its SID on Windows and by its numeric uid on Unix.

    // The user this process runs as; empty when the system does not tell.
    virtual QString ProcessUser() = 0;
    // The owner of the process that started this one (Unix: the user pkexec or sudo was started
    // by); empty when that process has ended or cannot be read.
    virtual QString StartingUser() = 0;
    // The user signed in to this process's session, which elevation does not change (Windows: the
    // session's user and domain from the Remote Desktop Services; Unix: the login uid the kernel
    // keeps across su, sudo and pkexec). Empty when the session has no user or the system does
    // not tell.
    virtual QString SessionUser() = 0;
    // The folders of `user`, read by this process itself (never taken from the command line);
    // empty `user`: this process's own. Nothing when the user's profile is not on this computer.
    virtual std::optional<KnownFolders> UserFolders(const QString& user) = 0;

    // The running programs that hold any of `files` open or loaded, each as its name and process
    // id ("Name (1234)"). Windows asks the Restart Manager; Unix reads /proc. Empty when none, or
    // when the system cannot tell.
    virtual QStringList ProgramsHolding(const QStringList& files) = 0;
};

// The platform of this process. Tests may install their own for the duration of a test.
Platform& CurrentPlatform();
void SetCurrentPlatform(Platform* platform); // nullptr restores the native one
Platform& NativePlatform();

// Limits where libraries loaded from now on are looked for to the system folder (Windows:
// SetDefaultDllDirectories). The program is started from the user's Downloads, where anyone can put
// a DLL under a system library's name; the libraries that are not known DLLs are delay-loaded
// (cmake/DelayLoad.cmake), so they load after this. Called first thing in main. Nothing to do on
// Unix, where the loader does not look beside the program.
void KeepLibrarySearchToSystem();

// This program's own file, as it was started, for the copy kept for the uninstall: the name in
// Downloads may meanwhile stand for another file. Windows: a handle taken first thing in main
// (HoldOwnProgram), which the file keeps whatever its name becomes; Unix: /proc/self/exe, the
// running image itself. Without HoldOwnProgram the Windows handle is taken at the first copy.
void HoldOwnProgram();
// Copies that file to `to`, which must not exist yet. False with the system's reason in `error`.
bool CopyOwnProgram(const QString& to, QString& error);
