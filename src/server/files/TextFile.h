#pragma once

#include <QByteArray>
#include <QString>

// Reads a small text file as the server writes them: a byte-order mark selects UTF-8 or UTF-16,
// without one the system's 8-bit code page applies. Line breaks (CR LF, LF or CR) come back as
// "\n" between the lines, without one after the last. False when the file cannot be read.
bool ReadTextFile(const QString& path, QString& text);
// The same for the bytes of such a file.
QString DecodeTextFile(const QByteArray& bytes);
