#pragma once

#include "Platform.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>

struct InstallLocations {
    QString programFolder;   // no trailing separator
    QString dataFolder;      // no trailing separator
    QString localFolder;     // ends with a separator
    QString userProfile;     // no trailing separator
    QString downloadsFolder; // ends with a separator
    QString desktopFolder;   // no trailing separator
    QString user;            // whose profile the last four are (Platform::ProcessUser); empty: this process's
};

// Builds the machine-wide locations from environment values and the per-user ones from the user's
// known folders, by plain concatenation; an unset variable reads as the empty string. A desktop
// the system does not tell is the folder "Desktop" of the profile. `sep` is the platform's path
// separator.
InstallLocations ComputeInstallLocations(const std::function<QString(const char*)>& env,
                                         const KnownFolders& folders, QChar sep);

// The process's locations, computed once on first use from the real environment and the folders
// of the profile user (this process's own until SetProfileUser).
const InstallLocations& Locations();
// Recomputes them from the current environment and platform (start-up code and tests that change them).
void ReloadInstallLocations();
// Makes `user`'s profile the one the setup writes into (empty: this process's own) and recomputes
// the locations. A user whose folders the platform does not find leaves this process's own.
void SetProfileUser(const QString& user);

inline const QString& ProgramFolder() { return Locations().programFolder; }
inline const QString& DataFolder() { return Locations().dataFolder; }
inline const QString& LocalFolder() { return Locations().localFolder; }
inline const QString& UserProfile() { return Locations().userProfile; }
inline const QString& DownloadsFolder() { return Locations().downloadsFolder; }
inline const QString& DesktopFolder() {
    return Locations().desktopFolder;
}
inline const QString& ProfileUser() {
    return Locations().user;
}

// The native path separator: backslash on Windows, "/" elsewhere.
QChar PathSeparator();

// Names of the databases recorded in the client configuration.
inline QStringList KnownDatabases;
