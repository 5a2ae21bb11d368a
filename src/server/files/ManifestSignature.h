#pragma once

#include "PackageManifest.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The package's manifest is published beside it as "<package>.manifest" with its signature file
// "<package>.manifest.sig": one line per manifest it vouches for (base64 of an Ed25519 signature
// with the package key), the current one and, while a publish is under way, the one before.

inline constexpr qsizetype ManifestSignatureMaxBytes = 1024;

// The manifest in `bytes` when one line of `signatureLines` verifies it with the package public key
// (base64, as in the settings) and it parses; else nothing, with `error` saying why. Nothing of the
// manifest is read before its signature verifies.
std::optional<PackageManifest> VerifyManifest(const QByteArray& bytes, const QByteArray& signatureLines,
                                              const QString& publicKeyBase64, QString* error = nullptr);
