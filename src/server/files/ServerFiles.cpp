#include "ServerFiles.h"

#include "DailySignature.h"
#include "DigitCode.h"
#include "HeldFile.h"
#include "LocalCopy.h"
#include "PackageSignature.h"
#include "PrivateFile.h"
#include "ServerFileTexts.h"
#include "ServerTableLock.h"
#include "SftpOper.h"
#include "SftpSession.h"
#include "SftpTableStore.h"
#include "SftpTransfers.h"
#include "SubscriptionTable.h"
#include "TableReplace.h"
#include "TextFile.h"
#include "WaitCursor.h"

#include "AbortFlag.h"
#include "InstallLocations.h"
#include "LangText.h"
#include "MsgBox.h"
#include "Settings.h"
#include "SetupLog.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

namespace {
// A replace leaves the server without "DBsT.CDS" for a moment; a reader waits this out before it
// takes the newest complete copy instead.
constexpr int TableRetries = 12;
// Tries of an upload whose lock was taken away before it touched the table.
constexpr int LockAttempts = 3;

ServerFilesOutcome Failed(const QString& message) {
    return {false, message};
}

// Runs one of the routines below and logs its outcome, the server's own error text behind a
// failure, and its time.
template <class F> ServerFilesOutcome Logged(const QString& what, F routine) {
    QElapsedTimer took;
    took.start();
    const ServerFilesOutcome outcome = routine();
    SetupLog(QStringLiteral("server: %1: %2 (%3 ms)")
                 .arg(what, outcome.ok
                                ? QStringLiteral("ok")
                                : QStringLiteral("failed: %1 %2").arg(outcome.message, LastServerError()))
                 .arg(took.elapsed()));
    return outcome;
}

bool Downloaded() {
    return OperStatus == 1;
}

// The local copies lie in the user's Downloads, which a new profile or a folder moved elsewhere may
// not have yet: a folder that cannot be made is said as such, not as a server that failed.
bool MakeDownloadsFolder() {
    if (QDir().mkpath(DownloadsFolder()))
        return true;
    SetupLog(QStringLiteral("server: cannot create %1").arg(QDir::toNativeSeparators(DownloadsFolder())));
    return false;
}

// The run's own name for a local copy (stem-<run id>suffix): two runs on one PC (two wizards, or
// two users') never write, upload, read or delete each other's copies.
QString RunLocalPath(const QString& stem, const QString& suffix) {
    static const QString id = NewRunId().left(16);
    return DownloadsFolder() + stem + u'-' + id + suffix;
}

QString LocalTablePath() {
    return RunLocalPath(QStringLiteral("Tmp"), QStringLiteral(".CDS"));
}
} // namespace

QString LocalPackagePath() {
    // A name of this run's own: a package another run left or still writes is never opened as ours.
    return DownloadsFolder() + QStringLiteral("ZelvorCloud-%1.zip").arg(QCoreApplication::applicationPid());
}

void RemoveLeftPackages() {
    static const QRegularExpression left(QStringLiteral("^ZelvorCloud-[0-9]+\\.zip(\\.sig)?$"));
    const QDir downloads(DownloadsFolder());
    const QString ours = QFileInfo(LocalPackagePath()).fileName();
    // Files only; a link is removed as the link, never what it points to.
    const QStringList names =
        downloads.entryList({QStringLiteral("ZelvorCloud-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!left.match(name).hasMatch() || name == ours || name == ours + QStringLiteral(".sig"))
            continue;
        const bool removed = QFile::remove(downloads.filePath(name));
        SetupLog(QStringLiteral("downloads: a package a stopped run left: %1 %2")
                     .arg(name, removed ? QStringLiteral("removed") : QStringLiteral("cannot be removed")));
    }
}

namespace {
ServerFilesOutcome FetchTable(SubscriptionTable& DBsT, QString& offerText) {
    WaitCursor cursor;
    const Settings& settings = AppSettings();
    if (!MakeDownloadsFolder())
        return Failed(ServerFileText::DownloadsNotCreated);

    QString signatureText;
    {
        LocalCopy sig(RunLocalPath(QStringLiteral("Nux"), QStringLiteral(".sig")));
        ServerDownload(settings.signatureFile, sig.Path());
        if (!Downloaded() || !ReadTextFile(sig.Path(), signatureText))
            return Failed(ServerFileText::AuthenticationFailed);
    }
    if (!DailySignatureMatchesNear(signatureText, QDate::currentDate(), settings.signatureKey.toUtf8()))
        return Failed(ServerFileText::AuthenticationFailed);

    DBsT.ClearFilter();
    DBsT.EmptyDataSet();
    {
        SftpTableStore store(TableSession());
        if (!ReadNewestTable(store, settings.tableFile, LocalTablePath(), DBsT, TableRetries).ok)
            return Failed(ServerFileText::TableNotLoaded);
        DBsT.DecodeServerForm();
        DBsT.MarkFetched();
    }

    offerText.clear();
    {
        LocalCopy offer(RunLocalPath(QStringLiteral("Offer"), QStringLiteral(".SL")));
        ServerDownload(settings.offerFile, offer.Path());
        QString text;
        if (Downloaded() && ReadTextFile(offer.Path(), text))
            offerText = LangText(text);
    }
    return {true, QString()};
}

// The server's table under the lock, in server form. When its header still holds the version
// page 1 fetched, nobody replaced it since and the copy fetched then is the table: a slow line
// does not download it again.
TableReadResult ReadLockedTable(TableStore& store, const QString& table, const SubscriptionTable& DBsT,
                                SubscriptionTable& out) {
    // Every replace, by a wizard or the maker's tool, stamps the table anew; the generation alone
    // can repeat (a replace of a damaged table merged onto an older copy).
    const QByteArray& fetched = DBsT.FetchedImage();
    QByteArray header;
    if (!fetched.isEmpty() && store.Read(table, &header) &&
        SubscriptionTable::HeaderVersion(header) == SubscriptionTable::HeaderVersion(fetched)) {
        out.LoadFromBytes(fetched);
        out.EncodeServerForm();
        return {true, table, {}};
    }
    return ReadNewestTable(store, table, LocalTablePath(), out, 0);
}

// What stopped an upload goes to the support log: the user is offered the retry either way.
ServerFilesOutcome UploadFailedAt(const QString& step, const QString& why) {
    SetupLog(QStringLiteral("server: table upload: %1: %2").arg(step, why));
    return Failed(ServerFileText::UploadFailed);
}

// The establishment page checked the registration and VAT numbers against the table fetched then;
// another database may have taken one since. Only a number that written brings under its database
// counts: one the server's record of it (theirs) holds already is no new repeat, and an empty one
// is no number.
ServerFilesOutcome NumbersTaken(const SubscriptionTable& table, const SubscriptionRecord& written,
                                const std::optional<SubscriptionRecord>& theirs) {
    const SubscriptionRecord stored = CutToFieldSizes(written);
    const auto brings = [&](QString SubscriptionRecord::*number) {
        return !(stored.*number).isEmpty() &&
               !(theirs && QString::compare(CutToFieldSizes(*theirs).*number, stored.*number,
                                            Qt::CaseInsensitive) == 0);
    };
    ServerFilesOutcome taken;
    if (brings(&SubscriptionRecord::RegNbr) && table.ServerRegistrationUsed(stored.RegNbr, stored.DB)) {
        taken.message = ServerFileText::RegistrationNumberUsed;
        taken.regNbrTaken = true;
    } else if (brings(&SubscriptionRecord::VATNbr) && table.ServerVatUsed(stored.VATNbr, stored.DB)) {
        taken.message = ServerFileText::VatNumberUsed;
        taken.vatNbrTaken = true;
    }
    return taken;
}

// One try of the upload under the lock: read the server's newest table, merge our record into it,
// replace it. *lostLock tells a try that lost the lock before it touched the table; *sent is the
// record as the try wrote it into the table it sent, once it got that far.
ServerFilesOutcome MergeUnderLock(TableStore& store, const QString& tableFile, const SubscriptionTable& DBsT,
                                  const SubscriptionRecord& ours,
                                  const std::optional<SubscriptionRecord>& base, bool* lostLock,
                                  std::optional<SubscriptionRecord>* sent) {
    *lostLock = false;
    ServerTableLock lock(store, tableFile);
    QString why;
    // Tried with this run's own ".part-" and ".new-" names, which the replace uses next; before the
    // lock is taken, so the other runs do not queue behind its round trips.
    const std::optional<bool> keeps =
        store.RenameKeepsTarget(tableFile + QStringLiteral(".part-") + lock.Id(),
                                tableFile + QStringLiteral(".new-") + lock.Id(), &why);
    if (!keeps)
        return UploadFailedAt(QStringLiteral("the server's rename was not probed"), why);
    if (!*keeps) {
        SetupLog(
            QStringLiteral("server: table upload refused: the server's rename replaces an existing file"));
        return Failed(ServerFileText::RenameReplaces);
    }
    if (!lock.Acquire(&why))
        return UploadFailedAt(QStringLiteral("the lock was not taken"), why);

    // Under the lock nobody replaces the table, so a missing one is not waited for.
    SubscriptionTable merged;
    const TableReadResult read = ReadLockedTable(store, tableFile, DBsT, merged);
    if (!read.ok)
        return UploadFailedAt(QStringLiteral("the table was not read under the lock"), read.error);
    if (!lock.Refresh(&why)) {
        *lostLock = true;
        return UploadFailedAt(QStringLiteral("the lock was lost after the read"), why);
    }

    const std::optional<SubscriptionRecord> theirs = merged.FindServerRecord(ours.DB);
    SubscriptionRecord written = ours;
    // A new database whose name another customer took since our fetch is never written over; one
    // the same customer made meanwhile (another PC, or this run's own earlier upload) is merged.
    if (!base && theirs && !SameOwner(*theirs, ours))
        return {false, ServerFileText::DatabaseNameTaken, true};
    if (theirs)
        written = MergeRecord(base ? *base : NewRecordBase(ours), ours, *theirs);
    if (ServerFilesOutcome taken = NumbersTaken(merged, written, theirs);
        taken.regNbrTaken || taken.vatNbrTaken)
        return taken;
    merged.PutServerRecord(written);
    *sent = merged.FindServerRecord(written.DB);
    if (const ServerResult replaced = ReplaceTable(store, lock, tableFile, merged, merged.Generation(), read,
                                                   LocalTablePath(), lostLock);
        !replaced)
        return UploadFailedAt(QStringLiteral("the table was not replaced"), replaced.error);
    return {true, QString()};
}

// Whether the server's newest table holds sent as it is. A replace that failed after its new copy
// reached the server may have put the record there all the same: the next holder of the lock takes
// that copy as the newest table when this run stalled between its renames and lost the lock, and
// a copy left by a failed rename is the newest complete table. Such a run must not be reported as
// failed: the user could give up a sign-up that the server keeps.
bool OnServerAsSent(TableStore& store, const QString& tableFile, const SubscriptionRecord& sent) {
    SubscriptionTable now;
    try {
        if (!ReadNewestTable(store, tableFile, LocalTablePath(), now, TableRetries).ok)
            return false;
        return now.FindServerRecord(sent.DB) == sent;
    } catch (const TableError&) {
        return false;
    } catch (const DigitGroupError&) {
        return false;
    }
}

ServerFilesOutcome UploadTable(SubscriptionTable& DBsT, const QString& databaseName) {
    WaitCursor cursor;
    const Settings& settings = AppSettings();

    DBsT.SetDatabaseFilter(databaseName);
    const std::optional<SubscriptionRecord> ours = DBsT.Current();
    const std::optional<SubscriptionRecord> base = DBsT.FetchedRecord();
    DBsT.ClearFilter();
    if (!ours)
        return Failed(ServerFileText::UploadFailed);

    // A lock taken away before this run touched the table (another waiter broke a dead holder's
    // lock just as this run took it; this run stalled past the stale time) costs a new try, not
    // the user's: nothing of the try is on the server.
    SftpTableStore store(TableSession());
    ServerFilesOutcome outcome;
    std::optional<SubscriptionRecord> sent;
    for (int attempt = 1; attempt <= LockAttempts; ++attempt) {
        bool lostLock = false;
        outcome = MergeUnderLock(store, settings.tableFile, DBsT, *ours, base, &lostLock, &sent);
        if (outcome.ok || !lostLock || store.Stopped())
            break;
    }
    const bool taken = outcome.nameTaken || outcome.regNbrTaken || outcome.vatNbrTaken;
    if (!outcome.ok && !taken && sent && !store.Stopped() &&
        OnServerAsSent(store, settings.tableFile, *sent)) {
        SetupLog(QStringLiteral("server: table upload: the server's table holds the record as sent"));
        return {true, QString()};
    }
    return outcome;
}

// The package of the last good download, held from before its check until the extraction is done.
HeldFile& VerifiedPackage() {
    static HeldFile held;
    return held;
}

// One download of the package and its signature file; the package stays only when one of the
// file's lines (the current package's and the previous one's while a publish is under way)
// verifies it.
ServerFilesOutcome DownloadSignedPackage(QProgressBar* bar) {
    const Settings& settings = AppSettings();
    if (!MakeDownloadsFolder())
        return Failed(ServerFileText::DownloadsNotCreated);
    LocalCopy package(LocalPackagePath());
    ServerDownloadProgress(settings.packageFile, package.Path(), bar);
    if (AbortFlag || !package.Exists() || !Downloaded())
        return Failed(ServerFileText::PackageNotFound);
    MakeFilePrivate(package.Path());
    // Held before the check and read only through the hold from here on (declared after the
    // local copy, so it lets go before a refused copy is deleted).
    HeldFile held;
    if (QString why; !held.Open(package.Path(), why)) {
        SetupLog(QStringLiteral("package: cannot hold the downloaded package: %1").arg(why));
        return Failed(ServerFileText::PackageNotFound);
    }

    QByteArray signatures;
    {
        LocalCopy sig(LocalPackagePath() + QStringLiteral(".sig"));
        ServerDownload(settings.packageFile + QStringLiteral(".sig"), sig.Path());
        QFile f(sig.Path());
        if (!Downloaded() || !f.open(QIODevice::ReadOnly))
            return Failed(ServerFileText::PackageNotVerified);
        // A signature is 88 characters; a few lines of them fit easily.
        signatures = f.read(1024);
    }
    // The check runs off this thread over the whole package; Cancel stays live meanwhile.
    for (const QByteArray& line : signatures.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QElapsedTimer took;
        took.start();
        QString error;
        const PackageCheck check = VerifyPackageFileLive(
            held.ReadPath(), line.trimmed(), settings.packagePublicKey, [] { return AbortFlag; }, &error);
        SetupLog(QStringLiteral("package: signature check: %1 (%2 ms)")
                     .arg(check == PackageCheck::Good  ? QStringLiteral("good")
                          : check == PackageCheck::Bad ? QStringLiteral("bad: ") + error
                                                       : QStringLiteral("stopped"))
                     .arg(took.elapsed()));
        if (check == PackageCheck::Stopped)
            return Failed(ServerFileText::PackageNotFound);
        if (check == PackageCheck::Good) {
            package.Keep();
            VerifiedPackage() = std::move(held);
            return {true, QString()};
        }
    }
    return Failed(ServerFileText::PackageNotVerified);
}
} // namespace

ServerFilesOutcome FetchServerTable(SubscriptionTable& DBsT, QString& offerText) {
    return Logged(QStringLiteral("fetch of the table"), [&] { return FetchTable(DBsT, offerText); });
}

ServerFilesOutcome UploadSubscriptionTable(SubscriptionTable& DBsT, const QString& databaseName) {
    return Logged(QStringLiteral("upload of the table"), [&] { return UploadTable(DBsT, databaseName); });
}

ServerFilesOutcome DownloadClientPackage(QProgressBar* bar) {
    ReleaseClientPackage();
    WaitCursor cursor;
    return Logged(QStringLiteral("package download"), [&] {
        ServerFilesOutcome outcome = DownloadSignedPackage(bar);
        // A package and signature that do not match may come from a publish that ran meanwhile:
        // the pair is fetched once more before the package is refused.
        if (!outcome.ok && outcome.message == ServerFileText::PackageNotVerified && !AbortFlag)
            outcome = DownloadSignedPackage(bar);
        return outcome;
    });
}

QString VerifiedPackagePath() {
    return VerifiedPackage().ReadPath();
}

void ReleaseClientPackage() {
    VerifiedPackage().Close();
}

namespace {
bool Shown(const ServerFilesOutcome& outcome) {
    if (!outcome.message.isEmpty())
        ShowMsg(LangText(outcome.message), mkError, btOk);
    return outcome.ok;
}

class DisabledWhileAlive {
public:
    explicit DisabledWhileAlive(QWidget* w) : w_(w) {
        if (w_)
            w_->setEnabled(false);
    }
    ~DisabledWhileAlive() {
        if (w_)
            w_->setEnabled(true);
    }
    DisabledWhileAlive(const DisabledWhileAlive&) = delete;
    DisabledWhileAlive& operator=(const DisabledWhileAlive&) = delete;

private:
    QWidget* w_;
};
} // namespace

bool FetchServerFiles(SubscriptionTable& DBsT, QString& offerText) {
    return Shown(FetchServerTable(DBsT, offerText));
}

bool UploadSubscriptions(SubscriptionTable& DBsT, const QString& databaseName) {
    return Shown(UploadSubscriptionTable(DBsT, databaseName));
}

bool DownloadPackage(QWidget* form, QProgressBar* bar) {
    DisabledWhileAlive disabled(form);
    return Shown(DownloadClientPackage(bar));
}
