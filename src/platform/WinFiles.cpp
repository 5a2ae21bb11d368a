#include "WinFiles.h"

#include <windows.h>

namespace winfiles {

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, Invalid());
    }
    return *this;
}

Handle::~Handle() {
    Close();
}

unsigned long Handle::Close() {
    if (handle_ == Invalid())
        return 0;
    const bool closed = CloseHandle(std::exchange(handle_, Invalid()));
    return closed ? 0 : GetLastError();
}

namespace {
unsigned long lastErrorOr(bool ok) {
    return ok ? 0 : GetLastError();
}
} // namespace

std::wstring LongName(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\"))
        return path;
    // GetFullPathNameW itself has no length limit; the size it asks for includes the terminator.
    std::wstring full(path.size() + MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0)
            return path;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.assign(length, L'\0');
    }
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return L"\\\\?\\" + full;
    return path;
}

unsigned long OpenFolder(const std::wstring& path, Handle& folder, Links links) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target; no FILE_SHARE_DELETE
    // keeps anyone from renaming or removing the folder while we hold it.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    Handle opened(CreateFileW(LongName(path).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!opened)
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(opened.get(), &info))
        return GetLastError();
    if (links == Links::Refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ReparsePointRefused;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    folder = std::move(opened);
    return 0;
}

unsigned long MakeFolder(const std::wstring& path) {
    if (CreateDirectoryW(LongName(path).c_str(), nullptr))
        return 0;
    const unsigned long error = GetLastError();
    return error == ERROR_ALREADY_EXISTS ? 0 : error;
}

unsigned long CreateNewFile(const std::wstring& path, Handle& file) {
    // CREATE_NEW fails on any existing name, a dangling link included; nobody else may open the
    // file until it is complete.
    Handle created(CreateFileW(LongName(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!created)
        return GetLastError();
    file = std::move(created);
    return 0;
}

unsigned long WriteAll(const Handle& file, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : DWORD(size);
        DWORD written = 0;
        if (!WriteFile(file.get(), data, chunk, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        data += written;
        size -= written;
    }
    return 0;
}

unsigned long ReplaceWith(const std::wstring& from, const std::wstring& to) {
    // MoveFileEx replaces a link at `to` as a name; it never writes through it.
    return lastErrorOr(MoveFileExW(LongName(from).c_str(), LongName(to).c_str(), MOVEFILE_REPLACE_EXISTING));
}

unsigned long RemoveFile(const std::wstring& path) {
    return lastErrorOr(DeleteFileW(LongName(path).c_str()));
}

unsigned long MoveEntry(const std::wstring& from, const std::wstring& to) {
    return lastErrorOr(MoveFileExW(LongName(from).c_str(), LongName(to).c_str(), 0));
}

unsigned long RemoveEntry(const std::wstring& path) {
    const std::wstring name = LongName(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    // A read-only file cannot be deleted; the package's files are ours to remove.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(name.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    // RemoveDirectoryW removes a junction or folder link itself and fails on a folder with content.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return lastErrorOr(RemoveDirectoryW(name.c_str()));
    return lastErrorOr(DeleteFileW(name.c_str()));
}

bool IsPassingRefusal(unsigned long code) {
    switch (code) {
    case ERROR_ACCESS_DENIED:      // also a file whose deletion is pending while a scanner holds it
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DIR_NOT_EMPTY:      // its files' deletion still pending
    case ERROR_USER_MAPPED_FILE:
        return true;
    default:
        return false;
    }
}

bool IsMissing(unsigned long code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool FreeBytes(const std::wstring& folder, unsigned long long& bytes) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return false;
    bytes = available.QuadPart;
    return true;
}

std::wstring ErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : L"Windows error " + std::to_wstring(code);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text;
}

} // namespace winfiles
