#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

QString SettingsFilePath()
{
    const QString fromEnv = qEnvironmentVariable("ZELVOR_SETUP_SETTINGS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return dir + QStringLiteral("/ZelvorCloudSetup.ini");
}

Settings LoadSettings(const QString& path)
{
    QSettings ini(path, QSettings::IniFormat);
    Settings s;
    auto text = [&](const char* key, const QString& fallback = QString()) {
        return ini.value(QLatin1String(key), fallback).toString();
    };
    s.server.host = text("server/host");
    s.server.port = ini.value(QStringLiteral("server/port"), s.server.port).toInt();
    s.server.user = text("server/user");
    s.server.password = text("server/password");
    s.server.hostKeySha256 = text("server/hostKeySha256");
    s.mail.host = text("mail/host");
    s.mail.port = ini.value(QStringLiteral("mail/port"), s.mail.port).toInt();
    s.mail.sender = text("mail/sender");
    s.mail.password = text("mail/password");
    s.mail.salesMailbox = text("mail/salesMailbox");
    s.mail.caFile = text("mail/caFile");
    s.signatureKey = text("signature/key");
    s.packagePublicKey = text("package/publicKey");
    s.offerFile = text("files/offer", s.offerFile);
    s.signatureFile = text("files/signature", s.signatureFile);
    s.tableFile = text("files/table", s.tableFile);
    s.lockStaleSeconds =
        qMax(2, ini.value(QStringLiteral("server/lockStaleSeconds"), s.lockStaleSeconds).toInt());
    s.packageFile = text("files/package", s.packageFile);
    s.compressTable = ini.value(QStringLiteral("server/compressTable"), s.compressTable).toBool();
    return s;
}

namespace {
Settings& current()
{
    static Settings settings = LoadSettings(SettingsFilePath());
    return settings;
}
} // namespace

const Settings& AppSettings() { return current(); }

void ReloadAppSettings() { current() = LoadSettings(SettingsFilePath()); }
