#pragma once

#include <QByteArray>
#include <QString>

// Local copies of server files hold subscription data and are readable by the user only.

// Writes the whole file anew, created with owner-only permissions. False with a readable error.
bool WritePrivateFile(const QString& path, const QByteArray& data, QString* error = nullptr);

// Makes an empty owner-only file at path (replacing one that is there), so that a download into it
// keeps those permissions.
bool CreatePrivateFile(const QString& path, QString* error = nullptr);

// Narrows an existing file to owner-only permissions.
bool MakeFilePrivate(const QString& path);
