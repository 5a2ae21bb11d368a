/*
 * Writes files that only their owner may read and write: an existing file is removed first, then a
 * new one is created with owner-only permissions, and a failed write or close deletes what was
 * written.
 */
#include "PrivateFile.h"

#include <QFile>

namespace {
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

bool WritePrivateFile(const QString& path, const QByteArray& data, QString* error) {
    // A file left by someone else may carry wider permissions; start from a new one.
    if (QFile::exists(path) && !QFile::remove(path)) {
        if (error)
            *error = QStringLiteral("cannot replace the existing file");
        return false;
    }
    QFile f(path);
    // NewOnly fails if a file reappeared at path since the removal, so the owner-only permissions
    // always come from creation.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    if (f.write(data) != data.size() || !f.flush()) {
        if (error)
            *error = f.errorString();
        f.close();
        QFile::remove(path);
        return false;
    }
    f.close();
    // Closing can still fail while writing out buffered data, so the error is checked after close.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        QFile::remove(path);
        return false;
    }
    return true;
}

bool CreatePrivateFile(const QString& path, QString* error) {
    return WritePrivateFile(path, {}, error);
}

bool MakeFilePrivate(const QString& path) {
    return QFile::setPermissions(path, OwnerOnly);
}
