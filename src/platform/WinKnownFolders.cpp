/*
 * Finds the Desktop and Downloads folders, either through the shell for the user this process runs
 * as, or from the registry for another user named by SID. ReadUserFolders first takes the profile
 * path from the machine's profile list, then reads that user's shell folder list under HKEY_USERS.
 * userFolder turns each entry into a full path, and falls back to a default below the profile when
 * an entry is missing.
 */
#include "WinShell.h"
#include "WinRegKey.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace winshell {
namespace {

using detail::getString;
using detail::RegKey;

// A value of the shell's folder list: %USERPROFILE% is the user's profile, not this process's.
std::wstring userFolder(HKEY folders, const wchar_t* name, const std::wstring& profile,
                        const wchar_t* fallback) {
    std::wstring value = folders ? getString(folders, name, true) : std::wstring();
    if (value.empty())
        return profile + fallback;
    const std::wstring variable = L"%USERPROFILE%";
    if (value.size() >= variable.size() &&
        CompareStringOrdinal(value.c_str(), int(variable.size()), variable.c_str(), int(variable.size()),
                             TRUE) == CSTR_EQUAL)
        value = profile + value.substr(variable.size());
    const DWORD size = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    std::wstring expanded(size, L'\0');
    if (size == 0 || ExpandEnvironmentStringsW(value.c_str(), expanded.data(), size) != size)
        return value;
    // The size counts the terminating null, which the string must not keep.
    expanded.resize(size - 1);
    return expanded;
}

} // namespace

std::wstring KnownFolder(bool downloads) {
    PWSTR path = nullptr;
    // Not verified: a Downloads folder that is missing is made by the caller, with its own message.
    const HRESULT hr = SHGetKnownFolderPath(downloads ? FOLDERID_Downloads : FOLDERID_Desktop,
                                            KF_FLAG_DONT_VERIFY, nullptr, &path);
    std::wstring folder = SUCCEEDED(hr) && path ? path : L"";
    CoTaskMemFree(path);
    return folder;
}

std::optional<UserFolders> ReadUserFolders(const std::wstring& sid) {
    RegKey listed;
    const std::wstring profileKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
    if (sid.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, profileKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                                     listed.out()) != ERROR_SUCCESS)
        return std::nullopt;
    UserFolders folders;
    folders.profile = userFolder(listed.get(), L"ProfileImagePath", {}, L"");
    // Trailing separators go so that the fallbacks, which begin with a backslash, never double
    // one.
    while (!folders.profile.empty() && (folders.profile.back() == L'\\' || folders.profile.back() == L'/'))
        folders.profile.pop_back();
    if (folders.profile.empty())
        return std::nullopt;
    RegKey shell;
    const std::wstring shellKey =
        sid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    // Without the list every folder is where Windows puts it by default.
    const HKEY list = RegOpenKeyExW(HKEY_USERS, shellKey.c_str(), 0, KEY_READ, shell.out()) == ERROR_SUCCESS
                          ? shell.get()
                          : nullptr;
    folders.desktop = userFolder(list, L"Desktop", folders.profile, L"\\Desktop");
    folders.downloads =
        userFolder(list, L"{374DE290-123F-4565-9164-39C4925E467B}", folders.profile, L"\\Downloads");
    folders.localAppData = userFolder(list, L"Local AppData", folders.profile, L"\\AppData\\Local");
    return folders;
}

} // namespace winshell
