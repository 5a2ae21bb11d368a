#pragma once

#include <QString>
#include <QStringList>

// The switch with which the system's list of installed programs starts the kept setup program
// (its Uninstall): the action question then offers the uninstall first.
inline const QString UninstallSwitch = QStringLiteral("/uninstall");

// The switch with which the launcher names its own user (Platform::ProcessUser) to the elevated
// copy, followed directly by the user: "/sid:S-1-5-21-...".
inline const QString UserSwitch = QStringLiteral("/sid:");

// The user named with UserSwitch in `args`; empty when none is.
QString PassedUser(const QStringList& args);

// Set at start-up when the program was started with UninstallSwitch.
inline bool UninstallStart = false;

// True when `args` (the arguments after the program's name) hold UninstallSwitch, in any case.
bool HasUninstallSwitch(const QStringList& args);

// A start that only relaunches the program with administrator rights: no argument, or
// UninstallSwitch alone (the list of installed programs starts the program without those rights).
// Any other argument shows the wizard.
bool IsLauncherStart(const QStringList& args);
