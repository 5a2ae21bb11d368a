#pragma once

#include <QByteArray>
#include <QString>

// OpenSSH's form of a host key fingerprint: "SHA256:" and the unpadded base64 of the digest.
QString OpenSshFingerprint(const QByteArray& sha256Digest);

// True when the pinned value names the same key; trailing '=' padding and spaces are tolerated.
bool FingerprintMatches(const QString& seen, const QString& pinned);

// The pinned host key as the settings give it: "ssh-ed25519 SHA256:..." (the type, then the
// fingerprint, as `ssh-keygen -lf` on the server's key prints them without the bits) or the bare
// "SHA256:..." (type empty: whichever key the server prefers).
struct PinnedHostKey {
    QString type;
    QString fingerprint;
};
PinnedHostKey ParsePinnedHostKey(const QString& pinned);

// The SSH name of a libssh2 host key type ("ssh-ed25519", "ecdsa-sha2-nistp256", ...).
QString HostKeyTypeName(int libssh2Type);

// The host key algorithms this program can use, for libssh2_session_method_pref: type first when
// it is one of them, then the others. Empty when type is given and none of them.
QByteArray HostKeyPreference(const QString& type);
