#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The client package is signed by the maker with an Ed25519 key; the wizard extracts it only when
// the signature ("ZelvorCloudX.zip.sig", base64 of the 64 signature bytes) verifies with the public
// key from the settings (base64 of the 32 raw key bytes).

struct PackageKeyPair {
    QByteArray privateKeyPem; // PKCS#8 PEM, for the maker's machine only
    QString publicKeyBase64;
};

// A new key pair; empty members and error set on failure.
PackageKeyPair GeneratePackageKeyPair(QString* error = nullptr);

// The base64 public key belonging to a PEM private key; empty on failure.
QString PackagePublicKeyOf(const QByteArray& privateKeyPem, QString* error = nullptr);

// The signature file's text for the file at path; empty with error on failure.
QByteArray SignPackageFile(const QString& path, const QByteArray& privateKeyPem, QString* error = nullptr);

// The same for bytes held in memory (the package's manifest).
QByteArray SignPackageBytes(const QByteArray& data, const QByteArray& privateKeyPem, QString* error = nullptr);

// True when signatureText is a valid signature of the file at path under publicKeyBase64.
bool VerifyPackageFile(const QString& path, const QByteArray& signatureText, const QString& publicKeyBase64,
                       QString* error = nullptr);
bool VerifyPackageBytes(const QByteArray& data, const QByteArray& signatureText, const QString& publicKeyBase64,
                        QString* error = nullptr);

enum class PackageCheck { Good, Bad, Stopped };

// VerifyPackageFile on a thread of its own, so that the window stays live over a large package:
// this thread processes its events (user input included, so Cancel is handled) at most every
// 10 ms until the check ends. Stopped when stopRequested() is true before the check or turns true
// during it; the pass under way cannot be interrupted, so a stop returns once it has ended (about
// 0.6 s per 300 MB), with user input held back meanwhile. error is set for Bad only.
PackageCheck VerifyPackageFileLive(const QString& path, const QByteArray& signatureText,
                                   const QString& publicKeyBase64, const std::function<bool()>& stopRequested,
                                   QString* error = nullptr);
