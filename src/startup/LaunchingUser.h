#pragma once

#include <QString>

// What the elevated copy can learn of the user it works for. Users are named as the platform names
// them (Platform::ProcessUser).
struct UserWitnesses {
    QString passed;   // named by the launcher on the command line (PassedUser); anybody can name anyone
    QString own;      // this process's user: the administrator whose password elevated the setup
    QString session;  // signed in to this process's session; empty when the system does not tell
    QString starting; // owner of the process that started this one; empty when it cannot be read
    bool passedHasProfile = false; // `passed` has a profile on this computer
};

struct LaunchingUserChoice {
    QString user; // the profile to set up for; empty: this process's own
    QString line; // for the support log: which profile, and which witness decided
};

// The user named on the command line is believed when the user signed in to this process's
// session is that user: the consent prompt shows on that user's desktop, and an elevated
// administrator needs no right over another account to ask. The starting process's owner is a
// second witness: an elevated administrator cannot read another account's process or token (that
// takes SeDebugPrivilege), so over-the-shoulder elevation usually leaves it unreadable; when it is
// read it must agree, and it decides alone only where the session's user cannot be told. Anything
// else, or a user without a profile here, gives this process's own profile.
LaunchingUserChoice ChooseLaunchingUser(const UserWitnesses& seen);

// Chooses the profile the elevated copy sets up for: the configuration file, the point of sale's
// registry value and the desktop shortcuts go to the user who started the setup, not to the
// administrator whose password elevated it. `passed` is the user the launcher named (PassedUser);
// the witnesses come from the current platform and the choice is applied with SetProfileUser.
// Returns the line for the support log, which says which and why.
QString UseLaunchingUser(const QString& passed);
