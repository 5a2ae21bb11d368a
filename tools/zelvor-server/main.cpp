// zelvor-server: prepares the folder that the subscription server's SFTP account serves.
#include "ServerTool.h"

#include "Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>

namespace {
// Printed as it stands by --help, and the parser generates no help of its own, so this text must
// be kept in step by hand with the options declared in main, the command dispatch below and the
// INI keys main reads (tool/folder, package/privateKeyFile).
const char* const Help = R"(Usage: zelvor-server [options] <command> [argument]

Prepares the folder served by the subscription server's SFTP account.

Commands:
  init                   write an empty subscription table (--force replaces an existing one)
  sign [--date D]        write the daily signature file for D (yyyy-MM-dd, default today by
                         this machine's clock, i.e. the server's date); wizards accept the
                         signature of their own date, the day before and the day after, so
                         run it from a daily timer shortly after the server's midnight
  keygen                 make the package signing key (--key FILE) and print its public key
  publish-package ZIP    publish ZIP as the client package, with its signature and its
                         signed manifest (<package>.manifest and .manifest.sig); each
                         signature file keeps the previous one's signature too, so a
                         wizard downloading meanwhile gets a matching pair
  offer FILE             set the offer text from FILE (UTF-8, "Arabic~English")
  list                   list the subscriptions, paused ones marked *
  unpause DB             end the pause of database DB once it is prepared
  repair [--dry-run]     show the table's state (lock, complete copies a setup that died
                         left, the previous generation a replace keeps, the copy setups
                         read while the table is missing or damaged) and put the newest
                         complete table back in place

Options:
  --folder DIR           the served folder (default: tool/folder in the settings)
  --settings INI         the settings with the keys and the table lock's stale time
                         (server/lockStaleSeconds: give it the wizards' value) (default:
                         $ZELVOR_SETUP_SETTINGS, else ZelvorCloudSetup.ini beside the program)
  --key FILE             the package private key (default: package/privateKeyFile)
  --date D               date for sign
  --force                for init
  --dry-run              for repair: only show
  -h, --help             this text

Every file written in the served folder is given to the folder's owner and group (the SFTP
account) and readable by the owner, so run the tool as that account or as root (sudo); as any
other user the commands that write refuse and name the user to run them as.

Exit codes: 0 done, 1 failed, 2 wrong usage.
)";

// Every wrong-usage path ends here: it writes the message plus a pointer to --help on err and
// returns ExitUsage (2), so callers can return its result directly as the process exit code.
int Usage(QTextStream& err, const QString& message) {
    err << "zelvor-server: " << message << Qt::endl << "Try 'zelvor-server --help'." << Qt::endl;
    return ExitUsage;
}
} // namespace

// Parses the options, builds the ToolContext, rejects options given to the wrong command, then
// dispatches on the first positional argument; the command's ToolExit value becomes the exit code.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    // Options with a value name take a value. The descriptions are left empty because the Help
    // text is written by hand.
    const QCommandLineOption folderOpt(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption settingsOpt(QStringLiteral("settings"), QString(), QStringLiteral("INI"));
    const QCommandLineOption keyOpt(QStringLiteral("key"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption dateOpt(QStringLiteral("date"), QString(), QStringLiteral("D"));
    const QCommandLineOption forceOpt(QStringLiteral("force"));
    const QCommandLineOption dryRunOpt(QStringLiteral("dry-run"));
    const QCommandLineOption helpOpt(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({folderOpt, settingsOpt, keyOpt, dateOpt, forceOpt, dryRunOpt, helpOpt});
    // parse() rather than process(): process() would print and exit on its own, while this way an
    // unknown option or a missing value goes through Usage and exits with 2.
    if (!parser.parse(app.arguments()))
        return Usage(err, parser.errorText());
    // Checked before the command is looked at, so --help works with no command and wins over any
    // other argument.
    if (parser.isSet(helpOpt)) {
        out << Help;
        return ExitOk;
    }
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return Usage(err, QStringLiteral("no command given"));
    // The command is args[0]; a command's own argument, where it takes one, is args[1].
    const QString command = args.first();

    ToolContext c;
    c.out = &out;
    c.err = &err;
    // The settings path is settled first because the folder and key defaults are read from that
    // INI. A value on the command line always overrides the INI value.
    c.settingsPath = parser.isSet(settingsOpt) ? parser.value(settingsOpt) : SettingsFilePath();
    // QSettings reports no error for a missing or unreadable file; the keys then read as empty and
    // are passed on unchanged.
    const QSettings ini(c.settingsPath, QSettings::IniFormat);
    c.folder = parser.isSet(folderOpt) ? parser.value(folderOpt)
                                       : ini.value(QStringLiteral("tool/folder")).toString();
    c.privateKeyPath = parser.isSet(keyOpt) ? parser.value(keyOpt)
                                            : ini.value(QStringLiteral("package/privateKeyFile")).toString();

    // n counts the arguments after the command, so "unpause DB" gives args.size() == 2 == n + 1.
    // On a mismatch the lambda prints the usage message but only returns false, so each caller
    // must still return ExitUsage itself. what is used only when n is nonzero.
    auto expectArgs = [&](int n, const char* what) -> bool {
        if (args.size() == n + 1)
            return true;
        Usage(err, n ? QStringLiteral("%1 takes %2").arg(command, QLatin1String(what))
                     : QStringLiteral("%1 takes no argument").arg(command));
        return false;
    };
    // Options belonging to another command are refused before dispatch rather than silently
    // ignored. For example, "list --force" exits with 2.
    if (parser.isSet(dateOpt) && command != u"sign")
        return Usage(err, QStringLiteral("--date belongs to sign"));
    if (parser.isSet(forceOpt) && command != u"init")
        return Usage(err, QStringLiteral("--force belongs to init"));
    if (parser.isSet(dryRunOpt) && command != u"repair")
        return Usage(err, QStringLiteral("--dry-run belongs to repair"));

    if (command == u"init")
        return expectArgs(0, "") ? InitCommand(c, parser.isSet(forceOpt)) : ExitUsage;
    if (command == u"sign") {
        if (!expectArgs(0, ""))
            return ExitUsage;
        // Without --date the signature is made for today by this machine's local clock.
        QDate date = QDate::currentDate();
        if (parser.isSet(dateOpt)) {
            // Only the ISO form yyyy-MM-dd is accepted. A malformed string or an impossible day,
            // such as the 30th of February, gives an invalid QDate and a usage error.
            date = QDate::fromString(parser.value(dateOpt), Qt::ISODate);
            if (!date.isValid())
                return Usage(err, QStringLiteral("--date wants a date as yyyy-MM-dd"));
        }
        return SignCommand(c, date);
    }
    if (command == u"keygen")
        return expectArgs(0, "") ? KeygenCommand(c) : ExitUsage;
    if (command == u"publish-package")
        return expectArgs(1, "the zip file") ? PublishPackageCommand(c, args[1]) : ExitUsage;
    if (command == u"offer")
        return expectArgs(1, "the offer text file") ? OfferCommand(c, args[1]) : ExitUsage;
    if (command == u"list")
        return expectArgs(0, "") ? ListCommand(c) : ExitUsage;
    if (command == u"unpause")
        return expectArgs(1, "the database name") ? UnpauseCommand(c, args[1]) : ExitUsage;
    if (command == u"repair")
        return expectArgs(0, "") ? RepairCommand(c, parser.isSet(dryRunOpt)) : ExitUsage;
    // Reached only when no comparison above matched. The comparisons are exact and case-sensitive,
    // so "List" lands here.
    return Usage(err, QStringLiteral("unknown command \"%1\"").arg(command));
}
