#include "StagedInstall.h"

#include "AbortFlag.h"
#include "FileRetry.h"
#include "FolderRemoval.h"
#include "LangText.h"
#include "OffUiThread.h"
#include "TargetFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>

namespace {

// A name that is there in any form, a dangling link included.
bool Exists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool IsLink(const QFileInfo& info) {
    return info.isSymbolicLink() || info.isJunction();
}

bool FolderExists(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !IsLink(info);
}

QString MarkOf(const QString& folder) {
    return folder + QLatin1Char('/') + QLatin1String(CompleteMarkName);
}

bool IsMarked(const QString& folder) {
    const QFileInfo mark(MarkOf(folder));
    return FolderExists(folder) && mark.isFile() && !IsLink(mark);
}

// Written last, so a folder holding it holds everything before it.
FileOutcome Mark(const QString& folder) {
    if (IsMarked(folder))
        return {};
    QFile mark(MarkOf(folder));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !mark.flush())
        return {unsigned(mark.error()), mark.errorString()};
    return {};
}

// The program folder keeps no mark between installations; one left behind does no harm.
void Unmark(const QString& folder) {
    if (FolderExists(folder))
        CurrentPlatform().RemovePath(MarkOf(folder));
}

QString Quoted(const QString& path) {
    return QStringLiteral(" \"") + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

QString SwapFailed(const QString& programFolder, const FileOutcome& outcome) {
    return WithSystemText(
        LangText(QStringLiteral("تعذر استبدال مجلد البرنامج~Cannot replace the program folder")) +
            Quoted(programFolder),
        outcome);
}

QString RestoreFailed(const QString& programFolder, const FileOutcome& outcome) {
    return WithSystemText(
        LangText(QStringLiteral("تعذرت إعادة التثبيت السابق إلى مجلد البرنامج~Cannot put the "
                                "earlier installation back into the program folder")) +
            Quoted(programFolder),
        outcome);
}

QString RemovalFailed(const QString& folder, const FileOutcome& outcome) {
    return WithSystemText(
        LangText(QStringLiteral("تعذر حذف المجلد~Cannot remove the folder")) + Quoted(folder), outcome);
}

// The files this run extracted into a staging folder, by that folder: a scanner may quarantine one
// after it was written, so they are looked for before the mark and again before the swap. Only the
// run that extracted a staging folder swaps it in (every start removes any other).
struct StagedFile {
    QString path; // below the staging folder, '/' between names
    quint64 size = 0;
};
QHash<QString, QList<StagedFile>>& StagedFiles() {
    static QHash<QString, QList<StagedFile>> files;
    return files;
}

// The message naming the first file that is no longer there as it was written; empty when all are.
QString MissingStagedFile(const QString& staging) {
    for (const StagedFile& file : StagedFiles().value(staging)) {
        const QFileInfo info(staging + QLatin1Char('/') + file.path);
        if (info.isFile() && !IsLink(info) && quint64(info.size()) == file.size)
            continue;
        return LangText(QStringLiteral(
                   "ملف من حزمة البرامج مفقود بعد استخراجه أو غير كامل، وربما عزله برنامج مكافحة "
                   "الفيروسات~A file of the program package is missing after its extraction or is not "
                   "whole; an antivirus program may have quarantined it")) +
               QStringLiteral(": \"") + QDir::toNativeSeparators(file.path) + QStringLiteral("\".");
    }
    return {};
}

void Tell(const std::function<void(const char*)>& afterStep, const char* step) {
    if (afterStep)
        afterStep(step);
}

// A backup goes mark first, so that a removal stopped half way never leaves what looks like a whole
// installation. One that cannot go is moved aside under a name of its own, so that the next swap
// finds the backup name free; later starts try it again.
FileOutcome DiscardBackup(const QString& programFolder, int patienceMs) {
    const QString backup = BackupFolderOf(programFolder);
    FileOutcome outcome = FolderExists(backup) ? RemoveRetrying(MarkOf(backup), patienceMs) : FileOutcome{};
    if (outcome)
        outcome = RemoveOwnTree(backup, patienceMs);
    if (outcome || !Exists(backup))
        return outcome;
    return MoveRetrying(backup, StuckBackupFolderOf(programFolder), patienceMs) ? FileOutcome{} : outcome;
}

// A marked backup without a program folder is the previous installation and gets its name back;
// any other backup goes. Returns the message when either fails.
QString PutBackupRight(const QString& programFolder) {
    const QString backup = BackupFolderOf(programFolder);
    if (!Exists(backup))
        return {};
    if (!Exists(programFolder) && IsMarked(backup)) {
        const FileOutcome outcome = MoveRetrying(backup, programFolder);
        if (!outcome)
            return RestoreFailed(programFolder, outcome);
        Unmark(programFolder);
        return {};
    }
    const FileOutcome outcome = DiscardBackup(programFolder, FileRetryMs);
    return outcome ? QString() : RemovalFailed(backup, outcome);
}

// Backups earlier runs moved aside; each gets one try, so a start does not wait on them.
void RemoveStuckBackups(const QString& programFolder) {
    const QFileInfo program(programFolder);
    const QString prefix = BackupFolderOf(program.fileName()) + QLatin1Char('-');
    const QDir parent(program.absolutePath());
    const QStringList names =
        parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name.startsWith(prefix))
            RemoveOwnTree(parent.filePath(name), 0);
    }
}

// Copies the files below `from` that `to` does not have into `to`, at the same relative paths.
// Links and junctions are neither followed nor copied.
QString CarryOverBelow(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (IsLink(info) || info.fileName() == QLatin1String(CompleteMarkName))
            continue;
        const QString target = to + QLatin1Char('/') + info.fileName();
        if (info.isDir()) {
            if (Exists(target) && !FolderExists(target))
                continue;
            if (!QDir().mkpath(target))
                return LangText(QStringLiteral("تعذر إنشاء المجلد~Cannot create the folder")) +
                       Quoted(target) + QLatin1Char('.');
            if (const QString error = CarryOverBelow(info.filePath(), target); !error.isEmpty())
                return error;
        } else if (info.isFile() && !Exists(target)) {
            QFile file(info.filePath());
            if (!file.copy(target))
                return FileError(target, file.errorString());
        }
    }
    return {};
}

} // namespace

FileOutcome MarkComplete(const QString& folder) {
    return Mark(folder);
}

void RemoveCompleteMark(const QString& folder) {
    Unmark(folder);
}

QString StagingFolderOf(const QString& programFolder) {
    return programFolder + QStringLiteral(".zelvor-new");
}

QString BackupFolderOf(const QString& programFolder) {
    return programFolder + QStringLiteral(".zelvor-old");
}

QString StuckBackupFolderOf(const QString& programFolder) {
    return BackupFolderOf(programFolder) + QLatin1Char('-') +
           QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
           QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
}

QString RecoverInstallation(const QString& programFolder) {
    QString error = PutBackupRight(programFolder);
    Unmark(programFolder); // a kill between the swap and the removal of the mark
    const QString staging = StagingFolderOf(programFolder);
    if (const FileOutcome outcome = RemoveOwnTree(staging); !outcome && error.isEmpty())
        error = RemovalFailed(staging, outcome);
    RemoveStuckBackups(programFolder);
    return error;
}

QString StageInstallation(const QString& zipFile, const QString& programFolder,
                          const UnzipProgressFn& progress, const UnzipOptions& options) {
    if (const QString error = RecoverInstallation(programFolder); !error.isEmpty())
        return error;
    QDir().mkpath(QFileInfo(programFolder).absolutePath());
    const QString staging = StagingFolderOf(programFolder);
    QList<StagedFile> written;
    UnzipOptions recorded = options;
    recorded.fileWritten = [&written, &options](const QString& path, quint64 size) {
        written.append({path, size});
        if (options.fileWritten)
            options.fileWritten(path, size);
    };
    QString error;
    try {
        error = ExtractPackage(zipFile, staging, progress, recorded);
    } catch (...) {
        DiscardStaging(programFolder);
        throw;
    }
    StagedFiles().insert(staging, written);
    if (error.isEmpty() && !AbortFlag)
        error = MissingStagedFile(staging);
    if (error.isEmpty() && !AbortFlag) {
        if (const FileOutcome marked = Mark(staging); !marked)
            error = FileError(MarkOf(staging), marked.text);
    }
    if (!error.isEmpty() || AbortFlag)
        DiscardStaging(programFolder);
    return error;
}

void DiscardStaging(const QString& programFolder) {
    StagedFiles().remove(StagingFolderOf(programFolder));
    RemoveOwnTree(StagingFolderOf(programFolder));
    if (!QFileInfo::exists(programFolder))
        QDir().rmdir(QFileInfo(programFolder).absolutePath()); // only succeeds when empty
}

QString CommitStaging(const QString& programFolder, const std::function<void(const char*)>& afterStep) {
    const QString staging = StagingFolderOf(programFolder);
    const QString backup = BackupFolderOf(programFolder);
    if (!IsMarked(staging))
        return SwapFailed(programFolder, {});
    if (const QString missing = MissingStagedFile(staging); !missing.isEmpty())
        return missing;
    // An earlier failed swap may have left the previous installation under the backup name.
    if (const QString error = PutBackupRight(programFolder); !error.isEmpty())
        return error;
    const bool hadInstallation = Exists(programFolder);
    if (FolderExists(programFolder)) {
        QString error;
        RunOffUiThread([&] { error = CarryOverBelow(programFolder, staging); },
                       QEventLoop::ExcludeUserInputEvents);
        if (!error.isEmpty())
            return error;
        // Once more just before the swap: the carrying over took its time, and a file it found
        // missing would have been filled with the earlier installation's.
        if (const QString missing = MissingStagedFile(staging); !missing.isEmpty())
            return missing;
        // An installation made before the mark existed gets it now, before it becomes the backup.
        if (const FileOutcome marked = Mark(programFolder); !marked)
            return SwapFailed(programFolder, marked);
    }
    if (hadInstallation) {
        if (const FileOutcome moved = MoveRetrying(programFolder, backup); !moved) {
            Unmark(programFolder);
            return SwapFailed(programFolder, moved);
        }
    }
    Tell(afterStep, "backup");
    if (const FileOutcome moved = MoveRetrying(staging, programFolder); !moved) {
        QString error = SwapFailed(programFolder, moved);
        if (hadInstallation) {
            // Left as it is, the next start gives it its name back.
            if (const FileOutcome restored = MoveRetrying(backup, programFolder); !restored)
                error += QLatin1Char(' ') + RestoreFailed(programFolder, restored);
            else
                Unmark(programFolder);
        }
        return error;
    }
    Tell(afterStep, "swapped");
    StagedFiles().remove(staging);
    Unmark(programFolder);
    // The earlier installation can be hundreds of megabytes; the window keeps painting meanwhile.
    RunOffUiThread([&programFolder] { DiscardBackup(programFolder, FileRetryMs); },
                   QEventLoop::ExcludeUserInputEvents);
    Tell(afterStep, "done");
    return {};
}
