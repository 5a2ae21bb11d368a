#pragma once

#include <QString>
#include <QStringList>

// Real archives for the tests, made by the zip command, bsdtar or Python's zipfile module.
//
// The Windows build of a test runs under Wine, where none of those tools can be run and waited for.
// So the Linux run of the same test keeps every archive it makes in the folder named by
// ZELVOR_ARCHIVE_STORE, under the test function, data row and call number, and the Windows run
// takes the archive kept for the same call instead of making one.

// Runs make_zip.py KIND OUT [ARGS...]; false (with a test warning) when it fails.
bool MakeArchive(const QString& kind, const QString& out, const QStringList& args = {});
// Runs `zip -r -q OUT .` inside `folder`.
bool ZipFolder(const QString& folder, const QString& out);
// Runs a shell command line inside `folder` that writes the archive `out` (archives of other tools).
bool RunShell(const QString& folder, const QString& command, const QString& out);
// Writes `data` to `path`, creating its folders.
bool WriteFile(const QString& path, const QByteArray& data);
