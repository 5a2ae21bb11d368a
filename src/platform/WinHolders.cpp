/*
 * Asks the Restart Manager, in a session of its own that ends before any name is built, which
 * running programs hold any of the given files. Each entry reads as the program's name and its
 * process number, such as "App (4120)". An empty list, or a session that cannot start, gives an
 * empty result.
 */
#include "WinShell.h"

#include <windows.h>

#include <restartmanager.h>
#include <vector>

namespace winshell {

std::vector<std::wstring> ProgramsHolding(const std::vector<std::wstring>& files) {
    std::vector<std::wstring> programs;
    if (files.empty())
        return programs;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return programs;
    std::vector<LPCWSTR> names;
    names.reserve(files.size());
    for (const std::wstring& file : files)
        names.push_back(file.c_str());
    std::vector<RM_PROCESS_INFO> found;
    if (RmRegisterResources(session, UINT(names.size()), names.data(), 0, nullptr, 0, nullptr) ==
        ERROR_SUCCESS) {
        // The list can grow between the call that sizes it and the one that fills it: a few rounds.
        UINT needed = 0;
        UINT count = 0;
        DWORD reasons = 0;
        for (int round = 0; round < 4; ++round) {
            // The first round asks with room for none: it succeeds when nothing holds the files,
            // or fails with ERROR_MORE_DATA and sets needed for the next round.
            found.resize(needed);
            count = UINT(found.size());
            const DWORD code = RmGetList(session, &needed, &count, found.data(), &reasons);
            if (code == ERROR_SUCCESS) {
                found.resize(count);
                break;
            }
            found.clear();
            if (code != ERROR_MORE_DATA)
                break;
        }
    }
    RmEndSession(session);
    for (const RM_PROCESS_INFO& info : found)
        programs.push_back(std::wstring(info.strAppName) + L" (" + std::to_wstring(info.Process.dwProcessId) +
                           L")");
    return programs;
}

} // namespace winshell
