#include "WinShell.h"

#include <windows.h>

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

} // namespace winshell
