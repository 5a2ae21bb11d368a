#pragma once

#include <QString>

// Chooses the profile the elevated copy sets up for: the configuration file, the point of sale's
// registry value and the desktop shortcuts go to the user who started the setup, not to the
// administrator whose password elevated it. `passed` is the user the launcher named (PassedUser);
// it is taken only when the process that started this one belongs to that user and the user's
// profile is on this computer, otherwise this process's own user is. Returns the line for the
// support log, which says which and why.
QString UseLaunchingUser(const QString& passed);
