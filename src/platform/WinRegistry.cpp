/*
 * Reads and writes the registry for one user's own values and for the machine's uninstall entries.
 * getString is the checked string reader shared with the known-folder code. UserRoot picks the
 * hive the per-user calls work in, and DeleteUserValue undoes WriteUserDword, keys included. The
 * uninstall calls work on one key below UninstallKeys in the 64-bit view of HKEY_LOCAL_MACHINE,
 * whatever the bitness of this process.
 */
#include "WinShell.h"
#include "WinRegKey.h"

#include <windows.h>

namespace winshell {

namespace detail {

std::wstring getString(HKEY key, const wchar_t* name, bool expandable) {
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
    // dropped, so "ab" stored with its null comes back as "ab".
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return value;
}

} // namespace detail

namespace {

using detail::getString;
using detail::RegKey;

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
    if (RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return static_cast<std::uint32_t>(data);
}

bool DeleteUserValue(const std::wstring& sid, const std::wstring& key, const std::wstring& name) {
    const UserRoot root(sid);
    if (!root.get())
        return false;
    const LSTATUS status = RegDeleteKeyValueW(root.get(), key.c_str(), name.c_str());
    // A value that is gone already is no error, so the empty keys are still pruned.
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

bool WriteUninstallEntry(const std::wstring& keyName, const UninstallEntry& entry) {
    RegKey k;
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
    UninstallEntry entry;
    // A value that is missing or of another type reads as empty or zero, so a partial entry still
    // comes back.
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

} // namespace winshell
