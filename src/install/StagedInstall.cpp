#include "StagedInstall.h"

#include "AbortFlag.h"
#include "LangText.h"
#include "OffUiThread.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool FolderExists(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// Our own folders: everything in them goes, hidden names included; links are removed, not followed.
void RemoveTree(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

QString SwapFailed(const QString& programFolder) {
    return LangText(QStringLiteral("تعذر استبدال مجلد البرنامج~Cannot replace the program folder")) +
           QStringLiteral(" \"") + QDir::toNativeSeparators(programFolder) + QStringLiteral("\".");
}

void Tell(const std::function<void(const char*)>& afterStep, const char* step) {
    if (afterStep)
        afterStep(step);
}

} // namespace

QString StagingFolderOf(const QString& programFolder) {
    return programFolder + QStringLiteral(".zelvor-new");
}

QString BackupFolderOf(const QString& programFolder) {
    return programFolder + QStringLiteral(".zelvor-old");
}

void RecoverInstallation(const QString& programFolder) {
    const QString backup = BackupFolderOf(programFolder);
    if (QFileInfo::exists(backup) || QFileInfo(backup).isSymLink()) {
        if (!QFileInfo::exists(programFolder) && !QFileInfo(programFolder).isSymLink())
            QDir().rename(backup, programFolder);
        else
            RemoveTree(backup);
    }
    RemoveTree(StagingFolderOf(programFolder));
}

QString StageInstallation(const QString& zipFile, const QString& programFolder,
                          const UnzipProgressFn& progress, const UnzipOptions& options) {
    RecoverInstallation(programFolder);
    QDir().mkpath(QFileInfo(programFolder).absolutePath());
    QString error;
    try {
        error = ExtractPackage(zipFile, StagingFolderOf(programFolder), progress, options);
    } catch (...) {
        DiscardStaging(programFolder);
        throw;
    }
    if (!error.isEmpty() || AbortFlag)
        DiscardStaging(programFolder);
    return error;
}

void DiscardStaging(const QString& programFolder) {
    RemoveTree(StagingFolderOf(programFolder));
    if (!QFileInfo::exists(programFolder))
        QDir().rmdir(QFileInfo(programFolder).absolutePath()); // only succeeds when empty
}

QString CommitStaging(const QString& programFolder, const std::function<void(const char*)>& afterStep) {
    const QString staging = StagingFolderOf(programFolder);
    const QString backup = BackupFolderOf(programFolder);
    if (!FolderExists(staging))
        return SwapFailed(programFolder);
    RemoveTree(backup);
    const bool hadInstallation = QFileInfo::exists(programFolder) || QFileInfo(programFolder).isSymLink();
    if (hadInstallation && !QDir().rename(programFolder, backup)) {
        DiscardStaging(programFolder);
        return SwapFailed(programFolder);
    }
    Tell(afterStep, "backup");
    if (!QDir().rename(staging, programFolder)) {
        if (hadInstallation)
            QDir().rename(backup, programFolder);
        DiscardStaging(programFolder);
        return SwapFailed(programFolder);
    }
    Tell(afterStep, "swapped");
    // The earlier installation can be hundreds of megabytes; the window keeps painting meanwhile.
    RunOffUiThread([&backup] { RemoveTree(backup); }, QEventLoop::ExcludeUserInputEvents);
    Tell(afterStep, "done");
    return {};
}
