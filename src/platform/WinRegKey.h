#pragma once

// The registry key handle and string reading shared by the registry and known-folder code.

#include <windows.h>

#include <string>

namespace winshell::detail {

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

// REG_SZ only, unless `expandable` admits REG_EXPAND_SZ too (returned unexpanded).
std::wstring getString(HKEY key, const wchar_t* name, bool expandable = false);

} // namespace winshell::detail
