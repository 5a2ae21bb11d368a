#pragma once

#include "PackageManifest.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The manifest of the package held in `zipBytes`, read with the extraction's own checks (a package
// the setup would refuse gets none); `shownName` names it in the error.
std::optional<PackageManifest> BuildManifest(const QByteArray& zipBytes, const QString& shownName,
                                             QString* error = nullptr);

// Whether the zip file is the package the manifest describes: its size and SHA-256, and entry by
// entry (in the order of its central directory) the name, sizes, method and CRC-32 that libzip reads,
// and the bytes at the manifest's offsets read and checked as a ranged fetch reads them. Empty when it
// is, else why not.
QString CheckManifestMatchesZip(const PackageManifest& manifest, const QString& zipPath);
