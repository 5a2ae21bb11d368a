#pragma once

#include <QString>

// Hosts, accounts and secrets of the program, read from an INI file: the file named by the
// environment variable ZELVOR_SETUP_SETTINGS, or ZelvorCloudSetup.ini beside the executable.
// Values are never logged or shown.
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

// The path of the settings file this process uses.
QString SettingsFilePath();

// Reads a settings file; missing keys keep their defaults.
Settings LoadSettings(const QString& path);

// The process's settings, loaded once from SettingsFilePath() on first use.
const Settings& AppSettings();
// Loads them again (tests that point ZELVOR_SETUP_SETTINGS elsewhere).
void ReloadAppSettings();
