#include "WinShell.h"

#include <windows.h>

namespace winshell {

Removal RemoveNowOrAtRestart(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Removal::Removed;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()))
        return Removal::Removed;
    // The system deletes what is pending in the order it was asked for: a folder asked for after
    // its files is empty by then.
    return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? Removal::AtRestart
                                                                           : Removal::Failed;
}

} // namespace winshell
