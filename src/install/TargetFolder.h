#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdio>
#include <memory>

// A folder below the target, open for writing into. What it holds is the platform's: a descriptor
// on Unix; on Windows the handles of every folder on its path, which keep them from being
// renamed or replaced while they are held.
class OpenedFolder {
public:
    struct Native;
    OpenedFolder();
    OpenedFolder(OpenedFolder&&) noexcept;
    OpenedFolder& operator=(OpenedFolder&&) noexcept;
    ~OpenedFolder();
    explicit operator bool() const { return native_ != nullptr; }
    Native& native() const { return *native_; }
    void reset(std::unique_ptr<Native> native);

private:
    std::unique_ptr<Native> native_;
};

// The folder a package is extracted into. Folders and files below it are reached one name at a time
// from an open folder, and an existing link on the way (a symbolic link, or on Windows any reparse
// point) is refused, never followed, so nothing can be written outside it.
class TargetFolder {
public:
    // Opens the folder, creating it and its parents when missing. Temporary files that a killed
    // extraction left below it are removed.
    bool Open(const QString& folder, QString& error);
    const QString& Path() const { return path_; }
    // Bytes free for us on the folder's file system.
    quint64 FreeBytes() const;
    // Opens the folder named by `parts` below the target, creating what is missing.
    bool OpenFolder(const QStringList& parts, OpenedFolder& folder, QString& error) const;

private:
    bool openRoot(QString& error);
    QString path_;
    OpenedFolder root_;
};

// The name prefix of a file being extracted (PendingFile); a killed extraction can leave one behind.
inline constexpr char PendingFilePrefix[] = ".zelvor-part-";

// A file being extracted: written under a temporary name in its folder and renamed to its own name
// only when complete, so an interrupted or failed entry never leaves a half-written file.
class PendingFile {
public:
    struct Native;
    PendingFile(const OpenedFolder& folder, QString displayPath);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile(); // removes the temporary file unless committed

    bool Create(QString& error);
    bool Write(const char* data, std::size_t size, QString& error);
    // Gives the file its permissions (Unix mode bits) and its final name, replacing an existing file
    // (or link) there.
    bool Commit(const QString& finalName, unsigned mode, QString& error);

private:
    const OpenedFolder& folder_;
    QString displayPath_;
    std::unique_ptr<Native> native_;
};

// The readable message for a failed file operation on `path`, from the system's own text.
QString FileError(const QString& path, const QString& systemText);
// The message for an existing link met on the way, which is never followed.
QString LinkRefused(const QString& path);

// Opens a file for binary reading through the C library, by its full name in any script (the
// Windows C library takes wide names, not the ANSI code page). nullptr with errno set on failure.
std::FILE* OpenReadStream(const QString& path);
