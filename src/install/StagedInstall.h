#pragma once

#include "Unzip.h"

#include <QString>

#include <functional>

// An installation replaces the program folder as a whole. The package is extracted into a staging
// folder beside it (same parent, so the same volume), and only a complete extraction is swapped in:
// the previous installation is renamed to a backup name, the staging folder takes the program
// folder's name, and the backup is removed. Until the staging folder has taken that name the
// previous installation is the one that counts; a run that stops (fails, is refused, is cancelled
// or is killed) before that point leaves it exactly as it was.

// The staging and backup folders of `programFolder` (no trailing separator).
QString StagingFolderOf(const QString& programFolder);
QString BackupFolderOf(const QString& programFolder);

// Puts right what a run killed during an installation left: a backup without a program folder is
// the previous installation, moved aside but not replaced, and gets its name back; a backup beside
// a program folder is left over from a finished swap and is removed, as is any staging folder.
// Runs at every start and before every extraction.
void RecoverInstallation(const QString& programFolder);

// Extracts `zipFile` into a fresh staging folder of `programFolder`. On an error (returned, in the
// current language), on SilentAbort (rethrown) and when AbortFlag is found set afterwards, the
// staging folder is removed again and nothing else has changed.
QString StageInstallation(const QString& zipFile, const QString& programFolder,
                          const UnzipProgressFn& progress, const UnzipOptions& options = {});

// Removes the staging folder of a run that will not swap it in. When no installation was there
// before, the program folder's parent is removed too if this left it empty.
void DiscardStaging(const QString& programFolder);

// Swaps the staged installation in. On failure the previous installation keeps (or gets back) its
// name, the staging folder is removed and the message is returned. `afterStep` is told each step
// done ("backup", "swapped", "done"), for the tests that stop a run between them.
QString CommitStaging(const QString& programFolder, const std::function<void(const char*)>& afterStep = {});
