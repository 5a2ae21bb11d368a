#include "WinShell.h"

#include <windows.h>

#include <sddl.h>
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <memory>
#include <vector>

namespace winshell {
namespace {

std::wstring tokenUserSid(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    std::wstring sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    LPWSTR text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

ULONGLONG creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// One text of a session from the Remote Desktop Services (also the local console's session),
// freed with WTSFreeMemory. Empty when the call fails or the session has none.
std::wstring sessionText(DWORD session, WTS_INFO_CLASS what) {
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, &buffer, &bytes))
        return {};
    const std::unique_ptr<WCHAR, decltype(&WTSFreeMemory)> held(buffer, &WTSFreeMemory);
    return buffer ? std::wstring(buffer) : std::wstring();
}

// The SID of a user account named "DOMAIN\user" (or "user"), as a string; empty when the name is
// no user's.
std::wstring accountSid(const std::wstring& account) {
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use{};
    LookupAccountNameW(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    std::vector<BYTE> sid(sidSize);
    std::wstring domain(domainSize, L'\0');
    if (!LookupAccountNameW(nullptr, account.c_str(), sid.data(), &sidSize, domain.data(), &domainSize,
                            &use) ||
        use != SidTypeUser)
        return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &text))
        return {};
    std::wstring result = text;
    LocalFree(text);
    return result;
}

} // namespace

std::wstring SessionUserSid() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return {};
    const std::wstring user = sessionText(session, WTSUserName);
    if (user.empty())
        return {}; // the services' session, or a session nobody has signed in to
    const std::wstring domain = sessionText(session, WTSDomainName);
    return accountSid(domain.empty() ? user : domain + L"\\" + user);
}

std::wstring ProcessUserSid() {
    return tokenUserSid(GetCurrentProcess());
}

std::wstring ParentProcessUserSid() {
    const DWORD self = GetCurrentProcessId();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    if (parent == 0)
        return {};
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (!process)
        return {};
    // The number of a parent that has ended can belong to a later process by now: only a process
    // older than this one can have started it.
    const ULONGLONG started = creationTime(process);
    const std::wstring sid =
        started != 0 && started <= creationTime(GetCurrentProcess()) ? tokenUserSid(process) : std::wstring();
    CloseHandle(process);
    return sid;
}

} // namespace winshell
