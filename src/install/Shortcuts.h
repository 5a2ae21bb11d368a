#pragma once

#include <QString>

// The file of the shortcut named `name` on the profile user's desktop (DesktopFolder, where the
// system has it, redirected or not); the uninstall deletes exactly this file.
QString ShortcutFile(const QString& name);

// Puts a shortcut named `name` on the desktop for the installed program `executable` (a file name in
// ProgramFolder), working in ProgramFolder and described by its name. An existing one is replaced.
// A link that only could not be saved is ignored. Any other failure throws std::runtime_error whose
// message names the shortcut and the folder the program is installed in.
void CreateShortcut(const QString& executable, const QString& name);
