/*
 * Creates and reads shell shortcut files through the shell's link object over COM. Each call
 * starts COM on its thread through ComScope and gets the link object and its file interface
 * through ComPtr. They are declared in that order, so both interfaces are released before COM is
 * shut down. CreateShortcut reports Failed when the link cannot be set up, and NotSaved when only
 * writing the file fails.
 */
#include "WinShell.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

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

// Everything before the last slash of either kind, or empty for a bare name; e.g. "C:\\a\\b.lnk"
// gives "C:\\a".
std::wstring parentFolder(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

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
    // The folder is made if missing and the outcome is not checked; a folder that cannot be made
    // shows up as a failed Save.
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

} // namespace winshell
