#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <utility>

// A file descriptor closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The folder a package is extracted into. Folders and files below it are reached one name at a time
// relative to an open folder, and an existing symbolic link on the way is refused, never followed,
// so nothing can be written outside it.
class TargetFolder {
public:
    // Opens the folder, creating it and its parents when missing. Temporary files that a killed
    // extraction left below it are removed.
    bool Open(const QString& folder, QString& error);
    const QString& Path() const { return path_; }
    // Bytes free for us on the folder's file system.
    quint64 FreeBytes() const;
    // Opens the folder named by `parts` below the target, creating what is missing.
    bool OpenFolder(const QStringList& parts, UniqueFd& folder, QString& error) const;

private:
    QString path_;
    UniqueFd fd_;
};

// The name prefix of a file being extracted (PendingFile); a killed extraction can leave one behind.
inline constexpr char PendingFilePrefix[] = ".zelvor-part-";

// A file being extracted: written under a temporary name in its folder and renamed to its own name
// only when complete, so an interrupted or failed entry never leaves a half-written file.
class PendingFile {
public:
    PendingFile(int folder, QString displayPath) : folder_(folder), displayPath_(std::move(displayPath)) {}
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile(); // removes the temporary file unless committed

    bool Create(QString& error);
    bool Write(const char* data, std::size_t size, QString& error);
    // Gives the file its permissions and its final name, replacing an existing file (or link) there.
    bool Commit(const QString& finalName, unsigned mode, QString& error);

private:
    int folder_;
    QString displayPath_;
    QByteArray tempName_;
    UniqueFd fd_;
    bool committed_ = false;
};

// The readable message for a failed file operation on `path`.
QString FileError(const QString& path, int errorNumber);
