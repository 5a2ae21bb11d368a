#include "WinShell.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace winshell {

bool HoldNamedMutex(const std::wstring& name) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex)
        return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    return true; // the handle stays open: the system closes it when the process ends
}

LockHold HoldLockFile(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr); // refused or there: the open tells
    // No sharing: a second open, from any session, is refused while this handle lives. The system
    // closes it when the process ends, however it ends, and the file goes with the last handle.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        return LockHold::Held; // the handle stays open
    return GetLastError() == ERROR_SHARING_VIOLATION ? LockHold::Taken : LockHold::Unavailable;
}

std::wstring ProgramFilesFolder() {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path);
    std::wstring folder = SUCCEEDED(hr) && path ? path : L"";
    CoTaskMemFree(path);
    return folder;
}

} // namespace winshell
