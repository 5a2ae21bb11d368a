#include "FolderRemoval.h"

#include "InstallLocations.h"
#include "TargetFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

void RemoveFolderTree(const QString& folder, const UndeletableFileFn& undeletable) {
    const QString sep(PathSeparator());
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1String(PendingFilePrefix)))
            continue;
        const QString path = folder + sep + name;
        if (info.isDir() && !info.isSymLink() && !info.isJunction()) {
            RemoveFolderTree(path, undeletable);
            continue;
        }
        // A link to a folder goes like a file; Windows removes such a link only as a folder.
        const bool removed = QFile::remove(path) || (info.isDir() && QDir().rmdir(path));
        if (!removed && undeletable && !undeletable(path))
            break;
    }
    // Only succeeds once nothing is left in it.
    QDir().rmdir(folder);
}
