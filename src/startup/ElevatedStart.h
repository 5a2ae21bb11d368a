#pragma once

#include <QString>

// The launcher's one task: start `program` (argument 0) again with administrator rights, naming
// this process's user with UserSwitch and passing `alsoPass` on when it is not empty. Returns
// what the user must be told: nothing when the copy started or the user refused, otherwise why it
// could not start, with the system's own text.
QString StartElevatedCopy(const QString& program, const QString& alsoPass = {});
