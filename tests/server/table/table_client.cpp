// One wizard run of the table's life, for the concurrency test and benchmark: connects with the
// settings of ZELVOR_SETUP_SETTINGS, fetches the table, changes its own record and uploads it,
// through the same library code as the wizard. Downloads go below $USERPROFILE, which processes may
// share as runs on one PC do.
//
//   table_client signup DB EMAIL PASSWORD TAG   new database DB, Company = TAG
//   table_client change DB EMAIL PASSWORD TAG   existing database DB, Contact = TAG
//   table_client modules DB EMAIL PASSWORD TAG OPTIONS,USERS,POS
//                                               as change, and the modules page's choice
//
// With ZELVOR_TABLE_CLIENT_LOG set to a folder it keeps the wizard's support log (server calls,
// their outcomes and times) in its subfolder TAG, so that a failed run of a benchmark can be traced.
//
// With ZELVOR_TABLE_CLIENT_HOLD set it prints "FETCHED" after the fetch and waits for a line on its
// input before it changes the record, so that a test can act between the two.
//
// Prints "OK <seconds of the upload> <seconds of the whole sign-up, from the connection on>",
// "TAKEN" (the name went to another customer meanwhile) or "FAILED <why>" (for the upload with its
// seconds); exit code 0, 3 and 1.
#include "ServerFiles.h"
#include "SftpSession.h"
#include "SubscriptionTable.h"

#include "InstallLocations.h"
#include "SetupLog.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const bool modules = args.value(1) == u"modules";
    if (args.size() != (modules ? 7 : 6) || (args[1] != u"signup" && args[1] != u"change" && !modules)) {
        out << "FAILED usage" << Qt::endl;
        return 2;
    }
    const QString db = args[2], email = args[3], password = args[4], tag = args[5];
    QElapsedTimer signUp;
    signUp.start();
    try {
        ReloadInstallLocations();
        if (const QString logs = qEnvironmentVariable("ZELVOR_TABLE_CLIENT_LOG"); !logs.isEmpty())
            OpenSetupLog(logs + u'/' + tag);
        ServerSession().Connect();
        SubscriptionTable table;
        QString offer;
        const ServerFilesOutcome fetched = FetchServerTable(table, offer);
        if (!fetched.ok) {
            out << "FAILED fetch " << fetched.message << Qt::endl;
            return 1;
        }
        if (qEnvironmentVariableIsSet("ZELVOR_TABLE_CLIENT_HOLD")) {
            out << "FETCHED" << Qt::endl;
            QTextStream(stdin).readLine();
        }
        if (args[1] == u"signup") {
            table.SetDatabaseFilter(db);
            const bool known = !table.IsEmpty();
            table.ClearFilter();
            if (known) {
                out << "TAKEN" << Qt::endl; // the establishment page refuses a used name
                return 3;
            }
            SubscriptionRecord r = NewSubscriptionRecord(db, email, password, QDate::currentDate());
            r.Company = tag;
            table.Append(r);
        } else {
            table.SetDatabaseFilter(db);
            std::optional<SubscriptionRecord> r = table.Current();
            if (!r) {
                out << "FAILED no record " << db << Qt::endl;
                return 1;
            }
            r->Contact = tag;
            if (modules) {
                const QStringList choice = args[6].split(u',');
                StoreModuleChoice(*r, choice.value(0).toInt(), choice.value(1).toInt(),
                                  qint16(choice.value(2).toInt()));
            }
            table.Post(*r);
            table.ClearFilter();
        }
        QElapsedTimer timer;
        timer.start();
        const ServerFilesOutcome sent = UploadSubscriptionTable(table, db);
        const double seconds = timer.nsecsElapsed() / 1e9;
        ServerSession().Disconnect();
        if (sent.nameTaken) {
            out << "TAKEN" << Qt::endl;
            return 3;
        }
        if (!sent.ok) {
            out << "FAILED upload after " << seconds << " s: " << sent.message << Qt::endl;
            return 1;
        }
        out << "OK " << seconds << ' ' << signUp.nsecsElapsed() / 1e9 << Qt::endl;
        return 0;
    } catch (const std::exception& e) {
        out << "FAILED " << e.what() << Qt::endl;
        return 1;
    }
}
