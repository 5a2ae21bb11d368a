#include "FolderRemoval.h"

#include "InstallLocations.h"
#include "StagedInstall.h"
#include "TargetFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

struct TreeRemoval {
    bool keepDotNames = false;
    int patienceMs = FileRetryMs;
    const UndeletableFileFn* undeletable = nullptr;
    FileOutcome firstRefusal;

    void refused(const FileOutcome& outcome) {
        if (firstRefusal)
            firstRefusal = outcome;
    }
};

// Names of our own that a removal keeping dot names still removes.
bool OwnDotName(const QString& name) {
    return name.startsWith(QLatin1String(PendingFilePrefix)) || name == QLatin1String(CompleteMarkName);
}

// Removes what `folder` holds and then the folder; true when it is gone. A link or junction is one
// name to remove, never a folder to descend into.
bool RemoveBelow(const QString& folder, TreeRemoval& removal) {
    const QString sep(PathSeparator());
    bool emptied = true;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (removal.keepDotNames && name.startsWith(QLatin1Char('.')) && !OwnDotName(name)) {
            emptied = false;
            continue;
        }
        const QString path = folder + sep + name;
        if (info.isDir() && !info.isSymLink() && !info.isJunction()) {
            emptied = RemoveBelow(path, removal) && emptied;
            continue;
        }
        const FileOutcome outcome = RemoveRetrying(path, removal.patienceMs);
        if (outcome)
            continue;
        emptied = false;
        removal.refused(outcome);
        if (removal.undeletable && *removal.undeletable && !(*removal.undeletable)(path, outcome))
            break;
    }
    // A folder still holding names is left as it is; trying would only wait on a refusal.
    if (!emptied)
        return false;
    const FileOutcome outcome = RemoveRetrying(folder, removal.patienceMs);
    removal.refused(outcome);
    return bool(outcome);
}

} // namespace

void RemoveFolderTree(const QString& folder, const UndeletableFileFn& undeletable) {
    TreeRemoval removal;
    removal.keepDotNames = true;
    removal.undeletable = &undeletable;
    RemoveBelow(folder, removal);
}

FileOutcome RemoveOwnTree(const QString& path, int patienceMs) {
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink() || info.isJunction())
        return RemoveRetrying(path, patienceMs);
    TreeRemoval removal;
    removal.patienceMs = patienceMs;
    RemoveBelow(path, removal);
    return removal.firstRefusal;
}
