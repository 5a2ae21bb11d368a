#pragma once

// Plain Win32 calls behind the Windows platform. Free of Qt so that they can be cross-compiled
// and tested on their own under Wine.

#include <cstdint>
#include <optional>
#include <string>

struct _SHELLEXECUTEINFOW; // <shellapi.h>, kept out of this header

namespace winshell {

// ShellExecuteExW with the verb "runas" and the parameters "/user:administrator"; `folder` ends
// with a backslash. True when the process was started.
bool RelaunchElevated(const std::wstring& executable, const std::wstring& folder);

// The request RelaunchElevated hands to the shell, on its own so that its settings can be checked
// where no elevation happens. The pointers in `info` refer to the two strings.
void FillElevatedStart(_SHELLEXECUTEINFOW& info, const std::wstring& executable, const std::wstring& folder);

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

bool WriteUserDword(const std::wstring& key, const std::wstring& name, std::uint32_t value);
std::optional<std::uint32_t> ReadUserDword(const std::wstring& key, const std::wstring& name);
bool DeleteUserValue(const std::wstring& key, const std::wstring& name);

void Beep(unsigned type);
void PlainMessage(const std::wstring& text);

} // namespace winshell
