#include "WinShell.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace winshell {
namespace {

// COM for the calling thread, released again when the scope ends.
class ComScope {
public:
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
    void** out() { return reinterpret_cast<void**>(&p_); }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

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

std::wstring parentFolder(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

void FillElevatedStart(SHELLEXECUTEINFOW& info, const std::wstring& executable, const std::wstring& folder) {
    info = SHELLEXECUTEINFOW{};
    info.cbSize = sizeof(info);
    // No error window of the shell; return only once the start is done, as the launcher ends
    // right after the call.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC; // 0x500
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = executable.c_str();
    info.lpParameters = L"/user:administrator";
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
}

bool RelaunchElevated(const std::wstring& executable, const std::wstring& folder) {
    SHELLEXECUTEINFOW info;
    FillElevatedStart(info, executable, folder);
    return ShellExecuteExW(&info) != FALSE;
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

ShortcutOutcome CreateShortcut(const std::wstring& shortcutPath, const std::wstring& target,
                               const std::wstring& workingFolder, const std::wstring& description) {
    ComScope com;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())))
        return ShortcutOutcome::Failed;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.out())))
        return ShortcutOutcome::Failed;
    if (FAILED(link->SetPath(target.c_str())) || FAILED(link->SetWorkingDirectory(workingFolder.c_str())) ||
        FAILED(link->SetDescription(description.c_str())))
        return ShortcutOutcome::Failed;
    const std::wstring folder = parentFolder(shortcutPath);
    if (!folder.empty())
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return SUCCEEDED(file->Save(shortcutPath.c_str(), TRUE)) ? ShortcutOutcome::Created
                                                             : ShortcutOutcome::NotSaved;
}

std::optional<ShortcutInfo> ReadShortcut(const std::wstring& shortcutPath) {
    ComScope com;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())))
        return std::nullopt;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.out())) ||
        FAILED(file->Load(shortcutPath.c_str(), STGM_READ)))
        return std::nullopt;
    // A description may be as long as an info tip, longer than a path.
    constexpr int infoTipSize = 1024;
    wchar_t buffer[infoTipSize + 1] = {};
    ShortcutInfo info;
    if (FAILED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH)))
        return std::nullopt;
    info.target = buffer;
    buffer[0] = 0;
    if (SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH)))
        info.workingFolder = buffer;
    buffer[0] = 0;
    if (SUCCEEDED(link->GetDescription(buffer, infoTipSize)))
        info.description = buffer;
    return info;
}

bool WriteUserDword(const std::wstring& key, const std::wstring& name, std::uint32_t value) {
    RegKey k;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, k.out(), nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD data = value;
    return RegSetValueExW(k.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof(data)) == ERROR_SUCCESS;
}

std::optional<std::uint32_t> ReadUserDword(const std::wstring& key, const std::wstring& name) {
    RegKey k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k.out()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, data = 0, size = sizeof(data);
    if (RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return static_cast<std::uint32_t>(data);
}

namespace {
bool userKeyIsEmpty(const std::wstring& key) {
    RegKey k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k.out()) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0, values = 0;
    return RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys == 0 && values == 0;
}
} // namespace

bool DeleteUserValue(const std::wstring& key, const std::wstring& name) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return false;
    // The keys that WriteUserDword made for the value go with it, innermost first, as long as they
    // hold nothing else.
    std::wstring path = key;
    while (!path.empty() && userKeyIsEmpty(path) &&
           RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()) == ERROR_SUCCESS) {
        const std::size_t slash = path.find_last_of(L'\\');
        path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    }
    return true;
}

void Beep(unsigned type) {
    ::MessageBeep(type);
}

void PlainMessage(const std::wstring& text) {
    ::MessageBoxW(nullptr, text.c_str(), L"", MB_OK | MB_SETFOREGROUND);
}

} // namespace winshell
