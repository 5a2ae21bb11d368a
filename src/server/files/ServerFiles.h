#pragma once

#include <QString>

class QProgressBar;
class QWidget;
class SubscriptionTable;

// The three routines that talk to the subscription server over the session of SftpSession.h.
// Each shows the hourglass while it works. Local copies lie in DownloadsFolder() under names of the
// run's own (runs on one PC share the folder), readable by the user only, and are deleted as soon
// as they are read.
//
// The *Files / *Table / *Package functions return the bilingual message of a failure (empty when
// there is none) instead of showing it, so that they can be used without a window; the wizard
// calls the three routines at the end of this header, which show it with ShowMsg.
//
// Errors the routines do not expect reach the caller as exceptions: a group of a stored DB or
// ControlPwd or of the signature file that is not a number (DigitGroupError), a table file that
// cannot be loaded or saved (TableError), a session that cannot be used (ServerError). Local
// copies are deleted and the cursor restored on that way out as well.

struct ServerFilesOutcome {
    bool ok = false;
    QString message; // bilingual; empty when ok or when nothing is to be shown
    // The upload found the new database's name taken by another customer since the fetch: the
    // user chooses another name and the record is sent again.
    bool nameTaken = false;
    // The record's registration or VAT number is held under another database on the server now
    // (taken since the fetch): the user gives another number and the record is sent again.
    bool regNbrTaken = false;
    bool vatNbrTaken = false;
};

// Authenticates the server by its daily signature file, replaces the contents of DBsT with the
// server's table (decoded) and sets offerText (LangText of "Offer.SL", empty when there is none).
// On a failed authentication DBsT is unchanged; when the table cannot be fetched it is empty.
// A fetch that meets the short moment in which an upload replaces the table retries briefly and
// then reads the newest complete copy that the replace leaves (TableReplace.h).
ServerFilesOutcome FetchServerTable(SubscriptionTable& DBsT, QString& offerText);

// Sends the record of databaseName from DBsT to the server without losing what others wrote in
// the meantime: under the server's table lock (ServerTableLock.h) the server's newest table is
// read, the record is merged by identity into it and the result replaces the server's table
// (TableReplace.h). An existing record is merged three-way: only the fields this run changed
// since its fetch are written onto the server's current record, and options or counts other than
// the server's pause it (MergeRecord). A new record whose name the server now holds for the same
// customer is merged the same way; for another customer it is not written (nameTaken). Nor is a
// record that would bring a registration or VAT number under its database that another database
// of the server's table holds (regNbrTaken, vatNbrTaken). When the replace fails, the server's
// newest table is looked at once more: holding the record as this run wrote it (the next holder of
// the lock took this run's new copy as the newest table), the record counts as sent. DBsT's
// filter is cleared.
ServerFilesOutcome UploadSubscriptionTable(SubscriptionTable& DBsT, const QString& databaseName);

// Downloads the client package to LocalPackagePath(), moving bar, then its
// signature, and keeps the package only when the signature verifies with the public key of the
// settings. The package is held open from before its check (HeldFile.h) until
// ReleaseClientPackage: the extraction reads it by VerifiedPackagePath(), so what is installed is
// what was checked, whatever takes its name in Downloads meanwhile.
ServerFilesOutcome DownloadClientPackage(QProgressBar* bar);

// The path by which the package of the last good DownloadClientPackage is read while it is held;
// empty when none is.
QString VerifiedPackagePath();
// Lets the package go (on Windows it cannot be deleted while held).
void ReleaseClientPackage();

// Name of the local package copy, "ZelvorCloud-<process id>.zip" in DownloadsFolder(): one per
// run (the installation page extracts and deletes it).
QString LocalPackagePath();

// Removes the package copies (and their signature files) that runs killed before their clean-up
// left in DownloadsFolder(): every "ZelvorCloud-<process id>.zip" but this run's. Only called while
// this run holds the single-copy mark, so no other run still uses one.
void RemoveLeftPackages();

// The wizard's routines: the above, with the failure message shown as an error box.
bool FetchServerFiles(SubscriptionTable& DBsT, QString& offerText);
bool UploadSubscriptions(SubscriptionTable& DBsT, const QString& databaseName);
// Disables form (no control accepts input) for the download.
bool DownloadPackage(QWidget* form, QProgressBar* bar);
