#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>

// A file that deleting by its full path cannot remove: it is held open without FILE_SHARE_DELETE,
// as a running program or a scanner holds one (the removal sees a sharing violation, retries it
// within its bound, then gives up).
class UndeletableFile {
public:
    bool Create(const QString& parent) {
        folder = parent;
        if (!QDir().mkpath(folder))
            return false;
        handle = CreateFileW(nativePath().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    }
    QString Path() const { return folder + QStringLiteral("/stuck.dat"); }
    bool Exists() const { return QFile::exists(Path()); }
    ~UndeletableFile() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (!folder.isEmpty())
            QFile::remove(Path());
    }

    QString folder;

private:
    std::wstring nativePath() const { return QDir::toNativeSeparators(Path()).toStdWString(); }
    HANDLE handle = INVALID_HANDLE_VALUE;
};
#else
#include <climits>
#include <fcntl.h>
#include <unistd.h>

// A file that deleting by its full path cannot remove, whoever runs the test (root included): its
// folder can still be listed, but folder and name together are longer than the system accepts.
class UndeletableFile {
public:
    // Makes a chain of folders below `parent` whose path is just short of the limit, and the file in it.
    bool Create(const QString& parent) {
        folder = parent;
        while (folder.size() < PATH_MAX - 300)
            folder += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        if (!QDir().mkpath(folder))
            return false;
        name = QByteArray(250, 'u');
        folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        if (folderFd < 0)
            return false;
        const int fd = ::openat(folderFd, name.constData(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    QString Path() const { return folder + QLatin1Char('/') + QString::fromLatin1(name); }
    bool Exists() const { return ::faccessat(folderFd, name.constData(), F_OK, 0) == 0; }
    ~UndeletableFile() {
        if (folderFd >= 0) {
            ::unlinkat(folderFd, name.constData(), 0);
            ::close(folderFd);
        }
    }

    QString folder;

private:
    QByteArray name;
    int folderFd = -1;
};
#endif
