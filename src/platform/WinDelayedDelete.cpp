#include "WinShell.h"

#include <windows.h>

namespace winshell {
namespace {

// A name beside `path` that nothing else uses: this process's number, the clock and a counter.
std::wstring asideName(const std::wstring& path, int attempt) {
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
           L"-" + std::to_wstring(attempt) + L".deleted";
}

// Gives a file that cannot be deleted now (a running program's image can be renamed within its
// volume, not deleted) a name of its own; the path is then free at once. The path itself when the
// file cannot be renamed either (open without delete sharing).
std::wstring putAside(const std::wstring& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::wstring aside = asideName(path, attempt);
        if (MoveFileExW(path.c_str(), aside.c_str(), 0))
            return aside;
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
            break;
    }
    return path;
}

} // namespace

Removal RemoveNowOrAtRestart(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Removal::Removed;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))
        return Removal::Removed;
    // A file is deleted at the restart under a name of its own, so that what takes its path
    // before then (the kept copy of a reinstallation) is not deleted with it.
    const std::wstring waiting = folder ? path : putAside(path);
    // The system deletes what is pending in the order it was asked for: a folder asked for after
    // its files is empty by then (or, holding a file put there since, stays).
    if (MoveFileExW(waiting.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return Removal::AtRestart;
    if (waiting != path)
        MoveFileExW(waiting.c_str(), path.c_str(), 0); // as it was: nothing is waiting for it
    return Removal::Failed;
}

bool RemoveDownloadMark(const std::wstring& path) {
    // The stream the browser and the shell add to a downloaded file (Mark of the Web).
    const std::wstring stream = path + L":Zone.Identifier";
    if (DeleteFileW(stream.c_str()))
        return true;
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace winshell
