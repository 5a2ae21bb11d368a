#pragma once

#include <QFile>
#include <QString>

// A local copy of a server file that is deleted when it goes out of scope, also on an exception.
class LocalCopy {
public:
    explicit LocalCopy(QString path) : path_(std::move(path)) {}
    ~LocalCopy() { Remove(); }
    LocalCopy(const LocalCopy&) = delete;
    LocalCopy& operator=(const LocalCopy&) = delete;

    const QString& Path() const { return path_; }
    bool Exists() const { return QFile::exists(path_); }
    void Remove() const {
        if (!path_.isEmpty())
            QFile::remove(path_);
    }
    // Keeps the file (the package stays for the extraction).
    void Keep() { path_.clear(); }

private:
    QString path_;
};
