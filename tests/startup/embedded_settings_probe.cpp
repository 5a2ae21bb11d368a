// A program with settings embedded as a release carries them (embedded_settings.ini): prints the
// settings it runs with, one "key=value" per line, and where they came from ("source=...").
//   embedded_settings_probe          the settings
//   embedded_settings_probe --keep   keeps its copy for the uninstall as an installation does, and
//                                    prints its path ("kept=...")
#include "Registration.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (app.arguments().contains(QStringLiteral("--keep"))) {
        const QString failure = RegisterInstallation();
        if (!failure.isEmpty()) {
            out << "failed=" << failure << '\n';
            return 1;
        }
        out << "kept=" << KeptSetupProgram() << '\n';
        return 0;
    }
    const Settings& s = AppSettings();
    out << "server/host=" << s.server.host << '\n'
        << "server/port=" << s.server.port << '\n'
        << "server/user=" << s.server.user << '\n'
        << "server/password=" << s.server.password << '\n'
        << "server/hostKeySha256=" << s.server.hostKeySha256 << '\n'
        << "server/lockStaleSeconds=" << s.lockStaleSeconds << '\n'
        << "signature/key=" << s.signatureKey << '\n'
        << "package/publicKey=" << s.packagePublicKey << '\n'
        << "mail/host=" << s.mail.host << '\n'
        << "mail/port=" << s.mail.port << '\n'
        << "mail/sender=" << s.mail.sender << '\n'
        << "mail/password=" << s.mail.password << '\n'
        << "mail/salesMailbox=" << s.mail.salesMailbox << '\n'
        << "mail/caFile=" << s.mail.caFile << '\n'
        << "files/package=" << s.packageFile << '\n'
        << "source=" << SettingsSource() << '\n';
    return 0;
}
