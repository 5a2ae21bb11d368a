#pragma once

#include "Platform.h"

#include <QString>

// The installation's entry in the system's list of installed programs (Settings > Apps), and the
// copy of the setup program that its Uninstall starts with UninstallSwitch. The copy lies in a
// folder of its own beside ProgramFolder (Program Files\Morvane\ZelvorCloudSetup), not below
// DataFolder: in ProgramData any user may add files to a folder, and the elevated uninstall would
// load a library placed beside it; Program Files is changed by administrators only.

// The entry's key name.
inline const QString UninstallKeyName = QStringLiteral("ZelvorCloud");

// The folder of the kept copy, and the copy itself: "ZelvorCloudSetup" with the running program's
// suffix (".exe" on Windows).
QString KeptSetupFolder();
QString KeptSetupProgram();

// The entry for the installation in ProgramFolder, whose files and the kept copy make its size.
UninstallEntry InstallationEntry();

// Keeps a copy of the running program (unless it is that copy) and writes the entry. Returns the
// failure in the current language, empty when both are done.
QString RegisterInstallation();

// Removes the entry, the kept copy and its folder. The copy that is running (the uninstall started
// from the list) is left to the system to delete at the next restart.
void UnregisterInstallation();
