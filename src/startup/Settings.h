#pragma once

#include <QString>
#include <QStringList>

// Hosts, accounts and secrets of the program. A release carries the maker's settings file inside
// the executable (a Qt resource, see EmbeddedSettingsPath), so the program and its kept copy need
// nothing beside them. The INI file named by the environment variable ZELVOR_SETUP_SETTINGS, or
// ZelvorCloudSetup.ini beside the executable, is read over it; in a program with embedded settings
// it cannot change the values that decide whom the program trusts (TrustKeys). Without embedded
// settings that file alone is read. Values are never logged or shown.
struct ServerSettings {
    QString host;
    int port = 50001;
    QString user;
    QString password;
    QString hostKeySha256; // pinned host key, OpenSSH form "SHA256:<base64>"
};

struct MailSettings {
    QString host;
    int port = 465;
    QString sender;
    QString password;
    QString salesMailbox;
    QString caFile; // empty: the system's CA store
};

struct Settings {
    ServerSettings server;
    MailSettings mail;
    QString signatureKey;     // key of the daily signature file
    QString packagePublicKey; // Ed25519 public key of the client package, base64
    QString offerFile = QStringLiteral("Offer.SL");
    QString signatureFile = QStringLiteral("Nux.sig");
    QString tableFile = QStringLiteral("DBsT.CDS");
    QString packageFile = QStringLiteral("ZelvorCloudX.zip");
    // A table lock whose holder shows no sign of life for this long (by the server's clock) is
    // taken to be left by a run that died.
    int lockStaleSeconds = 120;
    // The table's transfers go over an SSH session of their own with zlib compression: the table
    // shrinks about sixfold, the package (already deflated) would only pay the processor time.
    bool compressTable = true;
};

// The path of the settings file read over the embedded settings (or alone, without them).
QString SettingsFilePath();

// Where the release build puts the maker's settings file (the executable's own resources).
inline const QString EmbeddedSettingsPath = QStringLiteral(":/zelvor/ZelvorCloudSetup.ini");
bool HasEmbeddedSettings();

// The keys that decide whom the program trusts: the server it logs in to and its host key, the key
// that the client package must be signed with, the mail server and the CA its certificate is
// checked against. With embedded settings they come from them alone: an INI placed beside a
// downloaded program must not send the elevated program to another server or package key.
inline const QStringList TrustKeys{QStringLiteral("server/host"),      QStringLiteral("server/port"),
                                   QStringLiteral("server/hostKeySha256"), QStringLiteral("package/publicKey"),
                                   QStringLiteral("mail/host"),        QStringLiteral("mail/caFile")};

// Reads a settings file; missing keys keep their defaults.
Settings LoadSettings(const QString& path);

// The process's settings as AppSettings() gives them: the embedded ones with SettingsFilePath()
// read over them, or that file alone.
Settings LoadProgramSettings();

// For the log: where the settings came from, and the trust keys an INI set that were ignored.
QString SettingsSource();

// The process's settings, loaded once from SettingsFilePath() on first use.
const Settings& AppSettings();
// Loads them again (tests that point ZELVOR_SETUP_SETTINGS elsewhere).
void ReloadAppSettings();
