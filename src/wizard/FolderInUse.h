#pragma once

#include "Platform.h"

#include <QString>

// The question asked when Windows refuses to move the program folder because Zelvor Cloud runs
// from it: it names the programs holding its files and gives the system's reason.

// Shows the question for `refusal` of `programFolder`; true when the user chose Retry.
bool AskToCloseClient(const QString& programFolder, const FileOutcome& refusal);

// Probes the swap of `programFolder` (SwapProbe.h) until the system allows it, asking the question
// after each refusal; false when the user cancels.
bool WaitUntilSwapAllowed(const QString& programFolder);
