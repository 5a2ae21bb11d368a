#pragma once

#include <QDateTime>
#include <QString>

// The support log: one file per run, LocalFolder() + "Logs/setup-<yyyyMMdd>-<HHmmss>.log", of which
// the newest ten are kept. One time-stamped line per event (start steps, each page's Next, server
// and mail calls with their outcome and time, installation phases, every message shown and the
// system's error text behind a failure), written at once so that a crash keeps it. Safe from any
// thread. Before it is opened, or when its folder cannot be written, lines go nowhere.
//
// Callers never pass a password, one-time code, key or control password; the settings' passwords
// and signature key are blanked out of every line as well.

inline constexpr int KeptSetupLogs = 10;

// Opens a new log in `folder` (default: LocalFolder() + "Logs") and deletes the oldest beyond the
// newest KeptSetupLogs. False when the file cannot be made.
bool OpenSetupLog(const QString& folder = QString(), const QDateTime& started = QDateTime::currentDateTime());
void CloseSetupLog();
// The open log's path; empty when none is open.
QString SetupLogFile();

void SetupLog(const QString& line);
