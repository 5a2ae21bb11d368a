#pragma once

#include "Platform.h"

#include <QString>

#include <functional>

// How long a rename or removal is tried again while something holds the name only briefly (an
// antivirus scan of a new file, the search indexer, a backup agent).
inline constexpr int FileRetryMs = 10000;

// Runs `step` until it succeeds, its refusal is not a passing one, or `patienceMs` have gone by.
// Between tries the window keeps painting (on the UI thread), user input held back.
FileOutcome RetryFileStep(const std::function<FileOutcome()>& step, int patienceMs = FileRetryMs);

// The platform's MovePath and RemovePath through RetryFileStep.
FileOutcome MoveRetrying(const QString& from, const QString& to, int patienceMs = FileRetryMs);
FileOutcome RemoveRetrying(const QString& path, int patienceMs = FileRetryMs);

// `message` (already in the current language, ending without a full stop) followed by the
// system's text of a failure, when there is one.
QString WithSystemText(const QString& message, const FileOutcome& outcome);
