#pragma once

#include "Platform.h"

#include <QString>
#include <QStringList>

// Windows refuses to rename a folder that is a process's current folder or holds a running
// program or a loaded library: the swap of a new installation (StagedInstall.h) would fail after
// the subscription is on the server. The probe asks the system first, with the same rename.

// Renames `programFolder` to its backup name and straight back, the folder given the completeness
// mark for the while. Succeeds when there is no installation. A probe whose way back was refused
// (after the retries a passing refusal gets) leaves the marked folder under the backup name: the
// next start's recovery puts it back, and the next probe tries that way back first.
FileOutcome ProbeSwap(const QString& programFolder);

// The running programs that hold the `.exe` and `.dll` files below `programFolder`.
QStringList ProgramsHoldingFolder(const QString& programFolder);
