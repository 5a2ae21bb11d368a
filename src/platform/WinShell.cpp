/*
 * Wraps the shell, registry, COM, process and Restart Manager calls the program needs outside its
 * file layer. Small scope classes own what must be released: ComScope the thread's COM, ComPtr one
 * interface, RegKey one key, and UserRoot the hive of the user a SID names. The per-user DWORD
 * calls share one rule: an empty SID means the current user, otherwise the user's hive under
 * HKEY_USERS. Elevation goes through the shell's runas verb, with its parameters built by
 * ElevatedParameters and its start structure by FillElevatedStart.
 */
#include "WinShell.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <restartmanager.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <vector>

namespace winshell {
namespace {

// COM for the calling thread, released again when the scope ends.
class ComScope {
public:
    // When the thread already runs COM in another mode this fails and nothing is undone at the
    // end; a repeated start in the same mode succeeds and is paired with its own CoUninitialize.
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p_)
            p_->Release();
    }
    // Use only on an empty ComPtr: a pointer held already is overwritten without a release.
    void** out() { return reinterpret_cast<void**>(&p_); }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

// Owns one opened key and closes it when the scope ends; out() is for the call that opens it.
class RegKey {
public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() {
        if (key_)
            RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The root of a user's registry: HKEY_USERS\<sid>, or HKEY_CURRENT_USER for an empty sid.
class UserRoot {
public:
    // With an empty SID the current user's hive is used and key_ stays null, so nothing is closed.
    // When the other user's hive cannot be opened for reading and writing, root_ stays null and
    // the callers below give up.
    explicit UserRoot(const std::wstring& sid) {
        if (sid.empty())
            root_ = HKEY_CURRENT_USER;
        else if (RegOpenKeyExW(HKEY_USERS, sid.c_str(), 0, KEY_READ | KEY_WRITE, key_.out()) == ERROR_SUCCESS)
            root_ = key_.get();
    }
    HKEY get() const { return root_; }

private:
    RegKey key_;
    HKEY root_ = nullptr;
};

// Everything before the last slash of either kind, or empty for a bare name; e.g. "C:\\a\\b.lnk"
// gives "C:\\a".
std::wstring parentFolder(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

// The administrator user always comes first: alsoPass "x /y" gives "/user:administrator x /y", and
// an empty alsoPass gives the name alone.
std::wstring ElevatedParameters(const std::wstring& alsoPass) {
    return alsoPass.empty() ? std::wstring(L"/user:administrator") : L"/user:administrator " + alsoPass;
}

// The structure keeps pointers into the three strings, so they must outlive it; RelaunchElevated
// keeps parameters in a named local for that reason.
void FillElevatedStart(SHELLEXECUTEINFOW& info, const std::wstring& executable, const std::wstring& folder,
                       const std::wstring& parameters) {
    info = SHELLEXECUTEINFOW{};
    info.cbSize = sizeof(info);
    // No error window of the shell; return only once the start is done, as the launcher ends
    // right after the call.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC; // 0x500
    info.hwnd = nullptr;
    // The runas verb has the shell start the executable with administrator rights, through the
    // consent prompt.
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
    // Keeps the new process's handle for the wait below, where it is closed.
    info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    // A refused prompt or any other failure returns its error code; 0 means the copy was started.
    if (!ShellExecuteExW(&info))
        return GetLastError();
    // hProcess can be null even after a successful start, and then there is nothing to wait on.
    if (info.hProcess) {
        // The elevated copy believes the user named in its parameters only while its parent, this
        // process, is there to be checked: stay until its window waits for input, a bounded time.
        if (WaitForInputIdle(info.hProcess, 60000) == WAIT_FAILED)
            WaitForSingleObject(info.hProcess, 10000);
        CloseHandle(info.hProcess);
    }
    return 0;
}

bool HoldNamedMutex(const std::wstring& name) {
    // Created without taking ownership: what counts is being the first to create the name.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex)
        return false;
    // Another process, or an earlier call in this one, made the name first; this call does not
    // hold it and lets its handle go.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    return true; // the handle stays open: the system closes it when the process ends
}

std::wstring OwnExecutable() {
    // Long paths: grow the buffer until the name fits, a bounded number of times.
    std::wstring path(MAX_PATH, L'\0');
    // The buffer holds 260, 1040, 4160, 16640, 66560 and then 266240 characters; a name that fills
    // the buffer was cut short, so only a length below the size is whole.
    for (int i = 0; i < 6; ++i) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        // Zero means the call failed outright, not that the name is empty.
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

ShortcutOutcome CreateShortcut(const std::wstring& shortcutPath, const std::wstring& target,
                               const std::wstring& workingFolder, const std::wstring& description) {
    // Declared first so that it ends last, after file and link have released their interfaces.
    ComScope com;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())))
        return ShortcutOutcome::Failed;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.out())))
        return ShortcutOutcome::Failed;
    // Any setter that fails gives Failed before any file is written.
    if (FAILED(link->SetPath(target.c_str())) || FAILED(link->SetWorkingDirectory(workingFolder.c_str())) ||
        FAILED(link->SetDescription(description.c_str())))
        return ShortcutOutcome::Failed;
    const std::wstring folder = parentFolder(shortcutPath);
    // The folder is made if missing and the outcome is not checked; a folder that cannot be made
    // shows up as NotSaved.
    if (!folder.empty())
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // TRUE makes the saved file the object's current file; only this step separates NotSaved from
    // Failed.
    return SUCCEEDED(file->Save(shortcutPath.c_str(), TRUE)) ? ShortcutOutcome::Created
                                                             : ShortcutOutcome::NotSaved;
}

std::optional<ShortcutInfo> ReadShortcut(const std::wstring& shortcutPath) {
    ComScope com;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())))
        return std::nullopt;
    ComPtr<IPersistFile> file;
    // A shortcut file that is missing or cannot be read gives nullopt.
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.out())) ||
        FAILED(file->Load(shortcutPath.c_str(), STGM_READ)))
        return std::nullopt;
    // A description may be as long as an info tip, longer than a path.
    constexpr int infoTipSize = 1024;
    // One buffer serves all three reads, sized for the longest description read below.
    wchar_t buffer[infoTipSize + 1] = {};
    ShortcutInfo info;
    // SLGP_RAWPATH gives the target as stored, environment variables unexpanded; only a failed
    // target read gives nullopt, while the working folder and description may stay empty.
    if (FAILED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH)))
        return std::nullopt;
    info.target = buffer;
    // Cleared before each read, so a read that writes nothing leaves an empty field rather than
    // the text before it.
    buffer[0] = 0;
    if (SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH)))
        info.workingFolder = buffer;
    buffer[0] = 0;
    if (SUCCEEDED(link->GetDescription(buffer, infoTipSize)))
        info.description = buffer;
    return info;
}

bool WriteUserDword(const std::wstring& sid, const std::wstring& key, const std::wstring& name,
                    std::uint32_t value) {
    const UserRoot root(sid);
    RegKey k;
    // Creates the key and any missing keys on its path, or opens it when it exists; the value is
    // then written or overwritten.
    if (!root.get() || RegCreateKeyExW(root.get(), key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_WRITE, nullptr, k.out(), nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD data = value;
    return RegSetValueExW(k.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof(data)) == ERROR_SUCCESS;
}

std::optional<std::uint32_t> ReadUserDword(const std::wstring& sid, const std::wstring& key,
                                           const std::wstring& name) {
    const UserRoot root(sid);
    RegKey k;
    if (!root.get() || RegOpenKeyExW(root.get(), key.c_str(), 0, KEY_READ, k.out()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, data = 0, size = sizeof(data);
    // A missing hive, key or value, or a value of another type, gives nullopt, so a stored zero
    // stays distinct from absence.
    if (RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return static_cast<std::uint32_t>(data);
}

namespace {

// keyName "X" gives UninstallKeys followed by "\\X".
std::wstring uninstallKey(const std::wstring& keyName) {
    return std::wstring(UninstallKeys) + L"\\" + keyName;
}

bool setString(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The size counts the terminating null: "abc" is written as 8 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool setDword(HKEY key, const wchar_t* name, std::uint32_t value) {
    const DWORD data = value;
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data)) ==
           ERROR_SUCCESS;
}

// REG_SZ only, unless `expandable` admits REG_EXPAND_SZ too (returned unexpanded).
std::wstring getString(HKEY key, const wchar_t* name, bool expandable = false) {
    const auto wanted = [expandable](DWORD type) {
        return type == REG_SZ || (expandable && type == REG_EXPAND_SZ);
    };
    DWORD type = 0, size = 0;
    // The first call only sizes the value; a missing value, or one of another type, gives an empty
    // string.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || !wanted(type))
        return {};
    // One character more than the bytes reported, with an odd byte count rounded down, leaving
    // room for a terminating null that a stored string may lack; e.g. 10 bytes give 6 characters.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
            ERROR_SUCCESS ||
        !wanted(type))
        return {};
    // The second call reports the bytes it wrote; nulls at the end, stored or padding, are
    // dropped.
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return value;
}

// Zero stands for a value that is missing or not a DWORD.
std::uint32_t getDword(HKEY key, const wchar_t* name) {
    DWORD type = 0, data = 0, size = sizeof(data);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0;
    return data;
}

// A key that cannot be opened counts as not empty, which ends the pruning in DeleteUserValue.
bool userKeyIsEmpty(HKEY root, const std::wstring& key) {
    RegKey k;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, k.out()) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0, values = 0;
    return RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys == 0 && values == 0;
}
} // namespace

bool WriteUninstallEntry(const std::wstring& keyName, const UninstallEntry& entry) {
    RegKey k;
    // Creates the key if missing, in the 64-bit view of HKEY_LOCAL_MACHINE whatever the bitness of
    // this process.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, uninstallKey(keyName).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_WOW64_64KEY, nullptr, k.out(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    // Written in this order, stopping at the first failure; the values written before it stay in
    // place.
    return setString(k.get(), L"DisplayName", entry.displayName) &&
           setString(k.get(), L"DisplayVersion", entry.displayVersion) &&
           setString(k.get(), L"Publisher", entry.publisher) &&
           setString(k.get(), L"DisplayIcon", entry.displayIcon) &&
           setString(k.get(), L"InstallLocation", entry.installLocation) &&
           setString(k.get(), L"UninstallString", entry.uninstallString) &&
           setDword(k.get(), L"EstimatedSize", entry.estimatedSize) &&
           setDword(k.get(), L"NoModify", entry.noModify) && setDword(k.get(), L"NoRepair", entry.noRepair);
}

std::optional<UninstallEntry> ReadUninstallEntry(const std::wstring& keyName) {
    RegKey k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstallKey(keyName).c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                      k.out()) != ERROR_SUCCESS)
        return std::nullopt;
    // A value that is missing or of another type reads as empty or zero, so a partial entry still
    // comes back.
    UninstallEntry entry;
    entry.displayName = getString(k.get(), L"DisplayName");
    entry.displayVersion = getString(k.get(), L"DisplayVersion");
    entry.publisher = getString(k.get(), L"Publisher");
    entry.displayIcon = getString(k.get(), L"DisplayIcon");
    entry.installLocation = getString(k.get(), L"InstallLocation");
    entry.uninstallString = getString(k.get(), L"UninstallString");
    entry.estimatedSize = getDword(k.get(), L"EstimatedSize");
    entry.noModify = getDword(k.get(), L"NoModify");
    entry.noRepair = getDword(k.get(), L"NoRepair");
    return entry;
}

bool RemoveUninstallEntry(const std::wstring& keyName) {
    const LSTATUS status =
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, uninstallKey(keyName).c_str(), KEY_WOW64_64KEY, 0);
    // An entry that is absent already counts as removed.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

Removal RemoveNowOrAtRestart(const std::wstring& path) {
    // A path whose attributes cannot be read, whatever the reason, counts as removed already.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Removal::Removed;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A folder goes only when empty; whatever cannot go now is left for the next restart.
    if (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))
        return Removal::Removed;
    // The system deletes what is pending in the order it was asked for: a folder asked for after
    // its files is empty by then.
    return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? Removal::AtRestart
                                                                           : Removal::Failed;
}

std::vector<std::wstring> ProgramsHolding(const std::vector<std::wstring>& files) {
    std::vector<std::wstring> programs;
    if (files.empty())
        return programs;
    DWORD session = 0;
    // Room for the session key and its terminating null.
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return programs;
    // The pointers stay valid because files outlives the session.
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
            // A failed round leaves nothing behind, so four rounds that all fail give an empty
            // list.
            found.clear();
            if (code != ERROR_MORE_DATA)
                break;
        }
    }
    RmEndSession(session);
    // Each entry reads as the program's name and its process number, such as "App (4120)".
    for (const RM_PROCESS_INFO& info : found)
        programs.push_back(std::wstring(info.strAppName) + L" (" + std::to_wstring(info.Process.dwProcessId) +
                           L")");
    return programs;
}

bool DeleteUserValue(const std::wstring& sid, const std::wstring& key, const std::wstring& name) {
    const UserRoot root(sid);
    if (!root.get())
        return false;
    // A value that is gone already is no error, so the empty keys are still pruned.
    const LSTATUS status = RegDeleteKeyValueW(root.get(), key.c_str(), name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return false;
    // The keys that WriteUserDword made for the value go with it, innermost first, as long as they
    // hold nothing else.
    std::wstring path = key;
    // For key "A\\B\\C", C goes if empty, then A\\B, then A; the first key that holds something or
    // cannot be deleted ends the loop, and the call still succeeds.
    while (!path.empty() && userKeyIsEmpty(root.get(), path) &&
           RegDeleteKeyW(root.get(), path.c_str()) == ERROR_SUCCESS) {
        const std::size_t slash = path.find_last_of(L'\\');
        path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    }
    return true;
}

namespace {

// The SID of the user a process runs as, as text; empty when the token or its user cannot be read.
std::wstring tokenUserSid(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    std::wstring sid;
    DWORD size = 0;
    // This call only reports the size the user record needs; the second call fills it.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    LPWSTR text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
        // The text was allocated by ConvertSidToStringSidW and is freed with LocalFree once
        // copied.
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// The two halves make one 64-bit count of 100-nanosecond units, so two times compare as numbers; 0
// means the times could not be read.
ULONGLONG creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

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
    // When expansion fails the value comes back unexpanded rather than empty.
    if (size == 0 || ExpandEnvironmentStringsW(value.c_str(), expanded.data(), size) != size)
        return value;
    // The size counts the terminating null, which the string must not keep.
    expanded.resize(size - 1);
    return expanded;
}

} // namespace

std::wstring ProcessUserSid() {
    return tokenUserSid(GetCurrentProcess());
}

std::wstring ParentProcessUserSid() {
    // The parent is found by walking a snapshot of all processes for this one's entry; parent
    // stays 0 when the entry is not found.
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
    // Limited query rights are enough for both the process times and the token query.
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (!process)
        return {};
    // The number of a parent that has ended can belong to a later process by now: only a process
    // older than this one can have started it.
    const ULONGLONG started = creationTime(process);
    // Start time 0 means the times could not be read, and then no SID is given; a start at the
    // same moment as this process still counts as older.
    const std::wstring sid =
        started != 0 && started <= creationTime(GetCurrentProcess()) ? tokenUserSid(process) : std::wstring();
    CloseHandle(process);
    return sid;
}

std::wstring KnownFolder(bool downloads) {
    PWSTR path = nullptr;
    // Not verified: a Downloads folder that is missing is made by the caller, with its own message.
    const HRESULT hr = SHGetKnownFolderPath(downloads ? FOLDERID_Downloads : FOLDERID_Desktop,
                                            KF_FLAG_DONT_VERIFY, nullptr, &path);
    // The path is freed on either outcome; a failed call leaves an empty string.
    std::wstring folder = SUCCEEDED(hr) && path ? path : L"";
    CoTaskMemFree(path);
    return folder;
}

std::optional<UserFolders> ReadUserFolders(const std::wstring& sid) {
    RegKey listed;
    const std::wstring profileKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
    // An empty SID is refused, since the key would name the whole profile list; the list is read
    // in the 64-bit view.
    if (sid.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, profileKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                                     listed.out()) != ERROR_SUCCESS)
        return std::nullopt;
    UserFolders folders;
    // No profile and an empty fallback are passed, so a missing path gives an empty profile and
    // nullopt below.
    folders.profile = userFolder(listed.get(), L"ProfileImagePath", {}, L"");
    while (!folders.profile.empty() && (folders.profile.back() == L'\\' || folders.profile.back() == L'/'))
        folders.profile.pop_back();
    if (folders.profile.empty())
        return std::nullopt;
    RegKey shell;
    // The list is read from the user's own hive under HKEY_USERS, so the user's SID leads the key
    // path.
    const std::wstring shellKey =
        sid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    // Without the list every folder is where Windows puts it by default.
    const HKEY list = RegOpenKeyExW(HKEY_USERS, shellKey.c_str(), 0, KEY_READ, shell.out()) == ERROR_SUCCESS
                          ? shell.get()
                          : nullptr;
    // Each folder comes from the list, with %USERPROFILE% taken as this user's profile, or else
    // from its default below the profile.
    folders.desktop = userFolder(list, L"Desktop", folders.profile, L"\\Desktop");
    folders.downloads =
        userFolder(list, L"{374DE290-123F-4565-9164-39C4925E467B}", folders.profile, L"\\Downloads");
    folders.localAppData = userFolder(list, L"Local AppData", folders.profile, L"\\AppData\\Local");
    return folders;
}

// The type goes to MessageBeep unchanged.
void Beep(unsigned type) {
    ::MessageBeep(type);
}

// The message has no owner window, an empty title and a single OK button, and is brought to the
// foreground.
void PlainMessage(const std::wstring& text) {
    ::MessageBoxW(nullptr, text.c_str(), L"", MB_OK | MB_SETFOREGROUND);
}

} // namespace winshell
