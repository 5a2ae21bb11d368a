#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The parts of an archive entry's stored name, checked so that it can only land below the target
// folder, on Linux and on Windows alike. Backslashes count as separators (archives made on Windows
// use them).
struct EntryPath {
    QStringList parts; // folder names, then the file name; empty for the target folder itself
    bool isFolder = false;
    QString refusal; // why the name is refused; empty when it is acceptable
};

EntryPath ParseEntryPath(const QString& storedName);

// The paths of a package's entries seen so far. Windows does not tell letter case apart in names, so
// two entries whose paths differ only in case would be one file there, the second overwriting the first.
class EntryNameSet {
public:
    // Why `path` is refused beside the paths added before (empty when it is not); remembers it.
    QString Add(const EntryPath& path);

private:
    QHash<QString, QString> seen_; // path in upper case -> path as first spelled
};
