#pragma once

#include <QString>

// A file held open from a check of its contents until it has been used, so that what is used is
// what was checked: the name it was opened by may be in a folder the user can write (Downloads),
// where another file can take that name at any moment.
//
// Readers reach the held file by ReadPath(). Windows: the file's own name, which cannot be
// replaced, renamed, deleted or written while it is held (opened with read sharing only). Unix:
// the held descriptor's path in /proc/self/fd, which stays this file whatever its name becomes.
class HeldFile {
public:
    HeldFile() = default;
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    // Opens the file `path` (a link there is not followed on Unix). False with the system's reason
    // in `error`.
    bool Open(const QString& path, QString& error);
    void Close();
    bool IsOpen() const { return !readPath_.isEmpty(); }
    const QString& ReadPath() const { return readPath_; }

private:
    QString readPath_;
    void* handle_ = nullptr; // Windows: the HANDLE
    int fd_ = -1;            // Unix
};
