/*
 * Supports host key pinning. It formats a SHA-256 digest as an OpenSSH fingerprint, compares it
 * with the pinned text, and splits a pinned setting into key type and fingerprint. It also names
 * libssh2's key types and builds the host key list the client offers, with the pinned type first
 * so the server presents that key.
 */
#include "SftpHostKey.h"

#include <libssh2.h>

#include <QStringList>

// For a 32-byte digest this gives "SHA256:" and 43 Base64 characters, with no "=" padding.
QString OpenSshFingerprint(const QByteArray& sha256Digest) {
    return QStringLiteral("SHA256:") + QString::fromLatin1(sha256Digest.toBase64(
                                           QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

// Trimming and dropping trailing "=" lets a pasted fingerprint with padding match. An empty pin
// never matches.
bool FingerprintMatches(const QString& seen, const QString& pinned) {
    auto normal = [](QString s) {
        s = s.trimmed();
        while (s.endsWith(QLatin1Char('=')))
            s.chop(1);
        return s;
    };
    const QString p = normal(pinned);
    return !p.isEmpty() && p == normal(seen);
}

namespace {
// What libssh2 1.10 verifies; RSA only with SHA-1 ("ssh-rsa"), which OpenSSH 8.8 and later refuse.
const char* const KnownTypes[] = {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                  "ecdsa-sha2-nistp521", "ssh-rsa"};
} // namespace

// "ssh-ed25519 SHA256:x" gives the type and the fingerprint. A first word starting with "SHA256:"
// is taken as the fingerprint with no type. Empty input gives both empty.
PinnedHostKey ParsePinnedHostKey(const QString& pinned) {
    const QStringList parts = pinned.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() >= 2 && !parts[0].startsWith(QStringLiteral("SHA256:")))
        return {parts[0], parts[1]};
    return {QString(), parts.value(0)};
}

QString HostKeyTypeName(int type) {
    switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return QStringLiteral("ssh-rsa");
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return QStringLiteral("ssh-dss");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return QStringLiteral("ecdsa-sha2-nistp256");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return QStringLiteral("ecdsa-sha2-nistp384");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return QStringLiteral("ecdsa-sha2-nistp521");
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return QStringLiteral("ssh-ed25519");
    default:
        return QStringLiteral("unknown");
    }
}

// An empty type gives all known types in list order. A known type leads, followed by the rest:
// "ssh-rsa" gives "ssh-rsa,ssh-ed25519,ecdsa-sha2-nistp256,…". An unknown type gives an empty
// list.
QByteArray HostKeyPreference(const QString& type) {
    QByteArray out;
    bool known = type.isEmpty();
    for (const char* t : KnownTypes)
        known = known || type == QLatin1String(t);
    if (!known)
        return {};
    if (!type.isEmpty())
        out = type.toLatin1();
    for (const char* t : KnownTypes) {
        if (type == QLatin1String(t))
            continue;
        if (!out.isEmpty())
            out += ',';
        out += t;
    }
    return out;
}
