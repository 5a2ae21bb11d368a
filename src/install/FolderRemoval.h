#pragma once

#include "FileRetry.h"

#include <QString>

#include <functional>

// Asked for each file that cannot be deleted (after the retries of a passing refusal), with its full
// path and the system's reason; false (the user's Cancel) stops the listing of that file's folder,
// the calling level goes on.
using UndeletableFileFn = std::function<bool(const QString& path, const FileOutcome& outcome)>;

// Deletes every file below `folder` (no trailing separator), depth first. Names beginning with "."
// are left alone, except our own (the temporary files a killed extraction left, TargetFolder.h, and
// the completeness mark, StagedInstall.h). Folders left empty are removed, `folder` itself included.
// Links and junctions are deleted as links, never followed. A folder that does not exist or cannot
// be listed is left silently.
void RemoveFolderTree(const QString& folder, const UndeletableFileFn& undeletable);

// Our own folder (a staging folder, a backup) or file, as a whole: every name in it goes, through
// the same removal, links and junctions as links. Returns the first refusal; a path that does not
// exist counts as removed. `patienceMs` bounds the retries of each name.
FileOutcome RemoveOwnTree(const QString& path, int patienceMs = FileRetryMs);

// RemoveFolderTree with one error box per undeletable file (OK goes on, Cancel stops that folder).
void RemoveFolder(const QString& folder);
