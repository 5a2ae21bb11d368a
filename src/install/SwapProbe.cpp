#include "SwapProbe.h"

#include "StagedInstall.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

bool Exists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

FileOutcome ProbeSwap(const QString& programFolder) {
    Platform& platform = CurrentPlatform();
    const QString backup = BackupFolderOf(programFolder);
    if (!Exists(programFolder))
        return Exists(backup) ? platform.MovePath(backup, programFolder) : FileOutcome{};
    if (FileOutcome moved = platform.MovePath(programFolder, backup); !moved)
        return moved;
    return platform.MovePath(backup, programFolder);
}

QStringList ProgramsHoldingFolder(const QString& programFolder) {
    QStringList files;
    QDirIterator it(programFolder, {QStringLiteral("*.exe"), QStringLiteral("*.dll")},
                    QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return CurrentPlatform().ProgramsHolding(files);
}
