#pragma once

// The Windows file layer of the extraction and of the program folder's swap, free of Qt so it
// builds and runs on its own under mingw-w64 and Wine. TargetFolder_win.cpp and Platform_win.cpp
// wrap it for the program. Paths are wide and
// absolute; every call returns 0 or the Windows error code.

#include <cstddef>
#include <string>
#include <utility>

namespace winfiles {

// A Windows handle, closed when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(void* handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, Invalid())) {}
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle();
    void* get() const { return handle_; }
    explicit operator bool() const { return handle_ != Invalid(); }
    // Closes now and reports the outcome (a write cached by the system can fail here).
    unsigned long Close();

private:
    static void* Invalid() { return reinterpret_cast<void*>(-1); }
    void* handle_ = Invalid();
};

// The code OpenFolder returns for a reparse point (junction, symbolic link, mount point) it was
// told to refuse, and the one CreateNewFile returns for a name that exists.
constexpr unsigned long ReparsePointRefused = 4395; // ERROR_REPARSE_POINT_ENCOUNTERED
constexpr unsigned long FileExists = 80;            // ERROR_FILE_EXISTS

enum class Links { Follow, Refuse };

// Opens an existing folder; with Links::Refuse a reparse point there is refused, not followed.
// While the handle lives the folder cannot be renamed, removed or replaced by a link, so a path
// through it stays the one that was checked. A file of that name gives ERROR_DIRECTORY.
unsigned long OpenFolder(const std::wstring& path, Handle& folder, Links links = Links::Refuse);
// Creates a folder; one that exists already is no error (OpenFolder then checks what it is).
unsigned long MakeFolder(const std::wstring& path);
// Creates a new file for writing; fails when the name exists in any form, a link included.
unsigned long CreateNewFile(const std::wstring& path, Handle& file);
unsigned long WriteAll(const Handle& file, const char* data, std::size_t size);
// Gives the file `from` the name `to`, replacing a file there or a link itself (never what a link
// points to).
unsigned long ReplaceWith(const std::wstring& from, const std::wstring& to);
unsigned long RemoveFile(const std::wstring& path);
// Gives a file or folder `from` the name `to` on the same volume; fails when `to` exists.
unsigned long MoveEntry(const std::wstring& from, const std::wstring& to);
// Removes a file, an empty folder, or a link as a link: a junction or a symbolic link to a folder
// goes as the link, never what it points to.
unsigned long RemoveEntry(const std::wstring& path);
// Errors that something holding the name briefly (an antivirus scan, the search indexer, a
// backup agent) causes, so that the same call may succeed a moment later.
bool IsPassingRefusal(unsigned long code);
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
bool IsMissing(unsigned long code);
// The path as the system's own long name ("\\?\C:\..." or "\\?\UNC\server\share\..."), which
// the file calls take past 260 characters whatever the system's settings. Made absolute and
// normalised first, as those names are taken literally; a path already in that form stays as it is.
// Every call of this layer applies it.
std::wstring LongName(const std::wstring& path);
// Bytes the caller may still write on the volume of `folder`; false when unknown.
bool FreeBytes(const std::wstring& folder, unsigned long long& bytes);
// The system's text for an error code, without a trailing full stop or line end.
std::wstring ErrorText(unsigned long code);

} // namespace winfiles
