#include "WinShell.h"

#include <windows.h>

#include <shellapi.h>

namespace winshell {

std::wstring ElevatedParameters(const std::wstring& alsoPass) {
    return alsoPass.empty() ? std::wstring(L"/user:administrator") : L"/user:administrator " + alsoPass;
}

void FillElevatedStart(SHELLEXECUTEINFOW& info, const std::wstring& executable, const std::wstring& folder,
                       const std::wstring& parameters) {
    info = SHELLEXECUTEINFOW{};
    info.cbSize = sizeof(info);
    // No error window of the shell; return only once the start is done, as the launcher ends
    // right after the call.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC; // 0x500
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = executable.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
}

unsigned long RelaunchElevated(const std::wstring& executable, const std::wstring& folder,
                               const std::wstring& alsoPass) {
    SHELLEXECUTEINFOW info;
    const std::wstring parameters = ElevatedParameters(alsoPass);
    FillElevatedStart(info, executable, folder, parameters);
    info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    if (!ShellExecuteExW(&info))
        return GetLastError();
    if (info.hProcess) {
        // The elevated copy believes the user named in its parameters only while its parent, this
        // process, is there to be checked: stay until its window waits for input, a bounded time.
        if (WaitForInputIdle(info.hProcess, 60000) == WAIT_FAILED)
            WaitForSingleObject(info.hProcess, 10000);
        CloseHandle(info.hProcess);
    }
    return 0;
}

std::wstring OwnExecutable() {
    // Long paths: grow the buffer until the name fits, a bounded number of times.
    std::wstring path(MAX_PATH, L'\0');
    for (int i = 0; i < 6; ++i) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 4);
    }
    return {};
}

} // namespace winshell
