#pragma once

#include <QString>
#include <QStringList>

// Real archives for the tests, made by the zip command or by Python's zipfile module.

// Runs make_zip.py KIND OUT [ARGS...]; false (with a test warning) when it fails.
bool MakeArchive(const QString& kind, const QString& out, const QStringList& args = {});
// Runs `zip -r -q OUT .` inside `folder`.
bool ZipFolder(const QString& folder, const QString& out);
// Runs a shell command line inside `folder` (archives made by other tools).
bool RunShell(const QString& folder, const QString& command);
// Writes `data` to `path`, creating its folders.
bool WriteFile(const QString& path, const QByteArray& data);
