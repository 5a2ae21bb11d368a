#include "TargetFolder.h"

#include "LangText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString FileError(const QString& path, int errorNumber) {
    return LangText(QStringLiteral("تعذر كتابة~Cannot write")) + QStringLiteral(" \"") + path +
           QStringLiteral("\": ") + QString::fromLocal8Bit(std::strerror(errorNumber)) + QLatin1Char('.');
}

bool TargetFolder::Open(const QString& folder, QString& error) {
    path_ = folder;
    QDir().mkpath(folder);
    fd_ = UniqueFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_) {
        error = FileError(folder, errno);
        return false;
    }
    QDirIterator leftovers(folder, {QString::fromLatin1(PendingFilePrefix) + QLatin1Char('*')},
                           QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (leftovers.hasNext())
        QFile::remove(leftovers.next());
    return true;
}

quint64 TargetFolder::FreeBytes() const {
    struct statvfs info;
    if (::fstatvfs(fd_.get(), &info) != 0)
        return ~quint64(0); // unknown: let the writing itself report a full disk
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}

bool TargetFolder::OpenFolder(const QStringList& parts, UniqueFd& folder, QString& error) const {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    folder = UniqueFd(::dup(fd_.get()));
    QString shown = path_;
    for (const QString& part : parts) {
        shown += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(part);
        int next = ::openat(folder.get(), name.constData(), flags);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(folder.get(), name.constData(), 0755) != 0 && errno != EEXIST) {
                error = FileError(shown, errno);
                return false;
            }
            next = ::openat(folder.get(), name.constData(), flags);
        }
        if (next < 0) {
            const int failure = errno;
            struct stat st;
            if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                error = LangText(QStringLiteral("لن يُتبع الرابط الرمزي الموجود~Will not follow the existing "
                                                "symbolic link")) +
                        QStringLiteral(" \"") + shown + QStringLiteral("\".");
            else
                error = FileError(shown, failure);
            return false;
        }
        folder = UniqueFd(next);
    }
    return true;
}

PendingFile::~PendingFile() {
    if (!committed_ && !tempName_.isEmpty()) {
        fd_ = UniqueFd();
        ::unlinkat(folder_, tempName_.constData(), 0);
    }
}

bool PendingFile::Create(QString& error) {
    // A name that no package file uses; retried a bounded number of times if one exists already.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName_ = PendingFilePrefix + QByteArray::number(::getpid()) + '-' + QByteArray::number(attempt);
        const int fd = ::openat(folder_, tempName_.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = UniqueFd(fd);
            return true;
        }
        if (errno != EEXIST) {
            error = FileError(displayPath_, errno);
            tempName_.clear();
            return false;
        }
    }
    tempName_.clear();
    error = FileError(displayPath_, EEXIST);
    return false;
}

bool PendingFile::Write(const char* data, std::size_t size, QString& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = FileError(displayPath_, errno);
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool PendingFile::Commit(const QString& finalName, unsigned mode, QString& error) {
    if (::fchmod(fd_.get(), mode) != 0 || ::close(fd_.release()) != 0) {
        error = FileError(displayPath_, errno);
        return false;
    }
    if (::renameat(folder_, tempName_.constData(), folder_, QFile::encodeName(finalName).constData()) != 0) {
        error = FileError(displayPath_, errno);
        return false;
    }
    committed_ = true;
    return true;
}
