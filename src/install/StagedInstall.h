#pragma once

#include "Platform.h"
#include "Unzip.h"

#include <QString>

#include <functional>

// An installation replaces the program folder as a whole. The package is extracted into a staging
// folder beside it (same parent, so the same volume), and only a complete extraction is swapped in:
// the previous installation is renamed to a backup name, the staging folder takes the program
// folder's name, and the backup is removed. Until the staging folder has taken that name the
// previous installation is the one that counts; a run that stops (fails, is refused, is cancelled
// or is killed) before that point leaves it exactly as it was.
//
// A staging folder gets the completeness mark after its last file, and the program folder is given
// it (when an installation made before the mark has none) before it becomes the backup; removing a
// backup removes the mark first. So only a whole installation is ever given the program folder's
// name back. The program folder itself keeps no mark once the swap is done.

// The completeness mark's file name, inside the folder it marks.
inline constexpr char CompleteMarkName[] = ".zelvor-complete";

// Gives `folder` the completeness mark, unless it has it; and takes it away again. The swap's probe
// (SwapProbe.h) marks the program folder before it renames it, so that a folder left under the
// backup name is recognised as a whole installation.
FileOutcome MarkComplete(const QString& folder);
void RemoveCompleteMark(const QString& folder);

// The staging and backup folders of `programFolder` (no trailing separator).
QString StagingFolderOf(const QString& programFolder);
QString BackupFolderOf(const QString& programFolder);

// Puts right what a run killed during an installation left: a marked backup without a program
// folder is the previous installation, moved aside but not replaced, and gets its name back; any
// other backup (beside a program folder, or half removed) is removed, or moved aside under a name
// of its own when it cannot be; any staging folder is removed, and backups moved aside by earlier
// runs are tried once more. Runs at every start and before every extraction. Returns the message
// (in the current language, with the system's reason) when the previous installation could not get
// its name back.
QString RecoverInstallation(const QString& programFolder);

// The name a backup that cannot be removed is moved aside to; unique to the moment.
QString StuckBackupFolderOf(const QString& programFolder);

// Extracts `zipFile` into a fresh staging folder of `programFolder`. On an error (returned, in the
// current language), on SilentAbort (rethrown) and when AbortFlag is found set afterwards, the
// staging folder is removed again and nothing else has changed. Every file extracted must still be
// there, at its size, before the folder is marked complete (a scanner may quarantine one as soon as
// it is written); the message names the first one that is not.
QString StageInstallation(const QString& zipFile, const QString& programFolder,
                          const UnzipProgressFn& progress, const UnzipOptions& options = {});

// Removes the staging folder of a run that will not swap it in. When no installation was there
// before, the program folder's parent is removed too if this left it empty.
void DiscardStaging(const QString& programFolder);

// Swaps the staged installation in. Files of the program folder that the package does not bring
// (written there by the client or the user; links excepted) are first copied into the staging
// folder, so they stay as they did when a package was extracted in place. Renames and removals are
// tried again while a refusal is passing. On failure the previous installation keeps (or gets back)
// its name, the staging folder is KEPT, so that only the swap needs trying again (DiscardStaging
// gives up), and the message with the system's reason is returned. The files this run extracted are
// looked for again first and just before the renames: one missing or shortened refuses the swap,
// named in the message. `afterStep` is told each step
// done ("backup", "swapped", "done"), for the tests that stop a run between them.
QString CommitStaging(const QString& programFolder, const std::function<void(const char*)>& afterStep = {});
