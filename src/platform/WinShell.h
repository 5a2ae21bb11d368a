#pragma once

// Plain Win32 calls behind the Windows platform. Free of Qt so that they can be cross-compiled
// and tested on their own under Wine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _SHELLEXECUTEINFOW; // <shellapi.h>, kept out of this header

namespace winshell {

// ShellExecuteExW with the verb "runas" and the parameters "/user:administrator", then `alsoPass`
// when it is not empty; `folder` ends with a backslash. 0 when the process was started, else the
// Windows error code: ElevationRefused when the user said no.
constexpr unsigned long ElevationRefused = 1223; // ERROR_CANCELLED
unsigned long RelaunchElevated(const std::wstring& executable, const std::wstring& folder,
                               const std::wstring& alsoPass);

// The parameters of the elevated start.
std::wstring ElevatedParameters(const std::wstring& alsoPass);

// Creates the named mutex `name` and keeps it until the process ends. False when it exists already
// or cannot be opened (another account's copy made it).
bool HoldNamedMutex(const std::wstring& name);

// Opens (or makes) the file `path` with no sharing and deletion at close, and keeps it open until
// the process ends; its folder is made first when missing. Taken: another process holds it;
// Unavailable: it cannot be made or opened here (no right to write the folder). In a folder only
// administrators may write, a standard user can neither take it first nor plant something there.
enum class LockHold { Held, Taken, Unavailable };
LockHold HoldLockFile(const std::wstring& path);

// The 64-bit Program Files folder (SHGetKnownFolderPath), whose subfolders only administrators
// may change; empty when the shell cannot tell.
std::wstring ProgramFilesFolder();

// The request RelaunchElevated hands to the shell, on its own so that its settings can be checked
// where no elevation happens. The pointers in `info` refer to the three strings.
void FillElevatedStart(_SHELLEXECUTEINFOW& info, const std::wstring& executable, const std::wstring& folder,
                       const std::wstring& parameters);

// The full path of the running program, from the system rather than from argument 0 (which may be
// relative, lack ".exe", or have lost characters outside the ANSI code page).
std::wstring OwnExecutable();

// NotSaved: only IPersistFile::Save failed; Failed: the link object, its file interface or one of
// the three settings.
enum class ShortcutOutcome { Created, NotSaved, Failed };
ShortcutOutcome CreateShortcut(const std::wstring& shortcutPath, const std::wstring& target,
                               const std::wstring& workingFolder, const std::wstring& description);

struct ShortcutInfo {
    std::wstring target;
    std::wstring workingFolder;
    std::wstring description;
};
std::optional<ShortcutInfo> ReadShortcut(const std::wstring& shortcutPath);

// Values of a user's own part of the registry: HKEY_USERS\<sid>, or HKEY_CURRENT_USER when `sid`
// is empty. The hive of a user who is signed in is loaded, so the user who started the setup has one.
bool WriteUserDword(const std::wstring& sid, const std::wstring& key, const std::wstring& name,
                    std::uint32_t value);
std::optional<std::uint32_t> ReadUserDword(const std::wstring& sid, const std::wstring& key,
                                           const std::wstring& name);
bool DeleteUserValue(const std::wstring& sid, const std::wstring& key, const std::wstring& name);

// The string form of the SID of the user this process runs as ("S-1-5-21-..."); empty on failure.
std::wstring ProcessUserSid();
// The same for the owner of the process that started this one (its parent, found through a
// snapshot of the processes); empty when it has ended or its token cannot be read.
std::wstring ParentProcessUserSid();
// The same for the user signed in to this process's session (WTSQuerySessionInformationW's user
// and domain, then LookupAccountNameW): the user at the desktop on which the process shows, also
// when it runs elevated as the administrator whose password was typed there. Unlike the parent's
// token, this needs no right over another account's process. Empty when the session has no user
// (the services' session) or the name is no user account.
std::wstring SessionUserSid();

struct UserFolders {
    std::wstring profile;
    std::wstring desktop;
    std::wstring downloads;
    std::wstring localAppData;
};
// The Desktop and Downloads of this process's user through SHGetKnownFolderPath; empty where the
// shell cannot tell.
std::wstring KnownFolder(bool downloads);
// Another user's folders, from what the shell keeps in that user's registry (HKEY_USERS\<sid>\...
// \Explorer\User Shell Folders, with %USERPROFILE% the profile path of HKEY_LOCAL_MACHINE's
// ProfileList): this process's environment and known-folder calls answer for its own user only.
// Nothing when the computer has no profile of `sid`.
std::optional<UserFolders> ReadUserFolders(const std::wstring& sid);

// The key of the list of installed programs in which the entries lie, below HKEY_LOCAL_MACHINE.
inline constexpr wchar_t UninstallKeys[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct UninstallEntry {
    std::wstring displayName;
    std::wstring displayVersion;
    std::wstring publisher;
    std::wstring displayIcon;
    std::wstring installLocation;
    std::wstring uninstallString;
    std::uint32_t estimatedSize = 0;
    std::uint32_t noModify = 1;
    std::uint32_t noRepair = 1;
};
// Strings as REG_SZ, the numbers as REG_DWORD, in the 64-bit view of the registry. A value of the
// wrong type reads as missing (empty, 0).
bool WriteUninstallEntry(const std::wstring& keyName, const UninstallEntry& entry);
std::optional<UninstallEntry> ReadUninstallEntry(const std::wstring& keyName);
bool RemoveUninstallEntry(const std::wstring& keyName);

// DeleteFileW or RemoveDirectoryW; when that fails for a path that exists (the running program, a
// folder that holds it, a file open elsewhere), MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT, which
// needs administrator rights. A file is first renamed beside itself to a name of its own
// ("<name>.<process>-<clock>-<n>.deleted") where it can be (a running program can), and that name
// waits for the restart: the path is free at once.
enum class Removal { Removed, AtRestart, Failed };
Removal RemoveNowOrAtRestart(const std::wstring& path);

// Deletes the Zone.Identifier stream of `path`, which marks a file as downloaded. True when the
// file has none (any longer); false when the file is missing or the stream stays.
bool RemoveDownloadMark(const std::wstring& path);

// The running programs that hold any of `files` open or loaded, through the Restart Manager
// (RmStartSession, RmRegisterResources, RmGetList), each as "name (process id)". Empty when none
// does, or when the session cannot be opened or answer.
std::vector<std::wstring> ProgramsHolding(const std::vector<std::wstring>& files);

void Beep(unsigned type);
void PlainMessage(const std::wstring& text);

} // namespace winshell
