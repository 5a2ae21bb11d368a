#pragma once

#include <QString>

#include <functional>

// Asked for each file that cannot be deleted, with its full path; false (the user's Cancel) stops
// the listing of that file's folder, the calling level goes on.
using UndeletableFileFn = std::function<bool(const QString& path)>;

// Deletes every file below `folder` (no trailing separator), depth first. Names beginning with "."
// are left alone, except the temporary files a killed extraction left (TargetFolder.h). Folders left empty
// are removed, `folder` itself included. Links are deleted as links, never followed. A folder that does not
// exist or cannot be listed is left silently.
void RemoveFolderTree(const QString& folder, const UndeletableFileFn& undeletable);

// RemoveFolderTree with one error box per undeletable file (OK goes on, Cancel stops that folder).
void RemoveFolder(const QString& folder);
