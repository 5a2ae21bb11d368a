#include "SwapProbe.h"

#include "FileRetry.h"
#include "StagedInstall.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

bool Exists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The way back is tried again while a refusal is passing (a scanner opening the folder the moment
// it got its new name); the mark goes only once the folder has its name back.
FileOutcome MoveBack(const QString& backup, const QString& programFolder) {
    const FileOutcome back = MoveRetrying(backup, programFolder);
    if (back)
        RemoveCompleteMark(programFolder);
    return back;
}

} // namespace

FileOutcome ProbeSwap(const QString& programFolder) {
    const QString backup = BackupFolderOf(programFolder);
    if (!Exists(programFolder))
        return Exists(backup) ? MoveBack(backup, programFolder) : FileOutcome{};
    // Marked before the rename: left under the backup name (the way back refused, then Cancel, or a
    // kill in between), it is the whole installation, and the next start gives it its name back.
    if (const FileOutcome marked = MarkComplete(programFolder); !marked)
        return marked;
    if (const FileOutcome moved = CurrentPlatform().MovePath(programFolder, backup); !moved) {
        RemoveCompleteMark(programFolder);
        return moved;
    }
    return MoveBack(backup, programFolder);
}

QStringList ProgramsHoldingFolder(const QString& programFolder) {
    QStringList files;
    QDirIterator it(programFolder, {QStringLiteral("*.exe"), QStringLiteral("*.dll")},
                    QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return CurrentPlatform().ProgramsHolding(files);
}
