#pragma once

#include <QString>

// The wizard's calls into the server and installation subsystems, kept in one place.

// Opens the SSH connection and the SFTP session with the subscription server; throws an exception
// with a readable message on failure.
void OpenServerConnection();

// Puts right an installation that a killed run left half swapped (StagedInstall.h).
void RecoverProgramFolder();

// Removes the package copies that stopped runs left in Downloads (ServerFiles.h).
void RemoveLeftDownloads();

// Waits until no running client holds ProgramFolder (FolderInUse.h); false when the user cancels.
bool ProgramFolderFree();

// Deletes every file of ProgramFolder and its subfolders, reporting files it cannot delete. True
// when the folder is gone.
bool RemoveProgramFolder();

// The desktop file of the shortcut named `name`, as the installation creates it.
QString DesktopShortcutFile(const QString& name);
