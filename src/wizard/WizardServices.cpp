#include "WizardServices.h"

#include "FolderRemoval.h"
#include "InstallLocations.h"
#include "SftpSession.h"
#include "Shortcuts.h"
#include "StagedInstall.h"

void OpenServerConnection() {
    ServerSession().Connect();
}

void RecoverProgramFolder() {
    RecoverInstallation(ProgramFolder());
}

void RemoveProgramFolder() {
    RemoveFolder(ProgramFolder());
}

QString DesktopShortcutFile(const QString& name) {
    return ShortcutFile(name);
}
