#pragma once

#include <QHash>
#include <QString>

// The values of a settings file, by "section/key". The file is an INI file as people write it:
// "[section]" lines, "key=value" lines, ";" or "#" starting a comment line. A value is taken as
// written, backslashes included (a Windows path such as C:\Keys\ca.pem is not read as escapes); a
// value that holds ";" is written in double quotes, and an unquoted ";" starts a comment.
// Reads Qt resources (":/...") too. A file that cannot be read gives no values.
QHash<QString, QString> ReadSettingsFile(const QString& path);

// The same for the file's bytes (UTF-8).
QHash<QString, QString> ParseSettingsText(const QByteArray& bytes);
