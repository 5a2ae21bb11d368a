// Started by the relaunch check instead of the setup program. It writes, one per line, its current
// folder, its parsed arguments, "session=" with the user of its session and "parent=" with the
// user of the process that started it (UTF-16)
// to the file named by ZELVOR_MARKER_FILE. The file appears
// whole, by a rename, so the waiting test never reads half of it.

#include "WinShell.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

int wmain() {
    wchar_t target[MAX_PATH * 2] = {};
    if (GetEnvironmentVariableW(L"ZELVOR_MARKER_FILE", target, MAX_PATH * 2) == 0)
        return 2;

    wchar_t folder[MAX_PATH * 2] = {};
    GetCurrentDirectoryW(MAX_PATH * 2, folder);
    std::wstring text = std::wstring(folder) + L"\n";

    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; args && i < count; ++i)
        text += std::wstring(args[i]) + L"\n";
    LocalFree(args);
    text += L"session=" + winshell::SessionUserSid() + L"\n";
    text += L"parent=" + winshell::ParentProcessUserSid() + L"\n";

    const std::wstring partial = std::wstring(target) + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    const DWORD size = DWORD(text.size() * sizeof(wchar_t));
    const BOOL ok = WriteFile(file, text.data(), size, &written, nullptr);
    CloseHandle(file);
    if (!ok || written != size)
        return 4;
    return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
