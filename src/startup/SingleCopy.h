#pragma once

#include <QString>

// One setup at a time on a computer: a second copy's start-up recovery would remove the first
// copy's staging folder in the middle of its extraction. True when this copy may go on (it holds
// the mark until it ends); otherwise the caller tells the user AlreadyRunningText and ends.
bool HoldSingleCopy();

// What a second copy tells the user, through the program's own message box.
QString AlreadyRunningText();
